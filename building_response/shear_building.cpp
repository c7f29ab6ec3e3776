/*
 * Validates shear buildings and derives one from heights, masses and a first period.
 * shear_building checks its arguments, lays out an unscaled stiffness profile, has building_modes
 * solve it and rescales the stiffnesses. check_shear_building applies the same small checks to a
 * complete building, and failures leave as exceptions.
 */
#include "shear_building.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "building_modes.h"

namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

void check_positive(const char* what, double value) {
  if (!std::isfinite(value) || !(value > 0.0)) {
    throw std::invalid_argument(std::string(what) + " must be finite and above 0, not " +
                                number(value));
  }
}

void check_each(const char* what, const std::vector<double>& values) {
  for (size_t k = 0; k < values.size(); k++) {
    check_positive((std::string(what) + " " + std::to_string(k)).c_str(), values[k]);
  }
}

void check_floors(size_t n) {
  if (n == 0) {
    throw std::invalid_argument("a shear building needs at least one floor");
  }
}

void check_damping(double damping) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(damping > 0.0 && damping < 1.0)) {
    throw std::invalid_argument("damping ratio must lie strictly between 0 and 1, not " +
                                number(damping));
  }
}

}  // namespace

void check_shear_building(const ShearBuilding& b) {
  const size_t n = b.mass.size();
  check_floors(n);
  if (b.stiffness.size() != n || b.story_height.size() != n) {
    throw std::invalid_argument(
        "a shear building needs one mass, stiffness and story height "
        "per floor, not " +
        std::to_string(n) + ", " + std::to_string(b.stiffness.size()) + " and " +
        std::to_string(b.story_height.size()));
  }
  check_each("mass of floor", b.mass);
  check_each("stiffness of story", b.stiffness);
  check_each("height of story", b.story_height);
  check_damping(b.damping);
}

ShearBuilding shear_building(const std::vector<double>& storyHeights, double period, double damping,
                             const std::vector<double>& floorMasses) {
  check_positive("period", period);
  check_damping(damping);
  const size_t n = storyHeights.size();
  check_floors(n);
  if (floorMasses.size() != 1 && floorMasses.size() != n) {
    throw std::invalid_argument("floor masses: one for every floor or one for all, not " +
                                std::to_string(floorMasses.size()) + " for " + std::to_string(n) +
                                " floors");
  }
  ShearBuilding b;
  b.story_height = storyHeights;
  b.mass = floorMasses.size() == n ? floorMasses : std::vector<double>(n, floorMasses[0]);
  b.damping = damping;
  // Must precede the profile, which divides by the heights; the stiffnesses are still empty, so
  // check_shear_building would refuse b here.
  check_each("mass of floor", b.mass);
  check_each("height of story", b.story_height);

  // The profile: carried mass over story height, summed from the top down.
  b.stiffness.assign(n, 0.0);
  double carried = 0.0;
  // k is tested before it is decremented, so the unsigned index stops after floor 0 and never
  // wraps inside the body.
  for (size_t k = n; k-- > 0;) {
    carried = carried + b.mass[k];
    b.stiffness[k] = carried / b.story_height[k];
  }
  // Every w_j^2 is proportional to the factor: scale w_0 to the period's.
  const double ratio = ((2.0 * M_PI) / period) / building_modes(b).omega[0];
  // Frequency grows with the square root of stiffness, hence the square: an unscaled first period
  // of 2 s with 1 s asked gives ratio 2 and factor 4.
  const double factor = ratio * ratio;
  for (double& k : b.stiffness) {
    k = k * factor;
  }
  // Finite positive inputs can still overflow or underflow in the sums and scaling, so the results
  // are checked too.
  check_each("stiffness of story", b.stiffness);
  return b;
}
