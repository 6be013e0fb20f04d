// Offline rendering through the player: a day's route at ten bursts a second (864,000 bursts),
// rendered by the simulator and handed to a sink that throws the bytes away; the same day driven
// within a car's limits, in the simulator's strict form and in the NMEA 4.11 profile.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "OfflinePlayer.h"
#include "scenario/Dynamics.h"

namespace norvgps {
namespace {

constexpr std::int64_t DayAtTenHertz = 864'000;

// A day round three points at 50 km/h, looping, within `dynamics` (none: turning at once), in
// `profile` (none: the simulator's standard form).
TRunDescription Day(const std::optional<TDynamics>& dynamics, std::optional<receiver::TNmeaProfile> profile = std::nullopt) {
    TRunDescription day = bench::OfflineDescription(DayAtTenHertz);
    day.State.SpeedKmh = 50.0;
    day.State.Dynamics = dynamics;
    day.State.Nmea = profile;
    day.Route = TRunInput{"day.csv", std::string("lat,lon,alt\n48.1172,11.5167,545\n48.6,12.9,520\n47.9,11.2,600\n")};
    day.Loop = true;
    return day;
}

void RenderDay(benchmark::State& state, const TRunDescription& day) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const std::unique_ptr<TRun> run = bench::OfflineRun(day);
        bench::TDiscardingSink sink;
        run->DeliverTo(&sink);
        run->PlayOffline();
        bytes += sink.Bytes;
    }
    bench::ReportBurstRate(state, DayAtTenHertz, bytes);
}

void BM_RenderDayOfRouteOffline(benchmark::State& state) { RenderDay(state, Day(std::nullopt)); }
BENCHMARK(BM_RenderDayOfRouteOffline)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same day on a route without times driven as a car: from rest, round its corners on arcs,
// braking to a stop at its end and starting over.
void BM_RenderDayOfDrivenRouteOffline(benchmark::State& state) { RenderDay(state, Day(ReadDynamics("car"))); }
BENCHMARK(BM_RenderDayOfDrivenRouteOffline)->Unit(benchmark::kMillisecond)->Iterations(1);

// The driven day written in the NMEA 4.11 profile over the fixed sky, GGA carrying EGM96's geoid
// separation at each position: the work of render --route … --dynamics car --nmea 4.11.
void BM_RenderDayOfDrivenRouteNmea411Offline(benchmark::State& state) {
    RenderDay(state, Day(ReadDynamics("car"), receiver::TNmeaProfile::Nmea411));
}
BENCHMARK(BM_RenderDayOfDrivenRouteNmea411Offline)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace norvgps
