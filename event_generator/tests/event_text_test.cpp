// The EVENT text against jansson's own encoding of the same document with
// the series as arrays of reals: the series may sit anywhere, beside any
// other value, under keys that need escapes.
#include "event_text.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdlib>
#include <string>

namespace {

struct Sink {
  std::string text;
  int calls = 0;
  int failAt = 0;  // the call that fails, from 1; 0 for none
};

int collect(const char* text, size_t size, void* data) {
  Sink* sink = static_cast<Sink*>(data);
  if (++sink->calls == sink->failAt) {
    return -1;
  }
  sink->text.append(text, size);
  return 0;
}

// A document whose series are the members "data" of the objects under
// "series", and one element of "bare"; the rest is passed around them.
struct Fixture {
  json_t* root;
  EventSeries series;

  Fixture() {
    json_error_t error;
    root = json_loads(
        R"({"before": [1.5, {"x": null, "y": [true, "\u00fc\n"]}, 1e300, -0.0],
            "series": [{"name": "1", "dT": 0.1, "data": "?"},
                       {"qu\"ote\\d \t key": 2, "data": "?", "after": {"z": [0.30000000000000004]}},
                       {"data": "?"}],
            "bare": [7, "?"],
            "empty": {}, "last": "\u0001"})",
        0, &error);
    json_t* objects = json_object_get(root, "series");
    const double values[][4] = {{0.1, -2.0, 1e-7, 5e-324}, {123456.789, 1e22, -0.0, 3.0}};
    for (size_t i = 0; i < json_array_size(objects); ++i) {
      addSeries(json_array_get(objects, i), "data", i < 2 ? values[i] : nullptr, i < 2 ? 4 : 0);
    }
    json_t* bare = json_object_get(root, "bare");
    json_t* placeholder = json_array();
    json_array_set_new(bare, 1, placeholder);
    series.push_back(FloorSeries{placeholder, {}});
    series.back().kips.assign(3000, 0.1 / 3.0);
  }

  ~Fixture() {
    json_decref(root);
  }

  void addSeries(json_t* object, const char* key, const double* values, size_t count) {
    json_t* placeholder = json_array();
    json_object_set_new(object, key, placeholder);
    series.push_back(FloorSeries{placeholder, {}});
    series.back().kips.assign(values, values + count);
  }

  // jansson's text once the placeholders hold their reals.
  std::string janssonText() {
    for (const FloorSeries& floor : series) {
      json_t* array = const_cast<json_t*>(floor.data);
      for (const double kips : floor.kips) {
        json_array_append_new(array, json_real(kips));
      }
    }
    char* text = json_dumps(root, 0);
    const std::string result = text;
    std::free(text);
    return result;
  }
};

TEST(EventTextTest, SeriesAnywhereInTheDocumentEqualJansson) {
  Fixture fixture;
  Sink sink;
  ASSERT_TRUE(dumpEventText(fixture.root, fixture.series, collect, &sink));
  const std::string expected = fixture.janssonText();
  EXPECT_EQ(sink.text, expected);
  EXPECT_NE(expected.find(R"("qu\"ote\\d \t key": 2, "data": [123456.789, 1e22, -0.0, 3.0])"),
            std::string::npos);
}

TEST(EventTextTest, DocumentWithoutSeriesIsJanssonsText) {
  Fixture fixture;
  Sink sink;
  ASSERT_TRUE(dumpEventText(fixture.root, EventSeries(), collect, &sink));
  char* text = json_dumps(fixture.root, 0);
  EXPECT_EQ(sink.text, text);
  std::free(text);
}

// jansson itself ignores a failed call for a piece of an object's key and
// may report success; the EVENT text never does.
TEST(EventTextTest, FailingSinkFailsTheText) {
  Fixture fixture;
  Sink whole;
  ASSERT_TRUE(dumpEventText(fixture.root, fixture.series, collect, &whole));
  for (int k = 1; k <= whole.calls; ++k) {
    Sink sink;
    sink.failAt = k;
    EXPECT_FALSE(dumpEventText(fixture.root, fixture.series, collect, &sink)) << "call " << k;
  }
}

}  // namespace
