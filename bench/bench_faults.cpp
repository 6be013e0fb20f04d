// Offline rendering with faults on, as norvgps render does it: the player steps a receiver
// standing still, the fault stage picks the faults for each burst, Gauss-Markov noise moves the
// report, the burst is written in NMEA 2.3 from the report, and four line faults get their chance
// at every sentence. The figure to keep above is 500,000 bursts a second.
// Run: build-dir/bench/norvgps_bench --benchmark_filter=Faults
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "FaultStage.h"
#include "NullPort.h"
#include "Player.h"
#include "ReceiverRenderer.h"

namespace norvgps {
namespace {

constexpr std::int64_t BurstsPerRun = 200'000;
constexpr TSimMillis TenthOfASecond = 100;
constexpr TSimMillis May2024 = 1714521600000;  // 2024-05-01T00:00:00Z

constexpr const char* Timeline = R"([
    {"kind":"noise","duration":1e8,"preset":"urban"},
    {"kind":"checksum","duration":1e8,"rate":0.02},
    {"kind":"garble","duration":1e8,"rate":0.01},
    {"kind":"drop","duration":1e8,"rate":0.01},
    {"kind":"split","duration":1e8,"rate":0.01}])";

class TDiscardingSink final : public TBurstSink {
public:
    bool Deliver(std::string_view burst) override {
        Bytes += burst.size();
        return true;
    }
    std::uint64_t Bytes = 0;
};

void BM_FaultsRenderOffline(benchmark::State& state) {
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
        receiver::TSkyOptions sky;
        sky.Profile = receiver::TNmeaProfile::Nmea23;
        TReceiverRenderer renderer(simulator, clockSeam, receiver::TSkyReceiver(sky, OpenInputFile), {}, OpenInputFile);
        faults::TFaultEngine engine(faults::ParseTimeline(nlohmann::json::parse(Timeline), "/faults"), nullptr);
        TDiscardingSink sink;
        TPlayerOptions options;
        options.Start = May2024;
        options.Every = TenthOfASecond;
        options.Count = BurstsPerRun;
        TPlayer player(renderer, sink, options);
        player.AddStage(std::make_unique<faults::TFaultStage>(engine));
        while (player.Step()) {
        }
        bytes += sink.Bytes;
    }
    state.counters["bursts_per_s"] =
        benchmark::Counter(static_cast<double>(BurstsPerRun) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FaultsRenderOffline)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace norvgps
