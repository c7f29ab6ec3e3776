// Many records of one building in one wind. The site quantities are made
// once, and each frequency's factor of the cross-spectral matrix once as far
// as the memory allowed for them goes; a record then costs its random
// amplitudes, their weighting and the synthesis. Every record is the one
// windsim_qz1_main makes with the same seed, bit for bit: the same random
// stream, and the weighting and synthesis with the same operations in the
// same order.
//
// Records may also take their normal variates from the caller and their
// synthesis from the fast real transform; such records touch no storage
// shared between objects, so objects in different threads may make them at
// once. One object serves one thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "cross_spectral.h"
#include "emx_array.h"
#include "real_synthesis.h"
#include "site_model.h"
#include "stop_check.h"
#include "synthesis.h"

class WindRecords {
 public:
  // storyInches: n story heights in inches, lowest story first. At most
  // factorBytes of factors are kept, frequency after frequency from the
  // lowest; the others are factored again for every record.
  WindRecords(char exposureCategory, double windSpeed, double dragCoefficient, double width,
              const double* storyInches, int n, size_t factorBytes);
  ~WindRecords();
  WindRecords(const WindRecords&) = delete;
  WindRecords& operator=(const WindRecords&) = delete;

  int floors() const {
    return n_;
  }
  // Floor elevations and story heights in metres, n values each.
  const double* elevations() const {
    return site_.z->data;
  }
  const double* storyHeights() const {
    return heights_->data;
  }
  // Frequencies whose factor is kept so far, and the doubles they hold.
  int keptFrequencies() const;
  size_t keptDoubles() const {
    return used_;
  }

  // The record of seed: velocity (m/s) and forces (N) into the caller's
  // 6000 x n arrays, column after column, as windsim_qz1_main returns them.
  // Returns false, with the arrays holding no record, when stop asked for
  // it; what was kept before stays usable, and a frequency is kept only
  // once its factor is whole.
  bool record(double seed, double* velocity, double* forces, const StopCheck& stop);
  // The records of count (1 or 2) seeds at once, each the one record()
  // makes; two share each reading of the kept factors.
  bool records(int count, const double* seeds, double* const* velocity, double* const* forces,
               const StopCheck& stop);
  // The records (count 1 or 2) of the caller's variates: draws[i] holds
  // 3000 x 2n standard normals column after column, as b_randn fills its
  // array (columns 2k and 2k + 1 are floor k's real and imaginary parts).
  // With the draws of a seed and the exact synthesis, each is the record()
  // of that seed, bit for bit; with the fast one the series agree with it to
  // about 1e-15 of their largest sample. The fast records draw nothing from
  // the process-wide generator and use none of the transform's static
  // buffers.
  bool recordsFrom(int count, const double* const* draws, double* const* velocity,
                   double* const* forces, Synthesis synthesis, const StopCheck& stop);

 private:
  // Weighs frequency m's amplitudes of site_.phi (and of site_.Q for a
  // second record) in place, from the kept factor or, where there is none,
  // from one made now (and kept if there is room).
  void weigh(int m, int count);
  // Where record i (0 or 1) of a call keeps its amplitudes, then its
  // Fourier coefficients: phi, and Q (sized on first use) for a second.
  emxArray_creal_T* amplitudes(int i);
  // The count records whose amplitudes are in place: weighting, synthesis,
  // forces.
  bool finish(int count, double* const* velocity, double* const* forces, Synthesis synthesis,
              const StopCheck& stop);

  int n_;
  double dragCoefficient_;
  emxArray_real_T* heights_;  // metres, 1 x n
  SiteModel site_;            // phi holds the amplitudes, then Q in place; Q a second record's
  emxArray_real_T* draws_;    // the variates of the amplitudes
  CrossSpectralWork work_;
  size_t capacity_;  // doubles of kept_
  size_t used_;
  double* kept_;
  std::vector<long> offset_;  // per frequency into kept_, -1 where not kept
  std::vector<int> stop_;
  RealSynthesis transform_;
};
