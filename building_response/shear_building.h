// A linear shear building: one lateral degree of freedom per floor, floor 0
// the lowest, story k the story below floor k (story 0 stands on the
// ground). Classical damping with one ratio of critical damping for every
// mode.
#pragma once

#include <cstddef>
#include <vector>

struct ShearBuilding {
  std::vector<double> mass;          // floor masses m_k, kg
  std::vector<double> stiffness;     // story stiffnesses k_k, N/m
  std::vector<double> story_height;  // story heights h_k, m
  double damping = 0.0;              // ratio of critical damping of every mode
};

// Throws std::invalid_argument, naming the value, unless the building has at
// least one floor, as many masses, stiffnesses and heights as floors, every
// one finite and above 0, and a damping ratio strictly between 0 and 1.
void check_shear_building(const ShearBuilding& building);

// The building of n = storyHeights.size() floors whose first mode has the
// period `period` (s). floorMasses holds one mass for every floor, or a single
// mass that every floor takes (kg). Every value is the caller's: this entry
// fills in no default.
//
// Stiffness profile: story k's stiffness is proportional to the mass it
// carries, sum of m_j over j >= k, divided by its height h_k, so a lateral
// load proportional to the floor masses drifts every story by the same ratio
// drift_k / h_k. The common factor is then chosen so that the first mode has
// the period given: the eigenvalues of M^-1/2 K M^-1/2 are proportional to
// that factor, so one eigen-solution of the unscaled profile fixes it.
//
// Throws std::invalid_argument, naming the value, for a period that is not
// finite or not above 0, a damping ratio outside (0, 1), no floors, a mass
// count other than 1 or n, and a mass or height that is not finite or not
// above 0.
ShearBuilding shear_building(const std::vector<double>& storyHeights, double period, double damping,
                             const std::vector<double>& floorMasses);
