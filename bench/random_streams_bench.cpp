// Normals per second of the study's random streams, for records of 1, 10
// and 100 floors (6000 normals a floor).
#include <benchmark/benchmark.h>

#include <vector>

#include "study_stream.h"

namespace {

void BM_StudyNormals(benchmark::State& state) {
  const size_t count = 6000 * static_cast<size_t>(state.range(0));
  std::vector<double> out(count);
  StreamPlace place = {1u, 1u, 0u};
  for (auto _ : state) {
    study_normals({0x53633f7au, 0x94c968ebu}, place, out.data(), count);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    place.realisation++;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_StudyNormals)->Arg(1)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
