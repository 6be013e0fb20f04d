// A run's serial line: its baud, the port's pace and what the line lost. The one place that
// chooses the baud: the one given (0: unpaced), else the writing receiver's own, else unpaced.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "faults/Line.h"
#include "player/Player.h"
#include "receiver/Receivers.h"
#include "scenario/StateOptions.h"

namespace norvgps {

// The baud a line runs at when `given` is the baud asked for and `receiver` writes the bursts:
// `given` (0: unpaced), else the receiver's own, else nothing (unpaced, or whatever the run had).
std::optional<unsigned> LineBaudOf(std::optional<unsigned> given, const receiver::TReceiverProfile* receiver);

// LineBaudOf for the baud and the receiver a state gives.
std::optional<unsigned> LineBaudOf(const TStateOptions& state);

// The baud a receiver's port reports to a reader: the line's pace, else (an unpaced line) the
// receiver's own, else nothing.
std::optional<unsigned> ReportedBaudOf(unsigned lineBaud, const receiver::TReceiverProfile* receiver);

class TLine {
public:
    // `pace` paces the port at each new baud (0: unpaced) before the burst it applies to; empty for
    // a run without a port. `baud` is the line's pace until a state gives one.
    explicit TLine(unsigned baud = 0, std::function<void(unsigned)> pace = {});
    TLine(const TLine&) = delete;
    TLine& operator=(const TLine&) = delete;

    // The pace the line falls back to while the player's state gives none (a front end's choice).
    void SetBaud(unsigned baud);
    // The baud of the last burst (or the fallback before the first), from any thread.
    unsigned Baud() const { return FTally.Baud; }
    // The baud the line runs at under `state`.
    unsigned BaudUnder(const TStateOptions& state) const;
    // Paces the port at `baud` at once, for bursts that leave past the player (Transmit).
    void PaceNow(unsigned baud);
    // What the line has lost so far, from any thread.
    const faults::TLineTally& Tally() const { return FTally; }

    // The stage that cuts each of `player`'s bursts to what the line carries; add it after every
    // other stage. `player` and this line must outlive it.
    std::unique_ptr<faults::TLineStage> MakeStage(const TPlayer& player);

private:
    faults::TLineTally FTally;
    std::atomic<unsigned> FFallback;
    std::function<void(unsigned)> FPace;
};

} // namespace norvgps
