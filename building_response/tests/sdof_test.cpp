// One story against the closed-form response of a damped oscillator from
// rest: loads linear between samples to rounding (the recurrence is exact
// for them), a harmonic load within the error of its linear interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "response_support.h"

namespace {

// The closed forms in long double, so that their own rounding (the ramps of
// a long series nearly cancel) stays far below the recurrence's.
using Real = long double;

struct Oscillator {
  Real omega, zeta;
  Real omegaD() const {
    return omega * std::sqrt(1 - zeta * zeta);
  }
  // Responses to a unit load per unit mass from t = 0: step, and its
  // derivative h (the impulse response) and h'.
  Real step(Real t) const {
    const Real e = std::exp(-zeta * omega * t);
    const Real r = zeta / std::sqrt(1 - zeta * zeta);
    return (1 - e * (std::cos(omegaD() * t) + r * std::sin(omegaD() * t))) / (omega * omega);
  }
  Real impulse(Real t) const {
    return std::exp(-zeta * omega * t) * std::sin(omegaD() * t) / omegaD();
  }
  Real impulse_rate(Real t) const {
    const Real e = std::exp(-zeta * omega * t);
    return e * (std::cos(omegaD() * t) - zeta * omega / omegaD() * std::sin(omegaD() * t));
  }
  // Response to the load t per unit mass (its derivative is step()).
  Real ramp(Real t) const {
    const Real e = std::exp(-zeta * omega * t);
    return (t - 2 * zeta / omega +
            e * (2 * zeta / omega * std::cos(omegaD() * t) +
                 (2 * zeta * zeta - 1) / omegaD() * std::sin(omegaD() * t))) /
           (omega * omega);
  }
};

double largest(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) {
    m = std::max(m, std::fabs(x));
  }
  return m;
}

constexpr double kMass = 2.5e5;

// A load linear between samples is a step of p_0 and ramps starting at
// every sample with the change of slope there: the displacement and the
// acceleration sum their closed forms.
TEST(SingleStory, LoadsLinearBetweenSamplesToRounding) {
  struct Case {
    const char* name;
    double period, zeta, dt;
    int steps;
    std::vector<double> (*load)(int steps);
  };
  const auto constant = [](int steps) { return std::vector<double>(steps, 4.0e4); };
  const auto ramp = [](int steps) {
    std::vector<double> p(steps);
    for (int a = 0; a < steps; a++) {
      p[a] = 1.5e3 * a;
    }
    return p;
  };
  const auto irregular = [](int steps) {
    std::vector<double> p(steps);
    for (int a = 0; a < steps; a++) {
      p[a] = 3.0e4 * std::sin(1.7 * a + 0.3) + 1.0e4 * std::cos(0.37 * a * a);
    }
    return p;
  };
  const Case cases[] = {
      {"step, period near dt", 0.1, 0.02, 0.1, 80, constant},
      {"step, long period", 4.0, 0.05, 0.1, 120, constant},
      {"ramp", 0.7, 0.01, 0.1, 100, ramp},
      {"irregular, short period", 0.13, 0.02, 0.1, 100, irregular},
      {"irregular, 1 s", 1.0, 0.3, 0.1, 100, irregular},
      {"irregular, fine step", 2.0, 0.02, 0.01, 100, irregular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShearBuilding b = single_story(kMass, c.period, c.zeta);
    const std::vector<double> load = c.load(c.steps);
    const ResponseHistory h = history_of(b, load, c.dt);
    // The building's own w (its period to rounding), as the recurrence has it.
    const Oscillator o{building_modes(b).omega[0], c.zeta};
    const Real dt = c.dt;
    std::vector<double> u(c.steps), acc(c.steps);
    for (int a = 0; a < c.steps; a++) {
      const Real t = a * dt;
      Real x = load[0] / kMass * o.step(t);
      Real y = load[0] / kMass * o.impulse_rate(t);
      Real slope = 0;
      for (int s = 0; s < a; s++) {
        const Real next = (Real(load[s + 1]) - load[s]) / dt / kMass;
        x += (next - slope) * o.ramp(t - s * dt);
        y += (next - slope) * o.impulse(t - s * dt);
        slope = next;
      }
      u[a] = static_cast<double>(x);
      acc[a] = static_cast<double>(y);
    }
    const double uScale = largest(u), aScale = largest(acc);
    for (int a = 0; a < c.steps; a++) {
      ASSERT_NEAR(h.displacement[a], u[a], 1e-12 * uScale) << "step " << a;
      ASSERT_NEAR(h.acceleration[a], acc[a], 1e-12 * aScale) << "step " << a;
      ASSERT_EQ(h.drift[a], h.displacement[a]);
    }
  }
}

// p = P sin(W t) from rest: transient plus steady state, below, at and above
// resonance, sampled finely enough that the linear interpolation between
// samples is within 1e-5 of the sine.
TEST(SingleStory, HarmonicLoadTransientAndSteadyState) {
  const double period = 0.8, dt = 1e-3, force = 5.0e4;
  for (const double beta : {0.5, 1.0, 1.6}) {
    for (const double zeta : {0.01, 0.05}) {
      SCOPED_TRACE(testing::Message() << "beta " << beta << ", zeta " << zeta);
      const double w = 2.0 * M_PI / period, wd = w * std::sqrt(1.0 - zeta * zeta);
      const double W = beta * w;
      const double den =
          (1 - beta * beta) * (1 - beta * beta) + (2 * zeta * beta) * (2 * zeta * beta);
      const double st = force / kMass / (w * w);
      const double C = st * (1 - beta * beta) / den, D = st * (-2 * zeta * beta) / den;
      const double A = -D, B = (zeta * w * A - C * W) / wd;
      const int steps = 130000;  // 10 decay times at 1 % damping
      std::vector<double> load(steps), exact(steps);
      for (int a = 0; a < steps; a++) {
        const double t = a * dt;
        load[a] = force * std::sin(W * t);
        exact[a] = std::exp(-zeta * w * t) * (A * std::cos(wd * t) + B * std::sin(wd * t)) +
                   C * std::sin(W * t) + D * std::cos(W * t);
      }
      const ResponseHistory h = history_of(single_story(kMass, period, zeta), load, dt);
      const double amplitude = std::hypot(C, D), scale = largest(exact);
      for (int a = 0; a < steps; a++) {
        ASSERT_NEAR(h.displacement[a], exact[a], 2e-5 * scale) << "step " << a;
      }
      // The last period holds the steady amplitude |H| P / m: the transient
      // has decayed by e^-10.
      double top = 0.0;
      for (int a = steps - static_cast<int>(2 * M_PI / W / dt); a < steps; a++) {
        top = std::max(top, std::fabs(h.displacement[a]));
      }
      EXPECT_NEAR(top, amplitude, 1e-4 * amplitude);
    }
  }
}

}  // namespace
