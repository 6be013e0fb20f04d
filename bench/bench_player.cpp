// Offline rendering through the player: a day's route at ten bursts a second (864,000 bursts),
// rendered by the simulator and handed to a sink that throws the bytes away; the same day driven
// within a car's limits, in the simulator's strict form and in the NMEA 4.11 profile.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "OfflinePlayer.h"
#include "player/ReceiverRenderer.h"
#include "player/SimulatorRenderer.h"
#include "port/InputFile.h"
#include "run/RunBuilder.h"
#include "units/Units.h"

namespace norvgps {
namespace {

constexpr std::int64_t DayAtTenHertz = 864'000;
constexpr double FiftyKmhInMetresPerSecond = units::KmhToMetresPerSecond(50.0);

// Makes the renderer of the bursts around the offline simulator.
using TMakeRenderer = std::function<std::unique_ptr<TBurstRenderer>(bench::TOfflineSimulator&)>;

std::unique_ptr<TBurstRenderer> SimulatorBursts(bench::TOfflineSimulator& offline) {
    return std::make_unique<TSimulatorRenderer>(offline.Simulator, offline.Clock);
}

// Plays a day round three points at 50 km/h, looping, driven as `driving` says.
void RenderDay(benchmark::State& state, const TRouteDriving& driving, const TMakeRenderer& makeRenderer = SimulatorBursts) {
    const std::vector<TRoutePoint> points{{48.1172, 11.5167, 545.0, {}, "a"}, {48.6, 12.9, 520.0, {}, "b"}, {47.9, 11.2, 600.0, {}, "c"}};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bench::TOfflineSimulator offline;
        const std::unique_ptr<TBurstRenderer> renderer = makeRenderer(offline);
        bench::TDiscardingSink sink;
        TPlayer player(*renderer, sink, bench::OfflineOptions(DayAtTenHertz));
        TTruth here;
        here.SpeedMetresPerSecond = FiftyKmhInMetresPerSecond;
        TRunScenario route = BuildRoute(points, "day", here, true, OptionSpeedHint, driving);
        player.Apply([&route](TPlayerControl& control) { Load(control, std::move(route)); });
        while (player.Step()) {
        }
        bytes += sink.Bytes;
    }
    bench::ReportBurstRate(state, DayAtTenHertz, bytes);
}

void BM_RenderDayOfRouteOffline(benchmark::State& state) { RenderDay(state, {}); }
BENCHMARK(BM_RenderDayOfRouteOffline)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same day on a route without times driven as a car: from rest, round its corners on arcs,
// braking to a stop at its end and starting over.
void BM_RenderDayOfDrivenRouteOffline(benchmark::State& state) {
    RenderDay(state, TRouteDriving{ReadDynamics("car"), 0.0});
}
BENCHMARK(BM_RenderDayOfDrivenRouteOffline)->Unit(benchmark::kMillisecond)->Iterations(1);

// The driven day written in the NMEA 4.11 profile over the fixed sky, GGA carrying EGM96's geoid
// separation at each position: the work of render --route … --dynamics car --nmea 4.11.
void BM_RenderDayOfDrivenRouteNmea411Offline(benchmark::State& state) {
    RenderDay(state, TRouteDriving{ReadDynamics("car"), 0.0}, [](bench::TOfflineSimulator& offline) {
        TStateOptions profile;
        profile.Nmea = receiver::TNmeaProfile::Nmea411;
        // The fixed sky reads no file.
        return BuildRenderer(offline.Simulator, offline.Clock, profile, OpenInputFile);
    });
}
BENCHMARK(BM_RenderDayOfDrivenRouteNmea411Offline)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace norvgps
