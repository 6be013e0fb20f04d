// The player: the run's end, the simulated clock in the bursts, commands applied between bursts,
// observers and stages, and pacing on a fake wall clock for scenarios and replays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "model/Calendar.h"
#include "run/RunBuilder.h"
#include "player/Player.h"
#include "SimulatorFakes.h"
#include "player/SimulatorRenderer.h"
#include "units/Units.h"

namespace norvgps {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// 2024-05-01T12:00:00Z.
constexpr TSimMillis Noon = 1714564800000;

// Keeps each burst even when it is told to refuse: `Accept` sets only the answer, which the player
// counts as a delivery or a failure.
class TRecordingSink final : public TBurstSink {
public:
    bool Deliver(std::string_view burst) override {
        Bursts.emplace_back(burst);
        return Accept;
    }
    std::vector<std::string> Bursts;
    bool Accept = true;
};

// A wall clock that moves only when waited on, each wait ending `Lateness` after its deadline.
class TFakeTicker final : public TTicker {
public:
    TTimePoint Now() const override { return FNow; }
    // Records the deadline relative to Start and jumps there at once, plus the lateness. The
    // maximum keeps time from running backwards when a deadline has already passed. With a
    // lateness of 30 ms, waiting for 100 ms leaves the clock at 130 ms.
    bool WaitUntil(TTimePoint deadline) override {
        Deadlines.push_back(deadline - Start);
        FNow = std::max(FNow, deadline + Lateness);
        return !Stop;
    }
    bool StopRequested() override { return Stop; }

    const TTimePoint Start = TTimePoint(std::chrono::seconds(1'700'000'000));
    std::vector<std::chrono::nanoseconds> Deadlines;
    std::chrono::nanoseconds Lateness{0};
    bool Stop = false;

private:
    // Its initialiser reads Start, which therefore has to stay declared above it.
    TTimePoint FNow = Start;
};

// A simulator without a port, its state given, rendering through the player's clock.
struct TRig {
    explicit TRig(const TStateOptions& state = {}) {
        TSimulatorSeams seams;
        seams.Port = std::make_unique<testing::TRecordingPort>(Port);
        seams.DeviceMap = std::make_unique<testing::TFakeDeviceMap>(std::make_shared<testing::TDeviceMapScript>());
        auto clock = std::make_unique<TPlayerClock>(std::make_unique<testing::TSequencedClock>(std::make_shared<testing::TClockScript>()));
        // The raw pointer is taken before the clock moves into the seams. From then on the
        // simulator owns the clock, and the renderer needs the pointer to set the time of each
        // burst.
        Clock = clock.get();
        seams.Clock = std::move(clock);
        seams.Regional = std::make_unique<testing::TFakeRegionalSettings>();
        seams.ErrorReport = std::make_unique<testing::TRecordingErrorReport>(Shown);
        Simulator = std::make_unique<TNorvGPSSimulator>(std::move(seams));
        TStateOptions strict = state;
        // Strict and the sentence list override what the caller gave. ZDA carries the clock and
        // RMC the position, speed and course, which is what the tests read back.
        strict.Strict = true;
        strict.Sentences = std::vector<bool>{true, false, false, false, true, false, false};  // ZDA, RMC
        ApplyState(*Simulator, strict);
        Renderer = std::make_unique<TSimulatorRenderer>(*Simulator, Clock);
    }

    std::shared_ptr<testing::TPortScript> Port = std::make_shared<testing::TPortScript>();
    std::shared_ptr<std::vector<std::string>> Shown = std::make_shared<std::vector<std::string>>();
    TPlayerClock* Clock = nullptr;
    // Declared before the renderer, which refers to it, so that it is destroyed after the
    // renderer.
    std::unique_ptr<TNorvGPSSimulator> Simulator;
    std::unique_ptr<TSimulatorRenderer> Renderer;
    TRecordingSink Sink;
};

// A count or duration left empty sets no limit of that kind; the run then ends with its scenario,
// its log or the calendar.
TPlayerOptions Options(TSimMillis every, std::optional<std::int64_t> count = {}, std::optional<TSimMillis> duration = {}) {
    TPlayerOptions options;
    options.Start = Noon;
    options.Every = every;
    options.Count = count;
    options.Duration = duration;
    return options;
}

// The field `index` of the sentence with `identifier` in a burst.
std::string Field(const std::string& burst, const std::string& identifier, std::size_t index) {
    // Index 0 is the identifier itself, so field 1 of "$GPZDA,120000.000,..." is the time. The
    // comma in the search keeps a longer identifier with the same beginning from matching.
    const std::size_t begin = burst.find(identifier + ",");
    // A burst without the sentence gives a readable marker instead of a failure here; one test
    // expects "<no $GPZDA>" for a replayed burst.
    if (begin == std::string::npos) {
        return "<no " + identifier + ">";
    }
    std::string_view rest(burst);
    // Cut at the star, so the last field doesn't take the checksum with it.
    rest = rest.substr(begin, rest.find('*', begin) - begin);
    for (std::size_t at = 0; at < index; ++at) {
        rest.remove_prefix(std::min(rest.size(), rest.find(',') + 1));
    }
    return std::string(rest.substr(0, rest.find(',')));
}

std::vector<std::string> Times(const std::vector<std::string>& bursts) {
    std::vector<std::string> times;
    for (const std::string& burst : bursts) {
        times.push_back(Field(burst, "$GPZDA", 1));
    }
    return times;
}

TEST(Player, StepsEndAtTheCountTheDurationOrTheEndOfTheRoute) {
    {
        TRig rig;
        TPlayer player(*rig.Renderer, rig.Sink, Options(2500, 3));
        while (player.Step()) {
        }
        EXPECT_THAT(Times(rig.Sink.Bursts), ElementsAre("120000.000", "120002.500", "120005.000"));
    }
    {
        TRig rig;
        // The duration's end is not itself a burst: 9000 ms at 3000 gives 0, 3 and 6 seconds, and
        // none at 9.
        TPlayer player(*rig.Renderer, rig.Sink, Options(3000, {}, 9000));
        while (player.Step()) {
        }
        EXPECT_THAT(Times(rig.Sink.Bursts), ElementsAre("120000.000", "120003.000", "120006.000"));
        EXPECT_EQ(player.Bursts(), 3U);
    }
    {
        // A route of 4 s: its last point is the last burst, unless a count or duration holds it longer.
        const std::vector<TRoutePoint> points{{10.0, 20.0, {}, 0, "a"}, {10.0, 20.001, {}, 4000, "b"}};
        TRig rig;
        TPlayer player(*rig.Renderer, rig.Sink, Options(1000));
        player.SetScenario(std::make_unique<TRouteScenario>(points, TRouteOptions{}), TScenarioKind::Route);
        while (player.Step()) {
        }
        // Four seconds at one burst a second make five bursts, with both ends of the route
        // reported. The last longitude is 20.001 degrees, and 0.001 * 60 = 0.06 minutes,
        // "02000.0600". The speed is 0 on arrival but not one burst earlier.
        ASSERT_EQ(rig.Sink.Bursts.size(), 5U);
        EXPECT_EQ(Field(rig.Sink.Bursts.back(), "$GPRMC", 5), "02000.0600");
        EXPECT_EQ(Field(rig.Sink.Bursts.back(), "$GPRMC", 7), "0.0");
        EXPECT_NE(Field(rig.Sink.Bursts[3], "$GPRMC", 7), "0.0");

        TRig held;
        TPlayer holding(*held.Renderer, held.Sink, Options(1000, 7));
        holding.SetScenario(std::make_unique<TRouteScenario>(points, TRouteOptions{}), TScenarioKind::Route);
        while (holding.Step()) {
        }
        EXPECT_EQ(held.Sink.Bursts.size(), 7U);
        EXPECT_EQ(Field(held.Sink.Bursts[6], "$GPRMC", 5), "02000.0600");
        EXPECT_EQ(Field(held.Sink.Bursts[6], "$GPRMC", 7), "0.0");
    }
    {
        // A run without an end stops with the calendar, before a burst of year 10000.
        TRig rig;
        TPlayerOptions options = Options(1000);
        // Bursts fall 2500, 1500 and 500 ms before the calendar's end. The next would be 500 ms
        // past it, so the step is refused, and it stays refused when asked again.
        options.Start = CalendarEndInstant - 2500;
        TPlayer player(*rig.Renderer, rig.Sink, options);
        // No count or duration is set, so the limit of ten keeps the test from looping if the
        // calendar doesn't end the run.
        for (int step = 0; step < 10 && player.Step(); ++step) {
        }
        EXPECT_THAT(Times(rig.Sink.Bursts), ElementsAre("235957.500", "235958.500", "235959.500"));
        EXPECT_FALSE(player.Step());
    }
}

// A route whose time is no whole number of intervals: the run goes on to the first burst at or
// after its end, which reports the last point standing, on the run's own grid.
TEST(Player, ARunThatEndsAtTheEndOfARouteReportsThatEnd) {
    struct TEndCase {
        std::string Name;
        std::string Csv;
        TSimMillis Every;
        std::vector<std::string> Times;
    };
    // The first route takes 80.15 s, so at 10 s a burst the one at 80 s is still short of the end
    // and the one at 90 s is the last. The second takes 7 s at 2 s a burst and ends on the burst
    // at 8 s.
    const std::vector<TEndCase> cases{
        // 0.01 degrees of longitude on the equator, 1113.2 m, at 50 km/h: 80.15 s.
        {"untimed", "lat,lon\n0,20\n0,20.01\n", 10'000,
         {"120000.000", "120010.000", "120020.000", "120030.000", "120040.000", "120050.000", "120100.000",
          "120110.000", "120120.000", "120130.000"}},
        {"timed", "lat,lon,time\n0,20,2024-05-01T00:00:00Z\n0,20.001,2024-05-01T00:00:07Z\n", 2000,
         {"120000.000", "120002.000", "120004.000", "120006.000", "120008.000"}},
    };
    for (const TEndCase& route : cases) {
        SCOPED_TRACE(route.Name);
        TRig rig;
        TPlayer player(*rig.Renderer, rig.Sink, Options(route.Every));
        TTruth here;
        // The untimed route has no times to take a speed from and travels at this one; the timed
        // route's own times decide its speed.
        here.SpeedMetresPerSecond = units::KmhToMetresPerSecond(50.0);
        player.Apply([&](TPlayerControl& control) {
            Load(control, BuildRouteText(route.Csv, "", "r.csv", here, false, OptionSpeedHint));
        });
        while (player.Step()) {
        }
        EXPECT_EQ(Times(rig.Sink.Bursts), route.Times);
        const std::string& last = rig.Sink.Bursts.back();
        EXPECT_EQ(Field(last, "$GPRMC", 3), "0000.0000");
        EXPECT_EQ(Field(last, "$GPRMC", 5), route.Name == "timed" ? "02000.0600" : "02000.6000");
        EXPECT_EQ(Field(last, "$GPRMC", 7), "0.0");
        EXPECT_NE(Field(rig.Sink.Bursts[rig.Sink.Bursts.size() - 2], "$GPRMC", 5), Field(last, "$GPRMC", 5))
            << "the burst before is still on the way";
    }
}

TEST(Player, TheSameInputGivesTheSameBytes) {
    // Builds everything afresh on each call, so nothing but the input can make the two results
    // alike.
    const auto render = [] {
        TRig rig;
        TStateOptions state;
        state.SpeedKnots = 3600.0;
        state.Heading = 45.0;
        ApplyState(*rig.Simulator, state);
        TPlayer player(*rig.Renderer, rig.Sink, Options(100, 50));
        // 1852 metres a second is one nautical mile a second, the 3600 knots set in the state
        // above.
        player.SetScenario(std::make_unique<TDeadReckoning>(TTrackPoint{48.0, 11.0, 45.0}, 1852.0, 500.0), TScenarioKind::Move);
        while (player.Step()) {
        }
        std::string all;
        for (const std::string& burst : rig.Sink.Bursts) {
            all += burst;
        }
        return all;
    };
    const std::string first = render();
    EXPECT_EQ(first, render());
    // Fifty bursts 100 ms apart end at 4.9 s. Finding that time shows that the runs compared are
    // full ones and not two empty texts.
    EXPECT_NE(first.find("$GPZDA,120004.900,01,05,2024"), std::string::npos);
}

TEST(Player, CommandsApplyTogetherBetweenBurstsAndARefusedSetChangesNothing) {
    TRig rig;
    TPlayer player(*rig.Renderer, rig.Sink, Options(1000, 4));
    ASSERT_TRUE(player.Step());
    std::vector<std::string> refusals;
    // Post only queues the command; it runs inside the next Step, before that burst is rendered.
    // `refusals` is therefore filled when Step returns and not here.
    player.Post([&](TPlayerControl& control) {
        TStateOptions bad;
        // The heading alone would be accepted. The latitude of 91 in the same set must hold it
        // back too, so the next burst still shows course 0.0.
        bad.Heading = 90.0;
        bad.Latitude = TLatitudeOption{91, 0, 0.0, TLatDirection::North};
        refusals = control.SetState(bad);
    });
    ASSERT_TRUE(player.Step());
    EXPECT_THAT(refusals, ElementsAre("Latitude Degree must be between 0 and 90."));
    EXPECT_EQ(Field(rig.Sink.Bursts[1], "$GPRMC", 8), "0.0");
    player.Post([](TPlayerControl& control) {
        TStateOptions heading;
        heading.Heading = 90.0;
        EXPECT_TRUE(control.SetState(heading).empty());
    });
    // Queued behind the heading, this one runs second and already sees 90 in the state, and the
    // burst that follows carries both changes.
    player.Post([](TPlayerControl& control) {
        TStateOptions speed;
        speed.SpeedKnots = 12.5;
        EXPECT_TRUE(control.SetState(speed).empty());
        EXPECT_EQ(control.Get().State.Heading, 90.0);
    });
    ASSERT_TRUE(player.Step());
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPRMC", 8), "90.0");
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPRMC", 7), "12.5");
    // Stop takes effect before the burst is rendered, so Step returns false and the count stays at
    // three, although the options allow four.
    player.Post([](TPlayerControl& control) { control.Stop(); });
    EXPECT_FALSE(player.Step());
    EXPECT_EQ(rig.Sink.Bursts.size(), 3U);
    EXPECT_EQ(player.Snapshot().State.SpeedKnots, 12.5);
}

TEST(Player, ObserversSeeEachBurstAndStagesChangeReportAndText) {
    class TObserver final : public TPlayerObserver {
    public:
        void OnBurst(const TBurstRecord& record, bool delivered) override {
            Seen.push_back(record.Text);
            Times.push_back(record.Time);
            Delivered.push_back(delivered);
        }
        std::vector<std::string> Seen;
        std::vector<TSimMillis> Times;
        std::vector<bool> Delivered;
    };
    // Moves the reported position one degree north and marks the text; draws from the generator.
    class TStage final : public TBurstStage {
    public:
        void OnReport(TBurstRecord& record, std::mt19937_64& random) override {
            record.Report.Position.Latitude += 1.0;
            Draws.push_back(random());
        }
        void OnText(TBurstRecord& record, std::mt19937_64&) override { record.Text += "#\r\n"; }
        std::vector<std::uint64_t> Draws;
    };
    TRig rig;
    TObserver observer;
    auto stage = std::make_unique<TStage>();
    // Taken before the stage is moved into the player, which owns it from then on; the draws are
    // read through it after the run.
    TStage& stageRef = *stage;
    TPlayer player(*rig.Renderer, rig.Sink, Options(500, 2));
    player.AddObserver(&observer);
    player.AddStage(std::move(stage));
    // A refusing sink doesn't end the run. Both bursts are still rendered, shown to the observer
    // as not delivered, and counted as failures.
    rig.Sink.Accept = false;
    while (player.Step()) {
    }
    // The observer's text equals the sink's, the stage's closing mark included, so stages have
    // finished before either one sees the burst.
    EXPECT_EQ(observer.Seen, rig.Sink.Bursts);
    EXPECT_THAT(observer.Times, ElementsAre(Noon, Noon + 500));
    EXPECT_THAT(observer.Delivered, ElementsAre(false, false));
    EXPECT_EQ(player.Failures(), 2U);
    // The state's latitude is 0 and the stage adds one degree to the report, so the change made in
    // OnReport reaches the rendered sentence.
    EXPECT_EQ(Field(rig.Sink.Bursts[0], "$GPRMC", 3), "0100.0000");
    EXPECT_TRUE(rig.Sink.Bursts[0].ends_with("#\r\n"));
    // A second generator with the default seed gives the same two numbers in a row, so the player
    // seeds its own with it, carries it from burst to burst, and nothing else draws in between.
    std::mt19937_64 same(DefaultSeed);
    EXPECT_EQ(stageRef.Draws[0], same());
    EXPECT_EQ(stageRef.Draws[1], same());
}

TEST(PlayerRun, AtTenTimesTheRateBurstsOfOneSimulatedSecondLeaveATenthOfASecondApart) {
    TRig rig;
    TPlayerOptions options = Options(1000, 4);
    options.Rate = 10.0;
    TPlayer player(*rig.Renderer, rig.Sink, options);
    TFakeTicker ticker;
    ticker.Lateness = 30ms;
    player.Run(ticker);
    // 1000 ms of simulated time over a rate of 10 is 100 ms. Four bursts need three waits, as the
    // first leaves at once. The deadlines stay on the grid though each wait ends 30 ms late;
    // counting from the time of waking would give 230 ms for the second.
    EXPECT_THAT(ticker.Deadlines, ElementsAre(100ms, 200ms, 300ms));
    EXPECT_THAT(Times(rig.Sink.Bursts), ElementsAre("120000.000", "120001.000", "120002.000", "120003.000"));
}

TEST(PlayerRun, ALateLoopSkipsSlotsAndTheClockSkipsWithThem) {
    TRig rig;
    TPlayer player(*rig.Renderer, rig.Sink, Options(1000, 3));
    TFakeTicker ticker;
    ticker.Lateness = 2500ms;
    player.Run(ticker);
    // The wait for 1000 ms ends at 3500 ms. The slot at 2000 ms is given up and the latest one
    // already reached, 3000 ms, is used, so the third burst is stamped 12:00:03. The count is of
    // bursts sent, so the skipped slot doesn't use one up.
    EXPECT_THAT(ticker.Deadlines, ElementsAre(1000ms, 3000ms));
    EXPECT_THAT(Times(rig.Sink.Bursts), ElementsAre("120000.000", "120001.000", "120003.000"));
}

TEST(PlayerRun, APausedReceiverKeepsSendingItsLastFixAndARateChangeRetimesTheNextBurst) {
    TRig rig;
    TPlayerOptions options = Options(1000, 5);
    // With a command poll set, Run breaks the wait for a burst into pieces of at most 250 ms,
    // which is why each second shows up as four deadlines.
    options.CommandPoll = 250ms;
    TPlayer player(*rig.Renderer, rig.Sink, options);
    // Due east along the equator at a minute of longitude a minute: 0.0167 minute a second.
    player.SetScenario(std::make_unique<TDeadReckoning>(TTrackPoint{0.0, 0.0, 90.0}, MetresPerNauticalMile / 60.0, 0.0),
                       TScenarioKind::Move);
    TFakeTicker ticker;
    int polls = 0;
    // Wraps the fake ticker to post commands from inside chosen waits, as another thread might.
    // The first wait pauses, and the ninth, just after the burst at 2000 ms, changes the rate and
    // resumes.
    class TSteering final : public TTicker {
    public:
        TSteering(TFakeTicker& inner, TPlayer& player, int& polls) : FInner(inner), FPlayer(player), FPolls(polls) {}
        TTimePoint Now() const override { return FInner.Now(); }
        bool WaitUntil(TTimePoint deadline) override {
            ++FPolls;
            if (FPolls == 1) {
                FPlayer.Post([](TPlayerControl& control) { control.Pause(); });
            } else if (FPolls == 9) {
                FPlayer.Post([](TPlayerControl& control) {
                    control.SetRate(2.0);
                    control.Resume();
                });
            }
            // The command is queued before the wait, so it is ready to be applied as soon as that
            // piece of the wait ends.
            return FInner.WaitUntil(deadline);
        }
        bool StopRequested() override { return false; }

    private:
        TFakeTicker& FInner;
        TPlayer& FPlayer;
        int& FPolls;
    };
    TSteering steering(ticker, player, polls);
    player.Run(steering);
    // A pause leaves the grid alone; the rate change starts it afresh, half a second a burst.
    EXPECT_THAT(ticker.Deadlines, ElementsAre(250ms, 500ms, 750ms, 1000ms, 1250ms, 1500ms, 1750ms, 2000ms, 2250ms, 2500ms,
                                              2750ms, 3000ms, 3250ms));
    // The simulated clock goes on by one second a burst through the pause and the change of rate;
    // only the wall time between bursts gets shorter.
    EXPECT_THAT(Times(rig.Sink.Bursts), ElementsAre("120000.000", "120001.000", "120002.000", "120003.000", "120004.000"));
    std::vector<std::string> longitudes;
    for (const std::string& burst : rig.Sink.Bursts) {
        longitudes.push_back(Field(burst, "$GPRMC", 5));
    }
    // Paused after the first burst, resumed after the third: the track goes on from where it stood.
    EXPECT_THAT(longitudes, ElementsAre("00000.0000", "00000.0000", "00000.0000", "00000.0166", "00000.0333"));
    EXPECT_TRUE(player.Snapshot().Rate == 2.0 && !player.Snapshot().Paused);
    // Three bursts stood at 0, then two moved on by 1000 ms each. Time spent paused doesn't count
    // towards the scenario.
    EXPECT_EQ(player.Snapshot().ScenarioAt, 2000);
}

TEST(Player, APausedRouteNeverEndsAndAPausedReplaySendsItsLastEpochAtTheClock) {
    {
        TRig rig;
        TPlayer player(*rig.Renderer, rig.Sink, Options(1000));
        player.SetScenario(std::make_unique<TDeadReckoning>(TTrackPoint{0.0, 0.0, 90.0}, 1.0, 0.0), TScenarioKind::Move);
        // Loading and pausing in one command leaves no burst between them, so the route is held at
        // its very first point.
        player.Post([](TPlayerControl& control) {
            Load(control, BuildRouteText("lat,lon,time\n1,2,2024-05-01T00:00:00Z\n1,2.001,2024-05-01T00:00:02Z\n", "", "r.csv",
                                         control.StateTruth(), false, SetSpeedHint));
            control.Pause();
        });
        // Five bursts cover four simulated seconds, more than the route's length, while the run
        // has no count or duration to keep it going.
        for (int burst = 0; burst < 5; ++burst) {
            ASSERT_TRUE(player.Step()) << "a route held at its start outlasts its two seconds";
        }
        EXPECT_EQ(Field(rig.Sink.Bursts[4], "$GPRMC", 5), "00200.0000");
        EXPECT_EQ(Times(rig.Sink.Bursts).back(), "120004.000");
        player.Post([](TPlayerControl& control) { control.Resume(); });
        EXPECT_TRUE(player.Step());
        EXPECT_TRUE(player.Step());
        EXPECT_TRUE(player.Step());
        EXPECT_FALSE(player.Step()) << "the route's two seconds after the resume, and it ends";
        EXPECT_EQ(Field(rig.Sink.Bursts.back(), "$GPRMC", 5), "00200.0600");
    }
    {
        const auto sentence = [](const std::string& body) { return body + "*" + TNorvGPSSimulator::CalcChecksum(body); };
        const std::string log = sentence("$GPGGA,080000.00,4807.0,N,01131.0,E,1,8,1,5,M,0,M,,") + "\n" +
                                sentence("$GPGGA,080002.00,4807.5,N,01131.0,E,1,8,1,5,M,0,M,,") + "\n";
        // The opener reads `log` by reference, so the text has to outlive the opener and the
        // reader that uses it.
        const TInputFileOpener opener = [&log](const std::string&) { return MakeMemoryInputFile(log); };
        TRig rig;
        TPlayer player(*rig.Renderer, rig.Sink, Options(1000));
        player.SetReplay(std::make_unique<TNmeaLogReader>(opener, "log", 1000), false);
        ASSERT_TRUE(player.Step());
        player.Post([](TPlayerControl& control) { control.Pause(); });
        // While paused, the epoch already sent goes out again, with its time fields written from
        // the player's clock instead of the log's.
        ASSERT_TRUE(player.Step());
        ASSERT_TRUE(player.Step());
        player.Post([](TPlayerControl& control) { control.Resume(); });
        ASSERT_TRUE(player.Step());
        EXPECT_FALSE(player.Step());
        ASSERT_EQ(rig.Sink.Bursts.size(), 4U);
        EXPECT_EQ(rig.Sink.Bursts[0], sentence("$GPGGA,080000.00,4807.0,N,01131.0,E,1,8,1,5,M,0,M,,") + "\r\n");
        // Held: the same epoch, its clock running; after the resume the next epoch keeps its gap.
        EXPECT_EQ(rig.Sink.Bursts[1], sentence("$GPGGA,120001.00,4807.0,N,01131.0,E,1,8,1,5,M,0,M,,") + "\r\n");
        EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPGGA", 1), "120002.00");
        EXPECT_EQ(Field(rig.Sink.Bursts[3], "$GPGGA", 1), "080002.00") << "not restamped: the log's own time";
        EXPECT_EQ(Field(rig.Sink.Bursts[3], "$GPGGA", 2), "4807.5");
        EXPECT_EQ(player.Snapshot().SinceStart, 4000) << "two seconds of log after two of pause";
    }
}

// One burst a minute at one nautical mile a minute. The step east is 0.9982 minutes of longitude
// and the step north 1.0049 of latitude, since on the WGS84 ellipsoid a minute is about 1855.3 m
// along the equator and 1842.9 m along the meridian there, against the mile's 1852 m.
TEST(Player, ASetWhileDeadReckoningStartsTheTrackOverFromWhereItPutsTheReceiver) {
    TRig rig;
    TPlayer player(*rig.Renderer, rig.Sink, Options(60'000));
    player.SetScenario(std::make_unique<TDeadReckoning>(TTrackPoint{0.0, 0.0, 90.0}, MetresPerNauticalMile / 60.0, 0.0),
                       TScenarioKind::Move);
    ASSERT_TRUE(player.Step());
    ASSERT_TRUE(player.Step());
    EXPECT_EQ(Field(rig.Sink.Bursts[1], "$GPRMC", 5), "00000.9982");
    // The set gives a heading and no position, so the track has to keep the place it reached. The
    // burst after it is still one more step east, 2 * 0.9982 = 1.9964, and only the one after that
    // has moved north.
    player.Post([](TPlayerControl& control) {
        TStateOptions north;
        north.Heading = 0.0;
        EXPECT_TRUE(control.SetState(north).empty());
    });
    ASSERT_TRUE(player.Step());
    ASSERT_TRUE(player.Step());
    // The turn happens where the track had got to by the burst after the set, then north from there.
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPRMC", 3), "0000.0000");
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPRMC", 5), "00001.9964");
    EXPECT_EQ(Field(rig.Sink.Bursts[3], "$GPRMC", 5), "00001.9964");
    EXPECT_EQ(Field(rig.Sink.Bursts[3], "$GPRMC", 3), "0001.0049");
    // The longitude is set and the track paused before the same burst. The receiver jumps to 20
    // degrees east, keeps the latitude it had, and neither moves in the next burst.
    player.Post([](TPlayerControl& control) {
        TStateOptions placed;
        placed.Longitude = TLongitudeOption{20, 0, 0.0, TLongDirection::East};
        EXPECT_TRUE(control.SetState(placed).empty());
        control.Pause();
    });
    ASSERT_TRUE(player.Step());
    ASSERT_TRUE(player.Step());
    EXPECT_EQ(Field(rig.Sink.Bursts[4], "$GPRMC", 5), "02000.0000");
    EXPECT_EQ(Field(rig.Sink.Bursts[5], "$GPRMC", 5), "02000.0000");
    EXPECT_EQ(Field(rig.Sink.Bursts[5], "$GPRMC", 3), Field(rig.Sink.Bursts[4], "$GPRMC", 3));
    // A set restarts the track but doesn't end it; the scenario is still the move.
    EXPECT_EQ(player.Snapshot().Scenario, TScenarioKind::Move);
}

// Pausing or stopping a receiver that moves: each held burst stands where the last moving one
// was, with speed 0 and the course it had, and a stop leaves the fixed point standing too.
TEST(Player, WhateverHoldsThePositionReportsSpeedZeroAndKeepsTheCourse) {
    const auto sentence = [](const std::string& body) { return body + "*" + TNorvGPSSimulator::CalcChecksum(body); };
    const std::string log = sentence("$GPRMC,080000.00,A,4807.0000,N,01131.0000,E,19.4,77.0,010524,,,A") + "\n" +
                            sentence("$GPRMC,080001.00,A,4807.0000,N,01131.0100,E,19.4,77.0,010524,,,A") + "\n" +
                            sentence("$GPRMC,080002.00,A,4807.0000,N,01131.0200,E,19.4,77.0,010524,,,A") + "\n";
    using TLoad = std::function<void(TPlayerControl&)>;
    // One way of starting the movement and one way of holding it, either a pause or a stop of the
    // scenario. Three movements by two holds make the six cases.
    struct THoldCase {
        std::string Name;
        TLoad Load;
        bool Stop;
    };
    // 10 metres a second is 19.44 knots, written "19.4". The route below goes at the same speed
    // and the log carries 19.4 itself, so one check fits all three.
    const TLoad move = [](TPlayerControl& control) {
        control.SetScenario(std::make_unique<TDeadReckoning>(TTrackPoint{48.0, 11.0, 45.0}, 10.0, 0.0), TScenarioKind::Move);
    };
    const TLoad route = [](TPlayerControl& control) {
        TTruth here;
        here.SpeedMetresPerSecond = 10.0;
        // A tenth of a degree of longitude at 48 north is over 7 km, so at 10 metres a second the
        // route can't end within the four bursts and its own end isn't mistaken for the hold.
        Load(control, BuildRouteText("lat,lon\n48,11\n48,11.1\n", "", "r.csv", here, false, SetSpeedHint));
    };
    const TLoad replay = [&log](TPlayerControl& control) {
        // Uses the player's present interval when building the replay, and reads `log` by
        // reference, which the test keeps alive through all the cases.
        Load(control, BuildReplayText(log, "log", control.Get().Every, false, false));
    };
    const std::vector<THoldCase> cases{
        {"move paused", move, false},   {"move stopped", move, true},     {"route paused", route, false},
        {"route stopped", route, true}, {"replay paused", replay, false}, {"replay stopped", replay, true},
    };
    for (const THoldCase& held : cases) {
        SCOPED_TRACE(held.Name);
        TRig rig;
        TPlayer player(*rig.Renderer, rig.Sink, Options(1000));
        // Apply runs the command at once, unlike Post, so the movement is already in place for the
        // first burst.
        player.Apply(held.Load);
        ASSERT_TRUE(player.Step());
        ASSERT_TRUE(player.Step());
        // Stops the case here if the receiver wasn't moving; a speed of 0 after the hold would
        // then prove nothing.
        ASSERT_EQ(Field(rig.Sink.Bursts[1], "$GPRMC", 7), "19.4") << "moving before the hold";
        player.Apply([&held](TPlayerControl& control) {
            if (held.Stop) {
                control.StopScenario();
            } else {
                control.Pause();
            }
        });
        ASSERT_TRUE(player.Step());
        ASSERT_TRUE(player.Step());
        for (std::size_t index : {2U, 3U}) {
            const std::string& burst = rig.Sink.Bursts[index];
            EXPECT_EQ(Field(burst, "$GPRMC", 7), "0.0") << burst;
            // Course and longitude are compared with the last moving burst rather than with fixed
            // texts, as each kind of movement has its own.
            EXPECT_EQ(Field(burst, "$GPRMC", 8), Field(rig.Sink.Bursts[1], "$GPRMC", 8)) << "the last course";
            EXPECT_EQ(Field(burst, "$GPRMC", 5), Field(rig.Sink.Bursts[1], "$GPRMC", 5)) << "held where it was";
        }
        if (held.Stop) {
            EXPECT_EQ(rig.Renderer->StateTruth().SpeedMetresPerSecond, 0.0) << "the fixed point a stop leaves stands";
        }
    }
}

TEST(Player, StopHoldsTheLastPointOfAReplay) {
    const auto sentence = [](const std::string& body) { return body + "*" + TNorvGPSSimulator::CalcChecksum(body); };
    TRig rig;
    TPlayer player(*rig.Renderer, rig.Sink, Options(1000));
    ASSERT_TRUE(player.Step());
    player.Apply([&](TPlayerControl& control) {
        // South and west are chosen so that the signs are tested as well: the fixed point left
        // behind has to keep both hemispheres.
        Load(control, BuildReplayText(sentence("$GPGGA,080000.00,1000.0,S,02000.0,W,1,8,1,5,M,0,M,,") + "\n", "log",
                                      control.Get().Every, false, false));
    });
    EXPECT_EQ(player.Snapshot().Scenario, TScenarioKind::Replay) << "applied at once";
    ASSERT_TRUE(player.Step());
    player.Apply([](TPlayerControl& control) { control.StopScenario(); });
    ASSERT_TRUE(player.Step());
    // The middle burst is the log's own GGA, which has no ZDA to read a time from. After the stop
    // the simulator's sentences return, at 12:00:02, so the clock ran on through the replay.
    EXPECT_THAT(Times(rig.Sink.Bursts), ElementsAre("120000.000", "<no $GPZDA>", "120002.000"));
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPRMC", 3), "1000.0000");
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPRMC", 4), "S");
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPRMC", 5), "02000.0000");
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPRMC", 6), "W");
    EXPECT_EQ(player.Snapshot().Scenario, TScenarioKind::Fixed);
}

TEST(PlayerRun, ReplayEpochsLeaveAtTheirOffsetsOverTheRate) {
    const auto sentence = [](const std::string& body) { return body + "*" + TNorvGPSSimulator::CalcChecksum(body); };
    const std::string log = sentence("$GPGGA,120000.00,4807.0,N,01131.0,E,1,8,1,5,M,0,M,,") + "\n" +
                            sentence("$GPGSA,A,3") + "\n" + sentence("$GPGGA,120000.50,4807.1,N,01131.0,E,1,8,1,5,M,0,M,,") +
                            "\n" + sentence("$GPGGA,120003.00,4807.2,N,01131.0,E,1,8,1,5,M,0,M,,") + "\n";
    const TInputFileOpener opener = [&log](const std::string&) { return MakeMemoryInputFile(log); };
    TRig rig;
    TPlayerOptions options = Options(1000);
    options.Rate = 2.0;
    options.Restamp = true;
    // The run starts at 15:00 while the log starts at 12:00. Restamping shifts the times by the
    // difference and keeps the gaps, so 120003.00 comes out as "150003.00".
    options.Start = Noon + 3 * MillisPerHour;
    TPlayer player(*rig.Renderer, rig.Sink, options);
    player.SetReplay(std::make_unique<TNmeaLogReader>(opener, "log", 1000), false);
    TFakeTicker ticker;
    player.Run(ticker);
    // The epochs lie 0, 500 and 3000 ms into the log; over a rate of 2 that is 0, 250 and 1500 ms.
    // The first leaves without a wait.
    EXPECT_THAT(ticker.Deadlines, ElementsAre(250ms, 1500ms));
    ASSERT_EQ(rig.Sink.Bursts.size(), 3U);
    EXPECT_EQ(rig.Sink.Bursts[0], sentence("$GPGGA,150000.00,4807.0,N,01131.0,E,1,8,1,5,M,0,M,,") + "\r\n" +
                                      sentence("$GPGSA,A,3") + "\r\n");
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPGGA", 1), "150003.00");
    EXPECT_EQ(player.ReplayCounts().Epochs, 3U);
    EXPECT_NEAR(player.Snapshot().Truth.Latitude, 48.0 + 7.2 / 60.0, 1e-9);
}

TEST(PlayerRun, ARouteLoadedFromTextReplacesTheFixedPointFromTheNextBurst) {
    TRig rig;
    TPlayer player(*rig.Renderer, rig.Sink, Options(1000, 3));
    ASSERT_TRUE(player.Step());
    player.Post([](TPlayerControl& control) {
        // A latitude of 95 is refused while the route is being built, before Load is reached, so
        // the player's scenario isn't touched by the bad text.
        EXPECT_THROW(BuildRouteText("lat,lon\n95,1\n", "", "bad.csv", control.StateTruth(), false, SetSpeedHint), TInputError);
        // The route begins at the burst it is loaded before, whatever times of day its file has;
        // the differences between its points are what set the pace.
        Load(control, BuildRouteText("lat,lon,time\n1,2,2024-05-01T00:00:00Z\n1,2.001,2024-05-01T00:00:10Z\n", "", "ok.csv",
                                     control.StateTruth(), false, SetSpeedHint));
        EXPECT_EQ(control.Get().Scenario, TScenarioKind::Route);
        EXPECT_EQ(control.Get().Length, 10'000);
    });
    ASSERT_TRUE(player.Step());
    ASSERT_TRUE(player.Step());
    EXPECT_EQ(Field(rig.Sink.Bursts[0], "$GPRMC", 3), "0000.0000");
    EXPECT_EQ(Field(rig.Sink.Bursts[1], "$GPRMC", 3), "0100.0000");
    EXPECT_EQ(Field(rig.Sink.Bursts[1], "$GPRMC", 5), "00200.0000");
    // One second into a route of ten: a tenth of 0.001 degrees is 0.0001 degrees, or 0.0060
    // minutes.
    EXPECT_EQ(Field(rig.Sink.Bursts[2], "$GPRMC", 5), "00200.0060");
}


// A speed the state gives in km/h or knots is the truth's speed exactly, at the fixed point and along
// an untimed route that travels at it, while the original burst keeps the bytes the simulator writes
// for that speed on its own.
TEST(Player, AGivenSpeedIsExactInTheTruthAndTheOriginalBurstKeepsItsBytes) {
    struct TSpeedCase {
        const char* Name;
        std::optional<double> Kmh;
        std::optional<double> Knots;
        double MetresPerSecond;
    };
    // The last case gives both units with different speeds, and the knots must win.
    const TSpeedCase cases[] = {
        {"36 km/h", 36.0, std::nullopt, 10.0},
        {"90 km/h", 90.0, std::nullopt, 25.0},
        {"19.4 knots", std::nullopt, 19.4, units::KnotsToMetresPerSecond(19.4)},
        {"knots given with km/h", 50.0, 19.4, units::KnotsToMetresPerSecond(19.4)},
    };
    for (const TSpeedCase& example : cases) {
        SCOPED_TRACE(example.Name);
        TStateOptions speed;
        speed.SpeedKmh = example.Kmh;
        speed.SpeedKnots = example.Knots;
        // A simulator with no player around it gives the bytes that the player's bursts are
        // compared with.
        testing::TSimulatorRig alone;
        const auto original = alone.Make();
        ApplyState(*original, speed);
        const std::string originalBurst = original->RenderBurst();

        testing::TSimulatorRig rig;
        const auto simulator = rig.Make();
        TSimulatorRenderer renderer(*simulator, nullptr);
        TRecordingSink sink;
        TPlayer player(renderer, sink, Options(1000, 3));
        player.Post([&speed](TPlayerControl& control) { EXPECT_TRUE(control.SetState(speed).empty()); });
        ASSERT_TRUE(player.Step());
        // Doubles are compared for exact equality on purpose: a speed that had gone through the
        // rounded text of a sentence would differ in its last digits.
        EXPECT_EQ(renderer.StateTruth().SpeedMetresPerSecond, example.MetresPerSecond);
        EXPECT_EQ(player.Snapshot().Truth.SpeedMetresPerSecond, example.MetresPerSecond);
        player.Post([](TPlayerControl& control) {
            // The route has no times, so it takes its speed from the state's truth. One degree of
            // longitude is about 111 km, far more than the two bursts after it can cover.
            Load(control, BuildRouteText("lat,lon\n0,0\n0,1\n", "", "leg.csv", control.StateTruth(), false, SetSpeedHint));
        });
        ASSERT_TRUE(player.Step());
        ASSERT_TRUE(player.Step());
        const TPlayerState state = player.Snapshot();
        EXPECT_EQ(state.Scenario, TScenarioKind::Route);
        EXPECT_NE(Field(sink.Bursts[2], "$GPRMC", 5), Field(sink.Bursts[0], "$GPRMC", 5));
        EXPECT_EQ(state.Truth.SpeedMetresPerSecond, example.MetresPerSecond);
        // Converting back must give exactly the km/h that were set. This holds only where km/h
        // decided the speed, so the case with both units is left out.
        if (example.Kmh && !example.Knots) {
            EXPECT_EQ(units::MetresPerSecondToKmh(state.Truth.SpeedMetresPerSecond), *example.Kmh);
        }
        ASSERT_EQ(sink.Bursts.size(), 3u);
        for (const std::string& burst : sink.Bursts) {
            // Fields 5 and 7 of VTG are the speed in knots and in km/h, and field 7 of RMC is the
            // knots again. They must be the same at the fixed point and along the route.
            EXPECT_EQ(Field(burst, "$GPVTG", 5), Field(originalBurst, "$GPVTG", 5));
            EXPECT_EQ(Field(burst, "$GPVTG", 7), Field(originalBurst, "$GPVTG", 7));
            EXPECT_EQ(Field(burst, "$GPRMC", 7), Field(originalBurst, "$GPRMC", 7));
        }
    }
}

// A front end that steps the player on a timer of its own waits for the times the player tells,
// on the grid Run keeps: a late step never moves it, a change of timing starts it afresh from now.
TEST(PlayerStepped, BurstsOfAScenarioAreDueOnRunsGrid) {
    TRig rig;
    TPlayerOptions options = Options(1000, 5);
    options.Rate = 10.0;
    TPlayer player(*rig.Renderer, rig.Sink, options);
    EXPECT_EQ(player.NextDue(0ms), std::nullopt) << "no grid before the first burst";
    // The first burst anchors the grid at the time passed in. At a rate of 10 the slots then lie
    // 100 ms apart, at 100, 200 and so on.
    ASSERT_TRUE(player.StepAt(0ms));
    EXPECT_EQ(player.NextDue(0ms), 100ms);
    ASSERT_TRUE(player.StepAt(130ms));
    EXPECT_EQ(player.NextDue(130ms), 200ms) << "a late burst leaves the grid where it was";
    player.Apply([](TPlayerControl& control) { control.SetRate(2.0); });
    // The rate is applied before the time is asked for, so the new grid starts at the 250 ms given
    // here: 250 + 1000 / 2 = 750.
    EXPECT_EQ(player.NextDue(250ms), 750ms) << "one interval at the new rate after the change";
    ASSERT_TRUE(player.StepAt(750ms));
    EXPECT_EQ(player.NextDue(750ms), 1250ms);
    // After a release the old slots no longer count. The burst at 5 s sets a new anchor instead of
    // being taken as one that is seconds late.
    player.ReleaseGrid();
    ASSERT_TRUE(player.StepAt(5s));
    EXPECT_EQ(player.NextDue(5s), 5500ms) << "anchored afresh at the burst after a release";
    ASSERT_TRUE(player.StepAt(5500ms));
    EXPECT_EQ(player.NextDue(5500ms), std::nullopt) << "the count is reached";
    // The release and the long gap before 5 s skip no simulated time: each burst is one second
    // after the one before.
    EXPECT_THAT(Times(rig.Sink.Bursts),
                ElementsAre("120000.000", "120001.000", "120002.000", "120003.000", "120004.000"));
}

TEST(PlayerStepped, ReplayEpochsAreDueAtTheirOffsetsOverTheRate) {
    const auto sentence = [](const std::string& body) { return body + "*" + TNorvGPSSimulator::CalcChecksum(body); };
    const std::string log = sentence("$GPGGA,120000.00,4807.0,N,01131.0,E,1,8,1,5,M,0,M,,") + "\n" +
                            sentence("$GPGGA,120000.50,4807.1,N,01131.0,E,1,8,1,5,M,0,M,,") + "\n" +
                            sentence("$GPGGA,120003.00,4807.2,N,01131.0,E,1,8,1,5,M,0,M,,") + "\n";
    const TInputFileOpener opener = [&log](const std::string&) { return MakeMemoryInputFile(log); };
    TRig rig;
    TPlayerOptions options = Options(1000);
    options.Rate = 2.0;
    TPlayer player(*rig.Renderer, rig.Sink, options);
    player.SetReplay(std::make_unique<TNmeaLogReader>(opener, "log", 1000), false);
    ASSERT_TRUE(player.StepAt(0ms));
    EXPECT_EQ(player.NextDue(0ms), 250ms);
    ASSERT_TRUE(player.StepAt(250ms));
    // The epoch lies 3000 ms into the log, which is 1500 ms at twice the rate, counted from the
    // first burst and not from the one just sent.
    EXPECT_EQ(player.NextDue(250ms), 1500ms) << "the log's gap of two and a half seconds at twice the rate";
    ASSERT_TRUE(player.StepAt(1500ms));
    EXPECT_EQ(player.NextDue(1500ms), std::nullopt) << "the log has ended";
    // With the log at its end a further step sends nothing, so the sink stays at three bursts.
    EXPECT_FALSE(player.StepAt(1500ms));
    EXPECT_EQ(rig.Sink.Bursts.size(), 3U);
}

} // namespace
} // namespace norvgps
