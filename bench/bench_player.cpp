// Offline rendering through the player: a day's route at ten bursts a second (864,000 bursts),
// rendered by the simulator and handed to a sink that throws the bytes away.
#include <benchmark/benchmark.h>

#include "NullPort.h"
#include "Player.h"
#include "SimulatorRenderer.h"

namespace norvgps {
namespace {

constexpr std::int64_t DayAtTenHertz = 864'000;
constexpr TSimMillis TenthOfASecond = 100;
constexpr double FiftyKmhInMetresPerSecond = 50.0 / 3.6;

class TDiscardingSink final : public TBurstSink {
public:
    bool Deliver(std::string_view burst) override {
        Bytes += burst.size();
        return true;
    }
    std::uint64_t Bytes = 0;
};

void BM_RenderDayOfRouteOffline(benchmark::State& state) {
    const std::vector<TRoutePoint> points{{48.1172, 11.5167, 545.0, {}, "a"}, {48.6, 12.9, 520.0, {}, "b"}, {47.9, 11.2, 600.0, {}, "c"}};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        TSimulatorSeams seams;
        seams.Port = MakeNullPort();
        seams.DeviceMap = MakeEmptySerialDeviceMap();
        auto clock = std::make_unique<TPlayerClock>(MakeSystemClock());
        TPlayerClock* clockSeam = clock.get();
        seams.Clock = std::move(clock);
        TNorvGPSSimulator simulator(std::move(seams));
        simulator.SetStrict_NMEA(true);
        TSimulatorRenderer renderer(simulator, clockSeam);
        TDiscardingSink sink;
        TPlayerOptions options;
        options.Start = 1714521600000;  // 2024-05-01T00:00:00Z
        options.Every = TenthOfASecond;
        options.Count = DayAtTenHertz;
        TPlayer player(renderer, sink, options);
        TRouteOptions route;
        route.SpeedMetresPerSecond = FiftyKmhInMetresPerSecond;
        route.Loop = true;
        player.SetScenario(std::make_unique<TRouteScenario>(points, route), TScenarioKind::Route);
        while (player.Step()) {
        }
        bytes += sink.Bytes;
    }
    state.counters["bursts_per_s"] =
        benchmark::Counter(static_cast<double>(DayAtTenHertz) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RenderDayOfRouteOffline)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace norvgps
