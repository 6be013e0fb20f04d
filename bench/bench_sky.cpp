// The sky of four nominal constellations (104 satellites) over a moving receiver, and its
// NMEA 4.11 burst: the work of one burst with --sky orbits --gnss GP,GL,GA,GB --nmea 4.11.
#include <benchmark/benchmark.h>

#include <string>

#include "receiver/NmeaProfile.h"
#include "sky/Sky.h"

namespace {

using namespace norvgps;

constexpr TGnss kAll[] = {TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou};

void SkyAndBurst411(benchmark::State& state)
{
    const sky::TOrbitSky orbits = sky::TOrbitSky::Nominal(kAll);
    receiver::TProfileOptions options;
    options.Profile = receiver::TNmeaProfile::Nmea411;
    options.Systems.assign(std::begin(kAll), std::end(kAll));
    TTruth truth;
    truth.Time = InstantOf(TDateTime{2026, 12, 15, 6, 0, 0, 0});
    truth.Latitude = 48.1172;
    truth.Longitude = 11.5167;
    truth.Altitude = 545.0;
    truth.SpeedMetresPerSecond = 27.8;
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
