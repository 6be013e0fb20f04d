// One u-blox epoch beyond the sky: a four-system report written as its NMEA 4.11 burst and its UBX
// messages, as `--protocol both` writes each burst (target under 10 µs).
#include <benchmark/benchmark.h>

#include <string>

#include "FourSystems.h"
#include "ubx/Messages.h"

namespace {

using namespace norvgps;

void UbloxEpoch411(benchmark::State& state)
{
    bench::TFourSystemScene scene;
    receiver::TProfileOptions& options = scene.Options;
    options.GeoHeight = 45.6;
    const TTruth& truth = scene.Truth;
    const sky::TOrbitSky& orbits = scene.Orbits;
    // The sky is worked out once: the figure is the writing alone.
    TReceiverReport report;
    orbits.Observe(truth, sky::DefaultMaskDegrees, report);
    ubx::TEpochContext context;
    context.GeoidSeparation = options.GeoHeight;
    std::string burst;
    std::size_t ubxBytes = 0;
    for (auto _ : state) {
        report.Position.Time += MillisPerSecond;
        report.Position.Longitude += 1e-4;
        context.SinceStart += MillisPerSecond;
        burst.clear();
        receiver::RenderBurst(report, options, burst);
        const std::size_t nmeaBytes = burst.size();
        ubx::AppendEpoch(report, context, burst);
        ubxBytes = burst.size() - nmeaBytes;
        benchmark::DoNotOptimize(burst.data());
    }
    state.counters["in_view"] = static_cast<double>(report.Satellites.size());
    state.counters["burst_bytes"] = static_cast<double>(burst.size());
    state.counters["ubx_bytes"] = static_cast<double>(ubxBytes);
}
BENCHMARK(UbloxEpoch411)->Unit(benchmark::kMicrosecond);

} // namespace
