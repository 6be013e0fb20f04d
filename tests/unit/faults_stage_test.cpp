// The faults in the player: the stage's clock and report changes reach the burst, and a split
// sentence leaves in two writes with the pause between.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "FaultFixtures.h"
#include "faults/FaultStage.h"
#include "player/Player.h"

namespace norvgps::faults {
namespace {

TFaultTimeline TimelineOf(const char* json) { return ParseTimeline(nlohmann::json::parse(json), "/faults"); }

// Keeps every write apart, so a test can count the pieces, and records a write even when it then
// refuses it through Accept.
class TRecordingSink final : public TBurstSink {
public:
    bool Deliver(std::string_view burst) override {
        // The view is copied into a string, because its characters need not outlive the call.
        Writes.emplace_back(burst);
        return Accept;
    }
    std::vector<std::string> Writes;
    bool Accept = true;
};

TEST(FaultStage, ShiftsTheClockMovesTheReportAndChangesTheLines) {
    TFaultEngine engine(TimelineOf(R"([{"kind":"clock-jump","duration":5,"offset":60},
                                               {"kind":"jump","duration":5,"distance":100,"bearing":0},
                                               {"kind":"duplicate","duration":5,"rate":1}])"),
                                nullptr);
    // The stage works in two steps: OnReport shifts the clock and changes the report before
    // rendering, and OnText changes the lines afterwards. The test sets the text by hand between
    // them, in the renderer's place.
    TFaultStage stage(engine);
    std::mt19937_64 random(1);
    TBurstRecord record;
    record.SinceStart = 2000;
    record.Time = 1000000;
    // The report is built with the unshifted time, so the checks show that the stage moves both
    // the record's clock and the position's.
    record.Report = norvgps::testing::EightSatelliteReport(record.Time);
    stage.OnReport(record, random);
    EXPECT_EQ(record.Time, 1060000);
    EXPECT_EQ(record.Report.Position.Time, 1060000);
    // 100 m at about 111,200 m per degree is 0.0009°. The tolerance of 1e-5° is roughly one metre.
    EXPECT_NEAR(record.Report.Position.Latitude, 48.0 + 100.0 / 111200.0, 1e-5);
    record.Text = norvgps::testing::Sentence("GPGLL,4800.0000,N,01100.0000,E,001640.000,A,A") + "\r\n";
    stage.OnText(record, random);
    // A rate of 1 hits every line, so the result does not depend on the seed. The copy follows its
    // original with its own line ending.
    EXPECT_EQ(record.Text, norvgps::testing::Sentence("GPGLL,4800.0000,N,01100.0000,E,001640.000,A,A") + "\r\n" +
                               norvgps::testing::Sentence("GPGLL,4800.0000,N,01100.0000,E,001640.000,A,A") + "\r\n");
}

TEST(FaultStage, AReplayedEpochMeetsTheLineFaultsWithoutAReport) {
    TFaultEngine engine(TimelineOf(R"([{"kind":"drop","start":1,"duration":5,"rate":1}])"), nullptr);
    TFaultStage stage(engine);
    std::mt19937_64 random(1);
    TBurstRecord record;
    record.Text = norvgps::testing::Sentence("GNGGA,120000.00,,,,,0,00,,,M,,M,,") + "\r\n";
    record.SinceStart = 0;
    // OnReport is never called here; the record's SinceStart alone tells OnText which faults are
    // active. The surviving text is then used again at 1000 ms, the first instant of the fault.
    stage.OnText(record, random);
    EXPECT_NE(record.Text, "") << "before the drop fault's start";
    record.SinceStart = 1000;
    stage.OnText(record, random);
    EXPECT_EQ(record.Text, "");
}

TEST(PiecewiseSink, WritesASplitBurstInPiecesWithThePausesBetween) {
    TFaultEngine engine(TimelineOf(R"([{"kind":"split","duration":5,"rate":1,"delay":0.25}])"), nullptr);
    std::mt19937_64 random(1);
    const std::string burst = norvgps::testing::Sentence("GPZDA,120000.000,01,05,2024,00,00") + "\r\n" +
                              norvgps::testing::Sentence("GPGLL,4800.0000,N,01100.0000,E,120000.000,A,A") + "\r\n";
    engine.BeginBurst(0, 0);
    // The joined text equals the burst byte for byte, so the cuts cannot be read from it. The sink
    // has to get them from the engine, which is why it is given both.
    const std::string split = JoinedPieces(engine.ApplyToLines(burst, random));
    ASSERT_EQ(split, burst);

    struct TCase {
        bool StopDuringFirstPause;
        std::vector<std::chrono::milliseconds> Pauses;
    };
    // Two cuts give two pauses of 0.25 s. When the first pause reports a stop, the second is
    // skipped, yet the remaining pieces still go out and the burst counts as delivered.
    for (const TCase& c : {TCase{false, {std::chrono::milliseconds(250), std::chrono::milliseconds(250)}},
                           TCase{true, {std::chrono::milliseconds(250)}}}) {
        TRecordingSink inner;
        std::vector<std::chrono::milliseconds> pauses;
        TPiecewiseSink sink(inner, engine, [&](std::chrono::milliseconds pause) {
            pauses.push_back(pause);
            // The callback returns false to ask for a stop and true to go on.
            return !c.StopDuringFirstPause;
        });
        EXPECT_TRUE(sink.Deliver(split));
        // The middle write holds the end of the first sentence and the beginning of the second,
        // hence three writes and not four.
        EXPECT_EQ(inner.Writes.size(), 3U) << "two sentences cut once each: three writes, none lost after a stop";
        EXPECT_EQ(pauses, c.Pauses);
        std::string joined;
        for (const std::string& write : inner.Writes) {
            joined += write;
        }
        EXPECT_EQ(joined, burst);
    }

    TRecordingSink inner;
    TPiecewiseSink sink(inner, engine, [](std::chrono::milliseconds) { return true; });
    // The engine still holds the pieces of the earlier burst. They do not add up to this text, so
    // it must not be cut by them.
    EXPECT_TRUE(sink.Deliver("another burst\r\n"));
    EXPECT_EQ(inner.Writes, std::vector<std::string>{"another burst\r\n"}) << "a burst the pieces do not make goes whole";
    inner.Accept = false;
    EXPECT_FALSE(sink.Deliver(split)) << "a refused piece makes the burst undelivered";
}

// A renderer that writes the report's fix and clock, and keeps the state it was given.
class TReportRenderer final : public TBurstRenderer {
public:
    TTruth StateTruth() const override { return TTruth{0, 48.0, 11.0, 500.0, 0.0, 0.0}; }
    void Report(TBurstRecord& record) override {
        record.Report = norvgps::testing::EightSatelliteReport(record.Time);
        // The fixture's position gives way to the player's own truth, while its satellites and 3D
        // fix stay.
        record.Report.Position = record.Truth;
    }
    void Render(TBurstRecord& record) override {
        // The text shows just the two things the stage can alter before rendering, so a fault's
        // effect can be read from the burst. The fix is the enum's number: 0 for none, 2 for 3D.
        record.Text = "fix " + std::to_string(static_cast<int>(record.Report.Fix)) + " at " + std::to_string(record.Time) + "\n";
    }
    std::vector<std::string> ApplyState(const TStateOptions& state) override {
        // Keeps each state so the test can tell whether, and how often, adding a fault switched
        // the output.
        Given.push_back(state);
        return {};
    }
    void Place(const TTruth&) override {}
    std::vector<TStateOptions> Given;
};

class TKeptSink final : public TBurstSink {
public:
    bool Deliver(std::string_view burst) override {
        Bursts.emplace_back(burst);
        return true;
    }
    std::vector<std::string> Bursts;
};

TEST(RunningFault, StartsAtTheNextBurstOrWhenToldAndIsRefusedWithItsReason) {
    TReportRenderer renderer;
    TKeptSink sink;
    TPlayerOptions options;
    options.Every = 1000;
    TPlayer player(renderer, sink, options);
    // The timeline starts empty; every fault in this test arrives while the player runs.
    TFaultEngine engine(TFaultTimeline{}, nullptr);
    player.AddStage(std::make_unique<TFaultStage>(engine));
    std::vector<TRunningFault> answers;
    const auto add = [&](const char* members, bool reportRendered) {
        // Post only queues the command, and the answer appears during the next Step. The members
        // pointer is captured as it is, which works because the callers pass string literals.
        player.Post([&answers, &engine, members, reportRendered](TPlayerControl& control) {
            answers.push_back(AddRunningFault(control, engine, nlohmann::json::parse(members), reportRendered));
        });
    };
    // With Every at 1000 ms these two steps write the bursts at 0 and 1 s.
    ASSERT_TRUE(player.Step());
    ASSERT_TRUE(player.Step());  // the last burst at 1 s

    // Both recovery phases are set to zero so that the 3D fix returns right at the fault's end.
    // Without a start it begins at the next burst, 2 s, and ends at 2 + 2 = 4 s.
    add(R"({"kind": "outage", "duration": 2, "reacquisition": 0, "fix-2d": 0})", false);
    ASSERT_TRUE(player.Step());
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].Refusal, "");
    EXPECT_EQ(answers[0].Start, 2000) << "the next burst is the first the fault reaches";
    EXPECT_EQ(answers[0].End, 4000);
    EXPECT_EQ(sink.Bursts.back(), "fix 0 at 2000\n") << "no fix in the very burst after the command";
    ASSERT_EQ(renderer.Given.size(), 1U) << "a run in the simulator's own form switches to a profile";
    EXPECT_EQ(renderer.Given[0].Nmea, receiver::TNmeaProfile::Nmea23);

    // All five commands are queued together and answered in order by the next step, while the
    // first outage still runs until 4 s. The second outage would begin at 3 s and so overlaps it.
    // A refusal does not stop the commands after it.
    add(R"({"kind": "clock-jump", "start": 5, "duration": 1, "offset": 60})", true);
    add(R"({"kind": "outage", "duration": 1})", true);
    add(R"({"kind": "drop", "duration": 1, "rate": 1.5})", true);
    add(R"({"duration": 1})", true);
    add(R"({"kind": "jump", "duration": 1, "distance": 10})", true);
    // The bursts at 3, 4, 5 and 6 s. From here an index into Bursts equals the burst's second.
    for (int burst = 0; burst < 4; ++burst) {
        ASSERT_TRUE(player.Step());
    }
    ASSERT_EQ(answers.size(), 6U);
    EXPECT_EQ(answers[1].Refusal, "");
    EXPECT_EQ(answers[1].Start, 5000) << "a start given is kept";
    // rfind with position 0 tests for a prefix, so the rest of the message may change freely.
    EXPECT_EQ(answers[2].Refusal.rfind("overlaps the outage fault given before", 0), 0U) << answers[2].Refusal;
    EXPECT_EQ(answers[3].Refusal, "rate: must be between 0 and 1");
    EXPECT_EQ(answers[4].Refusal.rfind("needs a kind", 0), 0U) << answers[4].Refusal;
    // The bearing may be left out of a jump. This renderer writes no position, so the jump leaves
    // no trace in the texts below.
    EXPECT_EQ(answers[5].Refusal, "");
    EXPECT_EQ(renderer.Given.size(), 1U) << "a run already written from the report keeps its profile";
    EXPECT_EQ(sink.Bursts[3], "fix 0 at 3000\n");
    EXPECT_EQ(sink.Bursts[4], "fix 2 at 4000\n") << "the outage over, without a reacquisition";
    // 5000 ms plus the offset of 60,000 ms. The fix is 3D again, since the refused outage was not
    // added.
    EXPECT_EQ(sink.Bursts[5], "fix 2 at 65000\n") << "the clock jumped a minute at 5 s";
}

} // namespace
} // namespace norvgps::faults
