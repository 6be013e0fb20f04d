#include "faults/FaultStage.h"

#include <nlohmann/json.hpp>

namespace norvgps::faults {

void TFaultStage::OnReport(TBurstRecord& record, std::mt19937_64& random) {
    FEngine.BeginBurst(record.SinceStart, record.Time);
    FBegun = true;
    // The renderer writes the clock the receiver shows, which a clock trap moves.
    record.Time = FEngine.ReportedInstant();
    record.Report.Position.Time = record.Time;
    if (FEngine.ChangesReport()) {
        FEngine.ApplyToReport(record.Report, random);
    }
}

void TFaultStage::OnText(TBurstRecord& record, std::mt19937_64& random) {
    if (!FBegun) {
        FEngine.BeginBurst(record.SinceStart, record.Time);
    }
    FBegun = false;
    FEngine.ApplyToText(record.Text, random);
}

bool TPiecewiseSink::Deliver(std::string_view burst) {
    const auto pieces = FEngine.LastPieces();
    std::size_t size = 0;
    for (const TBurstPiece& piece : pieces) {
        size += piece.Text.size();
    }
    // Only the burst the pieces make up is written piecewise.
    if (pieces.size() < 2 || size != burst.size()) {
        return FInner.Deliver(burst);
    }
    bool delivered = true;
    bool waiting = true;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const TBurstPiece& piece = pieces[index];
        if (waiting && piece.DelayBefore > 0) {
            // After a stop the rest goes at once, so that no burst is left half written.
            waiting = FWait(std::chrono::milliseconds(piece.DelayBefore));
        }
        delivered = FInner.DeliverPiece(piece.Text, index + 1 == pieces.size()) && delivered;
    }
    return delivered;
}

TRunningFault AddRunningFault(TPlayerControl& player, TFaultEngine& engine, const nlohmann::json& members,
                              bool reportRendered) {
    const TPlayerState state = player.Get();
    // The next burst is the first the fault can reach.
    const TSimMillis next = state.Bursts == 0 ? 0 : state.SinceStart + state.Every;
    TRunningFault added;
    try {
        const TFault fault = ParseFaultFrom(members, "", next);
        CheckCalendar(fault, state.Start, "");
        engine.Add(fault, "");
        added.Start = fault.Start;
        added.End = fault.End();
        if (TargetOf(fault.Kind) == TFaultTarget::Report && !reportRendered) {
            TStateOptions profile;
            profile.Nmea = receiver::TNmeaProfile::Nmea23;
            player.SetState(profile);
        }
    } catch (const TFaultError& error) {
        // The members have no pointer of their own: "rate: must be between 0 and 1".
        added.Refusal = error.Pointer.empty() ? error.Reason : error.Pointer.substr(1) + ": " + error.Reason;
    }
    return added;
}

} // namespace norvgps::faults
