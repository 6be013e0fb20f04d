// Offline rendering through the player: a day's route at ten bursts a second (864,000 bursts),
// rendered by the simulator and handed to a sink that throws the bytes away; the same day driven
// within a car's limits.
#include <benchmark/benchmark.h>

#include "OfflinePlayer.h"
#include "player/SimulatorRenderer.h"
#include "run/RunBuilder.h"
#include "units/Units.h"

namespace norvgps {
namespace {

constexpr std::int64_t DayAtTenHertz = 864'000;
constexpr double FiftyKmhInMetresPerSecond = units::KmhToMetresPerSecond(50.0);

// Plays a day round three points at 50 km/h, looping, driven as `driving` says.
void RenderDay(benchmark::State& state, const TRouteDriving& driving) {
    const std::vector<TRoutePoint> points{{48.1172, 11.5167, 545.0, {}, "a"}, {48.6, 12.9, 520.0, {}, "b"}, {47.9, 11.2, 600.0, {}, "c"}};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bench::TOfflineSimulator offline;
        TSimulatorRenderer renderer(offline.Simulator, offline.Clock);
        bench::TDiscardingSink sink;
        TPlayer player(renderer, sink, bench::OfflineOptions(DayAtTenHertz));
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

} // namespace
} // namespace norvgps
