// Cost of one burst: rendering the nine sentences, and SendData into a port that
// throws the bytes away (no log). Run: build-dir/bench/norvgps_bench --benchmark_filter=Burst
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "simulator/NorvGPSSimulator.h"
#include "port/NullPort.h"

namespace norvgps {
namespace {

// A clock that does not move, so the figure is the simulator's own cost.
class TStillClock final : public TClock {
public:
    TDateTime Now() const override { return {2010, 1, 1, 9, 5, 3, 42}; }
    TDateTime NowUtc() const override { return Now(); }
};

class TSilentReport final : public TErrorReport {
public:
    void ShowError(const std::string&) override {}
};

// A simulator with every sentence on and numbers that need the long path of the number text.
std::unique_ptr<TNorvGPSSimulator> MakeBusySimulator(bool realClock)
{
    TSimulatorSeams seams;
    seams.Port = MakeNullPort();
    seams.DeviceMap = MakeEmptySerialDeviceMap();
    if (!realClock) {
        seams.Clock = std::make_unique<TStillClock>();
    }
    seams.ErrorReport = std::make_unique<TSilentReport>();
    auto sim = std::make_unique<TNorvGPSSimulator>(std::move(seams));
    sim->SetLatitude_Degree(33);
    sim->SetLatitude_Minute(51);
    sim->SetLatitude_Second(54);
    sim->SetLatitude_Direction(TLatDirection::South);
    sim->SetLongitude_Degree(151);
    sim->SetLongitude_Minute(12);
    sim->SetLongitude_Second(35);
    sim->SetSpeed(10);
    sim->SetHeading(359);
    sim->SetMagnetic_Heading(346.5);
    sim->SetMagnetic_Variation(12.5);
    sim->SetHDOP(1.5);
    sim->SetPDOP(2.25);
    sim->SetVDOP(1.75);
    sim->SetAltitude(-12);
    sim->SetGeo_Height(34.2);
    return sim;
}

void BM_BurstRender(benchmark::State& state)
{
    auto sim = MakeBusySimulator(false);
    for (auto _ : state) {
        std::string burst = sim->RenderBurst();
        benchmark::DoNotOptimize(burst);
    }
}
BENCHMARK(BM_BurstRender);

void BM_BurstSendData(benchmark::State& state)
{
    auto sim = MakeBusySimulator(false);
    sim->Open();
    for (auto _ : state) {
        bool sent = sim->SendData();
        benchmark::DoNotOptimize(sent);
    }
    if (!sim->SendData()) {
        state.SkipWithError(sim->LastFailure().c_str());
    }
}
BENCHMARK(BM_BurstSendData);

// The same with the system clock, as a running program reads it.
void BM_BurstSendDataSystemClock(benchmark::State& state)
{
    auto sim = MakeBusySimulator(true);
    sim->Open();
    for (auto _ : state) {
        bool sent = sim->SendData();
        benchmark::DoNotOptimize(sent);
    }
}
BENCHMARK(BM_BurstSendDataSystemClock);

} // namespace
} // namespace norvgps
