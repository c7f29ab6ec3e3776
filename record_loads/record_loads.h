// The global loads of one record of floor forces: base shear and overturning
// moment at each step, their largest values and rms, and each floor's sigma
// and largest force. The numbers of record_statistics in
// windload.batch.outputs.loads, which defines them: this is its faster copy,
// the same operations in the same order, so the same bits.
//
// V(t) = F(t, 0) + F(t, 1) + ... and M(t) = F(t, 0) z_0 + F(t, 1) z_1 + ...,
// summed floor by floor from the lowest. Every sum over the steps runs step
// after step from the first: the rms is sqrt((V(0)^2 + V(1)^2 + ...) / steps),
// a floor's sigma sqrt(sum of (F(t, k) - mean_k)^2 / steps) with
// mean_k = (sum of F(t, k)) / steps. A NaN anywhere in a maximum makes it NaN.
#pragma once

#include <vector>

// How a table of steps x floors forces lies in memory.
enum class ForceLayout {
  kRowMajor,     // forces[t * floors + k]: rows are time steps, one column per floor
  kColumnMajor,  // forces[k * steps + t]: one series per floor, as the simulator makes them
};

struct RecordLoads {
  double peak_base_shear;           // largest |V(t)|
  double rms_base_shear;            // sqrt(mean of V(t)^2)
  double largest_base_shear;        // largest V(t), signed
  double peak_moment;               // largest |M(t)|
  double largest_moment;            // largest M(t), signed
  double peak_floor_force;          // largest |F(t, k)| of all
  std::vector<double> floor_sigma;  // per floor, lowest first: population sigma (ddof 0)
  std::vector<double> floor_peak;   // per floor: largest |F(t, k)|
};

// forces: steps x floors (both at least 1) laid out as `layout` says;
// elevations: one per floor, the moment's arm of each floor's force.
RecordLoads record_loads(const double* forces, int steps, int floors, ForceLayout layout,
                         const double* elevations);
