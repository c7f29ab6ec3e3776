#include "realisations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "randn.h"
#include "windsim.h"

namespace {

struct Wind {
  const char* name;
  char exposure;
  double windSpeed;
  std::vector<double> inches;
};

struct Record {
  std::vector<double> velocity;
  std::vector<double> forces;
};

using Owned = std::unique_ptr<emxArray_real_T, void (*)(emxArray_real_T*)>;

Owned empty() {
  emxArray_real_T* a;
  emxInitArray_real_T(&a, 2);
  return Owned(a, emxDestroyArray_real_T);
}

Record simulated(const Wind& wind, double seed) {
  Owned heights(emxCreate_real_T(1, static_cast<int>(wind.inches.size())), emxDestroyArray_real_T);
  std::copy(wind.inches.begin(), wind.inches.end(), heights->data);
  Owned velocity = empty();
  Owned forces = empty();
  double dT = 0.0;
  windsim_qz1_main_initialize();
  windsim_qz1_main(wind.exposure, wind.windSpeed, 1.3, 1181.1, heights.get(), seed, velocity.get(),
                   forces.get(), &dT);
  const size_t count = static_cast<size_t>(kNumSteps) * wind.inches.size();
  return Record{std::vector<double>(velocity->data, velocity->data + count),
                std::vector<double>(forces->data, forces->data + count)};
}

void expect_same_bits(const Record& expected, const Record& actual) {
  ASSERT_EQ(expected.forces.size(), actual.forces.size());
  EXPECT_EQ(0, std::memcmp(expected.velocity.data(), actual.velocity.data(),
                           expected.velocity.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(expected.forces.data(), actual.forces.data(),
                           expected.forces.size() * sizeof(double)));
}

// Every seed's record, made in a row from one set of factors, the first
// one making them; one at a time, or two at a time (the last alone when
// they are odd).
std::vector<Record> recorded(WindRecords* records, const std::vector<double>& seeds,
                             int perCall = 1, const StopCheck& stop = StopCheck{}) {
  std::vector<Record> out;
  const size_t count = static_cast<size_t>(kNumSteps) * records->floors();
  for (size_t start = 0; start < seeds.size(); start += perCall) {
    const int made = static_cast<int>(std::min(seeds.size() - start, size_t(perCall)));
    double* velocity[2];
    double* forces[2];
    for (int i = 0; i < made; i++) {
      out.push_back(Record{std::vector<double>(count), std::vector<double>(count)});
    }
    for (int i = 0; i < made; i++) {
      velocity[i] = out[start + i].velocity.data();
      forces[i] = out[start + i].forces.data();
    }
    EXPECT_TRUE(records->records(made, seeds.data() + start, velocity, forces, stop));
  }
  return out;
}

const size_t kEnough = static_cast<size_t>(1) << 30;

std::vector<Wind> winds() {
  return {
      {"one story", 'C', 100.0, {157.48}},
      {"three unequal stories, exposure B", 'B', 90.0, {157.48, 120.0, 98.5}},
      {"twelve stories, exposure D", 'D', 140.0, std::vector<double>(12, 130.0)},
      {"forty stories, exposure A", 'A', 120.0, std::vector<double>(40, 157.48)},
      // two floors at one elevation: coherence 1 there
      {"a story of zero height", 'C', 100.0, {157.48, 0.0, 157.48, 157.48}},
      // no mean speed: every factorisation stops at once and the weighting
      // reads the rows it left whole
      {"no wind", 'C', 0.0, {157.48, 157.48, 157.48}},
      {"an exposure outside the table", 'c', 100.0, {157.48, 157.48}},
  };
}

// Guards against a record from kept factors differing in any bit from the
// separate simulation of its seed (weighting order, stopped factorisations,
// stale working storage between records).
TEST(WindRecords, EachRecordIsTheSimulationOfItsSeed) {
  const std::vector<double> seeds{50.0, 7.0, 50.0, 123456.0};
  for (const Wind& wind : winds()) {
    SCOPED_TRACE(wind.name);
    const int n = static_cast<int>(wind.inches.size());
    WindRecords records(wind.exposure, wind.windSpeed, 1.3, 1181.1, wind.inches.data(), n, kEnough);
    const std::vector<Record> actual = recorded(&records, seeds);
    EXPECT_EQ(kNumFrequencies, records.keptFrequencies());
    for (size_t r = 0; r < seeds.size(); r++) {
      SCOPED_TRACE(r);
      expect_same_bits(simulated(wind, seeds[r]), actual[r]);
    }
  }
}

// Guards against a budget that keeps only some frequencies mixing kept and
// fresh factors wrongly, or keeping past its room.
TEST(WindRecords, FactorBudgetKeepsWhatFitsAndChangesNoBits) {
  const Wind wind{"ten stories", 'C', 100.0, std::vector<double>(10, 157.48)};
  const size_t perFrequency = 10 * 11 / 2;
  for (const size_t frequencies : {size_t{0}, size_t{1}, size_t{1234}}) {
    for (const int perCall : {1, 2}) {
      SCOPED_TRACE(testing::Message() << frequencies << " kept, " << perCall << " per call");
      WindRecords records('C', 100.0, 1.3, 1181.1, wind.inches.data(), 10,
                          (frequencies * perFrequency + 3) * sizeof(double));
      const std::vector<Record> actual = recorded(&records, {3.0, 4.0, 5.0, 6.0}, perCall);
      EXPECT_EQ(static_cast<int>(frequencies), records.keptFrequencies());
      EXPECT_EQ(frequencies * perFrequency, records.keptDoubles());
      for (size_t r = 0; r < 4; r++) {
        expect_same_bits(simulated(wind, 3.0 + r), actual[r]);
      }
    }
  }
}

// The 3000 x 2n variates that a record of seed draws, as b_randn stores them.
std::vector<double> draws_of(double seed, int n) {
  Owned X = empty();
  randn(seed);
  b_randn(2.0 * n, X.get());
  return std::vector<double>(X->data, X->data + static_cast<size_t>(kNumFrequencies) * 2 * n);
}

// Every record of the given draws, perCall (1 or 2) at a time.
std::vector<Record> recorded_from(WindRecords* records,
                                  const std::vector<std::vector<double>>& draws,
                                  Synthesis synthesis, int perCall) {
  std::vector<Record> out;
  const size_t count = static_cast<size_t>(kNumSteps) * records->floors();
  for (size_t start = 0; start < draws.size(); start += perCall) {
    const int made = static_cast<int>(std::min(draws.size() - start, size_t(perCall)));
    const double* variates[2];
    double* velocity[2];
    double* forces[2];
    for (int i = 0; i < made; i++) {
      out.push_back(Record{std::vector<double>(count), std::vector<double>(count)});
    }
    for (int i = 0; i < made; i++) {
      variates[i] = draws[start + i].data();
      velocity[i] = out[start + i].velocity.data();
      forces[i] = out[start + i].forces.data();
    }
    EXPECT_TRUE(records->recordsFrom(made, variates, velocity, forces, synthesis, StopCheck{}));
  }
  return out;
}

// Guards against the caller's variates being read in another order than the
// seed's stream fills them, or the path from them differing in any bit.
TEST(WindRecords, RecordsFromASeedsDrawsAreTheRecordsOfTheSeed) {
  const std::vector<double> seeds{50.0, 7.0, 123456.0};
  for (const Wind& wind : winds()) {
    const int n = static_cast<int>(wind.inches.size());
    std::vector<std::vector<double>> draws;
    for (const double seed : seeds) {
      draws.push_back(draws_of(seed, n));
    }
    for (const int perCall : {1, 2}) {
      SCOPED_TRACE(testing::Message() << wind.name << ", " << perCall << " per call");
      WindRecords records(wind.exposure, wind.windSpeed, 1.3, 1181.1, wind.inches.data(), n,
                          kEnough);
      const std::vector<Record> actual = recorded_from(&records, draws, Synthesis::exact, perCall);
      for (size_t r = 0; r < seeds.size(); r++) {
        SCOPED_TRACE(r);
        expect_same_bits(simulated(wind, seeds[r]), actual[r]);
      }
    }
  }
}

// The largest |fast - exact| of a floor's series over its largest |exact|;
// a NaN in one series where the other has a number counts as infinite.
double worst_relative(const std::vector<double>& exact, const std::vector<double>& fast, int k) {
  double largest = 0.0;
  double worst = 0.0;
  for (int a = 0; a < kNumSteps; a++) {
    const size_t i = static_cast<size_t>(kNumSteps) * k + a;
    if (std::isnan(exact[i]) != std::isnan(fast[i])) {
      return HUGE_VAL;
    }
    if (!std::isnan(exact[i])) {
      largest = std::max(largest, std::fabs(exact[i]));
      worst = std::max(worst, std::fabs(fast[i] - exact[i]));
    }
  }
  return worst == 0.0 ? 0.0 : worst / largest;
}

// Both syntheses are within about 2e-15 of the series' rms of the exact
// inverse DFT (Synthesis.MatchesDirectlySummedInverseDft), and a wind
// series' largest sample is some four times its rms, so they differ by
// about 1e-15 of it (measured: below 9e-16). The bound, 2e-14, leaves room
// for other records' tails; a wrong index, sign or table entry of the fast
// transform shows far above it.
TEST(WindRecords, FastRecordsAgreeWithTheExactOnes) {
  const std::vector<double> seeds{50.0, 7.0, 123456.0};
  const std::vector<Wind> buildings{
      {"one story", 'C', 100.0, {157.48}},
      {"three unequal stories, exposure B", 'B', 90.0, {157.48, 120.0, 98.5}},
      {"fifty stories, exposure D", 'D', 140.0, std::vector<double>(50, 157.48)},
      {"an exposure outside the table: NaN throughout", 'c', 100.0, {157.48, 157.48}},
  };
  for (const Wind& wind : buildings) {
    const int n = static_cast<int>(wind.inches.size());
    std::vector<std::vector<double>> draws;
    for (const double seed : seeds) {
      draws.push_back(draws_of(seed, n));
    }
    WindRecords records(wind.exposure, wind.windSpeed, 1.3, 1181.1, wind.inches.data(), n, kEnough);
    const std::vector<Record> exact = recorded(&records, seeds, 2);
    const std::vector<Record> fast = recorded_from(&records, draws, Synthesis::fast, 2);
    double worst = 0.0;
    for (size_t r = 0; r < seeds.size(); r++) {
      for (int k = 0; k < n; k++) {
        worst = std::max(worst, worst_relative(exact[r].velocity, fast[r].velocity, k));
        worst = std::max(worst, worst_relative(exact[r].forces, fast[r].forces, k));
      }
    }
    std::printf("%s: largest difference %.3e of the largest sample\n", wind.name, worst);
    EXPECT_LT(worst, 2e-14) << wind.name;
  }
}

// Guards against storage shared between objects on the fast path (the
// generator, the transform's buffers): objects making records in several
// threads at once give the bits of the records made one after another.
TEST(WindRecords, FastRecordsInSeveralThreadsAreTheRecordsMadeAlone) {
  const Wind wind{"four stories", 'C', 100.0, std::vector<double>(4, 157.48)};
  const std::vector<std::vector<double>> draws{draws_of(1.0, 4), draws_of(2.0, 4),
                                               draws_of(3.0, 4)};
  WindRecords alone('C', 100.0, 1.3, 1181.1, wind.inches.data(), 4, kEnough);
  const std::vector<Record> expected = recorded_from(&alone, draws, Synthesis::fast, 1);
  std::vector<std::vector<Record>> made(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; t++) {
    threads.emplace_back([&wind, &draws, &made, t] {
      WindRecords records('C', 100.0, 1.3, 1181.1, wind.inches.data(), 4, kEnough);
      made[t] = recorded_from(&records, draws, Synthesis::fast, 1 + t % 2);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < 3; t++) {
    for (size_t r = 0; r < draws.size(); r++) {
      SCOPED_TRACE(testing::Message() << "thread " << t << ", record " << r);
      expect_same_bits(expected[r], made[t][r]);
    }
  }
}

struct Countdown {
  int left;
  static bool requested(void* context) {
    Countdown* c = static_cast<Countdown*>(context);
    return c->left-- <= 0;
  }
};

// Guards against an abandoned record leaving half-kept factors or working
// storage that changes the records after it.
TEST(WindRecords, AnAbandonedRecordLeavesTheNextWhole) {
  const Wind wind{"six stories", 'B', 110.0, std::vector<double>(6, 140.0)};
  const size_t count = static_cast<size_t>(kNumSteps) * 6;
  for (const int checks : {0, 1, 100, 189}) {
    SCOPED_TRACE(checks);
    WindRecords records('B', 110.0, 1.3, 1181.1, wind.inches.data(), 6, kEnough);
    Countdown countdown{checks};
    std::vector<double> velocity(count);
    std::vector<double> forces(count);
    EXPECT_FALSE(records.record(9.0, velocity.data(), forces.data(),
                                StopCheck{Countdown::requested, &countdown}));
    const std::vector<Record> actual = recorded(&records, {9.0, 10.0}, 2);
    expect_same_bits(simulated(wind, 9.0), actual[0]);
    expect_same_bits(simulated(wind, 10.0), actual[1]);
  }
}

// Guards against a stopped simulation of the file interface's path leaking
// its arrays (the sanitizers' leak check) or spoiling the next one.
TEST(WindRecords, AStoppedSimulationThrowsAndTheNextIsWhole) {
  const Wind wind{"five stories", 'C', 100.0, std::vector<double>(5, 157.48)};
  const Record expected = simulated(wind, 50.0);
  for (const int checks : {0, 100, 188}) {
    SCOPED_TRACE(checks);
    Countdown countdown{checks};
    windsim_set_stop_check(StopCheck{Countdown::requested, &countdown});
    EXPECT_THROW(simulated(wind, 50.0), WindsimStopped);
    windsim_set_stop_check(StopCheck{});
    expect_same_bits(expected, simulated(wind, 50.0));
  }
}

}  // namespace
