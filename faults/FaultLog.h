// What happened: one record for every fault applied, so that a test can match its
// application's reaction to the cause.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "faults/Fault.h"
#include "port/TextFile.h"

namespace norvgps::faults {

struct TFaultRecord {
    // The burst's simulated instant (UTC, the truth's clock, not the one a clock trap shows).
    TSimMillis Instant = 0;
    TSimMillis SinceStart = 0;
    TFaultKind Kind = TFaultKind::Outage;
    // The sentence type hit by a line fault ("GGA"); empty when the fault acts on the whole burst.
    std::string_view Sentence;
    // What the fault did, where there is more than one way ("no-signal", "2d-fix", "235960").
    std::string_view Detail;
};

// The records a log could not write, and why the last of them could not.
struct TFaultLogFailures {
    std::uint64_t Count = 0;
    std::string Reason;
};

class TFaultLog {
public:
    virtual ~TFaultLog() = default;
    // Never throws for a record the file refuses: the run goes on and the failure is counted.
    virtual void Record(const TFaultRecord& record) = 0;
    virtual TFaultLogFailures Failures() const = 0;
};

// Told of a failure of the log whose reason differs from the one before.
using TFaultLogFailureReport = std::function<void(const std::string& reason)>;

// Writes each record as one line of JSON, whole or not at all:
// {"time":"2024-05-01T12:00:10.000Z","offset":10.0,"kind":"checksum","sentence":"GGA"}
// ("sentence" only for line faults, "detail" only where there is one).
std::unique_ptr<TFaultLog> MakeJsonLinesFaultLog(std::unique_ptr<TTextFileWriter> file,
                                                 TFaultLogFailureReport report = {});

// The ISO 8601 form of an instant in UTC, to the millisecond: "2024-05-01T12:00:10.000Z".
std::string IsoInstant(TSimMillis instant);

} // namespace norvgps::faults
