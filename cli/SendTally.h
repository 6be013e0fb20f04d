// What became of the bursts of one send: the counts behind its closing summary line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "port/VSPortLib_TLB.h"
#include "simulator/Outlet.h"

namespace norvgps {
class TNorvGPSSimulator;
}

namespace norvgps::cli {

// What one SendData did, as the tally needs it.
struct TBurstOutcome {
    // What the port did with the burst; nothing when the port refused it or failed.
    std::optional<TBurstFate> PortFate;
    // Why the port refused the burst, when it did.
    std::string PortFailure;
    // Why the log could not be written (empty: written or not asked for), and the system's error.
    std::string LogFailure;
    std::error_code LogError;
};

// The outcome of the outlet's last burst.
TBurstOutcome LastOutcome(const TOutlet& outlet);

class TSendTally {
public:
    void Count(const TBurstOutcome& outcome);
    // What the serial line lost at the end of the run; told when it was paced or lost anything.
    void CountLineLosses(unsigned baud, std::uint64_t messages, std::uint64_t bytes) {
        FBaud = baud;
        FLostMessages = messages;
        FLostBytes = bytes;
    }

    std::int64_t Sent() const { return FSent; }
    std::int64_t ToThePort() const { return FToThePort; }
    std::int64_t WithNoReader() const { return FWithNoReader; }
    std::int64_t DroppedForAStalledReader() const { return FDropped; }
    std::int64_t DroppedOnABusyLine() const { return FLineBusy; }
    std::int64_t Refused() const { return FRefused; }
    std::int64_t LogFailures() const { return FLogFailures; }

    // The summary line without its line end, for example "Sent 20 bursts: 18 to the port, 2 with no
    // reader; at 4800 baud the line lost 3 messages, 212 bytes; the log failed 20 times: Read-only file
    // system." Every burst counts as sent, and the
    // parts after the colon add up to that count; they are left out when every burst reached the port.
    // `alsoFailed` tells of another output's failures ("the fault log failed 2 times: …"); may be empty.
    std::string Summary(const std::string& alsoFailed = {}) const;

private:
    std::int64_t FSent = 0;
    std::int64_t FToThePort = 0;
    std::int64_t FWithNoReader = 0;
    std::int64_t FDropped = 0;
    std::int64_t FLineBusy = 0;
    std::int64_t FRefused = 0;
    std::int64_t FLogFailures = 0;
    unsigned FBaud = 0;
    std::uint64_t FLostMessages = 0;
    std::uint64_t FLostBytes = 0;
    // The latest reasons, as the summary gives them.
    std::string FRefusal;
    std::string FLogReason;
};

} // namespace norvgps::cli
