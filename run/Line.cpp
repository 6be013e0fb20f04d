/*
 * Chooses the baud of a run's line and builds the stage that holds bursts to it. The stage is
 * given a function rather than a number, so the pace is worked out anew at each call and a changed
 * state or a SetBaud takes effect without a new stage.
 */
#include "run/Line.h"

namespace norvgps {

std::optional<unsigned> LineBaudOf(std::optional<unsigned> given, const receiver::TReceiverProfile* receiver) {
    if (given) {
        return given;
    }
    if (receiver != nullptr) {
        return static_cast<unsigned>(receiver->DefaultBaud);
    }
    return std::nullopt;
}

std::optional<unsigned> LineBaudOf(const TStateOptions& state) {
    return LineBaudOf(state.Baud, state.Receiver ? *state.Receiver : nullptr);
}

std::optional<unsigned> ReportedBaudOf(unsigned lineBaud, const receiver::TReceiverProfile* receiver) {
    // A pace of 0 must become empty first: LineBaudOf would take a given 0 as the answer and never
    // reach the receiver's own baud.
    return LineBaudOf(lineBaud > 0 ? std::optional<unsigned>(lineBaud) : std::nullopt, receiver);
}

TLine::TLine(unsigned baud, std::function<void(unsigned)> pace) : FFallback(baud), FPace(std::move(pace)) {
    FTally.Baud = baud;
}

void TLine::SetBaud(unsigned baud) {
    FFallback = baud;
}

unsigned TLine::BaudUnder(const TStateOptions& state) const {
    return LineBaudOf(state).value_or(FFallback.load());
}

void TLine::PaceNow(unsigned baud) {
    if (FPace) {
        FPace(baud);
    }
}

std::unique_ptr<faults::TLineStage> TLine::MakeStage(const TPlayer& player) {
    FTally.Baud = FFallback.load();
    return std::make_unique<faults::TLineStage>(
        FTally,
        [this, &player] {
            const TPlayerState& state = player.Current();
            return faults::TLinePace{BaudUnder(state.State), state.Every, state.Rate};
        },
        FPace);
}

} // namespace norvgps
