#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "InputError.h"
#include "NullPort.h"
#include "SendControl.h"

namespace norvgps::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TFields = std::vector<std::pair<std::string, std::string>>;

TEST(CtlCommandLine, ReadsEachCommandWithItsArguments) {
    const auto parse = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "ctl");
        const TCommandLine line = ParseCommandLine(arguments);
        EXPECT_EQ(line.Command, TCommand::Ctl);
        return line.Ctl;
    };
    const TCtlRequest set = parse({"--port", "COM7", "set", "--lat", "48:07:02N", "--speed-kmh=30", "--strict"});
    EXPECT_EQ(set.Command, "set");
    EXPECT_EQ(set.Port, TCommPort::COM7);
    EXPECT_EQ(set.Fields, (TFields{{"lat", "48:07:02N"}, {"speed-kmh", "30"}, {"strict", "true"}}));

    const TCtlRequest rate = parse({"rate", "2.5", "--control-tcp", "4000"});
    EXPECT_EQ(rate.Rate, 2.5);
    ASSERT_TRUE(rate.Tcp);
    EXPECT_EQ(*rate.Tcp, (TEndpoint{"127.0.0.1", 4000}));

    const TCtlRequest route = parse({"route", "drive.gpx", "--format", "gpx", "--loop"});
    EXPECT_EQ(route.File, "drive.gpx");
    EXPECT_EQ(route.Format, "gpx");
    EXPECT_TRUE(route.Loop);
    const TCtlRequest replay = parse({"replay", "log.nmea", "--restamp"});
    EXPECT_EQ(replay.File, "log.nmea");
    EXPECT_TRUE(replay.Restamp);
    EXPECT_EQ(parse({"subscribe", "--count", "3"}).Count, 3);
    for (const char* bare : {"get", "pause", "resume", "stop"}) {
        EXPECT_EQ(parse({bare}).Command, bare);
    }
}

TEST(CtlCommandLine, RefusesWhatItCannotSend) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"ctl"}, "ctl needs a command"},
        {{"ctl", "jump"}, "unknown command \"jump\""},
        {{"ctl", "set"}, "at least one state option"},
        {{"ctl", "set", "--lat", "north"}, "--lat: \"north\""},
        {{"ctl", "set", "--every", "1"}, "unexpected \"--every\""},
        {{"ctl", "set", "--strict=yes"}, "--strict takes no value"},
        {{"ctl", "set", "--speed-kmh", "1", "--speed-knots", "1"}, "exclude each other"},
        {{"ctl", "get", "--lat", "48:07:02N"}, "unexpected \"--lat\""},
        {{"ctl", "rate"}, "needs the rate"},
        {{"ctl", "rate", "fast"}, "rate: \"fast\""},
        {{"ctl", "route"}, "needs a FILE"},
        {{"ctl", "route", "a.gpx", "--format", "shp"}, "gpx, kml, geojson or csv"},
        {{"ctl", "replay", "a.log", "--format", "csv"}, "unexpected \"--format\""},
        {{"ctl", "subscribe", "--count", "0"}, "a whole number from 1 up"},
        {{"ctl", "--port", "COM5", "--control-tcp", "4000", "get"}, "exclude each other"},
        {{"ctl", "--port", "COM1", "get"}, "one of COM5"},
    };
    for (const auto& [arguments, message] : cases) {
        try {
            ParseCommandLine(arguments);
            ADD_FAILURE() << arguments.back() << " was taken";
        } catch (const TUsageError& error) {
            EXPECT_THAT(error.what(), HasSubstr(message)) << arguments.back();
        }
    }
}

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
}

// A send loop in miniature: a simulator with no port, its control, and the answers it gave.
class SendControlTest : public ::testing::Test {
protected:
    SendControlTest() {
        TSimulatorSeams seams;
        seams.Port = MakeNullPort();
        seams.DeviceMap = MakeEmptySerialDeviceMap();
        Simulator = std::make_unique<TNorvGPSSimulator>(std::move(seams));
        Simulator->SetLatitude_Degree(48);
        Simulator->SetSpeed(TNorvGPSSimulator::KmhToKnots(36));
        Simulator->SetHeading(90);
    }

    void Submit(control::TCommand command) {
        Control->Submit(std::move(command), [this](control::TOutcome outcome) { Answers.push_back(outcome.Refusal); });
    }
    void Burst(std::chrono::nanoseconds elapsed) { Control->BeforeBurst(elapsed, 0); }
    double Latitude() const { return Control->State()["lat"].get<double>(); }
    double Longitude() const { return Control->State()["lon"].get<double>(); }

    std::unique_ptr<TNorvGPSSimulator> Simulator;
    std::optional<TSendControl> Control;
    std::vector<std::string> Answers;
};

TEST_F(SendControlTest, ASetIsAppliedWholeAtTheNextBurstOrRefusedWhole) {
    Control.emplace(*Simulator, false, "COM5");
    Submit(control::TSetCommand{{{"heading", "45"}, {"lat", "10:00:00S"}}});
    EXPECT_TRUE(Answers.empty()) << "answered before the burst";
    EXPECT_EQ(Simulator->Heading(), 90.0);
    Burst(0s);
    EXPECT_THAT(Answers, ElementsAre(""));
    EXPECT_EQ(Simulator->Heading(), 45.0);
    EXPECT_EQ(Simulator->Latitude_Direction(), TLatDirection::South);

    // A good heading beside a latitude out of range: neither is taken.
    Submit(control::TSetCommand{{{"heading", "10"}, {"lat", "91:00:00N"}}});
    Submit(control::TSetCommand{{{"heading", "20"}, {"lat", "north"}}});
    Burst(1s);
    EXPECT_THAT(Answers, ElementsAre("", "Latitude Degree must be between 0 and 90.", HasSubstr("--lat: \"north\"")));
    EXPECT_EQ(Simulator->Heading(), 45.0);
    EXPECT_EQ(Simulator->Latitude_Degree(), 10);
}

TEST_F(SendControlTest, ASetLeavesStrictAsItWasUnlessItNamesIt) {
    Simulator->SetStrict_NMEA(true);
    Control.emplace(*Simulator, false, "COM5");
    Submit(control::TSetCommand{{{"altitude", "500"}}});
    Burst(0s);
    EXPECT_TRUE(Simulator->Strict_NMEA());
    Submit(control::TSetCommand{{{"strict", "false"}}});
    Burst(1s);
    EXPECT_FALSE(Simulator->Strict_NMEA());
}

TEST_F(SendControlTest, AMovingPositionStartsOverFromASetAndHoldsWhilePausedOrStopped) {
    Control.emplace(*Simulator, true, "COM5");
    Burst(0s);
    const double start = Longitude();
    Burst(10s);
    EXPECT_GT(Longitude(), start) << "moves east at 10 m/s";

    Submit(control::TSetCommand{{{"lon", "020:00:00E"}}});
    Burst(11s);
    EXPECT_NEAR(Longitude(), 20.0, 1e-9) << "the burst after a set is at the set point";
    Burst(12s);
    const double afterSet = Longitude();
    EXPECT_GT(afterSet, 20.0);

    Submit(control::TPauseCommand{});
    Burst(13s);
    const double paused = Longitude();
    Burst(30s);
    EXPECT_EQ(Longitude(), paused);
    Submit(control::TResumeCommand{});
    Submit(control::TRateCommand{2.0});
    Burst(31s);
    EXPECT_EQ(Longitude(), paused) << "resumes from where it paused";
    Burst(32s);
    // Two seconds of track for one of the loop's at rate 2: about 20 m east at latitude 48.
    EXPECT_NEAR((Longitude() - paused) * 111320.0 * std::cos(48.0 * 3.14159265358979 / 180.0), 20.0, 0.5);

    Submit(control::TStopCommand{});
    Burst(33s);
    const double stopped = Longitude();
    Burst(60s);
    EXPECT_EQ(Longitude(), stopped);
    EXPECT_EQ(Control->State()["scenario"]["kind"], "fixed");
    EXPECT_THAT(Answers, ElementsAre("", "", "", "", ""));
}

TEST_F(SendControlTest, RateOutOfRangeIsRefused) {
    Control.emplace(*Simulator, true, "COM5");
    for (const double rate : {0.0, 0.001, 10001.0, -1.0}) {
        Submit(control::TRateCommand{rate});
    }
    Burst(0s);
    EXPECT_THAT(Answers, ::testing::Each(HasSubstr("between 0.01 and 10000")));
    EXPECT_EQ(Control->State()["rate"], 1.0);
}

// The player's side of route, replay and stop: records what it was asked, refuses what it is told to.
class TRecordingPlayer final : public TPlayerControl {
public:
    std::vector<std::string> Calls;
    std::string RefuseWith;

    std::vector<std::string> SetState(const TStateOptions&) override { return {}; }
    void Pause() override {}
    void Resume() override {}
    void SetRate(double) override {}
    void Seek(TSimMillis) override {}
    void SetScenario(std::unique_ptr<TScenario>, TScenarioKind) override {}
    void LoadRoute(const std::string& text, const std::string&, bool loop) override {
        Take("route " + text + (loop ? " loop" : ""));
    }
    void LoadReplay(const std::string& text, const std::string&, bool restamp, bool) override {
        Take("replay " + text + (restamp ? " restamp" : ""));
    }
    void StopScenario() override { Calls.emplace_back("stop"); }
    void AddStage(std::unique_ptr<TBurstStage>) override {}
    void Stop() override {}
    TPlayerState Get() const override { return {}; }
    std::mt19937_64& Random() override { return FRandom; }

private:
    void Take(std::string call) {
        if (!RefuseWith.empty()) {
            throw TInputError(RefuseWith);
        }
        Calls.push_back(std::move(call));
    }
    std::mt19937_64 FRandom;
};

TEST_F(SendControlTest, ScenarioCommandsReachThePlayerAndKeepTheirPlaceInTheQueue) {
    Control.emplace(*Simulator, true, "COM5");
    std::vector<std::function<void(TPlayerControl&)>> posted;
    Control->AttachPlayer([&posted](std::function<void(TPlayerControl&)> command) { posted.push_back(std::move(command)); });
    TRecordingPlayer player;
    const auto runPosted = [&] {
        for (auto& command : posted) {
            command(player);
        }
        posted.clear();
    };

    Submit(control::TSetCommand{{{"heading", "10"}}});
    Submit(control::TRouteCommand{"lat,lon\n1,2\n", "csv", true});
    Submit(control::TSetCommand{{{"heading", "20"}}});
    // The player has not taken the route yet: the set before it is applied, the one after it waits.
    Burst(0s);
    EXPECT_THAT(Answers, ElementsAre(""));
    EXPECT_EQ(Simulator->Heading(), 10.0);
    runPosted();
    Burst(1s);
    EXPECT_THAT(Answers, ElementsAre("", "", ""));
    EXPECT_EQ(Simulator->Heading(), 20.0);
    EXPECT_THAT(player.Calls, ElementsAre("route lat,lon\n1,2\n loop"));
    EXPECT_EQ(Control->State()["scenario"]["kind"], "route");

    Submit(control::TReplayCommand{"$GPGGA*56\r\n", true, false});
    Submit(control::TStopCommand{});
    runPosted();
    Burst(2s);
    EXPECT_THAT(player.Calls, ElementsAre(HasSubstr("route"), "replay $GPGGA*56\r\n restamp", "stop"));
    EXPECT_EQ(Control->State()["scenario"]["kind"], "fixed");

    // Content the player cannot read: its message is the answer, and the scenario stays as it was.
    player.RefuseWith = "route: not a route";
    Answers.clear();
    Submit(control::TRouteCommand{"nonsense", "", false});
    runPosted();
    Burst(3s);
    EXPECT_THAT(Answers, ElementsAre("route: not a route"));
    EXPECT_EQ(Control->State()["scenario"]["kind"], "fixed");
}

TEST_F(SendControlTest, ScenarioCommandsWithoutAPlayerAreRefused) {
    Control.emplace(*Simulator, false, "COM5");
    Submit(control::TRouteCommand{"lat,lon\n1,2\n", "csv", false});
    Submit(control::TReplayCommand{"$GPGGA*56\r\n", false, false});
    Burst(0s);
    EXPECT_THAT(Answers, ::testing::Each(HasSubstr("stopped sending")));
}

} // namespace
} // namespace norvgps::cli
