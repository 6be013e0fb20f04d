// The faults of a run in the player: a stage that applies them to each burst's clock, report and
// lines, and a sink that writes a burst whose sentence was split as its pieces, the pause between.
#pragma once

#include <chrono>
#include <functional>
#include <random>

#include <nlohmann/json_fwd.hpp>

#include "faults/FaultEngine.h"
#include "player/Player.h"

namespace norvgps::faults {

class TFaultStage final : public TBurstStage {
public:
    // `engine` outlives the stage; the control channel adds faults to it between bursts.
    explicit TFaultStage(TFaultEngine& engine) : FEngine(engine) {}
    void OnReport(TBurstRecord& record, std::mt19937_64& random) override;
    void OnText(TBurstRecord& record, std::mt19937_64& random) override;

private:
    TFaultEngine& FEngine;
    // Whether OnReport began the burst (a replayed epoch has no report and begins in OnText).
    bool FBegun = false;
};

// Waits the pause before the next piece; false when a stop came first.
using TPieceWait = std::function<bool(std::chrono::milliseconds)>;

class TPiecewiseSink final : public TBurstSink {
public:
    // `inner` and `engine` outlive the sink; each piece goes to `inner` as a burst of its own.
    TPiecewiseSink(TBurstSink& inner, const TFaultEngine& engine, TPieceWait wait)
        : FInner(inner), FEngine(engine), FWait(std::move(wait)) {}
    bool Deliver(std::string_view burst) override;

private:
    TBurstSink& FInner;
    const TFaultEngine& FEngine;
    TPieceWait FWait;
};

// What became of a fault given while the run goes on.
struct TRunningFault {
    // Why it was refused; empty when it was added.
    std::string Refusal;
    // When it starts and when its effect ends, recovery included, since the run's first burst.
    TSimMillis Start = 0;
    TSimMillis End = 0;
};

// Adds the fault whose members `members` holds (a fault object without "kind" checks; one without
// "start" starts at the next burst) to `engine`, on the player's thread. A fault that changes the
// report switches a run written in the simulator's own form (`reportRendered` false) to NMEA 2.3.
TRunningFault AddRunningFault(TPlayerControl& player, TFaultEngine& engine, const nlohmann::json& members,
                              bool reportRendered);

} // namespace norvgps::faults
