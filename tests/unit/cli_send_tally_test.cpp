// The summary line of send: every burst counted once, the parts adding up to the whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/SendTally.h"
#include "faults/Line.h"

namespace norvgps::cli {
namespace {

// A burst the port accepted for handling. The fate is set, the refusal text and the log failure
// stay empty and the error code is the default, so it counts under its fate alone.
TBurstOutcome Port(TBurstFate fate) { return {fate, "", "", {}}; }
// Having no fate is what marks a refusal. The text is what the summary quotes in parentheses, and
// after several refusals it quotes the latest one.
TBurstOutcome Refused(const char* why) { return {std::nullopt, why, "", {}}; }
// Works on a copy, so the shared constants below stay unchanged. The fate is left as it was: one
// burst can count under its fate and as a log failure too.
TBurstOutcome WithLogFailure(TBurstOutcome outcome, std::errc error) {
    outcome.LogFailure = "Cannot write the log /media/ro/NMEA.log: " + std::make_error_code(error).message();
    // With a code present the summary prints just the system's message, such as "Read-only file
    // system". Without one it falls back to the whole LogFailure text, as
    // ALogFailureWithoutASystemError shows.
    outcome.LogError = std::make_error_code(error);
    return outcome;
}

struct TTallyCase {
    const char* Name;
    std::vector<TBurstOutcome> Outcomes;
    const char* Summary;
};

// GoogleTest finds this through the namespace of TTallyCase, so it must stay beside the type.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const TTallyCase& tally, std::ostream* out) { *out << tally.Name; }

class SendTallySummary : public ::testing::TestWithParam<TTallyCase> {};

TEST_P(SendTallySummary, CountsEveryBurstOnce) {
    TSendTally tally;
    for (const TBurstOutcome& outcome : GetParam().Outcomes) {
        tally.Count(outcome);
    }
    EXPECT_EQ(tally.Summary(), GetParam().Summary);
    // Refused bursts are included: RefusedWithTheLatestReason sends 3 although 1 reached the port.
    EXPECT_EQ(tally.Sent(), static_cast<std::int64_t>(GetParam().Outcomes.size()));
    // Log failures are no term of this sum, since those bursts are already counted by fate.
    // EveryKindAtOnce gives 1+1+1+1+1 = 5.
    EXPECT_EQ(tally.ToThePort() + tally.WithNoReader() + tally.DroppedForAStalledReader() + tally.DroppedOnABusyLine() +
                  tally.Refused(),
              tally.Sent());
}

const TBurstOutcome Delivered = Port(TBurstFate::Delivered);
const TBurstOutcome NoReader = Port(TBurstFate::NoReader);
const TBurstOutcome Stalled = Port(TBurstFate::ReaderStalled);
const TBurstOutcome Busy = Port(TBurstFate::LineBusy);

// The breakdown after the colon appears once some burst missed the port, and then names the port's
// share even when it is 0; other kinds with a count of 0 are left out. Log failures follow a
// semicolon and do not bring out the breakdown by themselves.
INSTANTIATE_TEST_SUITE_P(
    Table, SendTallySummary,
    ::testing::Values(
        TTallyCase{"NothingSent", {}, "Sent 0 bursts."},
        TTallyCase{"OneToThePort", {Delivered}, "Sent 1 burst."},
        TTallyCase{"AllToThePort", {Delivered, Delivered, Delivered}, "Sent 3 bursts."},
        TTallyCase{"OneWithNoReader", {NoReader}, "Sent 1 burst: 0 to the port, 1 with no reader."},
        TTallyCase{"AReaderCameLate", {NoReader, NoReader, Delivered, Delivered, Delivered},
                   "Sent 5 bursts: 3 to the port, 2 with no reader."},
        TTallyCase{"AStalledReader", {Delivered, Stalled, Stalled, Delivered},
                   "Sent 4 bursts: 2 to the port, 2 dropped for a stalled reader."},
        TTallyCase{"RefusedWithTheLatestReason",
                   {Refused("Cannot write to the port: write to the port: Input/output error"), Delivered,
                    Refused("Cannot write to the port: no virtual port is open")},
                   "Sent 3 bursts: 1 to the port, 2 refused (Cannot write to the port: no virtual port is open)."},
        TTallyCase{"TheLogFailingOnAReadOnlyFileSystem",
                   {WithLogFailure(NoReader, std::errc::read_only_file_system),
                    WithLogFailure(NoReader, std::errc::read_only_file_system),
                    WithLogFailure(Delivered, std::errc::read_only_file_system)},
                   "Sent 3 bursts: 1 to the port, 2 with no reader; the log failed 3 times: Read-only file system."},
        TTallyCase{"TheLogFailingOnceWhileEveryBurstReachedThePort",
                   {Delivered, WithLogFailure(Delivered, std::errc::no_space_on_device)},
                   "Sent 2 bursts; the log failed 1 time: No space left on device."},
        TTallyCase{"ALogFailureWithoutASystemError",
                   {TBurstOutcome{TBurstFate::Delivered, "", "Cannot write the log failed", {}}},
                   "Sent 1 burst; the log failed 1 time: Cannot write the log failed."},
        TTallyCase{"EveryKindAtOnce", {Delivered, NoReader, Stalled, Busy, Refused("gone")},
                   "Sent 5 bursts: 1 to the port, 1 with no reader, 1 dropped for a stalled reader, 1 dropped on a "
                   "busy line, 1 refused (gone)."}),
    [](const ::testing::TestParamInfo<TTallyCase>& p) { return std::string(p.param.Name); });

TEST(SendTallySummary, TellsWhatAPacedLineLostBeforeTheLogsFailures) {
    // A baud of 0 means the line is not paced when the summary is made. A paced line gets its
    // clause even with nothing lost, an unpaced one when there are losses to tell.
    struct TLineCase {
        unsigned Baud;
        std::uint64_t Messages;
        std::uint64_t Bytes;
        const char* Summary;
    };
    for (const TLineCase& c : {
             TLineCase{0, 0, 0, "Sent 2 bursts; the log failed 1 time: Read-only file system."},
             TLineCase{9600, 0, 0, "Sent 2 bursts; at 9600 baud the line lost 0 messages, 0 bytes; the log failed 1 time: "
                                   "Read-only file system."},
             TLineCase{4800, 1, 1, "Sent 2 bursts; at 4800 baud the line lost 1 message, 1 byte; the log failed 1 time: "
                                   "Read-only file system."},
             // Paced for a while, then set off: what it lost is still told.
             TLineCase{0, 3, 250, "Sent 2 bursts; the line lost 3 messages, 250 bytes; the log failed 1 time: "
                                  "Read-only file system."},
         }) {
        TSendTally tally;
        tally.Count(Delivered);
        tally.Count(WithLogFailure(Delivered, std::errc::read_only_file_system));
        tally.CountLineLosses(c.Baud, c.Messages, c.Bytes);
        EXPECT_EQ(tally.Summary(), c.Summary);
    }
    // The same clause standing alone as a sentence: capital letter, closing full stop, and plurals
    // chosen by each count.
    EXPECT_EQ(faults::LineLossText(4800, 2, 130), "At 4800 baud the line lost 2 messages, 130 bytes.");
}

} // namespace
} // namespace norvgps::cli
