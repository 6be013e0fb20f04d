/*
 * Sorts the result of each burst into one of five port counters and turns the totals into one line
 * of text. LastOutcome copies what the outlet reports about its latest burst, so it has to be
 * called before the next burst replaces that. Count adds such an outcome to the tally, and Summary
 * reads the totals without changing them.
 */
#include "cli/SendTally.h"

#include "faults/Line.h"
#include "simulator/NorvGPSSimulator.h"

namespace norvgps::cli {
namespace {

std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace

TBurstOutcome LastOutcome(const TOutlet& outlet) {
    TBurstOutcome outcome;
    outcome.PortFate = outlet.LastPortFate();
    outcome.LogFailure = outlet.LastLogFailure();
    outcome.LogError = outlet.LastLogError();
    outcome.PortFailure = outlet.LastPortFailure();
    return outcome;
}

// Exactly one of the five port counters grows with FSent on each call, which is what makes the
// parts in Summary add up.
void TSendTally::Count(const TBurstOutcome& outcome) {
    ++FSent;
    if (!outcome.PortFate) {
        ++FRefused;
        FRefusal = outcome.PortFailure;
    } else if (*outcome.PortFate == TBurstFate::Delivered) {
        ++FToThePort;
    } else if (*outcome.PortFate == TBurstFate::NoReader) {
        ++FWithNoReader;
    } else if (*outcome.PortFate == TBurstFate::LineBusy) {
        ++FLineBusy;
    } else {
        ++FDropped;
    }
    // Counted apart from the port's result: a delivered burst whose log write failed raises both
    // FToThePort and FLogFailures.
    if (!outcome.LogFailure.empty()) {
        ++FLogFailures;
        FLogReason = outcome.LogError ? outcome.LogError.message() : outcome.LogFailure;
    }
}

std::string TSendTally::Summary(const std::string& alsoFailed) const {
    std::string text = "Sent " + Counted(FSent, "burst", "bursts");
    // Equal counts mean the other four are zero, so no breakdown is needed; a run without bursts
    // gives "Sent 0 bursts." With 3 bursts all refused, the text goes on ": 0 to the port, 3
    // refused".
    if (FToThePort != FSent) {
        text += ": " + std::to_string(FToThePort) + " to the port";
        if (FWithNoReader > 0) {
            text += ", " + std::to_string(FWithNoReader) + " with no reader";
        }
        if (FDropped > 0) {
            text += ", " + std::to_string(FDropped) + " dropped for a stalled reader";
        }
        if (FLineBusy > 0) {
            text += ", " + std::to_string(FLineBusy) + " dropped on a busy line";
        }
        if (FRefused > 0) {
            text += ", " + std::to_string(FRefused) + " refused" + (FRefusal.empty() ? "" : " (" + FRefusal + ")");
        }
    }
    if (FBaud > 0 || FLostMessages > 0) {
        text += "; " + faults::LineLosses(FBaud, FLostMessages, FLostBytes);
    }
    if (FLogFailures > 0) {
        text += "; the log failed " + Counted(FLogFailures, "time", "times") + ": " + FLogReason;
    }
    if (!alsoFailed.empty()) {
        text += "; " + alsoFailed;
    }
    return text + ".";
}

} // namespace norvgps::cli
