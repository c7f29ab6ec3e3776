#include "fft.h"

#include <cmath>

double costab[8193];
double sintab[8193];
double isintab[8193];
creal_T wwc[11999];
creal_T dcv0[16384];

namespace {

// Work arrays of bluestein_ifft, kept static so that no column obtains
// storage.
creal_T b_y[6000];
creal_T fv[16384];
creal_T b_fv[16384];

// Input m lands at position m with its 14 bits reversed. The counter is
// advanced between copies only: after the last one of a full-length input it
// would have to wrap from 16383 to 0, which the carry loop never reaches.
void bitReversedPlace(const creal_T* x, int n, creal_T y[16384]) {
  int p = 0;
  for (int m = 0; m < n; m++) {
    y[p] = x[m];
    if (m == n - 1) {
      break;
    }
    int bit = 16384;
    do {
      bit >>= 1;
      p ^= bit;
    } while ((p & bit) == 0);
  }
}

// Twiddle index 0 is the factor 1: adding and subtracting is exact.
void butterflyUnit(creal_T* a, creal_T* b) {
  const creal_T t = *b;
  b->re = a->re - t.re;
  b->im = a->im - t.im;
  a->re = a->re + t.re;
  a->im = a->im + t.im;
}

void butterflyTwiddled(creal_T* a, creal_T* b, double c, double s) {
  const double tr = b->re * c - b->im * s;
  const double ti = b->im * c + b->re * s;
  b->re = a->re - tr;
  b->im = a->im - ti;
  a->re = a->re + tr;
  a->im = a->im + ti;
}

// Decimation in time over a bit-reversed y. The sine table chooses the
// direction: sintab forward, isintab inverse. Each stage pairs y[i] with
// y[i + d] in groups of g = 2d, the pair at offset m within its group
// turned by twiddle m*k. The butterflies of a stage are independent, so
// finishing one group before the next (instead of sweeping the whole array
// once per twiddle) changes no result and stays within the cache.
void radix2Stages(creal_T y[16384], const double costab[8193], const double sintab[8193]) {
  for (int i = 0; i < 16384; i += 2) {
    butterflyUnit(&y[i], &y[i + 1]);
  }
  int d = 2;
  int g = 4;
  int k = 4096;
  int h = 16381;
  while (k > 0) {
    for (int i = 0; i < h; i += g) {
      butterflyUnit(&y[i], &y[i + d]);
      for (int m = 1, j = k; j < 8192; m++, j += k) {
        butterflyTwiddled(&y[i + m], &y[i + m + d], costab[j], sintab[j]);
      }
    }
    k /= 2;
    d = g;
    g *= 2;
    h -= d;
  }
}

void zeroPaddedTransform(const creal_T* x, int n, const double costab[8193],
                         const double sintab[8193], creal_T y[16384]) {
  for (int i = 0; i < 16384; i++) {
    y[i].re = 0.0;
    y[i].im = 0.0;
  }
  bitReversedPlace(x, n, y);
  radix2Stages(y, costab, sintab);
}

}  // namespace

// A quarter wave of cosines serves all three tables, so each value is
// evaluated once and the tables agree exactly where they overlap.
void generate_twiddle_tables(double costab[8193], double sintab[8193], double isintab[8193]) {
  const double theta = 0.0003834951969714103;
  double q[4097];
  q[0] = 1.0;
  for (int j = 1; j <= 2048; j++) {
    q[j] = std::cos(static_cast<double>(j) * theta);
  }
  for (int j = 2049; j <= 4095; j++) {
    q[j] = std::sin(static_cast<double>(4096 - j) * theta);
  }
  q[4096] = 0.0;
  costab[0] = 1.0;
  sintab[0] = 0.0;
  for (int j = 1; j <= 4096; j++) {
    costab[j] = q[j];
    sintab[j] = -q[4096 - j];
    isintab[j] = q[4096 - j];
  }
  for (int j = 4097; j <= 8192; j++) {
    costab[j] = -q[8192 - j];
    sintab[j] = -q[j - 4096];
    isintab[j] = q[j - 4096];
  }
}

// r tracks m*m mod 12000 incrementally, keeping the angle's argument small
// and exact whatever m is.
void bluesteinSetup(creal_T wwc[11999]) {
  wwc[5999].re = 1.0;
  wwc[5999].im = 0.0;
  int r = 0;
  for (int m = 1; m <= 5999; m++) {
    const int step = 2 * m - 1;
    if (step < 12000 - r) {
      r += step;
    } else {
      r += step - 12000;
    }
    const double angle = (static_cast<double>(r) * 3.141592653589793) / 6000.0;
    double c = 1.0;
    double s = 0.0;
    if (angle != 0.0) {
      c = std::cos(angle);
      s = std::sin(angle);
    }
    wwc[5999 - m].re = c;
    wwc[5999 - m].im = -s;
  }
  for (int m = 1; m <= 5999; m++) {
    wwc[5999 + m] = wwc[5999 - m];
  }
}

void r2br_r2dit_trig(const creal_T x[11999], const double costab[8193], const double sintab[8193],
                     creal_T y[16384]) {
  zeroPaddedTransform(x, 11999, costab, sintab, y);
}

void r2br_r2dit_trig_impl(const creal_T x[6000], const double costab[8193],
                          const double sintab[8193], creal_T y[16384]) {
  zeroPaddedTransform(x, 6000, costab, sintab, y);
}

void b_r2br_r2dit_trig(const creal_T x[16384], const double costab[8193], const double sintab[8193],
                       creal_T y[16384]) {
  bitReversedPlace(x, 16384, y);
  radix2Stages(y, costab, sintab);
  for (int i = 0; i < 16384; i++) {
    y[i].re = y[i].re * 6.103515625e-05;
    y[i].im = y[i].im * 6.103515625e-05;
  }
}

// Bluestein: with w[k] = exp(-i*pi*k*k/6000), the inverse DFT of length 6000
// is conj(w) times the convolution of X*conj(w) with w, done as a
// product of 16384-point transforms.
void bluestein_ifft(const creal_T x[6000], creal_T z[6000]) {
  for (int k = 0; k < 6000; k++) {
    const creal_T w = wwc[k + 5999];
    b_y[k].re = x[k].re * w.re + x[k].im * w.im;
    b_y[k].im = x[k].im * w.re - x[k].re * w.im;
  }
  r2br_r2dit_trig_impl(b_y, costab, sintab, fv);
  for (int k = 0; k < 16384; k++) {
    b_fv[k].re = dcv0[k].re * fv[k].re - dcv0[k].im * fv[k].im;
    b_fv[k].im = dcv0[k].re * fv[k].im + fv[k].re * dcv0[k].im;
  }
  b_r2br_r2dit_trig(b_fv, costab, isintab, fv);
  for (int k = 0; k < 6000; k++) {
    const creal_T w = wwc[k + 5999];
    const creal_T v = fv[k + 5999];
    const double qre = v.re * w.re + v.im * w.im;
    const double qim = v.im * w.re - v.re * w.im;
    // A zero part stays an exact zero of positive sign; NaN counts as non-zero.
    if (qim == 0.0) {
      z[k].re = qre / 6000.0;
      z[k].im = 0.0;
    } else if (qre == 0.0) {
      z[k].re = 0.0;
      z[k].im = qim / 6000.0;
    } else {
      z[k].re = qre / 6000.0;
      z[k].im = qim / 6000.0;
    }
  }
}
