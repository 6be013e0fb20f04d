// The sky of four nominal constellations (104 satellites) over a moving receiver, and its
// NMEA 4.11 burst: the work of one burst with --sky orbits --gnss GP,GL,GA,GB --nmea 4.11.
#include <benchmark/benchmark.h>

#include <string>

#include "FourSystems.h"

namespace {

using namespace norvgps;

void SkyAndBurst411(benchmark::State& state)
{
    bench::TFourSystemScene scene;
    const sky::TOrbitSky& orbits = scene.Orbits;
    const receiver::TProfileOptions& options = scene.Options;
    TTruth truth = scene.Truth;
    TReceiverReport report;
    std::string burst;
    std::size_t satellites = 0;
    for (auto _ : state) {
        // One burst a second along a line of latitude.
        truth.Time += MillisPerSecond;
        truth.Longitude += 1e-4;
        orbits.Observe(truth, sky::DefaultMaskDegrees, report);
        burst.clear();
        receiver::RenderBurst(report, options, burst);
        benchmark::DoNotOptimize(burst.data());
        satellites = report.Satellites.size();
    }
    state.counters["in_view"] = static_cast<double>(satellites);
    state.counters["burst_bytes"] = static_cast<double>(burst.size());
}
BENCHMARK(SkyAndBurst411)->Unit(benchmark::kMicrosecond);

} // namespace
