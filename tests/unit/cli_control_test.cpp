#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "scenario/InputError.h"
#include "port/NullPort.h"
#include "cli/SendControl.h"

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

// A send loop in miniature: a simulator with no port, the player that sends through it, stepped
// by hand, the control on top, the answers it gave and the bursts a subscriber heard.
class SendControlTest : public ::testing::Test, private control::TBurstListener {
protected:
    SendControlTest() {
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
    ~SendControlTest() override {
        if (Control) {
            Control->SetBurstListener(nullptr);
        }
    }

    void Start(std::unique_ptr<TScenario> scenario = nullptr, TScenarioKind kind = TScenarioKind::Fixed) {
        if (scenario) {
            Player->SetScenario(std::move(scenario), kind);
        }
        Control.emplace(*Player, *Simulator, *Renderer, "COM5");
        Control->SetBurstListener(this);
    }
    void Submit(control::TCommand command) {
        Control->Submit(std::move(command), [this](control::TOutcome outcome) { Answers.push_back(outcome.Refusal); });
    }
    void Burst() { ASSERT_TRUE(Player->Step()); }
    nlohmann::json State() const { return Control->State(); }

    class TSink final : public TBurstSink {
    public:
        bool Deliver(std::string_view) override { return true; }
    };
    static std::unique_ptr<TInputFile> NoFiles(const std::string& path) { throw TInputError(path + ": no files here"); }
    void BurstSent(const TTruth& truth, std::string_view text) noexcept override {
        Heard.push_back(truth);
        Texts.emplace_back(text);
    }

    std::unique_ptr<TNorvGPSSimulator> Simulator;
    std::unique_ptr<TReceiverRenderer> Renderer;
    TSink Sink;
    std::unique_ptr<TPlayer> Player;
    std::optional<TSendControl> Control;
    std::vector<std::string> Answers;
    std::vector<TTruth> Heard;
    std::vector<std::string> Texts;
};

TEST_F(SendControlTest, ASetIsAppliedWholeAtTheNextBurstOrRefusedWhole) {
    Start();
    Submit(control::TSetCommand{{{"heading", "45"}, {"lat", "10:00:00S"}}});
    EXPECT_TRUE(Answers.empty()) << "answered before the burst";
    EXPECT_EQ(Simulator->Heading(), 90.0);
    Burst();
    EXPECT_THAT(Answers, ElementsAre(""));
    EXPECT_EQ(Simulator->Heading(), 45.0);
    EXPECT_EQ(Simulator->Latitude_Direction(), TLatDirection::South);
    ASSERT_EQ(Heard.size(), 1U);
    EXPECT_EQ(Heard[0].Latitude, -10.0) << "the subscriber hears the set in the burst after its answer";
    EXPECT_EQ(Heard[0].CourseDegrees, 45.0);

    // A good heading beside a latitude out of range, a malformed latitude, a mask out of range:
    // nothing of them is taken.
    Submit(control::TSetCommand{{{"heading", "10"}, {"lat", "91:00:00N"}}});
    Submit(control::TSetCommand{{{"heading", "20"}, {"lat", "north"}}});
    Submit(control::TSetCommand{{{"heading", "30"}, {"mask", "95"}}});
    Burst();
    EXPECT_THAT(Answers, ElementsAre("", "Latitude Degree must be between 0 and 90.", HasSubstr("--lat: \"north\""),
                                     HasSubstr("--mask: \"95\"")));
    EXPECT_EQ(Simulator->Heading(), 45.0);
    EXPECT_EQ(Simulator->Latitude_Degree(), 10);
    EXPECT_EQ(State()["heading"], 45.0);
    EXPECT_EQ(State()["bursts"], 2);
}

TEST_F(SendControlTest, ASetLeavesStrictAsItWasUnlessItNamesIt) {
    Simulator->SetStrict_NMEA(true);
    Start();
    Submit(control::TSetCommand{{{"altitude", "500"}}});
    Burst();
    EXPECT_TRUE(Simulator->Strict_NMEA());
    Submit(control::TSetCommand{{{"strict", "false"}}});
    Burst();
    EXPECT_FALSE(Simulator->Strict_NMEA());
}

TEST_F(SendControlTest, PauseResumeAndRateSteerThePlayerAndGetShowsWhereTheScenarioStands) {
    // Due east from 48 N at 10 m/s.
    Start(std::make_unique<TDeadReckoning>(TTrackPoint{48.0, 0.0, 90.0}, 10.0, 0.0), TScenarioKind::Move);
    Burst();
    Burst();
    EXPECT_EQ(State()["scenario"]["kind"], "move");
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
    EXPECT_THAT(Answers, ElementsAre("", HasSubstr("between 0.01 and 10000"), HasSubstr("between 0.01 and 10000"),
                                     HasSubstr("between 0.01 and 10000"), HasSubstr("between 0.01 and 10000"), ""));
    EXPECT_EQ(State()["paused"], true);
    EXPECT_EQ(State()["rate"], 4.0);
    EXPECT_EQ(State()["scenario"]["lon"], moved) << "held while paused";
    EXPECT_EQ(Heard.back().Longitude, moved);
    EXPECT_EQ(Heard.back().Time - Heard.front().Time, 3 * MillisPerSecond) << "while the clock runs on";

    Submit(control::TResumeCommand{});
    Burst();
    EXPECT_EQ(State()["paused"], false);
    EXPECT_GT(State()["scenario"]["lon"].get<double>(), moved);
    EXPECT_EQ(State()["scenario"]["seconds"], 2.0);
}

TEST_F(SendControlTest, RouteReplayAndStopPlayInThePlayerAndContentThatDoesNotReadChangesNothing) {
    Start();
    Burst();
    Submit(control::TSetCommand{{{"heading", "10"}}});
    Submit(control::TRouteCommand{"lat,lon,time\n1,2,2024-05-01T00:00:00Z\n1,3,2024-05-01T01:00:00Z\n", "csv", false});
    Burst();
    EXPECT_THAT(Answers, ElementsAre("", ""));
    EXPECT_EQ(State()["scenario"]["kind"], "route");
    EXPECT_EQ(State()["scenario"]["length"], 3600.0);
    EXPECT_NEAR(Heard.back().Latitude, 1.0, 1e-9) << "the route from the burst after the answer";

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
    EXPECT_GT(Heard.back().Longitude, 2.0);
}

} // namespace
} // namespace norvgps::cli
