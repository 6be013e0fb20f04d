/*
 * Drives a run through its control commands and checks what each one changes, what it answers and
 * which burst first shows it. Commands are submitted at any time, but they are applied and
 * answered only when the player steps, so each test submits, calls Burst, and then looks at the
 * answers, the state and the positions heard. Simulated time moves one second a burst and no test
 * waits for real time. The last test puts its own host between control and player, to see what a
 * command holds before the player gets it.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "port/NullPort.h"
#include "run/RunControl.h"
#include "run/StateFields.h"
#include "scenario/InputError.h"

namespace norvgps {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The bool beside a name is true for strict, which reads as true or false, and false for lat,
// which needs a value of its own. Options that belong to the run and not to the state, such as
// every and port, are neither listed nor accepted.
TEST(StateOptionsByName, FollowTheCommandLineTable) {
    const auto names = StateOptionNames();
    EXPECT_THAT(names, ::testing::Contains(std::pair<std::string, bool>{"lat", false}));
    EXPECT_THAT(names, ::testing::Contains(std::pair<std::string, bool>{"strict", true}));
    EXPECT_THAT(names, ::testing::Not(::testing::Contains(std::pair<std::string, bool>{"every", false})));
    const TStateOptions state = ReadStateOptions({{"heading", "45"}, {"declination", "W"}, {"strict", "true"}});
    EXPECT_EQ(state.Heading, 45.0);
    EXPECT_EQ(state.Declination, TLongDirection::West);
    EXPECT_TRUE(state.Strict);
    EXPECT_THROW(ReadStateOptions({{"port", "COM6"}}), TUsageError);
    EXPECT_THROW(ReadStateOptions({{"strict", "maybe"}}), TUsageError);
    EXPECT_EQ(ReadStateOptions({{"dynamics", "2,4,30"}}).Dynamics, (TDynamics{2.0, 4.0, 30.0}));
    EXPECT_THROW(ReadStateOptions({{"dynamics", "2,4"}}), TUsageError);
}

// A send loop in miniature: a simulator with no port, the player that sends through it, stepped
// by hand, the control on top, the answers it gave and the bursts a subscriber heard.
class RunControlTest : public ::testing::Test, private control::TBurstListener {
protected:
    // Built from the inside out, as the renderer refers to the simulator and the player to the
    // renderer and the sink. The speed is set in knots: 36 km/h is 10 m/s, due east from 48
    // degrees.
    RunControlTest() {
        TSimulatorSeams seams;
        seams.Port = MakeNullPort();
        seams.DeviceMap = MakeEmptySerialDeviceMap();
        Simulator = std::make_unique<TNorvGPSSimulator>(std::move(seams));
        Simulator->SetLatitude_Degree(48);
        Simulator->SetSpeed(TNorvGPSSimulator::KmhToKnots(36));
        Simulator->SetHeading(90);
        Renderer = std::make_unique<TReceiverRenderer>(*Simulator, nullptr, receiver::TSkyReceiver({}, NoFiles),
                                                       receiver::TGivenDilution{}, NoFiles);
        TPlayerOptions options;
        options.Every = MillisPerSecond;
        Player = std::make_unique<TPlayer>(*Renderer, Sink, options);
    }
    // Answers, Heard and Texts are declared after Control and so are destroyed before it.
    // Detaching the listener first keeps a late burst from being written into vectors that are
    // gone.
    ~RunControlTest() override {
        if (Control) {
            Control->SetBurstListener(nullptr);
        }
    }

    // The scenario goes to the player before the control exists, so it plays from the first burst.
    // Without one the kind is ignored and the player keeps what it started with.
    void Start(std::unique_ptr<TScenario> scenario = nullptr, TScenarioKind kind = TScenarioKind::Fixed) {
        if (scenario) {
            Player->SetScenario(std::move(scenario), kind);
        }
        Control.emplace(*Player, *Simulator, *Renderer, "COM5");
        Control->SetBurstListener(this);
    }
    // Answers gathers the refusals in the order they come, and an empty string stands for a
    // command that was applied. It is not cleared between bursts, so later checks list the earlier
    // answers too.
    void Submit(control::TCommand command) {
        Control->Submit(std::move(command), [this](control::TOutcome outcome) { Answers.push_back(outcome.Refusal); });
    }
    // A failed ASSERT leaves only this helper, so the test itself runs on after a step that
    // failed.
    void Burst() { ASSERT_TRUE(Player->Step()); }
    nlohmann::json State() const { return Control->State(); }

    class TSink final : public TBurstSink {
    public:
        // Drops the bytes and reports them delivered, so the player goes on; the tests read the
        // text through BurstSent instead.
        bool Deliver(std::string_view) override { return true; }
    };
    // Stands in for the file opener, so anything in the renderer that tries to read a file fails
    // with an error naming the path.
    static std::unique_ptr<TInputFile> NoFiles(const std::string& path) { throw TInputError(path + ": no files here"); }
    // The text comes as a view, so it is copied into a string of its own to outlive the call.
    void BurstSent(const TTruth& truth, std::string_view text) noexcept override {
        Heard.push_back(truth);
        Texts.emplace_back(text);
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // control goes before the player, the player before the renderer, and the simulator last.
    std::unique_ptr<TNorvGPSSimulator> Simulator;
    std::unique_ptr<TReceiverRenderer> Renderer;
    TSink Sink;
    std::unique_ptr<TPlayer> Player;
    std::optional<TRunControl> Control;
    std::vector<std::string> Answers;
    std::vector<TTruth> Heard;
    std::vector<std::string> Texts;
};

TEST_F(RunControlTest, ASetIsAppliedWholeAtTheNextBurstOrRefusedWhole) {
    Start();
    Submit(control::TSetCommand{{{"heading", "45"}, {"lat", "10:00:00S"}}});
    EXPECT_TRUE(Answers.empty()) << "answered before the burst";
    EXPECT_EQ(Simulator->Heading(), 90.0);
    Burst();
    EXPECT_THAT(Answers, ElementsAre(""));
    EXPECT_EQ(Simulator->Heading(), 45.0);
    EXPECT_EQ(Simulator->Latitude_Direction(), TLatDirection::South);
    // Just one burst has gone out, so the set was applied before that burst was rendered and not
    // after it. South counts as negative, hence -10.
    ASSERT_EQ(Heard.size(), 1U);
    EXPECT_EQ(Heard[0].Latitude, -10.0) << "the subscriber hears the set in the burst after its answer";
    EXPECT_EQ(Heard[0].CourseDegrees, 45.0);

    // A good heading beside a latitude out of range, a malformed latitude, a mask out of range:
    // nothing of them is taken.
    Submit(control::TSetCommand{{{"heading", "10"}, {"lat", "91:00:00N"}}});
    Submit(control::TSetCommand{{{"heading", "20"}, {"lat", "north"}}});
    Submit(control::TSetCommand{{{"heading", "30"}, {"mask", "95"}}});
    Burst();
    // The first empty answer belongs to the set accepted earlier. A latitude of 91 reads well and
    // is refused by the range check on degrees, while the other two are refused with the option's
    // name and the text given.
    EXPECT_THAT(Answers, ElementsAre("", "Latitude Degree must be between 0 and 90.", HasSubstr("--lat: \"north\""),
                                     HasSubstr("--mask: \"95\"")));
    EXPECT_EQ(Simulator->Heading(), 45.0);
    EXPECT_EQ(Simulator->Latitude_Degree(), 10);
    EXPECT_EQ(State()["heading"], 45.0);
    EXPECT_EQ(State()["bursts"], 2);
}

// The channel takes every decimal degree, the last second of a minute included.
TEST_F(RunControlTest, ASetTakesDecimalDegreesWhoseSecondsFallBetween59And60) {
    Start();
    // 48.99999 degrees is 48 degrees, 59 minutes and 59.964 seconds. Rounding the seconds up to 60
    // would move the position by 0.00001 degrees, ten times the tolerance below.
    Submit(control::TSetCommand{{{"lat", "48.99999"}, {"lon", "-11.99999"}}});
    Burst();
    EXPECT_THAT(Answers, ElementsAre(""));
    ASSERT_EQ(Heard.size(), 1U);
    EXPECT_NEAR(Heard[0].Latitude, 48.99999, 1e-6);
    EXPECT_NEAR(Heard[0].Longitude, -11.99999, 1e-6);
}

TEST_F(RunControlTest, ASetOfDynamicsMakesTheNextTurnKeepToThemAndGetShowsThem) {
    // Due east from 48 N at 10 m/s, bursts a second apart.
    Start(std::make_unique<TDeadReckoning>(TTrackPoint{48.0, 0.0, 90.0}, 10.0, 0.0), TScenarioKind::Move);
    Burst();
    // No dynamics are in force until a set names them, and the state shows that as an empty
    // string.
    EXPECT_EQ(State()["dynamics"], "");
    Submit(control::TSetCommand{{{"dynamics", "tram"}}});
    Submit(control::TSetCommand{{{"dynamics", "car"}}});
    Burst();
    EXPECT_THAT(Answers, ElementsAre(HasSubstr("--dynamics: \"tram\""), ""));
    EXPECT_EQ(State()["dynamics"], "car");
    // Two bursts are out by now, so the seven that follow are Heard[2] to Heard[8]. The first of
    // them still has course 90, as the turn begins there.
    Submit(control::TSetCommand{{{"heading", "0"}}});
    for (int burst = 0; burst < 7; ++burst) {
        Burst();
    }
    // From the burst after the answer: 90, then 20 degrees a second less, until north.
    std::vector<double> courses;
    for (std::size_t index = 2; index < Heard.size(); ++index) {
        // ElementsAre compares doubles exactly, so the courses are rounded to three decimals
        // first. The last step of the turn is only 10 degrees, as it stops at north and does not
        // overshoot.
        courses.push_back(std::round(Heard[index].CourseDegrees * 1000.0) / 1000.0);
    }
    EXPECT_THAT(courses, ElementsAre(90.0, 70.0, 50.0, 30.0, 10.0, 0.0, 0.0));
    EXPECT_NEAR(Heard.back().SpeedMetresPerSecond, 10.0, 1e-9);
}

// Dynamics below the floors once entered and made the next set of heading and speed fail with
// "the command failed: vector::reserve"; they are refused where they enter, and the set after them works.
TEST_F(RunControlTest, ASetOfDynamicsBelowTheFloorsIsRefusedAndTheNextChangeOfMotionWorks) {
    Start(std::make_unique<TDeadReckoning>(TTrackPoint{48.0, 0.0, 90.0}, 10.0, 0.0), TScenarioKind::Move);
    Burst();
    // Both triples are positive numbers that a double can hold, 5e-324 being the smallest of all,
    // so a test for more than zero would let them in.
    Submit(control::TSetCommand{{{"dynamics", "1e-200,1e-200,1e-200"}}});
    Submit(control::TSetCommand{{{"dynamics", "5e-324,5e-324,5e-324"}}});
    // 90 km/h is 25 m/s. As the refused dynamics left none in force, the new course and speed are
    // taken in one step and not by a gradual turn, which is why the course can be compared
    // exactly.
    Submit(control::TSetCommand{{{"heading", "180"}, {"speed-kmh", "90"}}});
    Burst();
    EXPECT_THAT(Answers, ElementsAre(HasSubstr("--dynamics: \"1e-200,1e-200,1e-200\": acceleration and braking must be at least 0.01"),
                                     HasSubstr("--dynamics: \"5e-324,5e-324,5e-324\": acceleration"), ""));
    EXPECT_EQ(State()["dynamics"], "");
    Burst();
    ASSERT_FALSE(Heard.empty());
    EXPECT_EQ(Heard.back().CourseDegrees, 180.0);
    EXPECT_NEAR(Heard.back().SpeedMetresPerSecond, 25.0, 1e-9);
}

TEST_F(RunControlTest, ASetLeavesStrictAsItWasUnlessItNamesIt) {
    Simulator->SetStrict_NMEA(true);
    Start();
    // A set that does not mention strict has to differ from one that says false; otherwise
    // changing the altitude would switch strict off.
    Submit(control::TSetCommand{{{"altitude", "500"}}});
    Burst();
    EXPECT_TRUE(Simulator->Strict_NMEA());
    Submit(control::TSetCommand{{{"strict", "false"}}});
    Burst();
    EXPECT_FALSE(Simulator->Strict_NMEA());
}

TEST_F(RunControlTest, PauseResumeAndRateSteerThePlayerAndGetShowsWhereTheScenarioStands) {
    // Due east from 48 N at 10 m/s.
    Start(std::make_unique<TDeadReckoning>(TTrackPoint{48.0, 0.0, 90.0}, 10.0, 0.0), TScenarioKind::Move);
    Burst();
    Burst();
    EXPECT_EQ(State()["scenario"]["kind"], "move");
    // The first burst stands at the scenario's start, so two bursts make one second.
    EXPECT_EQ(State()["scenario"]["seconds"], 1.0);
    const double moved = State()["scenario"]["lon"].get<double>();
    EXPECT_GT(moved, 0.0);
    EXPECT_EQ(Heard.back().Longitude, moved);

    Submit(control::TPauseCommand{});
    for (const double rate : {0.0, 0.001, 10001.0, -1.0}) {
        Submit(control::TRateCommand{rate});
    }
    Submit(control::TRateCommand{4.0});
    Burst();
    Burst();
    // Six answers: the pause, four rates outside the range, and the rate of 4. A refused rate does
    // not stop the commands behind it.
    EXPECT_THAT(Answers, ElementsAre("", HasSubstr("between 0.01 and 10000"), HasSubstr("between 0.01 and 10000"),
                                     HasSubstr("between 0.01 and 10000"), HasSubstr("between 0.01 and 10000"), ""));
    EXPECT_EQ(State()["paused"], true);
    EXPECT_EQ(State()["rate"], 4.0);
    EXPECT_EQ(State()["scenario"]["lon"], moved) << "held while paused";
    EXPECT_EQ(Heard.back().Longitude, moved);
    // Four bursts are out, two of them paused, and the time they carry still grows by a second
    // each.
    EXPECT_EQ(Heard.back().Time - Heard.front().Time, 3 * MillisPerSecond) << "while the clock runs on";

    Submit(control::TResumeCommand{});
    Burst();
    EXPECT_EQ(State()["paused"], false);
    EXPECT_GT(State()["scenario"]["lon"].get<double>(), moved);
    // The paused seconds are not caught up, and a rate of 4 does not lengthen the step: the
    // scenario goes from 1 to 2 seconds, one interval.
    EXPECT_EQ(State()["scenario"]["seconds"], 2.0);
}

TEST_F(RunControlTest, RouteReplayAndStopPlayInThePlayerAndContentThatDoesNotReadChangesNothing) {
    Start();
    Burst();
    Submit(control::TSetCommand{{{"heading", "10"}}});
    // The two points are an hour apart, hence the length of 3600 seconds. Latitude 1 is far from
    // the fixture's 48, so a position from the route cannot be taken for the old one.
    Submit(control::TRouteCommand{"lat,lon,time\n1,2,2024-05-01T00:00:00Z\n1,3,2024-05-01T01:00:00Z\n", "csv", false});
    Burst();
    EXPECT_THAT(Answers, ElementsAre("", ""));
    EXPECT_EQ(State()["scenario"]["kind"], "route");
    EXPECT_EQ(State()["scenario"]["length"], 3600.0);
    EXPECT_NEAR(Heard.back().Latitude, 1.0, 1e-9) << "the route from the burst after the answer";

    // Neither of these can be read, and both must leave the route above playing.
    Submit(control::TRouteCommand{"nonsense", "", false});
    Submit(control::TReplayCommand{"", false, false});
    Burst();
    EXPECT_THAT(Answers, ElementsAre("", "", HasSubstr("route"), HasSubstr("replay")));
    EXPECT_EQ(State()["scenario"]["kind"], "route");

    Submit(control::TStopCommand{});
    Burst();
    Burst();
    EXPECT_EQ(State()["scenario"]["kind"], "fixed");
    EXPECT_EQ(Heard.back().Longitude, Heard[Heard.size() - 2].Longitude) << "stopped where the route had got to";
    // The route covers one degree of longitude an hour, about 0.00028 in a second, so one second
    // past its start is enough to be above 2.
    EXPECT_GT(Heard.back().Longitude, 2.0);
}

// A front end that carries each command to the player itself, keeping what it was handed.
class TRecordingHost final : public TRunHost {
public:
    TRecordingHost(TPlayer& player, const TReceiverRenderer& renderer) : FPlayer(player), FRenderer(renderer) {}
    void Carry(std::shared_ptr<const TPreparedCommand> prepared, std::function<control::TOutcome(TPlayerControl&)> apply,
               std::function<void(control::TOutcome)> done) override {
        Carried.push_back(std::move(prepared));
        // Posting hands the work to the player, which runs apply on its own turn and passes the
        // outcome straight to done. Both functions are moved into the posted one, as this call has
        // returned by then.
        FPlayer.Post([apply = std::move(apply), done = std::move(done)](TPlayerControl& player) { done(apply(player)); });
    }
    TPlayerState Snapshot() const override { return FPlayer.Snapshot(); }
    const TReceiverRenderer& Renderer() const override { return FRenderer; }

    std::vector<std::shared_ptr<const TPreparedCommand>> Carried;

private:
    // Held by reference, so the player and the renderer must outlive the host.
    TPlayer& FPlayer;
    const TReceiverRenderer& FRenderer;
};

TEST_F(RunControlTest, ARouteIsReadBeforeItReachesThePlayerAndItsRefusalKeepsItsTurn) {
    // Start is not called here: the fixture's own control stays empty, and this one reaches the
    // player through the host.
    TRecordingHost host(*Player, *Renderer);
    TRunControl control(host, *Simulator, "COM5");
    const auto submit = [&](control::TCommand command) {
        control.Submit(std::move(command), [this](control::TOutcome outcome) { Answers.push_back(outcome.Refusal); });
    };
    submit(control::TRouteCommand{"lat,lon,time\n1,2,2024-05-01T00:00:00Z\n1,3,2024-05-01T01:00:00Z\n", "csv", false});
    // The two sets of hdop stand around the broken route to show the order: the refusal must come
    // third, and the 4.4 behind it must still be applied.
    submit(control::TSetCommand{{{"hdop", "3.3"}}});
    submit(control::TRouteCommand{"<gpx><trk><trkseg><trkpt lat=\"1\"", "gpx", false});
    submit(control::TSetCommand{{{"hdop", "4.4"}}});
    ASSERT_EQ(host.Carried.size(), 4U);
    // Read on the submitting thread: the player gets points, or the reader's refusal, never the text to read.
    EXPECT_THAT(host.Carried[0]->RoutePoints, ::testing::SizeIs(2));
    EXPECT_EQ(host.Carried[0]->Refusal, "");
    EXPECT_THAT(host.Carried[2]->RoutePoints, ::testing::IsEmpty());
    EXPECT_THAT(host.Carried[2]->Refusal, HasSubstr("route (gpx)"));
    EXPECT_TRUE(Answers.empty()) << "a refusal found early still waits for the commands before it";

    Burst();
    EXPECT_THAT(Answers, ElementsAre("", "", HasSubstr("route (gpx)"), ""));
    EXPECT_EQ(Simulator->HDOP(), 4.4);
    EXPECT_EQ(Player->Snapshot().Scenario, TScenarioKind::Route) << "the refused route left the first one playing";
}

} // namespace
} // namespace norvgps
