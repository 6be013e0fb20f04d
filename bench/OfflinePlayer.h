// What the offline rendering benchmarks share: a simulator with no port and a clock the player
// sets, a sink that only counts the bytes, and the bursts-a-second figure.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <benchmark/benchmark.h>

#include "port/NullPort.h"
#include "player/Player.h"
#include "player/SimulatorRenderer.h"

namespace norvgps::bench {

constexpr TSimMillis TenthOfASecond = 100;
constexpr TSimMillis May2024 = 1714521600000;  // 2024-05-01T00:00:00Z

class TDiscardingSink final : public TBurstSink {
public:
    bool Deliver(std::string_view burst) override {
        Bytes += burst.size();
        return true;
    }
    std::uint64_t Bytes = 0;
};

// A simulator in the standard form, writing nowhere, on a clock the player sets.
struct TOfflineSimulator {
    TOfflineSimulator() : Simulator(Seams()) { Simulator.SetStrict_NMEA(true); }

    TPlayerClock* Clock = nullptr;
    TNorvGPSSimulator Simulator;

private:
    TSimulatorSeams Seams() {
        TSimulatorSeams seams;
        seams.Port = MakeNullPort();
        seams.DeviceMap = MakeEmptySerialDeviceMap();
        auto clock = std::make_unique<TPlayerClock>(MakeSystemClock());
        Clock = clock.get();
        seams.Clock = std::move(clock);
        return seams;
    }
};

// Player options for `count` bursts a tenth of a second apart from May2024.
inline TPlayerOptions OfflineOptions(std::int64_t count) {
    TPlayerOptions options;
    options.Start = May2024;
    options.Every = TenthOfASecond;
    options.Count = count;
    return options;
}

inline void ReportBurstRate(benchmark::State& state, std::int64_t burstsPerIteration, std::uint64_t bytes) {
    state.counters["bursts_per_s"] = benchmark::Counter(
        static_cast<double>(burstsPerIteration) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

} // namespace norvgps::bench
