// Offline rendering with faults on, as norvgps render does it: the player steps a receiver
// standing still, the fault stage picks the faults for each burst, Gauss-Markov noise moves the
// report, the burst is written in NMEA 2.3 from the report, and four line faults get their chance
// at every sentence. The figure to keep above is 500,000 bursts a second.
// Run: build-dir/bench/norvgps_bench --benchmark_filter=Faults
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "OfflinePlayer.h"
#include "faults/FaultParse.h"

namespace norvgps {
namespace {

constexpr std::int64_t BurstsPerRun = 200'000;

constexpr const char* Timeline = R"([
    {"kind":"noise","duration":1e8,"preset":"urban"},
    {"kind":"checksum","duration":1e8,"rate":0.02},
    {"kind":"garble","duration":1e8,"rate":0.01},
    {"kind":"drop","duration":1e8,"rate":0.01},
    {"kind":"split","duration":1e8,"rate":0.01}])";

void BM_FaultsRenderOffline(benchmark::State& state) {
    std::uint64_t bytes = 0;
    TRunDescription faulty = bench::OfflineDescription(BurstsPerRun);
    faulty.State.Strict.reset();
    faulty.State.Nmea = receiver::TNmeaProfile::Nmea23;
    faulty.Faults = faults::ParseTimeline(nlohmann::json::parse(Timeline), "/faults");
    for (auto _ : state) {
        const std::unique_ptr<TRun> run = bench::OfflineRun(faulty);
        bench::TDiscardingSink sink;
        run->DeliverTo(&sink);
        while (run->Player().Step()) {
        }
        bytes += sink.Bytes;
    }
    bench::ReportBurstRate(state, BurstsPerRun, bytes);
}
BENCHMARK(BM_FaultsRenderOffline)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace norvgps
