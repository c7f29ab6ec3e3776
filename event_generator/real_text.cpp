// A finite double x = m * 2^f has 17 significant digits D = round(x * 10^k)
// for the k that puts x * 10^k in [10^16, 10^17), rounded to nearest with
// ties to even, as glibc's printf rounds. Here x * 10^k comes from one
// multiplication of m by a 128-bit power of ten taken from below, so the
// product is short of the true value by less than m units of its last bit:
// far less than one part in 2^69 of a digit. The rounding is decided from
// the product wherever that shortfall cannot move it across a half; the
// rest (every exact tie among them, and about one value in 2^69 besides)
// is rounded by std::to_chars, which works exactly. The digits are then
// laid out as "%.17g" and jansson lay them out.
#include "real_text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

__extension__ typedef unsigned __int128 uint128;

// floor(b * log10(2)) for the binary exponents of doubles (|b| < 1100):
// log10(2) * 2^32 taken from below is close enough that no b in range
// lands on the wrong side of an integer.
constexpr int floorLog10Pow2(int b) {
  const int64_t scaled = static_cast<int64_t>(b) * 1292913986;
  return static_cast<int>(scaled >= 0 ? scaled >> 32 : -((-scaled + 0xFFFFFFFF) >> 32));
}

// The decimal scale k is first taken for the binade of x, which gives
// 10^16 <= x * 10^k < 10^18, and lowered by one when the result reached
// 10^17. Largest doubles (just below 2^1024) need the lowest k, the smallest
// subnormal (2^-1074) the highest.
constexpr int kMinPower = 16 - floorLog10Pow2(1023) - 1;
constexpr int kMaxPower = 16 - floorLog10Pow2(-1074);

// 10^k = (high * 2^64 + low + e) * 2^exponent with 0 <= e < 1 and the top
// bit of high set.
struct Power {
  uint64_t high;
  uint64_t low;
  int exponent;
};

// Exact integers wide enough for 10^kMaxPower * 2^128 and for 2^1280, whose
// quotient by 10^-kMinPower still has more than 128 bits.
constexpr int kWords = 21;
constexpr int kDividendBit = 1280;

struct BigInteger {
  uint64_t word[kWords] = {};  // least significant first
};

constexpr void multiplyBy10(BigInteger& n) {
  uint64_t carry = 0;
  for (uint64_t& word : n.word) {
    const uint128 product = static_cast<uint128>(word) * 10 + carry;
    word = static_cast<uint64_t>(product);
    carry = static_cast<uint64_t>(product >> 64);
  }
}

// Rounds down, so repeated division gives floor(n / 10^j) exactly.
constexpr void divideBy10(BigInteger& n) {
  uint64_t remainder = 0;
  for (int i = kWords - 1; i >= 0; --i) {
    const uint128 current = (static_cast<uint128>(remainder) << 64) | n.word[i];
    n.word[i] = static_cast<uint64_t>(current / 10);
    remainder = static_cast<uint64_t>(current % 10);
  }
}

// The 64 bits of n from bit position from (at least 1) upwards.
constexpr uint64_t bitsFrom(const BigInteger& n, int from) {
  const int index = from / 64;
  const int offset = from % 64;
  uint64_t bits = n.word[index] >> offset;
  if (offset != 0 && index + 1 < kWords) {
    bits |= n.word[index + 1] << (64 - offset);
  }
  return bits;
}

// The top 128 bits of n (which has more than 128), cut off below; n stands
// for n * 2^scale.
constexpr Power topBits(const BigInteger& n, int scale) {
  int top = kWords - 1;
  while (n.word[top] == 0) {
    --top;
  }
  const int length = 64 * top + 64 - __builtin_clzll(n.word[top]);
  const int from = length - 128;
  return Power{bitsFrom(n, from + 64), bitsFrom(n, from), from + scale};
}

constexpr std::array<Power, kMaxPower - kMinPower + 1> makePowers() {
  std::array<Power, kMaxPower - kMinPower + 1> powers{};
  // 10^k * 2^128, so that even 10^0 has more than 128 bits.
  BigInteger up;
  up.word[2] = 1;
  for (int k = 0; k <= kMaxPower; ++k) {
    powers[k - kMinPower] = topBits(up, -128);
    multiplyBy10(up);
  }
  // floor(2^1280 / 10^j): cutting that off below still cuts 10^-j off below.
  BigInteger down;
  down.word[kDividendBit / 64] = uint64_t{1} << (kDividendBit % 64);
  for (int k = -1; k >= kMinPower; --k) {
    divideBy10(down);
    powers[k - kMinPower] = topBits(down, -kDividendBit);
  }
  return powers;
}

constexpr std::array<Power, kMaxPower - kMinPower + 1> kPowers = makePowers();

constexpr uint64_t kTenTo16 = 10000000000000000;
constexpr uint64_t kTenTo17 = 100000000000000000;

// digits in [10^16, 10^17); the value is digits * 10^(exponent - 16).
struct Decimal {
  uint64_t digits;
  int exponent;
};

// round(m * 2^f * 10^k) for m with its top bit set, when the 192-bit
// product of m and the power P, which falls short of m * 10^k * 2^-e by
// less than m < 2^64, tells it: the rounding is open only when the bits
// below the integer part are within 2^64 of a half. The scale puts the
// integer part (below 10^18 < 2^60) in the top word, 3 to 10 bits of the
// fraction beside it. (inline: as a call it costs a tenth of the time.)
inline bool roundedProduct(uint64_t m, int f, int k, uint64_t* rounded) {
  const Power& power = kPowers[k - kMinPower];
  const uint128 low = static_cast<uint128>(m) * power.low;
  const uint128 high = static_cast<uint128>(m) * power.high;
  const uint128 middle = (low >> 64) + static_cast<uint64_t>(high);
  const uint64_t word1 = static_cast<uint64_t>(middle);
  const uint64_t word2 = static_cast<uint64_t>(high >> 64) + static_cast<uint64_t>(middle >> 64);
  const int shift = -(f + power.exponent) - 128;
  const uint64_t fraction = word2 & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  // The fraction's top bits (with word1 below them) are half - 2^-64 or
  // half: the true value may lie on either side of a half, or on it.
  if ((fraction == half && word1 == 0) || (fraction == half - 1 && word1 == ~uint64_t{0})) {
    return false;
  }
  *rounded = (word2 >> shift) + (fraction >= half ? 1 : 0);
  return true;
}

// The digits of a positive magnitude by std::to_chars as
// "d.dddddddddddddddde+XX".
Decimal exactDecimal(double magnitude) {
  char text[32];
  const char* end =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16).ptr;
  Decimal decimal{static_cast<uint64_t>(text[0] - '0'), 0};
  for (int i = 2; i < 18; ++i) {
    decimal.digits = decimal.digits * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  for (const char* c = text + 20; c < end; ++c) {
    decimal.exponent = decimal.exponent * 10 + (*c - '0');
  }
  if (text[19] == '-') {
    decimal.exponent = -decimal.exponent;
  }
  return decimal;
}

// bits: those of a positive finite double.
Decimal seventeenDigits(uint64_t bits) {
  const int biased = static_cast<int>(bits >> 52);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int f = -1074;
  if (biased != 0) {
    m |= uint64_t{1} << 52;
    f = biased - 1075;
  }
  const int zeros = __builtin_clzll(m);
  m <<= zeros;
  f -= zeros;
  int k = 16 - floorLog10Pow2(f + 63);
  uint64_t digits = 0;
  bool decided = roundedProduct(m, f, k, &digits);
  if (decided && digits >= kTenTo17) {
    --k;
    decided = roundedProduct(m, f, k, &digits);
  }
  if (!decided) {
    double magnitude;
    std::memcpy(&magnitude, &bits, sizeof magnitude);
    return exactDecimal(magnitude);
  }
  // Rounded up to a power of ten, as 9.99999999999999999e2 rounds to 1e3.
  if (digits == kTenTo17) {
    return Decimal{kTenTo16, 17 - k};
  }
  return Decimal{digits, 16 - k};
}

constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

inline void writeEightDigits(char* out, uint32_t value) {
  const uint32_t high = value / 10000;
  const uint32_t low = value % 10000;
  std::memcpy(out, kDigitPairs + 2 * (high / 100), 2);
  std::memcpy(out + 2, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(out + 4, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(out + 6, kDigitPairs + 2 * (low % 100), 2);
}

void writeSeventeenDigits(char* out, uint64_t digits) {
  const uint64_t high = digits / 100000000;
  out[0] = static_cast<char>('0' + high / 100000000);
  writeEightDigits(out + 1, static_cast<uint32_t>(high % 100000000));
  writeEightDigits(out + 9, static_cast<uint32_t>(digits % 100000000));
}

// The exponent without "+" and leading zeros.
char* writeExponent(char* out, int exponent) {
  *out++ = 'e';
  if (exponent < 0) {
    *out++ = '-';
    exponent = -exponent;
  }
  if (exponent >= 100) {
    *out++ = static_cast<char>('0' + exponent / 100);
  }
  if (exponent >= 10) {
    *out++ = static_cast<char>('0' + exponent / 10 % 10);
  }
  *out++ = static_cast<char>('0' + exponent % 10);
  return out;
}

// "%.17g" leaves out trailing zeros of the fraction; jansson adds ".0" to a
// whole number. Every copy has a fixed length, so none is a call: the
// digits after the point are copied 16 at a time, however many there are,
// which is why out needs kRealTextRoom bytes.
char* layOut(char* out, const Decimal& decimal) {
  int count = 17;
  for (uint64_t rest = decimal.digits; rest % 10 == 0; rest /= 10) {
    --count;
  }
  const int exponent = decimal.exponent;
  if (exponent < -4 || exponent >= 17) {
    // The first digit is moved in front of the point.
    writeSeventeenDigits(out + 1, decimal.digits);
    out[0] = out[1];
    out[1] = '.';
    return writeExponent(out + (count > 1 ? count + 1 : 1), exponent);
  }
  if (exponent < 0) {
    std::memcpy(out, "0.000000", 8);
    writeSeventeenDigits(out + 1 - exponent, decimal.digits);
    return out + 1 - exponent + count;
  }
  char digits[40];
  writeSeventeenDigits(digits, decimal.digits);
  const int whole = exponent + 1;
  std::memcpy(out, digits, 17);
  out[whole] = '.';
  if (count <= whole) {
    out[whole + 1] = '0';
    return out + whole + 2;
  }
  std::memcpy(out + whole + 1, digits + whole, 16);
  return out + count + 1;
}

}  // namespace

char* writeRealText(char* out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint64_t sign = uint64_t{1} << 63;
  if ((bits & sign) != 0) {
    *out++ = '-';
    bits &= ~sign;
  }
  if (bits == 0) {
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  return layOut(out, seventeenDigits(bits));
}
