// Reading what a replayed epoch reports: a four-system NMEA 4.11 epoch (GGA, GLL, VTG, RMC, ZDA,
// a GSA per system and the GSV pages of 32 satellites) read into the receiver's report, as the
// player does for every epoch of a log.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "receiver/NmeaProfile.h"
#include "scenario/ReplayReport.h"

namespace norvgps {
namespace {

constexpr int SatellitesPerSystem = 8;
constexpr double DegreesApart = 41.0;
constexpr double FullCircle = 360.0;
constexpr double ElevationSpan = 80.0;
constexpr double LowestSnr = 30.0;
constexpr int SnrSteps = 15;

// Builds the input without any randomness, so that runs can be compared: a report with made-up
// satellites is rendered once and cut into sentences.
std::vector<std::string> Epoch() {
    TReceiverReport report;
    report.Position.Latitude = 48.1;
    report.Position.Longitude = 11.5;
    report.Position.Altitude = 520.0;
    report.PDOP = 1.6;
    report.HDOP = 0.9;
    report.VDOP = 1.3;
    const std::vector<TGnss> systems{TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou};
    int index = 0;
    for (const TGnss system : systems) {
        // `number` starts again at 1 for each system, while `index` runs on from 0 to 31 and
        // spreads the satellites over the sky.
        for (int number = 1; number <= SatellitesPerSystem; ++number, ++index) {
            TSatellite satellite;
            satellite.System = system;
            satellite.Number = number;
            // Gives 0, 10, 20 and so on up to 70 degrees within each system.
            satellite.ElevationDegrees = static_cast<double>(index % SatellitesPerSystem) * ElevationSpan / SatellitesPerSystem;
            // Wraps at the full circle: index 9 gives 369, which becomes 9 degrees.
            satellite.AzimuthDegrees = std::fmod(static_cast<double>(index) * DegreesApart, FullCircle);
            // Runs from 30 to 44 and then starts over, so index 15 is back at 30.
            satellite.SnrDbHz = LowestSnr + index % SnrSteps;
            // The odd numbers are used, four in each system.
            satellite.Used = number % 2 == 1;
            report.Satellites.push_back(satellite);
        }
    }
    receiver::TProfileOptions options;
    options.Profile = receiver::TNmeaProfile::Nmea411;
    options.Systems = systems;
    const std::string burst = receiver::RenderBurst(report, options);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < burst.size();) {
        const std::size_t end = burst.find("\r\n", at);
        // Keeps the sentence without its line end. This relies on CR LF closing each sentence, the
        // last one included, so that `at` finishes exactly at the size.
        lines.push_back(burst.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

void BM_ReadReplayReport(benchmark::State& state) {
    const std::vector<std::string> lines = Epoch();
    // Reused from one iteration to the next, so storage the report already holds can serve again.
    TReceiverReport report;
    for (auto _ : state) {
        ReadReplayReport(lines, report);
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["sentences"] = static_cast<double>(lines.size());
    state.counters["satellites"] = static_cast<double>(report.Satellites.size());
}
BENCHMARK(BM_ReadReplayReport);

} // namespace
} // namespace norvgps
