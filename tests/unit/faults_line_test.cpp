// The serial line's budget: which messages of a burst a line at a baud carries, what stays queued
// from the last burst, how the stage cuts the bursts and counts, and when the pacer lets bytes out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "faults/Line.h"
#include "port/LinePacer.h"
#include "receiver/Receivers.h"
#include "run/Line.h"
#include "scenario/StateOptions.h"
#include "ubx/Frame.h"

namespace norvgps::faults {
namespace {

// A sentence of exactly `size` bytes, its line end included.
std::string Sentence(std::size_t size) { return "$GPTXT," + std::string(size - 9, 'x') + "\r\n"; }

std::string Burst(const std::vector<std::size_t>& sizes) {
    std::string burst;
    for (const std::size_t size : sizes) {
        burst += Sentence(size);
    }
    return burst;
}

// A UBX frame whose payload is all line ends: it must count as one message, never as lines.
std::string FrameOfNewlines(std::size_t payload) {
    std::string frame;
    ubx::TFrameWriter writer(frame, 0x01, 0x07, payload);
    std::fill_n(writer.Payload(), payload, static_cast<unsigned char>('\n'));
    writer.Finish();
    return frame;
}

struct TBudgetCase {
    const char* Name;
    unsigned Baud;
    double IntervalMillis;
    std::string Burst;
    TLineCut Expected;
};

void PrintTo(const TBudgetCase& c, std::ostream* out) { *out << c.Name; }

class LineBudget : public testing::TestWithParam<TBudgetCase> {};

TEST_P(LineBudget, KeepsTheMessagesThatFitAndLosesTheTail) {
    const TBudgetCase& c = GetParam();
    TLineQueue queue;
    const TLineCut cut = CutToRoom(c.Burst, queue.Room(c.Baud, c.IntervalMillis, 0.0));
    EXPECT_EQ(cut, c.Expected);
    EXPECT_EQ(cut.KeptBytes + cut.LostBytes, c.Burst.size());
}

const std::vector<TBudgetCase> BudgetCases{
    // 4800 baud carries 480 bytes a second.
    {"TenSentencesAt4800", 4800, 1000, Burst(std::vector<std::size_t>(10, 80)), {480, 4, 320}},
    {"TenSentencesAt9600", 9600, 1000, Burst(std::vector<std::size_t>(10, 80)), {800, 0, 0}},
    {"HalfASecondAt4800", 4800, 500, Burst(std::vector<std::size_t>(10, 80)), {240, 7, 560}},
    {"ExactlyFull", 4800, 1000, Burst(std::vector<std::size_t>(6, 80)), {480, 0, 0}},
    {"OneByteOver", 4800, 1000, Burst({80, 80, 80, 80, 80, 81}), {400, 1, 81}},
    // A small message after one that did not fit is lost too: the tail of the epoch goes.
    {"TailAfterALargeMessage", 4800, 1000, Burst({100, 400, 20}), {100, 2, 420}},
    {"NothingFits", 4800, 100, Burst({80, 20}), {0, 2, 100}},
    {"TenthOfASecondAt115200", 115200, 100, Burst(std::vector<std::size_t>(14, 80)), {1120, 0, 0}},
    {"TenthOfASecondAt9600", 9600, 100, Burst({60, 60}), {60, 1, 60}},
    {"FrameWithNewlines", 4800, 1000, Burst({300}) + FrameOfNewlines(200) + Burst({100}), {300, 2, 308}},
    {"FrameThatFits", 9600, 1000, Burst({300}) + FrameOfNewlines(200) + Burst({100}), {608, 0, 0}},
    {"LastLineWithoutEnd", 4800, 1000, Burst({470}) + "$GPTXT,unfinished", {470, 1, 17}},
    {"EmptyBurst", 4800, 1000, "", {0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineBudget, testing::ValuesIn(BudgetCases),
                         [](const testing::TestParamInfo<TBudgetCase>& each) { return std::string(each.param.Name); });

TEST(LineQueue, WhatIsStillQueuedTakesFromTheNextBurstsRoom) {
    TLineQueue queue;
    EXPECT_EQ(queue.Room(4800, 1000, 0), 480U);
    queue.Take(480);
    // Half the last burst is still on the line after half a second.
    EXPECT_EQ(queue.Room(4800, 1000, 500), 240U);
    queue.Take(240);
    EXPECT_EQ(queue.Queued(), 480U);
    // A long pause empties the line, never below nothing.
    EXPECT_EQ(queue.Room(4800, 1000, 60'000), 480U);
    EXPECT_EQ(queue.Queued(), 0U);
    queue.Take(5000);
    EXPECT_EQ(queue.Room(4800, 1000, 1000), 0U);
}

TEST(LineBaud, TakesStandardRatesAndOffOnly) {
    for (const unsigned baud : StandardBauds) {
        EXPECT_EQ(BaudOf(std::to_string(baud)), baud);
    }
    EXPECT_EQ(BaudOf("off"), 0U);
    EXPECT_EQ(BaudOf("0"), 0U);
    for (const char* text : {"", "1234", "9601", "-9600", "9600 ", "9600baud", "1e4", "Off", "4294967296"}) {
        EXPECT_EQ(BaudOf(text), std::nullopt) << text;
    }
    EXPECT_THROW(ReadBaud("14400"), std::invalid_argument);
}

// A baud given wins, 0 included; a receiver alone paces at its own rate; a dropped receiver does not.
TEST(LineBaud, AStateTakesItsOwnBaudElseItsReceiversElseNone) {
    const receiver::TReceiverProfile* m8 = receiver::FindReceiver("ublox-m8");
    const receiver::TReceiverProfile* teseo = receiver::FindReceiver("teseo-liv4f");
    ASSERT_NE(m8, nullptr);
    ASSERT_NE(teseo, nullptr);
    struct TCase {
        std::optional<const receiver::TReceiverProfile*> Receiver;
        std::optional<unsigned> Baud;
        std::optional<unsigned> Expected;
    };
    const TCase cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, 4800U, 4800U},
        {m8, std::nullopt, 9600U},
        {teseo, std::nullopt, 115200U},
        {m8, 0U, 0U},
        {m8, 38400U, 38400U},
        {nullptr, std::nullopt, std::nullopt},
    };
    for (const TCase& c : cases) {
        TStateOptions state;
        state.Receiver = c.Receiver;
        state.Baud = c.Baud;
        EXPECT_EQ(norvgps::LineBaudOf(state), c.Expected) << (c.Receiver && *c.Receiver ? (*c.Receiver)->Name : "none") << ' '
                                                 << c.Baud.value_or(99);
    }
}

// A stage fed bursts at given times and paces, as the player would.
struct TStageRun {
    TLineTally Tally;
    TLinePace Pace;
    std::vector<unsigned> Changes;
    TLineStage Stage{Tally, [this] { return Pace; }, [this](unsigned baud) { Changes.push_back(baud); }};
    std::mt19937_64 Random;

    std::string Send(const std::string& text, TSimMillis sinceStart) {
        TBurstRecord record;
        record.Text = text;
        record.SinceStart = sinceStart;
        Stage.OnText(record, Random);
        return record.Text;
    }
};

TEST(LineStage, CutsEachBurstAndCountsWhatTheLineLost) {
    TStageRun run;
    const std::string burst = Burst(std::vector<std::size_t>(10, 80));
    EXPECT_EQ(run.Send(burst, 0), burst);  // unpaced: untouched
    EXPECT_EQ(run.Tally.LostMessages, 0U);

    run.Pace = {4800, 1000, 1.0};
    EXPECT_EQ(run.Send(burst, 1000), burst.substr(0, 480));
    EXPECT_EQ(run.Send(burst, 2000), burst.substr(0, 480));
    EXPECT_EQ(run.Tally.LostMessages, 8U);
    EXPECT_EQ(run.Tally.LostBytes, 640U);
    EXPECT_EQ(run.Tally.Baud, 4800U);

    // At twice the rate the line has half a second of wall time between bursts: the first finds
    // half the last burst still queued, which fills that half second.
    run.Pace.Rate = 2.0;
    EXPECT_EQ(run.Send(burst, 3000), "");
    EXPECT_EQ(run.Send(burst, 4000), burst.substr(0, 240));

    run.Pace = {0, 1000, 1.0};
    EXPECT_EQ(run.Send(burst, 5000), burst);
    EXPECT_EQ(run.Tally.LostMessages, 25U);
    EXPECT_EQ(run.Tally.LostBytes, 2000U);
    EXPECT_EQ(run.Changes, (std::vector<unsigned>{0, 4800, 0}));
}

TEST(LineStage, ABurstSoonerThanTheIntervalFindsTheLastOneStillQueued) {
    TStageRun run;
    run.Pace = {9600, 1000, 1.0};
    const std::string burst = Burst(std::vector<std::size_t>(12, 80));
    EXPECT_EQ(run.Send(burst, 0), burst);  // 960 bytes: the line is full for a second
    // A seek or a replay epoch a quarter second later: 720 bytes still wait, room for 240.
    EXPECT_EQ(run.Send(burst, 250), burst.substr(0, 240));
}

using TTime = TLinePacer::TTime;
constexpr TTime Millis(std::int64_t millis) { return std::chrono::milliseconds(millis); }

TEST(LinePacer, LetsBytesOutAtTheLinesPace) {
    TLinePacer pacer(9600);  // 960 bytes a second
    EXPECT_EQ(pacer.NextDue(), std::nullopt);
    pacer.Add(960, Millis(1000));
    EXPECT_EQ(pacer.Due(Millis(1000)), 0U);
    EXPECT_EQ(pacer.NextDue(), Millis(1000) + std::chrono::nanoseconds(1'041'667));
    EXPECT_EQ(pacer.Due(Millis(1500)), 480U);
    pacer.Take(400);
    EXPECT_EQ(pacer.Due(Millis(1500)), 80U);
    // Bytes added while the line is busy go after those waiting.
    pacer.Add(96, Millis(1600));
    EXPECT_EQ(pacer.Due(Millis(2000)), 560U);
    pacer.Take(560);
    EXPECT_EQ(pacer.Due(Millis(2050)), 48U);
    EXPECT_EQ(pacer.Due(Millis(9000)), 96U);
    pacer.Take(96);
    EXPECT_EQ(pacer.NextDue(), std::nullopt);
    // On an idle line a burst starts when it comes, not on the old stretch's clock.
    pacer.Add(10, Millis(20'000));
    EXPECT_EQ(pacer.Due(Millis(20'000)), 0U);
    EXPECT_EQ(pacer.Due(Millis(20'005)), 4U);
    EXPECT_EQ(pacer.Due(Millis(20'200)), 10U);
}

TEST(LinePacer, ARestartPacesWhatWaitsFromThenOn) {
    TLinePacer pacer(4800);
    pacer.Add(480, Millis(0));
    pacer.Take(48);
    // The reader's queue was full: 432 bytes wait and go from 5 s on, never in a rush.
    pacer.Restart(432, Millis(5000));
    EXPECT_EQ(pacer.Due(Millis(5000)), 0U);
    EXPECT_EQ(pacer.Due(Millis(5100)), 48U);
    EXPECT_EQ(pacer.Due(Millis(7000)), 432U);
}

} // namespace
} // namespace norvgps::faults
