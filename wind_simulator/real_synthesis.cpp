#include "real_synthesis.h"

#include "site_model.h"

namespace {

constexpr int kLength = kNumSteps;
constexpr int kPacked = kLength / 2;
constexpr int kQuarter = kLength / 4;

// cos(2 pi u / 6000) for u = 0 ... 1500, each the double nearest to it.
constexpr double kQuarterCosine[kQuarter + 1] = {
#include "real_synthesis_table.inc"
};

// e^{2 pi i t / 6000} for 0 <= t < 6000, by the symmetries of the quarter
// wave: exact copies and negations of table entries.
constexpr creal_T unit(int t) {
  if (t <= kQuarter) {
    return creal_T{kQuarterCosine[t], kQuarterCosine[kQuarter - t]};
  }
  if (t <= 2 * kQuarter) {
    return creal_T{-kQuarterCosine[2 * kQuarter - t], kQuarterCosine[t - kQuarter]};
  }
  if (t <= 3 * kQuarter) {
    return creal_T{-kQuarterCosine[t - 2 * kQuarter], -kQuarterCosine[3 * kQuarter - t]};
  }
  return creal_T{kQuarterCosine[kLength - t], -kQuarterCosine[t - 3 * kQuarter]};
}

// The radices of the length-3000 transform, first stage first.
constexpr int kRadices[] = {4, 2, 3, 5, 5, 5};

creal_T add(creal_T a, creal_T b) {
  return creal_T{a.re + b.re, a.im + b.im};
}
creal_T sub(creal_T a, creal_T b) {
  return creal_T{a.re - b.re, a.im - b.im};
}
creal_T times(creal_T a, creal_T w) {
  return creal_T{a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}
// a + i b and a - i b
creal_T plus_i(creal_T a, creal_T b) {
  return creal_T{a.re - b.im, a.im + b.re};
}
creal_T minus_i(creal_T a, creal_T b) {
  return creal_T{a.re + b.im, a.im - b.re};
}
creal_T scaled(double c, creal_T a) {
  return creal_T{c * a.re, c * a.im};
}

// b[t] = sum_r a[r] e^{+2 pi i r t / P}.
template <int P>
void dft(const creal_T* a, creal_T* b);

template <>
void dft<2>(const creal_T* a, creal_T* b) {
  b[0] = add(a[0], a[1]);
  b[1] = sub(a[0], a[1]);
}

template <>
void dft<3>(const creal_T* a, creal_T* b) {
  constexpr creal_T w = unit(kLength / 3);
  const creal_T sum = add(a[1], a[2]);
  const creal_T difference = sub(a[1], a[2]);
  b[0] = add(a[0], sum);
  const creal_T even = add(a[0], scaled(w.re, sum));
  const creal_T odd = scaled(w.im, difference);
  b[1] = plus_i(even, odd);
  b[2] = minus_i(even, odd);
}

template <>
void dft<4>(const creal_T* a, creal_T* b) {
  const creal_T s02 = add(a[0], a[2]);
  const creal_T d02 = sub(a[0], a[2]);
  const creal_T s13 = add(a[1], a[3]);
  const creal_T d13 = sub(a[1], a[3]);
  b[0] = add(s02, s13);
  b[1] = plus_i(d02, d13);
  b[2] = sub(s02, s13);
  b[3] = minus_i(d02, d13);
}

template <>
void dft<5>(const creal_T* a, creal_T* b) {
  constexpr creal_T w1 = unit(kLength / 5);
  constexpr creal_T w2 = unit(2 * kLength / 5);
  const creal_T s14 = add(a[1], a[4]);
  const creal_T s23 = add(a[2], a[3]);
  const creal_T d14 = sub(a[1], a[4]);
  const creal_T d23 = sub(a[2], a[3]);
  b[0] = add(add(a[0], s14), s23);
  const creal_T even1 = add(add(a[0], scaled(w1.re, s14)), scaled(w2.re, s23));
  const creal_T even2 = add(add(a[0], scaled(w2.re, s14)), scaled(w1.re, s23));
  const creal_T odd1 = add(scaled(w1.im, d14), scaled(w2.im, d23));
  const creal_T odd2 = sub(scaled(w2.im, d14), scaled(w1.im, d23));
  b[1] = plus_i(even1, odd1);
  b[4] = minus_i(even1, odd1);
  b[2] = plus_i(even2, odd2);
  b[3] = minus_i(even2, odd2);
}

// One self-sorting stage on s interleaved series of length len: element j
// of series q is x[q + s j]. Butterfly k takes elements k + r (len / P) and
// leaves its P outputs, times e^{2 pi i k t / len}, as element k of P series
// of length len / P, series q + s t at y[q + s t + s P k].
template <int P>
void stage(const creal_T* x, creal_T* y, int len, int s, const creal_T* twiddles) {
  const int m = len / P;
  for (int q = 0; q < s; q++) {
    creal_T a[P];
    creal_T b[P];
    for (int r = 0; r < P; r++) {
      a[r] = x[q + s * (r * m)];
    }
    dft<P>(a, b);
    for (int t = 0; t < P; t++) {
      y[q + s * t] = b[t];
    }
  }
  for (int k = 1; k < m; k++) {
    const creal_T* w = twiddles + (P - 1) * k;
    for (int q = 0; q < s; q++) {
      creal_T a[P];
      creal_T b[P];
      for (int r = 0; r < P; r++) {
        a[r] = x[q + s * (k + r * m)];
      }
      dft<P>(a, b);
      y[q + s * (P * k)] = b[0];
      for (int t = 1; t < P; t++) {
        y[q + s * (P * k + t)] = times(b[t], w[t - 1]);
      }
    }
  }
}

}  // namespace

RealSynthesis::RealSynthesis() : packed_(kPacked), work_(kPacked) {
  int len = kPacked;
  for (const int p : kRadices) {
    const int m = len / p;
    for (int k = 0; k < m; k++) {
      for (int t = 1; t < p; t++) {
        twiddles_.push_back(unit(k * t * (kLength / len)));
      }
    }
    len = m;
  }
}

void RealSynthesis::inverse(const creal_T* half, double* y) {
  // Z[k] = (Y[k] + Y[k + 3000]) + i e^{2 pi i k / 6000} (Y[k] - Y[k + 3000]),
  // with Y[k + 3000] = conj(Y[3000 - k]): its inverse DFT of length 3000 is
  // 6000 (y[2r] + i y[2r + 1]). Z[k] and Z[3000 - k] share their terms.
  creal_T* Z = packed_.data();
  Z[0] = creal_T{half[0].re + half[kPacked].re, half[0].re - half[kPacked].re};
  for (int k = 1; k < kQuarter; k++) {
    const creal_T a = half[k];
    const creal_T b{half[kPacked - k].re, -half[kPacked - k].im};
    const creal_T sum = add(a, b);
    const creal_T turned = times(sub(a, b), unit(k));
    Z[k] = plus_i(sum, turned);
    Z[kPacked - k] = creal_T{sum.re + turned.im, turned.re - sum.im};
  }
  Z[kQuarter] =
      creal_T{half[kQuarter].re + half[kQuarter].re, -(half[kQuarter].im + half[kQuarter].im)};

  creal_T* x = packed_.data();
  creal_T* out = work_.data();
  const creal_T* w = twiddles_.data();
  int len = kPacked;
  int s = 1;
  for (const int p : kRadices) {
    switch (p) {
      case 2:
        stage<2>(x, out, len, s, w);
        break;
      case 3:
        stage<3>(x, out, len, s, w);
        break;
      case 4:
        stage<4>(x, out, len, s, w);
        break;
      default:
        stage<5>(x, out, len, s, w);
        break;
    }
    w += (p - 1) * (len / p);
    len /= p;
    s *= p;
    creal_T* done = out;
    out = x;
    x = done;
  }
  for (int r = 0; r < kPacked; r++) {
    y[2 * r] = x[r].re / 6000.0;
    y[2 * r + 1] = x[r].im / 6000.0;
  }
}
