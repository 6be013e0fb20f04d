// norvgps send and render on faked seams: the wall-clock schedule, stopping, refusals, bad
// input, failed bursts, and the moving position as the sentences show it.
#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "cli/Commands.h"
#include "model/Geodesy.h"
#include "SimulatorFakes.h"

namespace norvgps::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TTimePoint = TTicker::TTimePoint;

// A wall clock that moves only when waited on: each wait ends its deadline late by the
// next entry of Lateness (none by default), and the wait numbered StopAtWait sees a stop.
struct TTickerScript {
    // Starts far enough from the epoch that setting the clock back an hour (3600 s) still leaves a
    // positive time.
    TTimePoint Now = TTimePoint{} + 1'000'000s;
    // Holds the waits that ran to their end. A wait cut short by a stop is not recorded, so the
    // size is also the number of finished waits and the index of the next Lateness entry.
    std::vector<TTimePoint> Deadlines;
    std::vector<std::chrono::nanoseconds> Lateness;
    // Waits are numbered from 1, and the default is too large to be reached.
    std::size_t StopAtWait = SIZE_MAX;
    bool Stopped = false;
};

// The program owns and destroys the ticker, while the script is shared with the rig, so the test
// can read the deadlines after the run.
class TFakeTicker final : public TTicker {
public:
    explicit TFakeTicker(std::shared_ptr<TTickerScript> script) : FScript(std::move(script)) {}
    TTimePoint Now() const override { return FScript->Now; }
    bool WaitUntil(TTimePoint deadline) override {
        // The wait now starting is one more than those recorded: with StopAtWait = 3 and two
        // deadlines stored, 2 + 1 >= 3 and this wait sees the stop.
        if (FScript->Deadlines.size() + 1 >= FScript->StopAtWait) {
            FScript->Stopped = true;
        }
        // Returns before the deadline is recorded or the clock moved, so a stopped wait leaves no
        // trace in the offsets the tests compare.
        if (FScript->Stopped) {
            return false;
        }
        const std::size_t index = FScript->Deadlines.size();
        FScript->Deadlines.push_back(deadline);
        // A deadline already in the past ends at once and does not turn the clock back. That takes
        // a negative Lateness entry: a deadline of 2 s with an entry of -1h leaves the clock at 2
        // s minus an hour.
        FScript->Now = std::max(FScript->Now, deadline) +
                       (index < FScript->Lateness.size() ? FScript->Lateness[index] : std::chrono::nanoseconds{});
        return true;
    }
    bool StopRequested() override { return FScript->Stopped; }

private:
    std::shared_ptr<TTickerScript> FScript;
};

// A reader comes after the watch has been asked OpensAfter times.
struct TWatchScript {
    std::string Device;
    int Asked = 0;
    int OpensAfter = 0;
};

class TFakeOpenWatch final : public TOpenWatch {
public:
    explicit TFakeOpenWatch(std::shared_ptr<TWatchScript> script) : FScript(std::move(script)) {}
    // The count goes up before the comparison, so OpensAfter = 3 gives false three times and true
    // on the fourth call. With the default 0 a reader is there at the first look.
    bool Opened() override { return ++FScript->Asked > FScript->OpensAfter; }

private:
    std::shared_ptr<TWatchScript> FScript;
};

// Unread bytes the readers leave, one entry per look (the last one repeats); 0 by default.
struct TQueueScript {
    // One entry for each queue opened, so an empty list shows that no queue was looked at.
    std::vector<std::string> Devices;
    // Must keep at least one entry, because Unread() takes size() - 1 as the last index.
    std::vector<std::size_t> Unread{0};
    std::size_t Looks = 0;
};

class TFakeReaderQueue final : public TReaderQueue {
public:
    explicit TFakeReaderQueue(std::shared_ptr<TQueueScript> script) : FScript(std::move(script)) {}
    std::size_t Unread() override {
        // Looks goes on counting while the index stops at the last entry: {713, 200, 0} answers
        // 713, 200, 0, 0 and so on.
        const std::size_t index = std::min(FScript->Looks++, FScript->Unread.size() - 1);
        return FScript->Unread[index];
    }

private:
    std::shared_ptr<TQueueScript> FScript;
};

// Runs a whole command line against fakes and keeps what they saw. The scripts and both streams
// accumulate, so a test that needs a clean start for another command line makes another rig.
struct TCliRig {
    testing::TSimulatorRig Simulator;
    std::shared_ptr<TTickerScript> Ticker = std::make_shared<TTickerScript>();
    std::shared_ptr<TWatchScript> Watch = std::make_shared<TWatchScript>();
    std::shared_ptr<TQueueScript> Queue = std::make_shared<TQueueScript>();
    testing::TTempDir LogDirectory;
    // Gets one entry each time the program asks for its seams, so an empty list means no port
    // object was made.
    std::vector<bool> ShareRequests;
    std::ostringstream Out;
    std::ostringstream Err;

    int Run(const std::vector<std::string>& arguments) {
        TCliServices services;
        // The lambdas capture the rig itself. That holds because the services live no longer than
        // this call.
        services.MakeSendSeams = [this](bool share) {
            ShareRequests.push_back(share);
            TSimulatorSeams seams;
            // The program owns this port, but what it records goes to Simulator.Port, which the
            // rig keeps. The tests can therefore read the written bursts and even the closing
            // "~TVSPort" after the port is gone.
            seams.Port = std::make_unique<testing::TRecordingPort>(Simulator.Port);
            seams.DeviceMap = std::make_unique<testing::TFakeDeviceMap>(Simulator.Map);
            seams.Clock = std::make_unique<testing::TSequencedClock>(Simulator.Clock);
            seams.Regional = std::make_unique<testing::TFakeRegionalSettings>();
            // The path given here is that of the executable, inside the temporary directory. A log
            // written beside the executable therefore lands in LogDirectory as NMEA.log.
            seams.FileSystem = std::make_unique<testing::TRelocatedFileSystem>((LogDirectory.Path() / "norvgps").string());
            return seams;
        };
        services.MakeTicker = [this] { return std::make_unique<TFakeTicker>(Ticker); };
        services.WatchOpens = [this](const std::string& device) {
            Watch->Device = device;
            return std::make_unique<TFakeOpenWatch>(Watch);
        };
        services.OpenReaderQueue = [this](const std::string& device) {
            Queue->Devices.push_back(device);
            return std::make_unique<TFakeReaderQueue>(Queue);
        };
        services.ReadDeviceMap = [] { return std::vector<TSerialDeviceEntry>{}; };
        // No port is ever located, which is why the Link and Device lines come out blank in the
        // tests that use the rig.
        services.LocateVirtualPort = [](const std::string&) { return std::optional<TPortLocation>{}; };
        return RunNorvGPS(arguments, services, Out, Err);
    }

    // Deadlines as offsets from the first burst, which leaves at the ticker's start.
    std::vector<std::chrono::milliseconds> DeadlineOffsets(TTimePoint start) const {
        // The caller must take the start time before Run, since the run moves the ticker's clock.
        // Casting to milliseconds cuts off smaller parts; the scripts here use whole milliseconds.
        std::vector<std::chrono::milliseconds> offsets;
        for (const TTimePoint deadline : Ticker->Deadlines) {
            offsets.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - start));
        }
        return offsets;
    }

    std::vector<std::string> PortCallsExceptWrites() const { return Simulator.Port->ControlCalls(); }
};

// Deadlines are counted from the first burst, not from the end of the previous wait. The first
// wait ends at 530 ms and the next deadline is still 1000 ms, not 1030 ms; the third ends at 1510
// ms, and the 20 ms pause after it gives 1530 ms.
TEST(CliSend, BurstsKeepToTheWallClockGridHoweverLateEachWaitEnds) {
    TCliRig rig;
    const TTimePoint start = rig.Ticker->Now;
    rig.Ticker->Lateness = {30ms, 45ms, 10ms};
    EXPECT_EQ(rig.Run({"send", "--every", "0.5", "--count", "4"}), ExitSuccess);
    // The last wait is the pause that lets readers take the last burst.
    EXPECT_THAT(rig.DeadlineOffsets(start), ElementsAre(500ms, 1000ms, 1500ms, 1530ms));
    EXPECT_EQ(rig.Simulator.Port->Written.size(), 4U);
    // The port is closed before the object is destroyed, and its deletions come both before the
    // creation and after the closing.
    EXPECT_THAT(rig.PortCallsExceptWrites(),
                ElementsAre("DeletePort", "DeletePort", "CreatePort(COM5)", "ClosePort", "DeletePort", "DeletePort", "~TVSPort"));
    EXPECT_EQ(rig.Out.str(), "Port: COM5\nLink: \nDevice: \nSent 4 bursts.\n");
    EXPECT_EQ(rig.Err.str(), "");
}

// The first wait is due at 500 ms and ends at 1700 ms. By then the slots at 1000 and 1500 ms have
// passed: the earlier one is dropped, the later one is sent at once, and the stream is back on the
// grid at 2000 ms. The count of four is of bursts sent, so a skipped slot does not use one up.
TEST(CliSend, ALoopThatFellBehindSkipsTheMissedSlotsInsteadOfRushingThem) {
    TCliRig rig;
    const TTimePoint start = rig.Ticker->Now;
    rig.Ticker->Lateness = {1200ms};
    EXPECT_EQ(rig.Run({"send", "--every", "0.5", "--count", "4"}), ExitSuccess);
    EXPECT_THAT(rig.DeadlineOffsets(start), ElementsAre(500ms, 1500ms, 2000ms, 2020ms));
    EXPECT_EQ(rig.Simulator.Port->Written.size(), 4U);
}

// After the second wait the clock reads 2 s less an hour. The next deadline is one interval after
// that reading. On the old grid it would have been start + 3 s, leaving the stream silent for an
// hour.
TEST(CliSend, AWallClockSetBackMovesTheGridInsteadOfStallingTheStream) {
    TCliRig rig;
    const TTimePoint start = rig.Ticker->Now;
    rig.Ticker->Lateness = {0s, -1h};  // the second wait ends with the clock an hour back
    EXPECT_EQ(rig.Run({"send", "--every", "1", "--count", "4"}), ExitSuccess);
    EXPECT_THAT(rig.DeadlineOffsets(start), ElementsAre(1s, 2s, -1h + 3s, -1h + 4s, -1h + 4s + 20ms));
    EXPECT_EQ(rig.Simulator.Port->Written.size(), 4U);
}

TEST(CliSend, AStopRequestEndsTheStreamAndClosesThePort) {
    TCliRig rig;
    // The first burst leaves without a wait, so bursts go out at 0, 1 and 2 s and the third wait
    // sees the stop. With no --count given, the stop is what ends this run.
    rig.Ticker->StopAtWait = 3;
    EXPECT_EQ(rig.Run({"send", "--every", "1", "--share"}), ExitSuccess);
    EXPECT_EQ(rig.Simulator.Port->Written.size(), 3U);
    EXPECT_THAT(rig.ShareRequests, ElementsAre(true));
    EXPECT_THAT(rig.PortCallsExceptWrites(),
                ElementsAre("DeletePort", "DeletePort", "CreatePort(COM5)", "ClosePort", "DeletePort", "DeletePort", "~TVSPort"));
    EXPECT_THAT(rig.Out.str(), HasSubstr("Sent 3 bursts.\n"));
}

// With neither --every nor --count there is no grid to wait for, and without --share the request
// for seams carries false.
TEST(CliSend, SendsOnceByDefaultOnTheChosenPort) {
    TCliRig rig;
    const TTimePoint start = rig.Ticker->Now;
    EXPECT_EQ(rig.Run({"send", "--port", "COM7"}), ExitSuccess);
    EXPECT_THAT(rig.DeadlineOffsets(start), ElementsAre(20ms));  // only the pause for the readers
    EXPECT_EQ(rig.Simulator.Port->Written.size(), 1U);
    EXPECT_THAT(rig.ShareRequests, ElementsAre(false));
    EXPECT_THAT(rig.PortCallsExceptWrites(),
                ElementsAre("DeletePort", "DeletePort", "CreatePort(COM7)", "ClosePort", "DeletePort", "DeletePort", "~TVSPort"));
    EXPECT_EQ(rig.Out.str(), "Port: COM7\nLink: \nDevice: \nSent 1 burst.\n");
}

struct TRefusedState {
    std::vector<std::string> Line;
    const char* Message;
};

// Cases show as their arguments or names in the test list and in failures.
void PrintTo(const TRefusedState& refused, std::ostream* out) { *out << ::testing::PrintToString(refused.Line); }

class CliBadState : public ::testing::TestWithParam<TRefusedState> {};

// The expected error text is the whole of standard error, and standard output must be empty, so
// not even the "Port:" line may come out before the state is checked.
TEST_P(CliBadState, IsRefusedWithTheComponentsMessageBeforeAnyPortExists) {
    TCliRig rig;
    std::vector<std::string> line{"send", "--every", "1"};
    // The row's arguments follow a valid stream command, so the refusal can come from nothing but
    // the state.
    line.insert(line.end(), GetParam().Line.begin(), GetParam().Line.end());
    EXPECT_EQ(rig.Run(line), ExitBadInput);
    EXPECT_EQ(rig.Err.str(), std::string("norvgps: ") + GetParam().Message + "\n");
    EXPECT_EQ(rig.Out.str(), "");
    EXPECT_TRUE(rig.Simulator.Port->Written.empty());
    for (const std::string& call : rig.PortCallsExceptWrites()) {
        // Calls with an argument are recorded with parentheses, as in "CreatePort(COM5)".
        // "DeletePort" and "~TVSPort" have none, so these harmless calls do not trip the check.
        EXPECT_THAT(call, ::testing::Not(HasSubstr("Port(")));  // neither CreatePort nor OpenPort
    }
}

// The limits are inclusive and apply to fractions too: 359.5 is refused because it exceeds 359,
// and 60.5 seconds because it exceeds 59. In the last row the heading comes first on the command
// line but the latitude is reported, and its degree before its minute: the order of the checks
// decides, not the order of the arguments.
INSTANTIATE_TEST_SUITE_P(
    Table, CliBadState,
    ::testing::Values(TRefusedState{{"--lat", "91:00:00N"}, "Latitude Degree must be between 0 and 90."},
                      TRefusedState{{"--lat", "48:60:00N"}, "Latitude Minute must be between 0 and 59."},
                      TRefusedState{{"--lat", "48:07:60.5S"}, "Latitude Second must be between 0 and 59."},
                      TRefusedState{{"--lon", "181:00:00E"}, "Longitude Degree must be between 0 and 180."},
                      TRefusedState{{"--lon", "-1:00:00W"}, "Longitude Degree must be between 0 and 180."},
                      TRefusedState{{"--lon", "011:-1:00E"}, "Longitude Minute must be between 0 and 59."},
                      TRefusedState{{"--lon", "011:31:60E"}, "Longitude Second must be between 0 and 59."},
                      TRefusedState{{"--heading", "359.5"}, "Heading must be between 0 and 359."},
                      TRefusedState{{"--heading", "-1"}, "Heading must be between 0 and 359."},
                      // Only the first refusal is shown, on one line.
                      TRefusedState{{"--heading", "400", "--lat", "91:60:00N"}, "Latitude Degree must be between 0 and 90."}),
    [](const ::testing::TestParamInfo<TRefusedState>& p) {
        std::string name;
        for (const std::string& argument : p.param.Line) {
            for (const char c : argument) {
                // GoogleTest wants letters, digits and underscores in a test name, so signs,
                // colons and dots become underscores. The cast matters because std::isalnum is
                // undefined for negative values.
                name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
            }
        }
        // Replacing characters can make two rows look alike, and names must be unique, so the
        // row's index is added: "--heading", "-1" at index 8 becomes "__heading_1_8".
        return name + "_" + std::to_string(p.index);
    });

TEST(CliSend, ARefusedActivationExitsWithTheRefusalAndSendsNothing) {
    TCliRig rig;
    // The device map already shows the virtual device under COM6 while the run asks for the
    // default COM5, and the activation is refused for that.
    rig.Simulator.Map->Entries = {{"\\Device\\VSerial0", "COM6"}};
    // The command line itself is valid, so the status is ExitFailure and not ExitBadInput.
    EXPECT_EQ(rig.Run({"send", "--every", "1", "--count", "3"}), ExitFailure);
    EXPECT_EQ(rig.Err.str(), "norvgps: COM6-COM5 Before changing the port you must close any application which use it.\n");
    EXPECT_TRUE(rig.Simulator.Port->Written.empty());
    EXPECT_EQ(rig.Out.str(), "");
}

TEST(CliSend, APortThatCannotBeMadeExitsWithTheReason) {
    TCliRig rig;
    // Creation fails inside the port this time. The reason must reach standard error along with
    // the port's name.
    rig.Simulator.Port->CreatePortResult = false;
    EXPECT_EQ(rig.Run({"send"}), ExitFailure);
    EXPECT_EQ(rig.Err.str(), "norvgps: Cannot create virtual port COM5: the port directory is full\n");
    EXPECT_TRUE(rig.Simulator.Port->Written.empty());
}

// Three bursts fail for the same reason, yet standard error gets a single line. The total appears
// in the summary on standard output.
TEST(CliSend, FailedBurstsAreReportedOnceEachAndMakeTheExitStatusOne) {
    TCliRig rig;
    // EIO is where the "Input/output error" in the expected summary comes from.
    rig.Simulator.Port->WriteErrno = EIO;
    EXPECT_EQ(rig.Run({"send", "--every", "1", "--count", "3"}), ExitFailure);
    const std::string err = rig.Err.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_THAT(err, HasSubstr("norvgps: a burst was not sent: "));
    EXPECT_THAT(rig.Out.str(),
                HasSubstr("Sent 3 bursts: 0 to the port, 3 refused (Cannot write to the port: write to the port: "
                          "Input/output error).\n"));
    // Failed writes do not skip the closing of the port.
    EXPECT_THAT(rig.PortCallsExceptWrites(), ::testing::Contains("ClosePort"));
}

TEST(CliSend, LogAppendsEveryBurstToNMEALogBesideTheExecutable) {
    TCliRig rig;
    // Limiting the burst to GGA gives it one sentence, and so one '$'. Counting that character
    // then counts the bursts in the log.
    EXPECT_EQ(rig.Run({"send", "--every", "1", "--count", "2", "--log", "--sentences", "GGA"}), ExitSuccess);
    std::ifstream log(rig.LogDirectory.Path() / "NMEA.log", std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_EQ(std::count(content.begin(), content.end(), '$'), 2) << content;
    // The second burst must stand in the file exactly as the port got it. at() throws if fewer
    // than two were written, which fails the test.
    EXPECT_THAT(content, HasSubstr(rig.Simulator.Port->Written.at(1)));
}

TEST(CliSend, LogWithAPathAppendsThereAndNotBesideTheExecutable) {
    TCliRig rig;
    testing::TTempDir elsewhere;
    const std::string path = (elsewhere.Path() / "drive.log").string();
    // The word after --log is taken as a path here, while in the test above --log is followed by
    // another option and the default place is used.
    EXPECT_EQ(rig.Run({"send", "--every", "1", "--count", "2", "--log", path, "--sentences", "GGA"}), ExitSuccess);
    std::ifstream log(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_EQ(std::count(content.begin(), content.end(), '$'), 2) << content;
    EXPECT_FALSE(std::filesystem::exists(rig.LogDirectory.Path() / "NMEA.log"));
}

TEST(CliSend, AOneShotThatNobodyReceivedSaysSoAndPointsToTheOptionsThatHelp) {
    TCliRig rig;
    // The port takes the burst but reports that nobody had it open. This is no failure, so the
    // exit status stays ExitSuccess.
    rig.Simulator.Port->Fate = TBurstFate::NoReader;
    EXPECT_EQ(rig.Run({"send", "--port", "COM6"}), ExitSuccess);
    EXPECT_THAT(rig.Out.str(), HasSubstr("Sent 1 burst: 0 to the port, 1 with no reader.\n"));
    EXPECT_EQ(rig.Err.str(),
              "norvgps: nobody had COM6 open, so nobody received the burst; --wait-reader holds it until a program "
              "opens the port, --every SECONDS sends one every SECONDS\n");

    // A stream, or a burst held for a reader, needs no such advice.
    for (const std::vector<std::string>& line : {std::vector<std::string>{"send", "--every", "1", "--count", "2"},
                                                 std::vector<std::string>{"send", "--wait-reader"}}) {
        // A new rig for each line, because its error stream would otherwise keep the text of the
        // previous run.
        TCliRig streamed;
        streamed.Simulator.Port->Fate = TBurstFate::NoReader;
        // With --wait-reader the watch reports a reader at the first look, so the burst goes out
        // although the port's fate still says NoReader.
        EXPECT_EQ(streamed.Run(line), ExitSuccess);
        EXPECT_EQ(streamed.Err.str(), "") << ::testing::PrintToString(line);
    }
}

TEST(CliSend, TheSummaryCountsTheLogFailuresBesideTheBurstsThatReachedNoReader) {
    TCliRig rig;
    rig.Simulator.Port->Fate = TBurstFate::NoReader;
    // The directory "absent" is not created, so opening the log fails on every burst with "No such
    // file or directory".
    const std::string missing = (rig.LogDirectory.Path() / "absent" / "NMEA.log").string();
    // Having no reader would exit with success; here the failing log makes the status ExitFailure.
    EXPECT_EQ(rig.Run({"send", "--every", "1", "--count", "3", "--log", missing}), ExitFailure);
    EXPECT_THAT(rig.Out.str(),
                HasSubstr("Sent 3 bursts: 0 to the port, 3 with no reader; the log failed 3 times: No such file or directory.\n"));
    EXPECT_EQ(rig.Simulator.Port->Written.size(), 3U);
    // The port took every burst: only the log is said to have failed, once.
    const std::string err = rig.Err.str();
    EXPECT_THAT(err, ::testing::StartsWith("norvgps: a burst was sent but not logged: "));
    EXPECT_THAT(err, HasSubstr("No such file or directory"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The grid begins at the first burst, not at the start of the run. Polls end at 20, 40 and 60 ms,
// 500 ms of settling leads to the first burst at 560 ms, the second follows at 1560 ms, and the 20
// ms pause ends at 1580 ms.
TEST(CliSend, WaitReaderHoldsTheFirstBurstUntilTheDeviceIsOpened) {
    TCliRig rig;
    rig.Watch->OpensAfter = 3;
    const TTimePoint start = rig.Ticker->Now;
    EXPECT_EQ(rig.Run({"send", "--wait-reader", "--every", "1", "--count", "2"}), ExitSuccess);
    // Three looks without a reader and a fourth that finds one.
    EXPECT_EQ(rig.Watch->Asked, 4);
    // Three short polls for the reader, the pause that lets it settle, then the grid starts.
    EXPECT_THAT(rig.DeadlineOffsets(start), ElementsAre(20ms, 40ms, 60ms, 560ms, 1560ms, 1580ms));
    EXPECT_EQ(rig.Simulator.Port->Written.size(), 2U);
    // The notice would name the link before the ellipsis. The rig locates no port, so that place
    // is empty.
    EXPECT_EQ(rig.Out.str(), "Port: COM5\nLink: \nDevice: \nWaiting for a reader on \u2026\nSent 2 bursts.\n");
    EXPECT_EQ(rig.Err.str(), "");
}

// The reader would come after 1000 looks, but the fifth wait sees the stop. Nothing was sent, yet
// the summary is still printed, the port closed and the status a success.
TEST(CliSend, AStopWhileWaitingForAReaderSendsNothingAndClosesThePort) {
    TCliRig rig;
    rig.Watch->OpensAfter = 1000;
    rig.Ticker->StopAtWait = 5;
    EXPECT_EQ(rig.Run({"send", "--wait-reader"}), ExitSuccess);
    EXPECT_TRUE(rig.Simulator.Port->Written.empty());
    EXPECT_THAT(rig.PortCallsExceptWrites(), ::testing::Contains("ClosePort"));
    EXPECT_THAT(rig.Out.str(), HasSubstr("Sent 0 bursts.\n"));
}

TEST(CliSend, ThePortStaysOpenUntilTheReadersHaveTakenTheLastBurst) {
    TCliRig rig;
    // Each look at the queue follows a wait of 20 ms, so three looks give three deadlines, and the
    // look that finds 0 ends the polling.
    rig.Queue->Unread = {713, 200, 0};
    const TTimePoint start = rig.Ticker->Now;
    EXPECT_EQ(rig.Run({"send"}), ExitSuccess);
    EXPECT_THAT(rig.DeadlineOffsets(start), ElementsAre(20ms, 40ms, 60ms));
    EXPECT_EQ(rig.Queue->Looks, 3U);
    // The destruction of the port must be the last thing recorded, after the polling is over.
    EXPECT_EQ(rig.Simulator.Port->Calls.back(), "~TVSPort");
    EXPECT_THAT(rig.PortCallsExceptWrites(), ::testing::Contains("ClosePort"));
}

TEST(CliSend, AReaderThatNeverTakesTheLastBurstHoldsThePortForOneSecondAtMost) {
    TCliRig rig;
    // The single entry repeats, so the queue stays at 713 bytes for good and the time limit has to
    // end the polling.
    rig.Queue->Unread = {713};
    const TTimePoint start = rig.Ticker->Now;
    EXPECT_EQ(rig.Run({"send", "--every", "0.1", "--count", "2"}), ExitSuccess);
    const auto offsets = rig.DeadlineOffsets(start);
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.front(), 100ms);
    // The second and last burst leaves at 100 ms, and the limit of 1000 ms runs from there.
    EXPECT_EQ(offsets.back(), 1100ms);
    // One wait for the grid and 1000 / 20 = 50 polls, 51 in all.
    EXPECT_EQ(offsets.size(), 1U + 1000 / 20);
}

TEST(CliSend, OnceTheLastBurstIsTakenThePortStaysOpenUntilTheReadersCloseIt) {
    TCliRig rig;
    rig.Queue->Unread = {713, 0};
    // The port reports a reader still attached for this many looks. It is asked after the queue
    // has been found empty.
    rig.Simulator.Port->AttachedLooks = 3;
    const TTimePoint start = rig.Ticker->Now;
    EXPECT_EQ(rig.Run({"send"}), ExitSuccess);
    // Two looks at the queue, then three at a reader still holding the port, and the fourth finds it closed.
    EXPECT_THAT(rig.DeadlineOffsets(start), ElementsAre(20ms, 40ms, 60ms, 80ms, 100ms));
    EXPECT_EQ(rig.Simulator.Port->ReaderLooks, 4);
    EXPECT_THAT(rig.PortCallsExceptWrites(), ::testing::Contains("ClosePort"));
}

TEST(CliSend, AReaderThatNeverClosesThePortHoldsItForTwoSecondsMore) {
    TCliRig rig;
    rig.Queue->Unread = {0};
    // More looks than fit into the time allowed, so the limit ends the wait and not the reader.
    rig.Simulator.Port->AttachedLooks = 1'000'000;
    const TTimePoint start = rig.Ticker->Now;
    EXPECT_EQ(rig.Run({"send"}), ExitSuccess);
    const auto offsets = rig.DeadlineOffsets(start);
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.front(), 20ms) << "the queue was empty at the first look";
    // The two seconds run from the moment the queue was found empty: 20 + 2000 ms.
    EXPECT_EQ(offsets.back(), 2020ms);
    EXPECT_THAT(rig.PortCallsExceptWrites(), ::testing::Contains("ClosePort"));
}

TEST(CliSend, AStoppedStreamClosesWithoutWaitingForReaders) {
    TCliRig rig;
    // Unread bytes would keep a normal ending polling, so this value would show up as extra
    // deadlines if the stop did not skip that stage.
    rig.Queue->Unread = {713};
    rig.Ticker->StopAtWait = 2;
    EXPECT_EQ(rig.Run({"send", "--every", "1"}), ExitSuccess);
    // The queue was not even opened after the stop, and the one recorded deadline is the grid wait
    // between the two bursts.
    EXPECT_TRUE(rig.Queue->Devices.empty());
    EXPECT_EQ(rig.Ticker->Deadlines.size(), 1U);
}

// The fields of one sentence of a burst, split at the commas (the checksum stays on the last).
std::vector<std::string> Fields(const std::string& burst, const std::string& identifier) {
    // The comma makes the whole identifier match. A missing sentence is reported with EXPECT
    // because GoogleTest's ASSERT macros cannot be used in a function that returns a value.
    const std::size_t begin = burst.find(identifier + ",");
    EXPECT_NE(begin, std::string::npos) << burst;
    // Stops before the carriage return, so the line ending does not become part of the last field.
    const std::string sentence = burst.substr(begin, burst.find('\r', begin) - begin);
    std::vector<std::string> fields;
    std::stringstream stream(sentence);
    // Field 0 is the identifier. Empty fields between two commas are kept as empty strings, so the
    // positions used by the callers do not shift.
    for (std::string field; std::getline(stream, field, ',');) {
        fields.push_back(field);
    }
    return fields;
}

// Metres per minute of longitude along the equator of WGS84 (its radius there is 6,378,137 m).
const double MetresPerArcMinute = 6378137.0 * std::numbers::pi / (180.0 * 60.0);

// 36 s is a hundredth of an hour, so 100 km/h covers 1000 m, about 0.539 minutes of longitude. No
// position is given, and the first burst shows that the start is 0, 0.
TEST(CliMove, HundredKmhDueEastOnTheEquatorForThirtySixSecondsMovesOneKilometre) {
    TCliRig rig;
    EXPECT_EQ(rig.Run({"send", "--speed-kmh", "100", "--heading", "90", "--every", "36", "--count", "2", "--move",
                       "--sentences", "GLL"}),
              ExitSuccess);
    ASSERT_EQ(rig.Simulator.Port->Written.size(), 2U);
    const auto first = Fields(rig.Simulator.Port->Written[0], "$GPGLL");
    const auto second = Fields(rig.Simulator.Port->Written[1], "$GPGLL");
    EXPECT_THAT(std::vector<std::string>(first.begin() + 1, first.begin() + 5), ElementsAre("0000.0000", "N", "00000.0000", "E"));
    EXPECT_THAT(std::vector<std::string>(second.begin() + 1, second.begin() + 3), ElementsAre("0000.0000", "N"));
    EXPECT_EQ(second[4], "E");
    // The longitude is written as three digits of degrees followed by minutes, so the minutes
    // start at the fourth character.
    const double minutes = std::stod(second[3].substr(3));
    EXPECT_EQ(second[3].substr(0, 3), "000");
    // The fourth decimal of a minute is about 0.19 m here, so rounding in the sentence stays well
    // within the tolerance of one metre.
    EXPECT_NEAR(minutes * MetresPerArcMinute, 1000.0, 1.0);
}

struct TMoveCase {
    const char* Name;
    // Arguments added to the common command line; what a row leaves out keeps the program's
    // defaults.
    std::vector<std::string> State;
    // GLL/RMC position fields and the RMC course of the second and third bursts.
    std::vector<std::string> Second;
    std::vector<std::string> Third;
};

void PrintTo(const TMoveCase& move, std::ostream* out) { *out << move.Name; }

class CliMoveAcross : public ::testing::TestWithParam<TMoveCase> {};

// One nautical mile (1852 m) a minute along the geodesic of WGS84. The fields are GeographicLib's
// direct solution for 1852 m and 3704 m, rounded as the sentences write them: along the equator a
// minute of longitude is 1855.3 m, near the poles a minute of latitude 1861.6 m, at the equator 1842.9 m.
TEST_P(CliMoveAcross, GivesTheRightFields) {
    TCliRig rig;
    // 60 knots for 60 s is one nautical mile between bursts, and RMC is chosen because it carries
    // position and course together.
    std::vector<std::string> line{"send", "--speed-knots", "60", "--every", "60", "--count", "3", "--move", "--sentences", "RMC"};
    line.insert(line.end(), GetParam().State.begin(), GetParam().State.end());
    // Must stop the test on failure, as the lines below index the bursts written.
    ASSERT_EQ(rig.Run(line), ExitSuccess) << rig.Err.str();
    ASSERT_EQ(rig.Simulator.Port->Written.size(), 3U);
    const auto fields = [&](std::size_t burst) {
        const auto rmc = Fields(rig.Simulator.Port->Written[burst], "$GPRMC");
        // Fields 3 to 6 are latitude, hemisphere, longitude and hemisphere. Field 7, the speed, is
        // skipped, and field 8 is the course.
        return std::vector<std::string>{rmc[3], rmc[4], rmc[5], rmc[6], rmc[8]};
    };
    // Burst 0 is the starting position and is not compared.
    EXPECT_EQ(fields(1), GetParam().Second);
    EXPECT_EQ(fields(2), GetParam().Third);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliMoveAcross,
    ::testing::Values(
        TMoveCase{"EastOverLongitude180", {"--lon", "179:59:00E", "--heading", "90"},
                  {"0000.0000", "N", "17959.9982", "E", "90"},
                  {"0000.0000", "N", "17959.0036", "W", "90"}},
        TMoveCase{"WestOverLongitude180", {"--lon", "179:59:00W", "--heading", "270"},
                  {"0000.0000", "N", "17959.9982", "W", "270"},
                  {"0000.0000", "N", "17959.0036", "E", "270"}},
        TMoveCase{"NorthOverTheNorthPole", {"--lat", "89:59:00N", "--lon", "010:00:00E", "--heading", "0"},
                  {"8959.9949", "N", "01000.0000", "E", "0"},
                  {"8959.0103", "N", "17000.0000", "W", "180"}},
        TMoveCase{"SouthOverTheSouthPole", {"--lat", "89:59:00S", "--lon", "100:00:00W", "--heading", "180"},
                  {"8959.9949", "S", "10000.0000", "W", "180"},
                  {"8959.0103", "S", "08000.0000", "E", "0"}},
        TMoveCase{"SouthOverTheEquator", {"--lat", "0:00:30N", "--heading", "180"},
                  {"0000.5049", "S", "00000.0000", "E", "180"},
                  {"0001.5099", "S", "00000.0000", "E", "180"}},
        TMoveCase{"NorthWestwardTheCourseTurns", {"--lat", "60:00:00N", "--heading", "315"},
                  {"6000.7051", "N", "00001.4086", "W", "314.98"},
                  {"6001.4100", "N", "00002.8183", "W", "314.96"}}),
    [](const ::testing::TestParamInfo<TMoveCase>& p) { return std::string(p.param.Name); });

TEST(CliRender, WritesTheBurstForTheFixedTimeAndRefusesOutOfRangeStates) {
    TCliRig rig;
    // A fixed time makes the output repeatable down to the checksums. The sentences come out in
    // the order asked for, ZDA before RMC, and 2 seconds of latitude appear as 2 / 60 = 0.0333
    // minutes.
    EXPECT_EQ(rig.Run({"render", "--lat", "48:07:02N", "--lon", "011:31:00E", "--speed-kmh", "100", "--heading", "84",
                       "--altitude", "545", "--time", "2004-03-23T12:35:19.000", "--sentences", "ZDA,RMC"}),
              ExitSuccess);
    // An extra line ending follows the last sentence, so the burst closes with an empty line.
    EXPECT_EQ(rig.Out.str(),
              "$GPZDA,123519.000,230304,00,00*5D\r\n"
              "$GPRMC,123519.000,A,4807.0333,N,01131.0000,E,53.97,84,230304,0,E,A*30\r\n\r\n");
    EXPECT_TRUE(rig.ShareRequests.empty()) << "render makes no port";

    TCliRig refused;
    // 360 is refused and not folded to 0, with the same message that send gives.
    EXPECT_EQ(refused.Run({"render", "--heading", "360"}), ExitBadInput);
    EXPECT_EQ(refused.Err.str(), "norvgps: Heading must be between 0 and 359.\n");
    EXPECT_EQ(refused.Out.str(), "");
}

TEST(CliRun, BadCommandLinesExitTwoWithOneLineAndHelpExitsZero) {
    TCliRig bad;
    // 0 lies under the lower limit of 0.1. The line is refused while it is being read, before the
    // seams are asked for.
    EXPECT_EQ(bad.Run({"send", "--every", "0"}), ExitBadInput);
    EXPECT_EQ(bad.Err.str(), "norvgps: --every must be between 0.1 and 3600.\n");
    EXPECT_TRUE(bad.ShareRequests.empty());

    TCliRig help;
    EXPECT_EQ(help.Run({"--help"}), ExitSuccess);
    EXPECT_THAT(help.Out.str(), HasSubstr("norvgps send"));
    EXPECT_EQ(help.Err.str(), "");
}

// Standard output whose writes fail with `error`: a pipe whose reader has gone (EPIPE), a full disk.
class TFailingOutput final : public std::streambuf {
public:
    explicit TFailingOutput(int error) : FError(error) {}

protected:
    // The buffer sets up no put area, so a single character written to it arrives here. errno is
    // set before the failure is returned, because the stream's own state does not carry the cause.
    int_type overflow(int_type) override {
        errno = FError;
        return traits_type::eof();
    }
    // Runs of characters come this way. Taking 0 of them makes the stream go bad just as the
    // end-of-file result above does.
    std::streamsize xsputn(const char*, std::streamsize) override {
        errno = FError;
        return 0;
    }

private:
    int FError;
};

// EPIPE means the reader had enough, as when help is piped into a pager that is closed: success,
// and nothing said. ENOSPC means the text was lost, so it gets a message and ExitFailure.
TEST(CliRun, HelpIntoAPipeClosedEarlyIsNoFailureButAFailedWriteIs) {
    struct TCase {
        int Error;
        int Status;
        std::string Said;
    };
    for (const TCase& c : {TCase{EPIPE, ExitSuccess, ""},
                           TCase{ENOSPC, ExitFailure, "norvgps: cannot write to standard output\n"}}) {
        // Declared before the stream that uses it, so it is destroyed after it.
        TFailingOutput buffer(c.Error);
        std::ostream out(&buffer);
        std::ostringstream err;
        TCliServices services;
        EXPECT_EQ(RunNorvGPS({"--help"}, services, out, err), c.Status) << c.Error;
        EXPECT_EQ(err.str(), c.Said) << c.Error;
    }
}

TEST(CliPorts, ListsTheMapWithLinkAndDeviceForVirtualPorts) {
    TCliServices services;
    services.ReadDeviceMap = [] {
        return std::vector<TSerialDeviceEntry>{{"\\Device\\VSerial0", "COM5"}, {"/dev/ttyS0", "ttyS0"}};
    };
    // A name without a location, such as ttyS0, leaves the Link and Device columns blank.
    services.LocateVirtualPort = [](const std::string& name) {
        return name == "COM5" ? std::optional<TPortLocation>{{"/run/user/1000/vserial/COM5", "/dev/pts/7"}} : std::nullopt;
    };
    std::ostringstream out, err;
    EXPECT_EQ(RunNorvGPS({"ports"}, services, out, err), ExitSuccess);
    EXPECT_EQ(err.str(), "");
    // Each column is as wide as its longest entry or heading, plus two spaces: the first device
    // name has 16 characters, so Port name starts after 18. The short row ends at its last value,
    // without padding.
    EXPECT_EQ(out.str(),
              "Device name       Port name  Link                         Device\n"
              "\\Device\\VSerial0  COM5       /run/user/1000/vserial/COM5  /dev/pts/7\n"
              "/dev/ttyS0        ttyS0\n");
}

TEST(CliPorts, APortDirectoryItRefusesStillListsTheMachinesDevicesWithTheReasonOnStandardError) {
    TCliServices services;
    services.ReadDeviceMap = [] { return std::vector<TSerialDeviceEntry>{{"/dev/ttyS0", "ttyS0"}}; };
    services.LocateVirtualPort = [](const std::string&) { return std::optional<TPortLocation>{}; };
    // Holds the reason the virtual ports are left out. The test above does not set this service,
    // and its standard error stays empty.
    services.PortDirectoryRefusal = [] {
        return std::optional<std::string>{"/run/user/1000/vserial is a symbolic link; refusing it"};
    };
    std::ostringstream out, err;
    // The machine's own devices could still be listed, so the refusal is a notice on standard
    // error and the exit status remains a success.
    EXPECT_EQ(RunNorvGPS({"ports"}, services, out, err), ExitSuccess);
    EXPECT_EQ(out.str(), "Device name  Port name  Link  Device\n/dev/ttyS0   ttyS0\n");
    EXPECT_EQ(err.str(), "norvgps: virtual ports are not listed: /run/user/1000/vserial is a symbolic link; refusing it\n");
}

} // namespace
} // namespace norvgps::cli
