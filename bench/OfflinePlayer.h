// What the offline rendering benchmarks share: a run with no port on the player's clock, a sink
// that only counts the bytes, and the bursts-a-second figure.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <benchmark/benchmark.h>

#include "port/NullPort.h"
#include "run/Run.h"
#include "scenario/Values.h"

namespace norvgps::bench {

class TDiscardingSink final : public TBurstSink {
public:
    bool Deliver(std::string_view burst) override {
        Bytes += burst.size();
        return true;
    }
    std::uint64_t Bytes = 0;
};

// `count` bursts in the standard form a tenth of a second apart from May2024, standing still
// until the caller gives the description more.
inline TRunDescription OfflineDescription(std::int64_t count) {
    TRunDescription description;
    description.State.Strict = true;
    description.Time.Start = ReadStartTime("2024-05-01T00:00:00Z");
    description.Time.EverySeconds = 0.1;
    description.Time.Count = count;
    return description;
}

// The run of `description` on a simulator that writes nowhere; `setup` for what else it needs.
inline std::unique_ptr<TRun> OfflineRun(const TRunDescription& description, TRunSetup setup = {}) {
    setup.Seams.Port = MakeNullPort();
    setup.Seams.DeviceMap = MakeEmptySerialDeviceMap();
    return BuildRun(description, TRunServices{}, std::move(setup));
}

inline void ReportBurstRate(benchmark::State& state, std::int64_t burstsPerIteration, std::uint64_t bytes) {
    state.counters["bursts_per_s"] = benchmark::Counter(
        static_cast<double>(burstsPerIteration) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

} // namespace norvgps::bench
