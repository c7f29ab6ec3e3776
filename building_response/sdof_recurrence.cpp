/*
 * Computes the eight step coefficients from one shared decayed sine and cosine. It checks nothing
 * itself and divides by omega, dt and root, so response_model validates damping and dt first.
 */
#include "sdof_recurrence.h"

#include <cmath>

SdofRecurrence sdof_recurrence(double omega, double zeta, double dt) {
  const double root = std::sqrt(1.0 - zeta * zeta);
  const double omegaD = omega * root;
  const double k = omega * omega;
  const double wt = omega * dt;
  const double decay = std::exp(-(zeta * wt));
  const double s = decay * std::sin(omegaD * dt);
  const double c = decay * std::cos(omegaD * dt);
  const double ratio = zeta / root;  // zeta / sqrt(1 - zeta^2)
  const double twoZetaWt = (2.0 * zeta) / wt;
  const double wdt = omegaD * dt;

  SdofRecurrence r;
  r.a = ratio * s + c;
  r.b = s / omegaD;
  // c and d add up to (1 - a) / k, so a mode at rest at p / k under a constant load stays there.
  r.c = (twoZetaWt + (((1.0 - 2.0 * zeta * zeta) / wdt - ratio) * s - (1.0 + twoZetaWt) * c)) / k;
  r.d = ((1.0 - twoZetaWt) + (((2.0 * zeta * zeta - 1.0) / wdt) * s + twoZetaWt * c)) / k;
  r.av = -((omega / root) * s);
  r.bv = c - ratio * s;
  r.cv = (-1.0 / dt + ((omega / root + ratio / dt) * s + c / dt)) / k;
  r.dv = (1.0 - (ratio * s + c)) / (k * dt);
  return r;
}
