#include "event_text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "real_text.h"
#include "rt_alloc.h"

namespace {

using Placeholder = std::pair<const json_t*, const FloorSeries*>;

// The state of one dump, also handed to jansson as the callback data for relay. placeholders must
// be sorted before findHolders runs and holders before writeValue, as both are looked up by binary
// search.
struct Dump {
  json_dump_callback_t sink;
  void* data;
  // jansson ignores a failed call of its callback for a piece of an
  // object's key and may then report success, so a failure is kept here.
  bool failed;
  // Both sorted by address.
  std::vector<Placeholder, RtAllocator<Placeholder>> placeholders;
  std::vector<const json_t*, RtAllocator<const json_t*>> holders;  // objects and arrays
};

const FloorSeries* seriesFor(const Dump& dump, const json_t* value) {
  if (!json_is_array(value) || json_array_size(value) != 0) {
    return nullptr;
  }
  // lower_bound gives the first entry not below value, which may be the end or another array,
  // hence the equality test. std::less orders unrelated pointers, which the built-in < does not
  // guarantee.
  const auto found = std::lower_bound(
      dump.placeholders.begin(), dump.placeholders.end(), value,
      [](const Placeholder& p, const json_t* v) { return std::less<const json_t*>()(p.first, v); });
  return found != dump.placeholders.end() && found->first == value ? found->second : nullptr;
}

bool holdsSeries(const Dump& dump, const json_t* value) {
  return std::binary_search(dump.holders.begin(), dump.holders.end(), value,
                            std::less<const json_t*>());
}

// jansson's object iterator takes a mutable object; nothing here changes it.
json_t* iterable(const json_t* object) {
  return const_cast<json_t*>(object);
}

// Notes every object and array below value (value included) that holds a
// series somewhere inside; says whether value holds or is one.
bool findHolders(Dump& dump, const json_t* value) {
  if (seriesFor(dump, value) != nullptr) {
    return true;
  }
  bool holds = false;
  if (json_is_array(value)) {
    for (size_t i = 0; i < json_array_size(value); ++i) {
      // The call stands to the left of the || so that it runs for each element. The other way
      // round, the first event with a series would keep later events from being searched and
      // listed.
      holds = findHolders(dump, json_array_get(value, i)) || holds;
    }
  } else if (json_is_object(value)) {
    for (void* member = json_object_iter(iterable(value)); member != nullptr;
         member = json_object_iter_next(iterable(value), member)) {
      holds = findHolders(dump, json_object_iter_value(member)) || holds;
    }
  }
  if (holds) {
    dump.holders.push_back(value);
  }
  return holds;
}

int relay(const char* text, size_t size, void* data) {
  Dump* dump = static_cast<Dump*>(data);
  if (dump->sink(text, size, dump->data) != 0) {
    dump->failed = true;
    return -1;
  }
  return 0;
}

// Goes through relay so that text written here sets failed in the same way as jansson's.
bool put(Dump& dump, const char* text, size_t size) {
  return relay(text, size, &dump) == 0;
}

bool putJansson(Dump& dump, const json_t* value) {
  // JSON_ENCODE_ANY is needed because value may be a bare string or number, which jansson
  // otherwise refuses at the top level.
  return json_dump_callback(value, relay, &dump, JSON_ENCODE_ANY) == 0 && !dump.failed;
}

// The reals go to the sink a few thousand at a time.
bool writeSeries(Dump& dump, const FloorSeries& floor) {
  char text[16384];
  char* end = text;
  *end++ = '[';
  for (size_t step = 0; step < floor.kips.size(); ++step) {
    // The 3 bytes beyond the real's own room are two for the comma and space before it and one for
    // the closing bracket, which is added after the loop without another check.
    if (static_cast<size_t>(text + sizeof text - end) < kRealTextRoom + 3) {
      if (!put(dump, text, static_cast<size_t>(end - text))) {
        return false;
      }
      end = text;
    }
    if (step > 0) {
      *end++ = ',';
      *end++ = ' ';
    }
    end = writeRealText(end, floor.kips[step]);
  }
  *end++ = ']';
  return put(dump, text, static_cast<size_t>(end - text));
}

// A key is written by jansson as a string value, with its escapes.
bool writeKey(Dump& dump, void* member) {
  // Built with the key's length, so a key containing a null character is not cut short.
  json_t* key =
      json_stringn_nocheck(json_object_iter_key(member), json_object_iter_key_len(member));
  if (key == nullptr) {
    rt_outOfMemory();
  }
  const bool written = putJansson(dump, key);
  json_decref(key);
  return written;
}

bool writeValue(Dump& dump, const json_t* value) {
  if (const FloorSeries* floor = seriesFor(dump, value)) {
    return writeSeries(dump, *floor);
  }
  if (!holdsSeries(dump, value)) {
    return putJansson(dump, value);
  }
  if (json_is_array(value)) {
    for (size_t i = 0; i < json_array_size(value); ++i) {
      // The opening bracket goes out with the first element. That is enough because a holder has
      // at least one element, and the same goes for the object below.
      if (!put(dump, i == 0 ? "[" : ", ", i == 0 ? 1 : 2) ||
          !writeValue(dump, json_array_get(value, i))) {
        return false;
      }
    }
    return put(dump, "]", 1);
  }
  bool first = true;
  for (void* member = json_object_iter(iterable(value)); member != nullptr;
       member = json_object_iter_next(iterable(value), member)) {
    if (!put(dump, first ? "{" : ", ", first ? 1 : 2) || !writeKey(dump, member) ||
        !put(dump, ": ", 2) || !writeValue(dump, json_object_iter_value(member))) {
      return false;
    }
    first = false;
  }
  return put(dump, "}", 1);
}

}  // namespace

bool dumpEventText(const json_t* root, const EventSeries& series, json_dump_callback_t sink,
                   void* data) {
  Dump dump{sink, data, false, {}, {}};
  dump.placeholders.reserve(series.size());
  for (const FloorSeries& floor : series) {
    // Points into series, which must not grow or move until the dump is done.
    dump.placeholders.emplace_back(floor.data, &floor);
  }
  std::sort(dump.placeholders.begin(), dump.placeholders.end(),
            [](const Placeholder& a, const Placeholder& b) {
              return std::less<const json_t*>()(a.first, b.first);
            });
  findHolders(dump, root);
  // findHolders adds inner containers before outer ones, not in address order, so the list is
  // sorted before writeValue searches it.
  std::sort(dump.holders.begin(), dump.holders.end(), std::less<const json_t*>());
  return writeValue(dump, root) && !dump.failed;
}
