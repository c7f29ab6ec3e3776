#include "windsim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "math_routines.h"
#include "randn.h"
#include "rt_nonfinite.h"
#include "site_model.h"

namespace {

// The caller's side of one simulation: the three arrays it owns.
struct Simulation {
  emxArray_real_T* heights;
  emxArray_real_T* velocity;
  emxArray_real_T* forces;
  double dT = -1.0;

  explicit Simulation(const std::vector<double>& inches, int rows = 1) {
    heights = emxCreate_real_T(rows, static_cast<int>(inches.size()) / rows);
    for (size_t k = 0; k < inches.size(); k++) {
      heights->data[k] = inches[k];
    }
    emxInitArray_real_T(&velocity, 2);
    emxInitArray_real_T(&forces, 2);
  }
  ~Simulation() {
    emxDestroyArray_real_T(forces);
    emxDestroyArray_real_T(velocity);
    emxDestroyArray_real_T(heights);
  }
  void simulate(char exposure = 'C', double windSpeed = 100.0, double drag = 1.3,
                double width = 1181.1, double seed = 50.0) {
    windsim_qz1_main_initialize();
    windsim_qz1_main(exposure, windSpeed, drag, width, heights, seed, velocity, forces, &dT);
    windsim_qz1_main_terminate();
  }
  int numel(const emxArray_real_T* a) const {
    return a->size[0] * a->size[1];
  }
};

const std::vector<double> kThreeStories{157.48, 120.0, 98.5};

bool same_bits(const emxArray_real_T* a, const emxArray_real_T* b) {
  return a->size[0] == b->size[0] && a->size[1] == b->size[1] &&
         std::memcmp(a->data, b->data, sizeof(double) * a->size[0] * a->size[1]) == 0;
}

// Entry m is ((m + 1) / 6000) * 10, the division first. Multiplying by the
// double nearest 1/600 gives other last bits in 1263 entries, dividing by
// 600 at once in 774; the values below are where one or both differ, from an
// evaluation outside this code.
TEST(Windsim, FrequencyTableDividesFirst) {
  struct Entry {
    int m;
    double value;
  };
  const Entry entries[] = {
      {0, 0.0016666666666666666},  // both others 0.0016666666666666668
      {1, 0.003333333333333333},   // both others 0.0033333333333333335
      {8, 0.015},                  // times 1/600: 0.015000000000000001
      {16, 0.028333333333333335},  // over 600: 0.028333333333333332
      {128, 0.21499999999999997},  // 0.215 and 0.21500000000000002
      {257, 0.42999999999999994},  // 0.43 and 0.43000000000000005
      {1031, 1.7199999999999998},  // 1.72 and 1.7200000000000002
      {2998, 4.998333333333333},   // times 1/600: 4.998333333333334
      {2999, 5.0},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(e.value, dv0[e.m]) << "m = " << e.m;
  }

  const double reciprocal = 1.0 / 600.0;
  int unlikeProduct = 0;
  int unlikeQuotient = 0;
  for (int m = 0; m < kNumFrequencies; m++) {
    const double count = static_cast<double>(m + 1);
    unlikeProduct += dv0[m] != count * reciprocal;
    unlikeQuotient += dv0[m] != count / 600.0;
  }
  EXPECT_EQ(1263, unlikeProduct);
  EXPECT_EQ(774, unlikeQuotient);
}

// The power routine reads the non-finite constants, so the initialisation
// entry must set them. A fresh process (the death test's child runs this
// binary again for this test alone) holds them at zero until it runs.
TEST(WindsimDeathTest, InitialisationSetsTheNonFiniteConstants) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        windsim_qz1_main_initialize();
        const bool set = rtIsInf(rtGetInf()) && rtIsInf(rtGetMinusInf()) && rtIsNaN(rtNaN);
        std::exit(set ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Windsim, ExposureTable) {
  struct Case {
    char category;
    ExposureConstants expected;
  };
  const Case cases[] = {
      {'A', {2.0, 0.3, 1.0 / 3.0}},   {'B', {0.3, 0.45, 0.25}}, {'C', {0.02, 0.65, 1.0 / 6.5}},
      {'D', {0.005, 0.8, 1.0 / 9.0}}, {'c', {0.0, 0.0, 0.0}},   {'E', {0.0, 0.0, 0.0}},
      {'\0', {0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    const ExposureConstants e = exposure_constants(c.category);
    EXPECT_EQ(c.expected.z0, e.z0) << c.category;
    EXPECT_EQ(c.expected.b, e.b) << c.category;
    EXPECT_EQ(c.expected.alpha, e.alpha) << c.category;
  }
}

TEST(Windsim, NoFloorsGivesEmptySeriesAndDrawsNothing) {
  Simulation run({});
  randn(3.0);  // the call must reseed, whatever state it finds
  run.simulate('C', 100.0, 1.3, 1181.1, 50.0);
  EXPECT_EQ(6000, run.velocity->size[0]);
  EXPECT_EQ(0, run.velocity->size[1]);
  EXPECT_EQ(6000, run.forces->size[0]);
  EXPECT_EQ(0, run.forces->size[1]);
  EXPECT_EQ(0.1, run.dT);
  EXPECT_EQ(1, run.heights->size[0]);
  EXPECT_EQ(0, run.heights->size[1]);

  const uint32_t after = randn_state();
  randn(50.0);
  EXPECT_EQ(randn_state(), after);
}

TEST(Windsim, StoryHeightsHoldMetresOnReturn) {
  Simulation run(kThreeStories);
  run.simulate();
  ASSERT_EQ(1, run.heights->size[0]);
  ASSERT_EQ(3, run.heights->size[1]);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(kThreeStories[k] * 0.0254, run.heights->data[k]);
  }
  EXPECT_EQ(6000, run.velocity->size[0]);
  EXPECT_EQ(3, run.velocity->size[1]);
  EXPECT_EQ(0.1, run.dT);
}

// A 2 x 3 array means three floors whose heights are its first three stored
// values.
TEST(Windsim, MultiRowHeightsBecomeOneRow) {
  Simulation wide({157.48, 120.0, 98.5, 1.0, 2.0, 3.0}, 2);
  Simulation row(kThreeStories);
  wide.simulate();
  row.simulate();
  ASSERT_EQ(1, wide.heights->size[0]);
  ASSERT_EQ(3, wide.heights->size[1]);
  EXPECT_TRUE(same_bits(row.heights, wide.heights));
  EXPECT_TRUE(same_bits(row.velocity, wide.velocity));
  EXPECT_TRUE(same_bits(row.forces, wide.forces));
}

TEST(Windsim, EqualArgumentsGiveIdenticalBitsWhateverWasDrawnBefore) {
  Simulation first(kThreeStories);
  Simulation second(kThreeStories);
  first.simulate('B', 90.0, 1.2, 900.0, 7.0);
  randn(123.0);
  emxArray_real_T* junk;
  emxInitArray_real_T(&junk, 2);
  b_randn(5.0, junk);
  emxDestroyArray_real_T(junk);
  second.simulate('B', 90.0, 1.2, 900.0, 7.0);
  EXPECT_TRUE(same_bits(first.velocity, second.velocity));
  EXPECT_TRUE(same_bits(first.forces, second.forces));
}

TEST(Windsim, DifferentSeedsGiveDifferentSeries) {
  Simulation a(kThreeStories);
  Simulation b(kThreeStories);
  a.simulate('C', 100.0, 1.3, 1181.1, 50.0);
  b.simulate('C', 100.0, 1.3, 1181.1, 51.0);
  EXPECT_FALSE(same_bits(a.velocity, b.velocity));
}

TEST(Windsim, LowerCaseExposureGivesNaNEverywhere) {
  Simulation run(kThreeStories);
  run.simulate('c');
  for (int k = 0; k < run.numel(run.velocity); k++) {
    ASSERT_TRUE(std::isnan(run.velocity->data[k])) << k;
    ASSERT_TRUE(std::isnan(run.forces->data[k])) << k;
  }
  EXPECT_EQ(0.1, run.dT);
}

// Doubling is exact, so the forces must double bit for bit while the
// velocity does not move at all.
TEST(Windsim, DragAndWidthScaleForcesOnly) {
  Simulation base(kThreeStories);
  Simulation drag(kThreeStories);
  Simulation wide(kThreeStories);
  base.simulate('C', 100.0, 1.3, 1181.1);
  drag.simulate('C', 100.0, 2.6, 1181.1);
  wide.simulate('C', 100.0, 1.3, 2362.2);
  EXPECT_TRUE(same_bits(base.velocity, drag.velocity));
  EXPECT_TRUE(same_bits(base.velocity, wide.velocity));
  for (int k = 0; k < base.numel(base.forces); k++) {
    ASSERT_EQ(2.0 * base.forces->data[k], drag.forces->data[k]) << k;
    ASSERT_EQ(2.0 * base.forces->data[k], wide.forces->data[k]) << k;
  }
}

// F = 1.226 U_k u Cd h_k w with U_k = (z_k / 10)^alpha V b, z_k the running
// sum of the story heights, in that order of operations for every category.
TEST(Windsim, ForcesFollowFromVelocityAndMeanSpeedProfile) {
  for (char category : {'A', 'B', 'C', 'D'}) {
    Simulation run(kThreeStories);
    const double windSpeed = 87.0;
    const double drag = 1.4;
    const double width = 700.0;
    run.simulate(category, windSpeed, drag, width);
    const ExposureConstants e = exposure_constants(category);
    const double vb = (windSpeed * 0.44704) * e.b;
    double z = 0.0;
    for (int k = 0; k < 3; k++) {
      const double h = kThreeStories[k] * 0.0254;
      z = k == 0 ? h : z + h;
      const double U = rt_powd_snf(z / 10.0, e.alpha) * vb;
      for (int a = 0; a < 6000; a++) {
        const double u = run.velocity->data[a + 6000 * k];
        const double expected = (((1.226 * U * u) * drag) * h) * (width * 0.0254);
        ASSERT_EQ(expected, run.forces->data[a + 6000 * k])
            << category << " floor " << k << " step " << a;
      }
    }
  }
}

// The transform's tables and work arrays, the random stream and the
// non-finite constants are each thread's own: two threads simulating
// different buildings, exposures and seeds over and over at the same time
// get, every time, the bits of the same simulation made alone.
TEST(Windsim, SimulationsInTwoThreadsAtOnceGiveTheBitsOfEachAlone) {
  struct Case {
    std::vector<double> inches;
    char exposure;
    double windSpeed;
    double seed;
  };
  const Case cases[2] = {{kThreeStories, 'C', 100.0, 50.0},
                         {std::vector<double>(9, 130.0), 'B', 85.0, 4.0}};
  std::vector<std::unique_ptr<Simulation>> alone;
  for (const Case& c : cases) {
    alone.emplace_back(new Simulation(c.inches));
    alone.back()->simulate(c.exposure, c.windSpeed, 1.3, 1181.1, c.seed);
  }
  constexpr int kRepeats = 6;
  bool same[2][kRepeats] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; t++) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRepeats; r++) {
        Simulation run(cases[t].inches);
        run.simulate(cases[t].exposure, cases[t].windSpeed, 1.3, 1181.1, cases[t].seed);
        same[t][r] = same_bits(run.velocity, alone[t]->velocity) &&
                     same_bits(run.forces, alone[t]->forces) && run.dT == 0.1;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < 2; t++) {
    for (int r = 0; r < kRepeats; r++) {
      EXPECT_TRUE(same[t][r]) << "thread " << t << " simulation " << r;
    }
  }
}

// A stop check belongs to the thread that set it: another thread's
// simulations run to their end meanwhile.
TEST(Windsim, AStopCheckStopsOnlyItsOwnThreadsSimulations) {
  Simulation alone(kThreeStories);
  alone.simulate();
  windsim_set_stop_check(StopCheck{[](void*) { return true; }, nullptr});
  bool whole = false;
  std::thread other([&] {
    Simulation run(kThreeStories);
    run.simulate();
    whole = same_bits(run.forces, alone.forces);
  });
  other.join();
  Simulation stopped(kThreeStories);
  EXPECT_THROW(stopped.simulate(), WindsimStopped);
  windsim_set_stop_check(StopCheck{});
  EXPECT_TRUE(whole);
}

}  // namespace
