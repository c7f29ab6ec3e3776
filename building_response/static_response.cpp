/*
 * Solves for drifts and displacements in two linear passes; forces of 1 and 2 N on floors 0 and 1
 * give shears of 3 and 2 N.
 */
#include "static_response.h"

StaticResponse static_response(const ShearBuilding& b, const double* forces) {
  const size_t n = b.mass.size();
  StaticResponse r;
  r.drift.assign(n, 0.0);
  r.displacement.assign(n, 0.0);
  double shear = 0.0;
  for (size_t k = n; k-- > 0;) {
    shear = shear + forces[k];
    r.drift[k] = shear / b.stiffness[k];
  }
  double u = 0.0;
  for (size_t k = 0; k < n; k++) {
    u = u + r.drift[k];
    r.displacement[k] = u;
  }
  return r;
}
