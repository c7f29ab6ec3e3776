#include "realisations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
