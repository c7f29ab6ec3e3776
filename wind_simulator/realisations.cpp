/*
 * Makes wind records for one building by weighting random amplitudes frequency by frequency, then
 * synthesising velocities and forces from them. The constructor computes the site quantities and
 * sets aside a buffer for factors. Records start from seeds or from the caller's draws, and both
 * routes end in finish, which weighs all frequencies before it synthesises any series. Weighting
 * overwrites the amplitudes, so each call refills them first, while factors kept by weigh outlast
 * the call and spare later records that factorisation.
 */
#include "realisations.h"

#include <algorithm>
#include <cstdlib>

#include "work_arrays.h"

namespace {

// An emx view of a caller's array; its storage stays the caller's.
struct Wrapped {
  emxArray_real_T* array;
  Wrapped(double* data, int rows, int cols) : array(emxCreateWrapper_real_T(data, rows, cols)) {}
  ~Wrapped() {
    emxDestroyArray_real_T(array);
  }
  // A copy would hold the same view, and both destructors would destroy it.
  Wrapped(const Wrapped&) = delete;
  Wrapped& operator=(const Wrapped&) = delete;
};

}  // namespace

WindRecords::WindRecords(char exposureCategory, double windSpeed, double dragCoefficient,
                         double width, const double* storyInches, int n, size_t factorBytes)
    : n_(n),
      dragCoefficient_(dragCoefficient),
      heights_(nullptr),
      draws_(nullptr),
      work_{},
      capacity_(0),
      used_(0),
      kept_(nullptr),
      offset_(kNumFrequencies, -1),
      stop_(kNumFrequencies, n) {
  // These arrays exist before the try block, so the handler can free them whatever step threw; the
  // destructor does not run for a constructor that throws.
  site_model_init(&site_);
  emxInit_real_T(&draws_, 2);
  try {
    // A private copy is needed because site_model_building converts the heights to metres in
    // place; the caller's inches stay as they were.
    heights_ = emxCreate_real_T(1, n);
    std::copy(storyInches, storyInches + n, heights_->data);
    site_model_building(exposureCategory, windSpeed, width, heights_, &site_);
    zeros_complex_2d(site_.phi, kNumFrequencies, n);
    cross_spectral_init(&work_, site_.z->data, site_.U->data, n, site_.K);
  } catch (...) {
    cross_spectral_release(&work_);
    if (heights_ != nullptr) {
      emxDestroyArray_real_T(heights_);
    }
    emxFree_real_T(&draws_);
    site_model_free(&site_);
    throw;
  }
  // Room for every frequency's factor, even stopped ones, is more than
  // needed; storage that is never written costs no memory. Without room
  // the records are made all the same, each factoring every frequency.
  const size_t most = static_cast<size_t>(kNumFrequencies) * n * n;
  // The division drops a partial double: 100 bytes give room for 12.
  capacity_ = std::min(factorBytes / sizeof(double), most);
  if (capacity_ > 0) {
    kept_ = static_cast<double*>(std::malloc(capacity_ * sizeof(double)));
    if (kept_ == nullptr) {
      capacity_ = 0;
    }
  }
}

WindRecords::~WindRecords() {
  std::free(kept_);
  cross_spectral_release(&work_);
  emxDestroyArray_real_T(heights_);
  emxFree_real_T(&draws_);
  site_model_free(&site_);
}

int WindRecords::keptFrequencies() const {
  return static_cast<int>(
      std::count_if(offset_.begin(), offset_.end(), [](long offset) { return offset >= 0; }));
}

void WindRecords::weigh(int m, int count) {
  creal_T* p = site_.phi->data + m;
  creal_T* second = site_.Q->data + m;
  if (offset_[m] >= 0) {
    if (count == 2) {
      cross_spectral_weigh_kept_pair(&work_, kept_ + offset_[m], stop_[m], p, second,
                                     kNumFrequencies);
    } else {
      cross_spectral_weigh_kept(&work_, kept_ + offset_[m], stop_[m], p, kNumFrequencies, p,
                                kNumFrequencies);
    }
    return;
  }
  // Row m is read and written in place, with a stride of 3000 from floor to floor. The factor
  // stays in work_, where the second record's weighting and the keeping below use it before the
  // next frequency replaces it.
  const int stop = cross_spectral_frequency(&work_, dv0[m], p, kNumFrequencies, p, kNumFrequencies);
  if (count == 2) {
    cross_spectral_weigh_again(&work_, stop, second, kNumFrequencies, second, kNumFrequencies);
  }
  const size_t size = static_cast<size_t>(cross_spectral_kept_size(n_, stop));
  // used_ never exceeds capacity_, so the unsigned difference cannot wrap. With 100 doubles of
  // room and 90 used, a factor of 15 is not kept and its offset stays -1, so the next call factors
  // this frequency again.
  if (capacity_ - used_ >= size) {
    cross_spectral_keep(&work_, stop, kept_ + used_);
    offset_[m] = static_cast<long>(used_);
    stop_[m] = stop;
    used_ += size;
  }
}

emxArray_creal_T* WindRecords::amplitudes(int i) {
  if (i == 0) {
    return site_.phi;
  }
  // True only until Q is first sized; later calls reuse the storage, and the new amplitudes
  // overwrite what the last record left there.
  if (site_.Q->size[1] != n_) {
    zeros_complex_2d(site_.Q, kNumFrequencies, n_);
  }
  return site_.Q;
}

bool WindRecords::record(double seed, double* velocity, double* forces, const StopCheck& stop) {
  return records(1, &seed, &velocity, &forces, stop);
}

bool WindRecords::records(int count, const double* seeds, double* const* velocity,
                          double* const* forces, const StopCheck& stop) {
  if (stop()) {
    return false;
  }
  // Each seed restarts the generator, so a record does not depend on its neighbour. Both can share
  // draws_ because the amplitudes are formed before the next seed overwrites it.
  for (int i = 0; i < count; i++) {
    random_amplitudes(seeds[i], n_, amplitudes(i), draws_);
  }
  return finish(count, velocity, forces, Synthesis::exact, stop);
}

bool WindRecords::recordsFrom(int count, const double* const* draws, double* const* velocity,
                              double* const* forces, Synthesis synthesis, const StopCheck& stop) {
  if (stop()) {
    return false;
  }
  for (int i = 0; i < count; i++) {
    amplitudes_from_draws(draws[i], n_, amplitudes(i)->data);
  }
  return finish(count, velocity, forces, synthesis, stop);
}

bool WindRecords::finish(int count, double* const* velocity, double* const* forces,
                         Synthesis synthesis, const StopCheck& stop) {
  for (int m = 0; m < kNumFrequencies; m++) {
    // Asked at m = 0, 16, ... 2992, 188 times in a full pass. A stop here leaves some rows
    // weighted and others not, which does no harm because the next call refills them all.
    if (m % kFrequenciesPerStopCheck == 0 && stop()) {
      return false;
    }
    weigh(m, count);
  }
  for (int i = 0; i < count; i++) {
    if (stop()) {
      return false;
    }
    Wrapped v(velocity[i], kNumSteps, n_);
    Wrapped f(forces[i], kNumSteps, n_);
    if (synthesis == Synthesis::exact) {
      synthesize_velocity(amplitudes(i), v.array);
    } else {
      synthesize_velocity_fast(amplitudes(i), v.array, &transform_);
    }
    floor_forces(v.array, site_.U, heights_, dragCoefficient_, site_.w, f.array);
  }
  return true;
}
