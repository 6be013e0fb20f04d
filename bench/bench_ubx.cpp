// One u-blox epoch beyond the sky: a four-system report written as its NMEA 4.11 burst and its UBX
// messages, as `--protocol both` writes each burst (target under 10 µs).
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

#include "receiver/NmeaProfile.h"
#include "sky/Sky.h"
#include "ubx/Messages.h"

namespace {

using namespace norvgps;

constexpr TGnss kSystems[] = {TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou};

void UbloxEpoch411(benchmark::State& state)
{
    const sky::TOrbitSky orbits = sky::TOrbitSky::Nominal(kSystems);
    receiver::TProfileOptions options;
    options.Profile = receiver::TNmeaProfile::Nmea411;
    options.Systems.assign(std::begin(kSystems), std::end(kSystems));
    options.GeoHeight = 45.6;
    TTruth truth;
    truth.Time = InstantOf(TDateTime{2026, 12, 15, 6, 0, 0, 0});
    truth.Latitude = 48.1172;
    truth.Longitude = 11.5167;
    truth.Altitude = 545.0;
    truth.SpeedMetresPerSecond = 27.8;
    truth.CourseDegrees = 84.0;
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
