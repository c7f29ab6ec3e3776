// Run time of Quillon's unique-dof list: the distinct dof numbers of one
// event's patterns in order of first appearance, with the shared "dofs" list
// beside it. A pattern's cost no longer grows with the numbers before it;
// what the time per pattern still gains at a million patterns is memory: the
// patterns' JSON objects and the set no longer fit in the caches.
#include <benchmark/benchmark.h>
#include <jansson.h>

#include <cstdint>

#include "unique_dofs.h"

namespace {

// count patterns whose dofs take `distinct` values in turn: 0, 1, ...,
// distinct - 1, 0, 1, ...
json_t* patterns(int64_t count, int64_t distinct) {
  json_t* list = json_array();
  for (int64_t i = 0; i < count; ++i) {
    json_array_append_new(list, json_pack("{s:s,s:I}", "type", "WindFloorLoad", "dof",
                                          static_cast<json_int_t>(i % distinct)));
  }
  return list;
}

void collect(benchmark::State& state, int64_t distinct) {
  const int64_t count = state.range(0);
  json_t* list = patterns(count, distinct);
  for (auto _ : state) {
    json_t* sharedDofs = json_array();
    UniqueDofs unique = collectUniqueDofs(list, sharedDofs);
    benchmark::DoNotOptimize(unique.count);
    releaseUniqueDofs(&unique);
    json_decref(sharedDofs);
  }
  state.SetItemsProcessed(state.iterations() * count);
  json_decref(list);
}

// Every dof distinct: the case whose time grew with the square of the count.
void BM_UniqueDofsAllDistinct(benchmark::State& state) {
  collect(state, state.range(0));
}

// One dof for every pattern, as Ventrix writes its events.
void BM_UniqueDofsOneRepeated(benchmark::State& state) {
  collect(state, 1);
}

}  // namespace

BENCHMARK(BM_UniqueDofsAllDistinct)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(200000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueDofsOneRepeated)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
