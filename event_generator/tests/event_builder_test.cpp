// The builder and the driver run here against the scripted simulator, so
// the values handed to the simulator and the layout of the event can be
// checked exactly, and so can every failure that only extreme data or
// exhausted storage reaches.
#include <gtest/gtest.h>
#include <jansson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "driver.h"
#include "event_builder.h"
#include "event_text.h"
#include "file_text.h"
#include "rt_failure.h"
#include "rt_alloc.h"
#include "scripted_simulator.h"

namespace {

// Expected on standard error from each build that gets as far as the simulator, and absent when
// the inputs are refused earlier. The tests compare whole texts, so its newline counts too.
const char kZrb[] = "ZRB - to deal with seed and exposure condition\n";

// Gives the caller a new reference to release. Malformed text is recorded as a test failure and
// returns null; ASSERT cannot be used in a function that returns a value.
json_t* parse(const std::string& text) {
  json_error_t error;
  json_t* value = json_loads(text.c_str(), 0, &error);
  EXPECT_NE(value, nullptr) << error.text << " in " << text;
  return value;
}

// The text comes from jansson's allocator and goes back through std::free. That stays right under
// countingMalloc as well, which also hands out malloc storage.
std::string dump(const json_t* value) {
  char* text = json_dumps(value, 0);
  std::string result = text != nullptr ? text : "<dump failed>";
  std::free(text);
  return result;
}

// Has the shape of a jansson dump callback: data is the std::string to grow, and 0 tells the
// encoder to go on, where -1 would stop it.
int appendText(const char* text, size_t size, void* data) {
  static_cast<std::string*>(data)->append(text, size);
  return 0;
}

// The event as the EVENT file holds it, series and all.
std::string eventText(const json_t* event, const EventSeries& series) {
  // json_dumps on the event alone would miss the floor values, which are kept in series. A failed
  // dump gives a text that no event can equal, so comparisons fail visibly.
  std::string text;
  return dumpEventText(event, series, appendText, &text) ? text : "<dump failed>";
}

// Starts with two members; addEvent adds timeSeries, pattern, pressure, dT, numSteps and units,
// which makes the eight counted when the simulator terminates.
json_t* newWindEvent() {
  return parse(R"({"type": "Wind", "subtype": "StochasticWindModel-KwonKareem2006"})");
}

// The argument is pasted in as raw JSON, so it may carry further members after the object: '{...},
// "Events": [...]' puts Events beside GeneralInformation.
std::string bimWith(const std::string& generalInformation) {
  return R"({"GeneralInformation": )" + generalInformation + "}";
}

// Takes bare members without braces. The type says StochasticWindInput here, while the event being
// built says StochasticWindModel.
std::string inputEvent(const std::string& members) {
  return R"({"type": "StochasticWindInput-KwonKareem2006", )" + members + "}";
}

// Gives three stories of 30 ft / 3 = 10 ft, or 120 in, and a width of 20 ft, or 240 in.
const char kTypicalBuilding[] =
    R"({"units": {"length": "ft"}, "height": 30, "width": 20, "stories": 3})";
const char kTypicalEvent[] =
    R"("windSpeed": 90, "exposureCategory": "C", "dragCoefficient": 1.3, "seed": 1)";

// Long texts are compared by their first difference, not printed whole.
testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) {
    return testing::AssertionSuccess();
  }
  // If one text is a prefix of the other, the loop stops at the shorter length. substr accepts a
  // position equal to the size, so the message below then shows where that text ends.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  // Shows 80 bytes starting 40 before the difference. The test against 40 keeps the unsigned
  // subtraction from wrapping when the difference is near the start.
  return testing::AssertionFailure()
         << "texts of " << actual.size() << " and " << expected.size() << " bytes differ at byte "
         << at << ": \"" << actual.substr(at > 40 ? at - 40 : 0, 80) << "\" vs \""
         << expected.substr(at > 40 ? at - 40 : 0, 80) << "\"";
}

class BuilderTest : public testing::Test {
 protected:
  void SetUp() override {
    // simulatorScript is one global shared with the scripted simulator, so recorded calls and a
    // chosen force would otherwise carry over from the test before.
    simulatorScript = SimulatorScript();
  }
};

struct Built {
  int result;
  std::string errorText;
  EventSeries series;
};

// Runs addEvent once with standard error captured. It suits only runs that return: a fatal end
// would take the test process with it, so those go through EXPECT_EXIT or runInChild.
Built build(json_t* input, json_t* event, json_t* output, bool getRV) {
  // Lets the scripted simulator look at the event while it runs, which is how membersAtTerminate
  // gets its value.
  simulatorScript.watchedEvent = output;
  EventSeries series;
  testing::internal::CaptureStderr();
  const int result = addEvent(input, event, output, getRV, kVentrixWind, series);
  // A braced list is evaluated left to right, so the capture is closed before series is moved out.
  return {result, testing::internal::GetCapturedStderr(), std::move(series)};
}

// The input asks for exposure B and seed 7, yet the simulator must receive C and 50: both members
// are required but their values are not passed on. Wind speed and drag do go through unchanged.
TEST_F(BuilderTest, HandsTheFixedSiteAndSeedToTheSimulator) {
  json_t* input = parse(bimWith(kTypicalBuilding));
  json_t* event = parse(
      inputEvent(R"("windSpeed": 90, "exposureCategory": "B", "dragCoefficient": 1.3, "seed": 7)"));
  json_t* output = newWindEvent();
  const Built built = build(input, event, output, false);

  EXPECT_EQ(built.result, 0);
  EXPECT_EQ(built.errorText, kZrb);
  EXPECT_EQ(simulatorScript.calls, (std::vector<std::string>{"initialize", "main", "terminate"}));
  // ASSERT rather than EXPECT, because the next line indexes the first simulation and would read
  // past an empty vector.
  ASSERT_EQ(simulatorScript.simulations.size(), 1u);
  const SimulatorCall& call = simulatorScript.simulations[0];
  EXPECT_EQ(call.exposureCategory, 'C');
  EXPECT_EQ(call.seed, 50.0);
  EXPECT_EQ(call.windSpeed, 90.0);
  EXPECT_EQ(call.dragCoefficient, 1.3);
  // Lengths reach the simulator in inches: 20 ft * 12 = 240, and below, 30 ft / 3 stories * 12 =
  // 120 for each story.
  EXPECT_EQ(call.width, 240.0);
  EXPECT_EQ(call.storyRows, 1);
  EXPECT_EQ(call.storyHeights, (std::vector<double>{120.0, 120.0, 120.0}));
  EXPECT_TRUE(call.outputsEmpty);
  // Terminate runs only once the event holds all eight members.
  EXPECT_EQ(simulatorScript.membersAtTerminate, 8u);
  json_decref(output);
  json_decref(event);
  json_decref(input);
}

// With getRV set, the simulator gets a wind speed of 100 and a drag coefficient of 1 whatever the
// event says. The values -5 and "x" show that neither is even checked: the run succeeds with no
// extra message.
TEST_F(BuilderTest, RandomVariableRunIgnoresWindSpeedAndDrag) {
  json_t* input = parse(bimWith(kTypicalBuilding));
  json_t* event = parse(
      inputEvent(R"("windSpeed": -5, "exposureCategory": "C", "dragCoefficient": "x", "seed": 1)"));
  json_t* output = newWindEvent();
  const Built built = build(input, event, output, true);

  EXPECT_EQ(built.result, 0);
  EXPECT_EQ(built.errorText, kZrb);
  ASSERT_EQ(simulatorScript.simulations.size(), 1u);
  EXPECT_EQ(simulatorScript.simulations[0].windSpeed, 100.0);
  EXPECT_EQ(simulatorScript.simulations[0].dragCoefficient, 1.0);
  json_decref(output);
  json_decref(event);
  json_decref(input);
}

// Floor 1 pushes, floor 2 pulls; the kip values 1, 2 and 4 come out of the
// division by 4448.22 exactly.
double pushPull(int step, int floor) {
  // Multiplying by 1, 2 or 4 changes only the binary exponent, so nothing is rounded and dividing
  // by the same constant gives the power of two back. floor counts from 0 here, so floor 0 is the
  // one named "1" in the event.
  const double newtons = 4448.22 * static_cast<double>(1 << (step % 3));
  return floor == 0 ? newtons : -newtons;
}

// The reported range must include zero even when a floor's force never changes sign. Floor 1 only
// pushes, from 1 to 4 kips, and still gets 0.0 as its minimum; floor 2 only pulls and gets 0.0 as
// its maximum.
TEST_F(BuilderTest, EventLayoutAndPressureRangesThatHoldZero) {
  simulatorScript.force = pushPull;
  // A quarter is exact in binary, so it prints as 0.25 with 17 digits. The expected text repeats
  // it for each series and once for the whole event.
  simulatorScript.dT = 0.25;
  // Two stories of 10 ft / 2 = 5 ft, with a width of 5 ft, give each floor 60 in by 60 in.
  json_t* input =
      parse(bimWith(R"({"units": {"length": "ft"}, "height": 10, "width": 5, "stories": 2})"));
  json_t* event = parse(inputEvent(kTypicalEvent));
  json_t* output = newWindEvent();
  const Built built = build(input, event, output, false);
  ASSERT_EQ(built.result, 0);

  // Each floor's "data" is the array that stands for its series.
  json_t* timeSeries = json_object_get(output, "timeSeries");
  ASSERT_EQ(json_array_size(timeSeries), 2u);
  ASSERT_EQ(built.series.size(), 2u);
  // Reals in the file keep a decimal point, so one kip is written "1.0" and not "1". The index is
  // the same step % 3 that pushPull uses.
  const char* const kipsText[] = {"1.0", "2.0", "4.0"};
  std::string data[2];
  for (size_t floor = 0; floor < 2; ++floor) {
    const FloorSeries& series = built.series[floor];
    // Compares pointers, not contents: the series must refer to the very array inside the event.
    EXPECT_EQ(series.data, json_object_get(json_array_get(timeSeries, floor), "data"));
    ASSERT_EQ(series.kips.size(), 6000u);
    data[floor] = "[";
    for (size_t step = 0; step < 6000; ++step) {
      const double kips = static_cast<double>(1 << (step % 3));
      // Exact equality is meant here. ASSERT stops at the first wrong step instead of reporting up
      // to 6000 of them.
      ASSERT_EQ(series.kips[step], floor == 0 ? kips : -kips)
          << "floor " << floor << " step " << step;
      // Builds the array text with jansson's default ", " separator, giving "[1.0, 2.0, 4.0, 1.0,
      // ..." for the first floor and the same with minus signs for the second.
      data[floor] +=
          std::string(step > 0 ? ", " : "") + (floor == 0 ? "" : "-") + kipsText[step % 3];
    }
    data[floor] += "]";
  }
  // Loaded area 60 in x 60 in; the largest pressure is 4 kips / 3600 in^2.
  EXPECT_TRUE(sameText(
      eventText(output, built.series),
      R"({"type": "Wind", "subtype": "StochasticWindModel-KwonKareem2006", )"
      R"("timeSeries": [{"name": "1", "dT": 0.25, "type": "Value", "data": )" +
          data[0] + R"(}, {"name": "2", "dT": 0.25, "type": "Value", "data": )" + data[1] +
          R"(}], )"
          R"("pattern": [{"name": "1", "timeSeries": "1", "type": "WindFloorLoad", "floor": "1", "dof": 1}, )"
          R"({"name": "2", "timeSeries": "2", "type": "WindFloorLoad", "floor": "2", "dof": 1}], )"
          R"("pressure": [{"pressure": [0.0, 0.0011111111111111111], "story": "1"}, )"
          R"({"pressure": [-0.0011111111111111111, 0.0], "story": "2"}], )"
          R"("dT": 0.25, "numSteps": 6000, "units": {"force": "kips", "length": "in", "time": "sec"}})"));
  json_decref(output);
  json_decref(event);
  json_decref(input);
}

// A refused input must return -1 and leave no trace: the output event unchanged, the series empty
// and the simulator not called, not even to initialize.
TEST_F(BuilderTest, MissingMemberOrUnknownUnitReturnsWithoutSimulating) {
  struct Case {
    std::string input;
    std::string event;
    const char* message;
  };
  const std::string fullEvent = inputEvent(kTypicalEvent);
  const char* missingInformation =
      "ERROR missing Information from GeneralInformation (height, width, stories all neeed)\n";
  const char* missingEventMember =
      "ERROR missing Information from Event (windSpeed, exposureCategory, dragCoefficient, seed "
      "all "
      "neeed)\n";
  // The row with "yd" also lacks height but expects the unit message, which fixes the order: the
  // length unit is judged before the other members are looked for. A unit that is not a string is
  // reported with an empty name.
  const Case cases[] = {
      {"[1]", fullEvent, "ERROR no GeneralInformation in input\n"},
      {R"({"Events": []})", fullEvent, "ERROR no GeneralInformation in input\n"},
      {bimWith("[]"), fullEvent, "ERROR no Length Units in GeneralInformation\n"},
      {bimWith(R"({"units": "ft", "height": 1, "width": 1, "stories": 1})"), fullEvent,
       "ERROR no Length Units in GeneralInformation\n"},
      {bimWith(R"({"units": {"Length": "ft"}, "height": 1, "width": 1, "stories": 1})"), fullEvent,
       "ERROR no Length Units in GeneralInformation\n"},
      // Lengths of unknown size cannot be loaded; the unit system says why.
      {bimWith(R"({"units": {"length": "yd"}, "width": 1, "stories": 1})"), fullEvent,
       "Failed to parse length unit: yd!!!\nUnknown length unit!!!\n"},
      {bimWith(R"({"units": {"length": 1}, "height": 1, "width": 1, "stories": 1})"), fullEvent,
       "Failed to parse length unit: !!!\nUnknown length unit!!!\n"},
      {bimWith(R"({"units": {"length": "ft"}, "width": 1, "stories": 1})"), fullEvent,
       missingInformation},
      {bimWith(R"({"units": {"length": "ft"}, "height": 1, "stories": 1})"), fullEvent,
       missingInformation},
      {bimWith(R"({"units": {"length": "ft"}, "height": 1, "width": 1})"), fullEvent,
       missingInformation},
      {bimWith(kTypicalBuilding),
       inputEvent(R"("exposureCategory": "C", "dragCoefficient": 1, "seed": 1)"),
       missingEventMember},
      {bimWith(kTypicalBuilding), inputEvent(R"("windSpeed": 1, "dragCoefficient": 1, "seed": 1)"),
       missingEventMember},
      {bimWith(kTypicalBuilding),
       inputEvent(R"("windSpeed": 1, "exposureCategory": "C", "seed": 1)"), missingEventMember},
      {bimWith(kTypicalBuilding),
       inputEvent(R"("windSpeed": 1, "exposureCategory": "C", "dragCoefficient": 1)"),
       missingEventMember},
  };
  for (const Case& c : cases) {
    // A random-variable run ignores the values of windSpeed and dragCoefficient, but their absence
    // must still be refused, so both modes expect the same message.
    for (const bool getRV : {false, true}) {
      simulatorScript = SimulatorScript();
      json_t* input = parse(c.input);
      json_t* event = parse(c.event);
      json_t* output = newWindEvent();
      // Taken as text because addEvent works on the same object; a second reference would change
      // along with it.
      const std::string before = dump(output);
      const Built built = build(input, event, output, getRV);
      EXPECT_EQ(built.result, -1) << c.input << " " << c.event;
      EXPECT_EQ(built.errorText, c.message) << c.input << " " << c.event;
      EXPECT_EQ(dump(output), before) << c.input << " " << c.event;
      EXPECT_TRUE(built.series.empty()) << c.input << " " << c.event;
      EXPECT_TRUE(simulatorScript.calls.empty()) << c.input << " " << c.event;
      json_decref(output);
      json_decref(event);
      json_decref(input);
    }
  }
}

// These failures do not return to the caller but end the process, after the simulator has already
// run. The message names the floor counting from 1, while the force function counts from 0: floor
// == 1 is reported as floor 2.
TEST_F(BuilderTest, NonFiniteForceOrPressureEndsTheRun) {
  struct Case {
    const char* building;
    std::function<double(int, int)> force;
    const char* message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The bad values sit at step 17 and at 5999, the last of 6000, so a check that looks only at the
  // first step or skips the last would miss one. In the third row 1e-200 * 1e-200 underflows to 0,
  // and dividing a nonzero force by it gives infinity.
  const Case cases[] = {
      {kTypicalBuilding,
       [nan](int step, int floor) { return floor == 1 && step == 17 ? nan : 1.0; },
       "ERROR floor 2: force or pressure not finite, inputs out of range\n"},
      {kTypicalBuilding,
       [inf](int step, int floor) { return floor == 2 && step == 5999 ? -inf : 1.0; },
       "ERROR floor 3: force or pressure not finite, inputs out of range\n"},
      // A finite force over a loaded area that underflows to 0.
      {R"({"units": {"length": "in"}, "height": 1e-200, "width": 1e-200, "stories": 1})",
       [](int, int) { return 1.0; },
       "ERROR floor 1: force or pressure not finite, inputs out of range\n"},
  };
  for (const Case& c : cases) {
    simulatorScript.force = c.force;
    json_t* input = parse(bimWith(c.building));
    json_t* event = parse(inputEvent(kTypicalEvent));
    json_t* output = newWindEvent();
    EventSeries series;
    // The statement runs in a child process, so the parent's objects stay as they were and are
    // released below. Status -1 is seen as 255, since only its low eight bits survive.
    EXPECT_EXIT(addEvent(input, event, output, false, kVentrixWind, series),
                testing::ExitedWithCode(255), std::string(kZrb) + c.message);
    json_decref(output);
    json_decref(event);
    json_decref(input);
  }
}

// Allocation-failure ("chaos") runs: jansson's k-th allocation fails, for
// every k. Each run must either end with status -1 and a clean message, or
// give exactly the result of an undisturbed run.
size_t allocationCount = 0;
// Counts from 1. Zero means no failure, because the counter is raised before it is compared and so
// never matches.
size_t failingAllocation = 0;

// Only the chosen request fails and later ones succeed again. Code that overlooks the failure
// therefore runs on and shows up as a wrong result, not as a later, unrelated failure.
void* countingMalloc(size_t size) {
  ++allocationCount;
  return allocationCount == failingAllocation ? nullptr : std::malloc(size);
}

struct ChildResult {
  // The exit status from 0 to 255, or 1000 plus the signal number if the child was killed: signal
  // 11 gives 1011, which no exit status can equal.
  int status;
  std::string errorText;
};

// Runs body in a child process with standard error captured; body's result
// is the child's exit status.
ChildResult runInChild(const std::function<int()>& body) {
  // A writable array, since mkstemp replaces the X characters with the name it chose.
  char path[] = "/tmp/event_builder_test_stderr_XXXXXX";
  const int fd = mkstemp(path);
  // Buffered output is copied by fork; without these flushes the child could print the parent's
  // pending text a second time, even into the captured file.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 2);
    const int status = body();
    std::fflush(stderr);
    // _exit skips exit handlers and the rest of the test program, which belong to the parent. It
    // also skips stdio flushing, hence the fflush before it. The mask turns -1 into 255, the same
    // status a fatal end gives.
    _exit(status & 0xff);
  }
  int waitStatus = 0;
  // The child must have ended before its file is read, or the text could be incomplete.
  waitpid(pid, &waitStatus, 0);
  close(fd);
  ChildResult result{WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1000 + WTERMSIG(waitStatus),
                     readFile(path)};
  unlink(path);
  return result;
}

// Counts the jansson allocations of one undisturbed call of body.
size_t countAllocations(const std::function<void()>& body) {
  // Zeroes the counter and disables the failure first. Blocks allocated under one pair of
  // functions may be freed under the other, because both use malloc and free.
  allocationCount = 0;
  failingAllocation = 0;
  json_set_alloc_funcs(countingMalloc, std::free);
  body();
  json_set_alloc_funcs(std::malloc, std::free);
  return allocationCount;
}

TEST_F(BuilderTest, EveryFailedAllocationEndsCleanly) {
  simulatorScript.force = pushPull;
  // One story keeps the number of allocations small; each of them costs a child process that
  // repeats the whole build.
  json_t* input =
      parse(bimWith(R"({"units": {"length": "ft"}, "height": 10, "width": 5, "stories": 1})"));
  json_t* event = parse(inputEvent(kTypicalEvent));
  json_t* reference = newWindEvent();
  EventSeries referenceSeries;
  testing::internal::CaptureStderr();
  const size_t total = countAllocations(
      [&] { addEvent(input, event, reference, false, kVentrixWind, referenceSeries); });
  testing::internal::GetCapturedStderr();
  const std::string expected = eventText(reference, referenceSeries);
  ASSERT_EQ(referenceSeries.size(), 1u);

  size_t failures = 0;
  // The last one is an undisturbed run.
  for (size_t k = 1; k <= total + 1; ++k) {
    const ChildResult child = runInChild([&] {
      // Made before the counting allocator is installed, so the test's own allocations are neither
      // counted nor made to fail.
      json_t* output = newWindEvent();
      EventSeries series;
      allocationCount = 0;
      failingAllocation = k;
      json_set_alloc_funcs(countingMalloc, std::free);
      addEvent(input, event, output, false, kVentrixWind, series);
      json_set_alloc_funcs(std::malloc, std::free);
      // Reached only if addEvent returned. Status 3 marks a result that differs from the
      // reference, as when a failed insertion was silently dropped; the parent accepts only 0 and
      // 255.
      return eventText(output, series) == expected ? 0 : 3;
    });
    if (child.status == 255) {
      ++failures;
      ASSERT_EQ(child.errorText, std::string(kZrb) + "out of memory\n") << "allocation " << k;
    } else {
      ASSERT_EQ(child.status, 0) << "allocation " << k << " of " << total << ": "
                                 << child.errorText;
    }
  }
  // Guards the test itself: if the failing allocator were never reached, each run would succeed
  // and prove nothing.
  EXPECT_GT(failures, 0u);
  json_decref(reference);
  json_decref(event);
  json_decref(input);
}

// The arguments of a whole run from bimPath to eventPath.
struct CommandLine {
  // words owns the text and argv points into it, so the pointers are taken only after words is
  // complete. A copied CommandLine would still point into the strings of the first one.
  std::vector<std::string> words;
  std::vector<char*> argv;
  CommandLine(const std::string& bimPath, const std::string& eventPath)
      : words{"Ventrix", "--filenameBIM", bimPath, "--filenameEVENT", eventPath} {
    for (std::string& word : words) {
      argv.push_back(&word[0]);
    }
    // Ends the list with a null pointer as the argv of main does; the count passed along, 5,
    // leaves it out.
    argv.push_back(nullptr);
  }
};

// Repeats the failure runs for the whole path from BIM file to EVENT file. A failed run must leave
// the earlier EVENT file byte for byte, and a run that gets past the failure must write exactly
// the undisturbed text.
TEST_F(BuilderTest, EveryFailedAllocationOfAWholeRunLeavesTheEventFile) {
  char folder[] = "/tmp/event_builder_test_run_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string bimPath = std::string(folder) + "/BIM.json";
  const std::string eventPath = std::string(folder) + "/EVENT.json";
  // Places the wind event between another kind of event and a bare number, so elements that the
  // builder does not handle are part of the run too.
  writeFile(bimPath, R"({"GeneralInformation": {"units": {"length": "in"}, "height": 10, )"
                     R"("width": 5, "stories": 1}, "Events": [{"type": "Other", "value": 0.1}, )" +
                         inputEvent(kTypicalEvent) + R"(, 5]})");
  CommandLine commandLine(bimPath, eventPath);
  char** argv = commandLine.argv.data();

  testing::internal::CaptureStderr();
  // The body returns nothing because ASSERT_EQ needs a void function. This run also writes the
  // EVENT file that is read below as the expected text.
  const size_t total = countAllocations([&] { ASSERT_EQ(runConversion(5, argv), 0); });
  testing::internal::GetCapturedStderr();
  // jansson's lexer drops characters when its token buffer cannot grow
  // instead of failing the parse, so failures up to the end of the load
  // (after the two output lists are made) are left out here; the program
  // itself never lets jansson see a failed request.
  const size_t loading = countAllocations([&] {
    json_t* eventList = json_array();
    json_t* randomVariables = json_array();
    json_error_t error;
    json_decref(json_load_file(bimPath.c_str(), 0, &error));
    json_decref(randomVariables);
    json_decref(eventList);
  });
  const std::string expected = readFile(eventPath);
  const std::string earlier = "an earlier EVENT file";
  const std::string cannotWrite =
      "FATAL ERROR - cannot write EVENT file " + eventPath + ": Cannot allocate memory\n";

  // The last one is an undisturbed run.
  for (size_t k = loading + 1; k <= total + 1; ++k) {
    // Put back before each run, since a successful run replaces it and the next failure would then
    // be compared with the wrong text.
    writeFile(eventPath, earlier);
    const ChildResult child = runInChild([&] {
      allocationCount = 0;
      failingAllocation = k;
      // Not restored afterwards: the setting exists only in the child, which ends right after the
      // conversion.
      json_set_alloc_funcs(countingMalloc, std::free);
      return runConversion(5, argv);
    });
    const std::string written = readFile(eventPath);
    // A failed request may be survived, but only if the file comes out the same.
    if (child.status == 0) {
      ASSERT_TRUE(sameText(written, expected))
          << "allocation " << k << " of " << total << ": " << child.errorText;
      continue;
    }
    ASSERT_EQ(child.status, 255) << "allocation " << k << " of " << total;
    // The last k makes no request fail, so ending with 255 there would be an error of its own.
    ASSERT_LE(k, total) << "undisturbed run";
    ASSERT_TRUE(sameText(written, earlier)) << "allocation " << k;
    // The encoder does not tell exhausted storage from a failed write, so
    // either message is a clean end; the builder's line comes first if the
    // walk got that far.
    std::string message = child.errorText;
    // sizeof counts the terminating zero, so one is taken off to compare and erase just the
    // visible text.
    if (message.compare(0, sizeof kZrb - 1, kZrb) == 0) {
      message.erase(0, sizeof kZrb - 1);
    }
    ASSERT_TRUE(message == "out of memory\n" || message == cannotWrite)
        << "allocation " << k << ": " << child.errorText;
  }
  unlink(eventPath.c_str());
  unlink(bimPath.c_str());
  // rmdir refuses a folder that still holds anything, so once the two known files are gone its
  // success also shows that no temporary remained.
  EXPECT_EQ(rmdir(folder), 0) << "a temporary file was left in " << folder;
}

// A program that runs Ventrix inside its own process gets every message and
// the fatal end through its handlers, and its own allocators back after.
std::string inProcessMessages;

void collectMessage(const char* message) {
  inProcessMessages += message;
}

struct RunEnded {
  int status;
};

// A fatal handler must not return to the code that failed. Throwing unwinds the run instead, so
// destructors along the way can release what it holds, and the test process lives on.
[[noreturn]] void throwRunEnded(int status) {
  throw RunEnded{status};
}

// Does the same as std::malloc but has an address of its own, so the test can tell the caller's
// allocator being put back from a reset to the default.
void* callerMalloc(size_t size) {
  return std::malloc(size);
}

// Serves only as a recognisable address to compare after each run.
void callerNewHandler() {}

TEST_F(BuilderTest, InProcessRunReportsThroughInstalledHandlers) {
  char folder[] = "/tmp/event_builder_test_handlers_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string bimPath = std::string(folder) + "/BIM.json";
  const std::string eventPath = std::string(folder) + "/EVENT.json";
  writeFile(eventPath, "an earlier EVENT file");
  CommandLine commandLine(bimPath, eventPath);
  char** argv = commandLine.argv.data();

  rt_setFailureHandlers(collectMessage, throwRunEnded);
  json_set_alloc_funcs(callerMalloc, std::free);
  std::set_new_handler(callerNewHandler);
  // Bare text for bimWith, which places it after the GeneralInformation object.
  const std::string events = R"("Events": [)" + inputEvent(kTypicalEvent) + "]";
  const struct {
    std::string bim;
    const char* messages;
  } cases[] = {
      // Ended by the builder.
      {bimWith(R"({"units": {"length": "ft"}, "height": 30, "width": 20, "stories": 0}, )" +
               events),
       "Invalid numFloors must be greater than 0\n"},
      // Returned by the driver.
      {R"({"events": []})", "FATAL ERROR - input file conatins no Events key-pair\n"},
      {bimWith(R"({"units": {"length": "yd"}, "height": 30, "width": 20, "stories": 3}, )" +
               events),
       "Failed to parse length unit: yd!!!\nUnknown length unit!!!\n"},
      // Ended by the builder once the forces are simulated; nothing of the
      // event may be left (LeakSanitizer).
      {bimWith(R"({"units": {"length": "ft"}, "height": 30, "width": 20, "stories": 3}, )" +
               events),
       "ZRB - to deal with seed and exposure condition\n"
       "ERROR floor 2: force or pressure not finite, inputs out of range\n"},
  };
  // Stays in force for all the cases, but only the last one gets as far as the simulator. Index 1
  // is reported as floor 2.
  simulatorScript.force = [](int step, int floor) {
    return floor == 1 && step == 17 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
  };
  for (const auto& c : cases) {
    writeFile(bimPath, c.bim);
    inProcessMessages.clear();
    int status = 0;
    // A run can end in two ways: the driver returns a status, or the fatal handler throws one.
    // Both are brought to the same variable and must give -1.
    try {
      status = runVentrix(5, argv);
    } catch (const RunEnded& end) {
      status = end.status;
    }
    EXPECT_EQ(status, -1) << c.bim;
    EXPECT_EQ(inProcessMessages, c.messages);
    EXPECT_EQ(readFile(eventPath), "an earlier EVENT file");
    json_malloc_t mallocAfter = nullptr;
    json_free_t freeAfter = nullptr;
    // Checked after each case, because the caller's functions must be back whether the run
    // returned or was unwound by the exception.
    json_get_alloc_funcs(&mallocAfter, &freeAfter);
    EXPECT_EQ(mallocAfter, callerMalloc);
    EXPECT_EQ(std::get_new_handler(), callerNewHandler);
  }
  // The new-handler, jansson's allocators and the failure handlers are process-wide, so later
  // tests would inherit them if they were not reset here.
  std::set_new_handler(nullptr);
  json_set_alloc_funcs(std::malloc, std::free);
  rt_setFailureHandlers(nullptr, nullptr);
  unlink(eventPath.c_str());
  unlink(bimPath.c_str());
  EXPECT_EQ(rmdir(folder), 0);
}

}  // namespace
