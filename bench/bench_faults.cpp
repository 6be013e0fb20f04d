// Offline rendering with faults on: per burst, the faults are picked for the simulated instant,
// Gauss-Markov noise moves the report, the burst is rendered, and four line faults get their
// chance at every sentence. The figure to keep above is 500,000 bursts a second.
// Run: build-dir/bench/norvgps_bench --benchmark_filter=Faults
#include <benchmark/benchmark.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "FaultEngine.h"
#include "NorvGPSSimulator.h"
#include "NullPort.h"

namespace norvgps {
namespace {

class TSilentReport final : public TErrorReport {
public:
    void ShowError(const std::string&) override {}
};

// The clock of the burst in flight, set from the reported instant.
class TSettableClock final : public TClock {
public:
    TDateTime Now() const override { return Reading; }
    TDateTime NowUtc() const override { return Reading; }
    TDateTime Reading;
};

constexpr const char* kTimeline = R"([
    {"kind":"noise","duration":1e8,"preset":"urban"},
    {"kind":"checksum","duration":1e8,"rate":0.02},
    {"kind":"garble","duration":1e8,"rate":0.01},
    {"kind":"drop","duration":1e8,"rate":0.01},
    {"kind":"split","duration":1e8,"rate":0.01}])";

void BM_FaultsOfflineBurst(benchmark::State& state) {
    TSimulatorSeams seams;
    seams.Port = MakeNullPort();
    seams.DeviceMap = MakeEmptySerialDeviceMap();
    auto clock = std::make_unique<TSettableClock>();
    TSettableClock& settable = *clock;
    seams.Clock = std::move(clock);
    seams.ErrorReport = std::make_unique<TSilentReport>();
    TNorvGPSSimulator simulator(std::move(seams));
    simulator.SetStrict_NMEA(true);

    faults::TRandom random(1);
    faults::TFaultEngine engine(faults::ParseTimeline(nlohmann::json::parse(kTimeline), "/faults"), nullptr);
    const TSimMillis start = InstantOf(TDateTime{2024, 5, 1, 12, 0, 0, 0});
    constexpr TSimMillis Step = 100;
    TSimMillis sinceStart = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        engine.BeginBurst(sinceStart, start + sinceStart);
        TReceiverReport report;
        report.Position = TTruth{start + sinceStart, 48.1172, 11.5167, 545.0, 10.0, 84.0};
        engine.ApplyToReport(report, random);
        // The noisy position in the simulator's own fields, as the default form renders it.
        const double latitudeMinutes = report.Position.Latitude * 60.0;
        const double longitudeMinutes = report.Position.Longitude * 60.0;
        simulator.SetLatitude_Degree(static_cast<std::int32_t>(latitudeMinutes / 60.0));
        simulator.SetLatitude_Minute(static_cast<std::int32_t>(std::fmod(latitudeMinutes, 60.0)));
        simulator.SetLatitude_Second(std::fmod(latitudeMinutes * 60.0, 60.0));
        simulator.SetLongitude_Degree(static_cast<std::int32_t>(longitudeMinutes / 60.0));
        simulator.SetLongitude_Minute(static_cast<std::int32_t>(std::fmod(longitudeMinutes, 60.0)));
        simulator.SetLongitude_Second(std::fmod(longitudeMinutes * 60.0, 60.0));
        simulator.SetHDOP(report.HDOP);
        settable.Reading = CalendarOf(engine.ReportedInstant());
        const auto pieces = engine.ApplyToLines(simulator.RenderBurst(), random);
        for (const faults::TBurstPiece& piece : pieces) {
            bytes += piece.Text.size();
        }
        benchmark::DoNotOptimize(pieces.data());
        sinceStart += Step;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["bursts_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FaultsOfflineBurst);

} // namespace
} // namespace norvgps
