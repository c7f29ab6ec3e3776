// The building's response as a whole: the quasi-static limit, the static
// response, stiffness and damping in the expected direction, refused inputs,
// and the same bits whatever the layout, the call or the series' length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "response_support.h"
#include "simd_level.h"
#include "static_response.h"

namespace {

// The masses cycle through 5.0e5, 5.2e5, 5.4e5, 5.1e5 and 5.3e5, because k * 7 % 5 runs 0, 2, 4,
// 1, 3. Neighbouring floors therefore differ, and equal arguments give equal masses.
ShearBuilding tower(int n, double period, double damping) {
  std::vector<double> masses;
  for (int k = 0; k < n; k++)
    masses.push_back(5.0e5 + 1.0e4 * ((k * 7) % 5));
  return shear_building(std::vector<double>(n, 3.6), period, damping, masses);
}

// Irregular, broadband floor forces, steps x floors row-major, N.
std::vector<double> gusts(int steps, int n) {
  std::vector<double> f(static_cast<size_t>(steps) * n);
  for (int a = 0; a < steps; a++) {
    for (int k = 0; k < n; k++) {
      // A step's value depends on a and k but not on steps, so a shorter series is the start of a
      // longer one. The last term's phase grows with a * a, so its frequency climbs along the
      // series.
      f[a * n + k] = 1.0e4 * (k + 1) *
                     (std::sin(0.05 * a + 0.3 * k) + 0.6 * std::sin(0.71 * a * (1 + 0.01 * k)) +
                      0.3 * std::cos(2.3 * a + k) + 0.2 * std::sin(0.0013 * a * a));
    }
  }
  return f;
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  // The size test runs first and keeps memcmp within both buffers. Comparing bytes is stricter
  // than ==, as it tells 0.0 from -0.0.
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// K u, the story forces of the displacements.
std::vector<double> stiffness_times(const ShearBuilding& b, const std::vector<double>& u) {
  const size_t n = u.size();
  std::vector<double> f(n, 0.0);
  // Each story's spring force acts on its own floor and, reversed, on the floor below, so f[k - 1]
  // is complete once story k has been visited. With stiffness 2, 1 and u = 1, 3 the drifts are 1
  // and 2, giving f = 0, 2.
  for (size_t k = 0; k < n; k++) {
    const double drift = u[k] - (k > 0 ? u[k - 1] : 0.0);
    f[k] += b.stiffness[k] * drift;
    if (k > 0)
      f[k - 1] -= b.stiffness[k] * drift;
  }
  return f;
}

TEST(Response, StaticResponseSolvesKuEqualsF) {
  const ShearBuilding b = tower(12, 1.3, 0.02);
  std::vector<double> f;
  // Floor 5 gets 2.0e4 + 1.5e4 - 4.0e4 = -5.0e3, the one force against the others. The sum of
  // forces above any story stays positive, so the displacements do too, which the drift tolerance
  // below needs.
  for (int k = 0; k < 12; k++)
    f.push_back(2.0e4 + 3.0e3 * k - (k == 5 ? 4.0e4 : 0.0));
  const StaticResponse s = static_response(b, f.data());
  const std::vector<double> back = stiffness_times(b, s.displacement);
  for (int k = 0; k < 12; k++) {
    // The bound is absolute, 5e-6 N, scaled to the largest load of 5.3e4, since each force is a
    // difference of larger story forces.
    EXPECT_NEAR(back[k], f[k], 1e-10 * 5.0e4) << "floor " << k;
    EXPECT_NEAR(s.drift[k], s.displacement[k] - (k > 0 ? s.displacement[k - 1] : 0.0),
                1e-14 * s.displacement[k]);
  }
}

// A very stiff building follows its loads: u(t) -> K^-1 F(t), once the
// transient of the first steps has died away, and the mean forces' static
// response is added to every displacement and drift bit for bit.
TEST(Response, VeryStiffBuildingIsQuasiStatic) {
  const int n = 6, steps = 600;
  const ShearBuilding b = tower(n, 0.01, 0.05);
  std::vector<double> f(steps * n);
  // The loads repeat about every 100 steps, or 10 s, against a building period of 0.01 s. They
  // stay between 1.5e4 and 4.5e4, so no response passes through zero, where a relative tolerance
  // would fail.
  for (int a = 0; a < steps; a++)
    for (int k = 0; k < n; k++)
      f[a * n + k] = 3.0e4 * (1.0 + 0.5 * std::sin(0.0628 * a + k));
  const ResponseHistory h = history_of(b, f, 0.1);
  double scale = 0.0;
  // The first mode decays by about e^-3 per 0.1 s step (0.05 * 628 * 0.1), so 20 steps leave
  // nothing measurable of the start from rest.
  for (int a = 20; a < steps; a++) {
    const StaticResponse s = static_response(b, f.data() + a * n);
    scale = std::max(scale, std::fabs(s.displacement[n - 1]));
    for (int k = 0; k < n; k++) {
      ASSERT_NEAR(h.displacement[a * n + k], s.displacement[k], 1e-3 * std::fabs(s.displacement[k]))
          << "step " << a << ", floor " << k;
      ASSERT_NEAR(h.drift[a * n + k], s.drift[k], 1e-3 * std::fabs(s.drift[k]));
    }
  }

  std::vector<double> mean(n);
  for (int k = 0; k < n; k++)
    mean[k] = 1.0e5 * (k + 1);
  const StaticResponse s = static_response(b, mean.data());
  const ResponseHistory total = history_of(b, f, 0.1, mean.data());
  for (int a = 0; a < steps; a++) {
    for (int k = 0; k < n; k++) {
      // Exact equality demands that the mean's static response be added to the finished history in
      // a single rounding. Merging the mean into the forces would change the last bits.
      ASSERT_EQ(total.displacement[a * n + k], h.displacement[a * n + k] + s.displacement[k]);
      ASSERT_EQ(total.drift[a * n + k], h.drift[a * n + k] + s.drift[k]);
    }
  }
  // A constant load moves the rest position only, so the accelerations must not change at all.
  EXPECT_TRUE(same_bits(total.acceleration, h.acceleration));
}

// The member pointer selects which peaks to return, and .* applies to the result of the call. The
// row width comes from the building, so f must hold one column per floor.
std::vector<double> peaks_of(const ShearBuilding& b, const std::vector<double>& f,
                             std::vector<double> ResponsePeaks::*what) {
  const ResponseModel model = response_model(b, building_modes(b), 0.1);
  return response_peaks(model, rows_of(f, static_cast<int>(b.mass.size())), nullptr).*what;
}

TEST(Response, StifferDriftsLessAndMoreDampingAcceleratesLessAtResonance) {
  const int n = 10;
  const std::vector<double> f = gusts(3000, n);
  std::vector<double> last;
  // The periods descend at unchanged masses, so each building is stiffer than the one before. The
  // first pass has an empty last and only sets the baseline.
  for (const double period : {4.0, 2.0, 1.0, 0.5, 0.25}) {
    const std::vector<double> drift = peaks_of(tower(n, period, 0.02), f, &ResponsePeaks::drift);
    for (size_t k = 0; k < last.size(); k++) {
      EXPECT_LT(drift[k], last[k]) << "period " << period << ", story " << k;
    }
    last = drift;
  }

  // A harmonic load in the first mode's shape at its frequency.
  const double period = 1.5;
  // The shape is taken once and reused for every damping ratio below, which relies on damping
  // leaving it unchanged. Dividing by the top floor's entry removes the shape's scale and sign.
  const BuildingModes modes = building_modes(tower(n, period, 0.02));
  // 6000 steps are 600 s or 400 periods, long enough for even 0.5 % damping to reach its steady
  // amplitude: the transient falls by about e^-12.
  std::vector<double> resonant(6000 * n);
  for (int a = 0; a < 6000; a++)
    for (int k = 0; k < n; k++)
      resonant[a * n + k] =
          2.0e4 * modes.shape[k] / modes.shape[n - 1] * std::sin(2.0 * M_PI * a * 0.1 / period);
  // Infinity lets the first, least damped case pass and become the bound for the next.
  double previous = INFINITY;
  for (const double zeta : {0.005, 0.01, 0.02, 0.05, 0.1}) {
    const std::vector<double> acc =
        peaks_of(tower(n, period, zeta), resonant, &ResponsePeaks::acceleration);
    EXPECT_LT(acc[n - 1], previous) << "damping " << zeta;
    previous = acc[n - 1];
  }
}

TEST(Response, RefusesInputNamingTheValue) {
  const std::vector<double> h(3, 3.5), m(3, 4e5);
  struct Case {
    const char* expected;
    std::vector<double> heights, masses;
    double period, damping;
  };
  // Each row spoils one input and keeps the others valid, so the message can come from that check
  // alone. Floors and stories count from 0, and a single mass stands for all floors, hence floor 0
  // for {0.0}.
  const Case cases[] = {
      {"period must be finite and above 0, not 0", h, m, 0.0, 0.02},
      {"period must be finite and above 0, not -1", h, m, -1.0, 0.02},
      {"period must be finite and above 0, not nan", h, m, NAN, 0.02},
      {"period must be finite and above 0, not inf", h, m, INFINITY, 0.02},
      {"damping ratio must lie strictly between 0 and 1, not 0", h, m, 1.0, 0.0},
      {"damping ratio must lie strictly between 0 and 1, not 1", h, m, 1.0, 1.0},
      {"damping ratio must lie strictly between 0 and 1, not nan", h, m, 1.0, NAN},
      {"mass of floor 1 must be finite and above 0, not -5", h, {4e5, -5, 4e5}, 1.0, 0.02},
      {"mass of floor 0 must be finite and above 0, not 0", h, {0.0}, 1.0, 0.02},
      {"mass of floor 2 must be finite and above 0, not inf", h, {1, 1, INFINITY}, 1.0, 0.02},
      {"mass of floor 0 must be finite and above 0, not nan", h, {NAN}, 1.0, 0.02},
      {"height of story 2 must be finite and above 0, not 0", {3, 3, 0}, m, 1.0, 0.02},
      {"floor masses: one for every floor or one for all, not 2 for 3 floors", h, {1, 2}, 1, 0.02},
      {"a shear building needs at least one floor", {}, {1.0}, 1.0, 0.02},
  };
  for (const Case& c : cases) {
    try {
      shear_building(c.heights, c.period, c.damping, c.masses);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.expected;
    } catch (const std::invalid_argument& e) {
      // The std::string makes this a comparison of text rather than of pointers.
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }

  const ShearBuilding b = shear_building(h, 1.0, 0.02, m);
  const BuildingModes modes = building_modes(b);
  EXPECT_THROW(response_model(b, modes, 0.0), std::invalid_argument);
  EXPECT_THROW(response_model(b, modes, NAN), std::invalid_argument);
  // The stiffness is changed after shear_building has accepted the building, so building_modes has
  // to check it itself.
  ShearBuilding odd = b;
  odd.stiffness[1] = -1.0;
  EXPECT_THROW(building_modes(odd), std::invalid_argument);
  const ResponseModel model = response_model(b, modes, 0.1);
  std::vector<double> f = gusts(50, 3);
  // Row 7, column 1 of three floors is entry 22, and the message must translate it back to step
  // and floor.
  f[7 * 3 + 1] = NAN;
  try {
    response_peaks(model, rows_of(f, 3), nullptr);
    ADD_FAILURE() << "a NaN force accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "force at step 7, floor 1 must be finite, not nan");
  }
  // Two columns against a model of three floors.
  const std::vector<double> two = gusts(50, 2);
  EXPECT_THROW(response_history(model, rows_of(two, 2), nullptr), std::invalid_argument);
  const double mean[3] = {1.0, INFINITY, 1.0};
  // The temporary series lives until the call has returned, so a view into it stays valid
  // throughout.
  EXPECT_THROW(response_history(model, rows_of(gusts(50, 3), 3), mean), std::invalid_argument);
}

// Equal inputs give equal bits: twice the same call, the plain vector width
// in place of the machine's widest, the series read through a column-major
// view, the peaks as the history's maxima, and a shorter series as the first
// steps of a longer one (block boundaries included).
TEST(Response, SameBitsWhateverTheCallLayoutOrLength) {
  // 23 floors are no multiple of 2, 4 or 8, so vector loops of those widths have a remainder to
  // handle.
  const int n = 23, steps = 1000;
  const ShearBuilding b = tower(n, 2.2, 0.015);
  const ResponseModel model = response_model(b, building_modes(b), 0.1);
  const std::vector<double> f = gusts(steps, n);
  std::vector<double> mean(n, 5.0e4);
  const ResponseHistory h = response_history(model, rows_of(f, n), mean.data());
  const ResponseHistory again = response_history(model, rows_of(f, n), mean.data());
  EXPECT_TRUE(same_bits(h.displacement, again.displacement));
  EXPECT_TRUE(same_bits(h.drift, again.drift));
  EXPECT_TRUE(same_bits(h.acceleration, again.acceleration));
  // The model was built before the cap, so only the history is computed under it. The cap is
  // raised again at once, or the later comparisons would run at the baseline as well.
  simd_level_cap(SimdLevel::kBaseline);
  const ResponseHistory plain = response_history(model, rows_of(f, n), mean.data());
  simd_level_cap(SimdLevel::kAvx512);
  EXPECT_TRUE(same_bits(h.displacement, plain.displacement));
  EXPECT_TRUE(same_bits(h.drift, plain.drift));
  EXPECT_TRUE(same_bits(h.acceleration, plain.acceleration));

  std::vector<double> columns(f.size());
  // Step a of floor k moves to a + steps * k: step 2, floor 3 sits at 3002 here and at 49 in f.
  // The view below therefore strides 1 between steps and 1000 between floors.
  for (int a = 0; a < steps; a++)
    for (int k = 0; k < n; k++)
      columns[a + steps * k] = f[a * n + k];
  const ResponseHistory c =
      response_history(model, ForceSeries{columns.data(), steps, n, 1, steps}, mean.data());
  EXPECT_TRUE(same_bits(h.displacement, c.displacement));
  EXPECT_TRUE(same_bits(h.acceleration, c.acceleration));

  const ResponsePeaks p = response_peaks(model, rows_of(f, n), mean.data());
  for (int k = 0; k < n; k++) {
    // Within this loop a is the acceleration peak and s the step. The maxima are of absolute
    // values with the mean included, as both calls receive it.
    double u = 0, d = 0, a = 0;
    for (int s = 0; s < steps; s++) {
      u = std::max(u, std::fabs(h.displacement[s * n + k]));
      d = std::max(d, std::fabs(h.drift[s * n + k]));
      a = std::max(a, std::fabs(h.acceleration[s * n + k]));
    }
    EXPECT_EQ(p.displacement[k], u);
    EXPECT_EQ(p.drift[k], d);
    EXPECT_EQ(p.acceleration[k], a);
  }

  // The lengths fall just below, on and just above 32, and 517 = 16 * 32 + 5 stops partway through
  // a further 32.
  for (const int shorter : {1, 31, 32, 33, 517}) {
    const ResponseHistory part =
        response_history(model, ForceSeries{f.data(), shorter, n, n, 1}, mean.data());
    // same_bits would reject the differing sizes. The rows are stored step by step, so the shorter
    // history must equal the leading bytes: 31 steps are the first 713 doubles.
    EXPECT_EQ(0, std::memcmp(part.acceleration.data(), h.acceleration.data(),
                             part.acceleration.size() * sizeof(double)))
        << shorter << " steps";
    EXPECT_EQ(0, std::memcmp(part.displacement.data(), h.displacement.data(),
                             part.displacement.size() * sizeof(double)));
  }
  // No steps is valid input and yields a zero for every floor, not an empty vector or an
  // exception.
  const ResponsePeaks none = response_peaks(model, ForceSeries{f.data(), 0, n, n, 1}, nullptr);
  EXPECT_EQ(none.displacement, std::vector<double>(n, 0.0));
}

}  // namespace
