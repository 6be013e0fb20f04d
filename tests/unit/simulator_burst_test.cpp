// Sending a burst: the order of its lines, the one port write, the NMEA.log record on a
// real file system, each failure and what SendData answers, and the extra outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SimulatorFakes.h"

namespace norvgps::testing {
namespace {

namespace fs = std::filesystem;

// Sends bursts through a simulator wired to a recording port, a scripted clock and a real
// temporary directory, then inspects what each of them received. TOpenRig builds that setup and
// opens the simulator; Apply chooses the sentences and LineIds reduces a burst to its line order.
// SendData renders first, then serves the port, the log and the attached outputs, and the tests
// break one stage at a time to see which others still run. Its answer is read together with
// LastFailure, and in one test with LastPortFate.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The identifier of each line ("" for the empty line), in order.
std::vector<std::string> LineIds(const std::string& burst)
{
    // Each line is cut to at most 10 characters, enough to tell the three GSV lines apart:
    // $GPGSV,3,1 and $GPGSV,3,2. A burst of CR LF alone gives one empty identifier, and a tail
    // without CR LF gives the marker, so an unfinished line fails the comparison.
    std::vector<std::string> ids;
    std::size_t at = 0;
    while (at < burst.size()) {
        const std::size_t end = burst.find("\r\n", at);
        if (end == std::string::npos) {
            ids.push_back("<no CR LF>");
            break;
        }
        ids.push_back(burst.substr(at, std::min<std::size_t>(end - at, 10)));
        at = end + 2;
    }
    return ids;
}

// A rig whose executable lies in a fresh temporary directory, opened.
struct TOpenRig {
    // Members are destroyed in reverse order, so the simulator goes first, while the rig still
    // exists, and the directory last.
    TTempDir Dir;
    TSimulatorRig Rig;
    std::unique_ptr<TNorvGPSSimulator> Sim;
    fs::path Log;

    TOpenRig()
    {
        fs::create_directory(Dir.Path() / "bin");
        // The path must be set before Make, since the log is written beside the executable. The
        // extra bin level lets LogFailures move or replace that directory inside the temporary
        // one.
        Rig.ExecutablePath = (Dir.Path() / "bin" / "NorvGPSDemo").string();
        Log = Dir.Path() / "bin" / "NMEA.log";
        // One reading is enough for several bursts, because the clock goes on giving it. That
        // keeps a burst rendered later equal to the one that was sent.
        Rig.Clock->Readings = {TDateTime{2004, 3, 23, 12, 35, 19, 0}};
        Sim = Rig.Make();
        Sim->Open();
    }
};

// The fields stand in the order in which the sentences appear in a burst, and the tests fill them
// by position.
struct TFlags {
    bool ZDA = true, GGA = true, GLL = true, VTG = true, RMC = true, GSA = true, GSV = true;
};

void Apply(TNorvGPSSimulator& sim, const TFlags& f)
{
    sim.SetGPZDA_Enabled(f.ZDA);
    sim.SetGPGGA_Enabled(f.GGA);
    sim.SetGPGLL_Enabled(f.GLL);
    sim.SetGPVTG_Enabled(f.VTG);
    sim.SetGPRMC_Enabled(f.RMC);
    sim.SetGPGSA_Enabled(f.GSA);
    sim.SetGPGSV_Enabled(f.GSV);
}

TEST(SimulatorBurst, OrderAndFlags)
{
    const TFlags none{false, false, false, false, false, false, false};
    struct TCase {
        const char* Name;
        TFlags Flags;
        std::vector<std::string> Ids;
    };
    TFlags noZda;
    noZda.ZDA = false;
    TFlags onlyGsv = none;
    onlyGsv.GSV = true;
    TFlags onlyGsa = none;
    onlyGsa.GSA = true;
    TFlags rmcAndGga = none;
    rmcAndGga.RMC = true;
    rmcAndGga.GGA = true;
    const TCase cases[] = {
        {"all",
         TFlags{},
         {"$GPZDA,123", "$GPGGA,123", "$GPGLL,480", "$GPVTG,0,T", "$GPRMC,123", "$GPGSA,A,3", "$GPGSV,3,1",
          "$GPGSV,3,2", "$GPGSV,3,3", ""}},
        {"none", none, {""}},
        {"only GSV", onlyGsv, {"$GPGSV,3,1", "$GPGSV,3,2", "$GPGSV,3,3", ""}},
        {"only GSA", onlyGsa, {"$GPGSA,A,3", ""}},
        {"no ZDA",
         noZda,
         {"$GPGGA,123", "$GPGLL,480", "$GPVTG,0,T", "$GPRMC,123", "$GPGSA,A,3", "$GPGSV,3,1", "$GPGSV,3,2",
          "$GPGSV,3,3", ""}},
        {"RMC and GGA", rmcAndGga, {"$GPGGA,123", "$GPRMC,123", ""}},
    };
    for (const TCase& c : cases) {
        TOpenRig o;
        // Fixes the start of the GLL line, so that its identifier is $GPGLL,480.
        o.Sim->SetLatitude_Degree(48);
        Apply(*o.Sim, c.Flags);
        // Stops the test on failure, since front() below needs at least one written burst.
        ASSERT_TRUE(o.Sim->SendData()) << c.Name;
        ASSERT_EQ(o.Rig.Port->Written.size(), 1u) << c.Name;
        const std::string& sent = o.Rig.Port->Written.front();
        EXPECT_EQ(LineIds(sent), c.Ids) << c.Name;
        EXPECT_EQ(sent, o.Sim->RenderBurst()) << c.Name;
        // One WriteData with the whole text and its byte count.
        const auto calls = o.Rig.Port->Calls;
        // Calls also holds the port control calls made by Open, so the writes are counted by name.
        // A burst split over several writes would give more than one.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
                      return call.starts_with("WriteData");
                  }),
                  1)
            << c.Name;
        EXPECT_EQ(calls.back(), "WriteData(" + std::to_string(sent.size()) + ")") << c.Name;
    }
}

TEST(SimulatorBurst, AFlagChangeTakesEffectAtTheNextBurst)
{
    TOpenRig o;
    ASSERT_TRUE(o.Sim->SendData());
    o.Sim->SetGPGSA_Enabled(false);
    ASSERT_TRUE(o.Sim->SendData());
    ASSERT_EQ(o.Rig.Port->Written.size(), 2u);
    EXPECT_NE(o.Rig.Port->Written[0].find("$GPGSA"), std::string::npos);
    EXPECT_EQ(o.Rig.Port->Written[1].find("$GPGSA"), std::string::npos);
}

// The clock gives: the sentences' time, their date, the log's date, the log's time.
TEST(SimulatorBurst, LogRecordLayoutAndAppending)
{
    TOpenRig o;
    // The first two readings go to the sentences, the third gives the log's date and the fourth
    // its time. The stamp therefore joins 24/3/2004 with 4h5m6s, a time that belongs to the 25th.
    // Day, month and time parts are written without leading zeros, and milliseconds are left out.
    o.Rig.Clock->Readings = {
        {2004, 3, 23, 12, 35, 19, 0}, {2004, 3, 23, 12, 35, 19, 0},
        {2004, 3, 24, 1, 2, 3, 4},    {2004, 3, 25, 4, 5, 6, 7},
        {2005, 1, 2, 3, 4, 5, 6},
    };
    o.Sim->SetNMEALog(true);
    ASSERT_FALSE(fs::exists(o.Log));
    ASSERT_TRUE(o.Sim->SendData()) << o.Sim->LastFailure();
    // A copy, because the next SendData adds to Written and may move its elements.
    const std::string burst = o.Rig.Port->Written.at(0);
    const std::string first = "24/3/2004 4h5m6s " + burst + "\r\n";
    EXPECT_EQ(ReadFile(o.Log), first);
    // Three line ends meet here: that of the last sentence, the empty line that closes the burst,
    // and the one the log adds to each record.
    EXPECT_EQ(first.substr(first.size() - 6), "\r\n\r\n\r\n");
    EXPECT_EQ(o.Rig.Clock->Log, (std::vector<std::string>{"local", "local", "local", "local"}));

    // A burst with no sentence: the stamp, one space, CR LF, CR LF; appended after the first.
    Apply(*o.Sim, TFlags{false, false, false, false, false, false, false});
    ASSERT_TRUE(o.Sim->SendData());
    EXPECT_EQ(o.Rig.Port->Written.at(1), "\r\n");
    // The fifth reading, the last one given, supplies both the date and the time of this record.
    EXPECT_EQ(ReadFile(o.Log), first + "2/1/2005 3h4m5s \r\n\r\n");
}

TEST(SimulatorBurst, LogKeepsWhatTheFileHeld)
{
    TOpenRig o;
    o.Sim->SetNMEALog(true);
    const std::string earlier = "an earlier record without a line end";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before SendData opens it.
    std::ofstream(o.Log, std::ios::binary) << earlier;
    ASSERT_TRUE(o.Sim->SendData());
    const std::string content = ReadFile(o.Log);
    EXPECT_EQ(content.substr(0, earlier.size()), earlier);
    // The new record starts directly after the old text; no line end is put between them.
    EXPECT_EQ(content.substr(earlier.size(), 10), "23/3/2004 ");
}

TEST(SimulatorBurst, NoLogWhenLoggingIsOff)
{
    TOpenRig o;
    ASSERT_TRUE(o.Sim->SendData());
    EXPECT_FALSE(fs::exists(o.Log));
    // Two readings for the sentences and none for a log.
    EXPECT_EQ(o.Rig.Clock->Log.size(), 2u);
}

TEST(SimulatorBurst, WriteDataResultIsNotExamined)
{
    TOpenRig o;
    o.Sim->SetNMEALog(true);
    // None of the three results makes the send fail. A port failure is reported by an error thrown
    // from the write, which the next tests raise through WriteErrno.
    for (const std::int32_t result : {-1, 0, 1}) {
        o.Rig.Port->WriteResult = result;
        EXPECT_TRUE(o.Sim->SendData()) << result;
    }
    EXPECT_EQ(o.Rig.Port->Written.size(), 3u);
}

TEST(SimulatorBurst, InactiveSendsAndLogsNothing)
{
    TSimulatorRig rig;
    TTempDir dir;
    rig.ExecutablePath = (dir.Path() / "NorvGPSDemo").string();
    auto sim = rig.Make();
    sim->SetNMEALog(true);
    // The refusal comes before any work: the clock is not read, the port gets nothing and no log
    // file appears.
    EXPECT_FALSE(sim->SendData());
    EXPECT_EQ(sim->LastFailure(), "The simulator is not active.");
    EXPECT_TRUE(rig.Port->Written.empty());
    EXPECT_TRUE(rig.Clock->Log.empty());
    EXPECT_FALSE(fs::exists(dir.Path() / "NMEA.log"));
}

// A port that fails, or whose reader has stopped reading, costs neither the log nor the other
// outputs a burst; only a failure makes the answer false.
TEST(SimulatorBurst, PortTroubleNeverHoldsBackTheLogOrTheOutputs)
{
    TOpenRig o;
    o.Sim->SetNMEALog(true);
    TRecordingOutput output;
    o.Sim->AttachOutput(&output);
    o.Rig.Port->WriteErrno = EIO;
    EXPECT_FALSE(o.Sim->SendData());
    EXPECT_EQ(o.Sim->LastFailure(), "Cannot write to the port: write to the port: Input/output error");
    // A write that failed has no fate to report, which is different from a write that found no
    // reader.
    EXPECT_EQ(o.Sim->LastPortFate(), std::nullopt);
    EXPECT_EQ(output.Bursts.size(), 1u);
    EXPECT_NE(ReadFile(o.Log).find(output.Bursts.back()), std::string::npos);

    o.Rig.Port->WriteErrno = 0;
    // A stalled or absent reader is not a failure: SendData answers true, clears the earlier
    // failure text and reports the fate separately. With the failed write before them, these three
    // sends bring the output to four bursts.
    for (const TBurstFate fate : {TBurstFate::ReaderStalled, TBurstFate::NoReader, TBurstFate::Delivered}) {
        o.Rig.Port->Fate = fate;
        EXPECT_TRUE(o.Sim->SendData());
        EXPECT_EQ(o.Sim->LastFailure(), "");
        EXPECT_EQ(o.Sim->LastPortFate(), fate);
    }
    EXPECT_EQ(output.Bursts.size(), 4u);
    EXPECT_NE(ReadFile(o.Log).find(output.Bursts.back()), std::string::npos);

    // Both failing: each reason is told.
    o.Rig.Port->WriteErrno = EIO;
    // Putting a directory in the log's place makes its open fail as well. The two reasons are
    // joined by a semicolon, the port's first, and the output still receives its fifth burst.
    fs::remove(o.Log);
    fs::create_directory(o.Log);
    EXPECT_FALSE(o.Sim->SendData());
    EXPECT_EQ(o.Sim->LastFailure(), "Cannot write to the port: write to the port: Input/output error; "
                                    "Cannot write the log " + o.Log.string() + ": Is a directory");
    EXPECT_EQ(output.Bursts.size(), 5u);
    // The simulator holds the address of this local object, which is destroyed before the
    // simulator is, so it is detached first.
    o.Sim->DetachOutput(&output);
}

// Each way the log cannot be written: the port still gets every burst, the answer is false
// for as long as it lasts, and nothing half-written is left behind.
TEST(SimulatorBurst, LogFailures)
{
    struct TCase {
        const char* Name;
        // Makes the failure in the executable's directory; returns the expected error text.
        std::function<std::string(const fs::path& bin)> Break;
        std::function<void(const fs::path& bin)> Mend;
    };
    // Shared by the two FIFO lambdas below, so that Mend reads and closes the descriptor that
    // Break opened.
    const auto fifoReader = std::make_shared<int>(-1);
    const TCase cases[] = {
        {"a directory named NMEA.log",
         [](const fs::path& bin) {
             fs::create_directory(bin / "NMEA.log");
             return "Cannot write the log " + (bin / "NMEA.log").string() + ": Is a directory";
         },
         [](const fs::path& bin) { fs::remove(bin / "NMEA.log"); }},
        {"the executable's directory is a regular file",
         [](const fs::path& bin) {
             // The directory is moved aside and a regular file takes its name, so the path to
             // NMEA.log runs through something that is not a directory.
             fs::rename(bin, bin.string() + ".moved");
             std::ofstream(bin) << "not a directory";
             return "Cannot write the log " + (bin / "NMEA.log").string() + ": Not a directory";
         },
         [](const fs::path& bin) {
             // The file has to go first, because a directory cannot be renamed onto a regular
             // file.
             fs::remove(bin);
             fs::rename(bin.string() + ".moved", bin);
         }},
        {"the executable's directory is gone",
         [](const fs::path& bin) {
             fs::rename(bin, bin.string() + ".moved");
             return "Cannot write the log " + (bin / "NMEA.log").string() + ": No such file or directory";
         },
         [](const fs::path& bin) { fs::rename(bin.string() + ".moved", bin); }},
        {"NMEA.log is a device",
         [](const fs::path& bin) {
             // The link is followed to a character device. The expected text is the refusal of its
             // file type, not an error from writing to it.
             fs::create_symlink("/dev/full", bin / "NMEA.log");
             return "Cannot write the log " + (bin / "NMEA.log").string() + ": not a regular file; left alone";
         },
         [](const fs::path& bin) { fs::remove(bin / "NMEA.log"); }},
        // A FIFO nobody reads would hold a blocking open for ever; one with a reader would take the bursts.
        {"NMEA.log is a FIFO without a reader",
         [](const fs::path& bin) {
             EXPECT_EQ(::mkfifo((bin / "NMEA.log").c_str(), 0600), 0);
             return "Cannot write the log " + (bin / "NMEA.log").string() + ": not a regular file; left alone";
         },
         [](const fs::path& bin) { fs::remove(bin / "NMEA.log"); }},
        {"NMEA.log is a FIFO with a reader",
         [fifoReader](const fs::path& bin) {
             EXPECT_EQ(::mkfifo((bin / "NMEA.log").c_str(), 0600), 0);
             // Opened for reading and writing, so that the FIFO has a reader and this open never blocks.
             *fifoReader = ::open((bin / "NMEA.log").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
             EXPECT_GE(*fifoReader, 0);
             return "Cannot write the log " + (bin / "NMEA.log").string() + ": not a regular file; left alone";
         },
         [fifoReader](const fs::path& bin) {
             char byte = 0;
             // The descriptor is open for writing too, so an empty FIFO answers a non-blocking
             // read with -1 rather than with end of file. A result of 1 would mean that burst data
             // had arrived.
             EXPECT_EQ(::read(*fifoReader, &byte, 1), -1) << "a burst went into the FIFO";
             ::close(*fifoReader);
             fs::remove(bin / "NMEA.log");
         }},
    };
    for (const TCase& c : cases) {
        TOpenRig o;
        const fs::path bin = o.Log.parent_path();
        o.Sim->SetNMEALog(true);
        TRecordingOutput output(o.Rig.Port);
        o.Sim->AttachOutput(&output);
        const std::string expected = c.Break(bin);
        // Two attempts show that the failure is met again each time and that logging is not
        // switched off after the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(o.Sim->SendData()) << c.Name;
            EXPECT_EQ(o.Sim->LastFailure(), expected) << c.Name;
        }
        EXPECT_EQ(o.Rig.Port->Written.size(), 2u) << c.Name;
        // The other outputs still get each burst, after the port.
        EXPECT_EQ(output.Bursts, o.Rig.Port->Written) << c.Name;
        // Once the cause is gone the same simulator logs again, without being reopened, and the
        // failure text is cleared.
        c.Mend(bin);
        EXPECT_TRUE(o.Sim->SendData()) << c.Name;
        EXPECT_EQ(o.Sim->LastFailure(), "") << c.Name;
        EXPECT_EQ(ReadFile(o.Log).substr(0, 10), "23/3/2004 ") << c.Name;
        o.Sim->DetachOutput(&output);
    }
}

// sysfs refuses to create files even for root, so it stands in for a directory nobody may
// write into whatever user runs the tests.
TEST(SimulatorBurst, UnwritableDirectory)
{
    TSimulatorRig rig;
    rig.ExecutablePath = "/sys/NorvGPSDemo";
    auto sim = rig.Make();
    sim->Open();
    sim->SetNMEALog(true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(sim->SendData());
        // Only the start is compared, because the system's reason for refusing may differ with the
        // user and the environment.
        EXPECT_TRUE(sim->LastFailure().starts_with("Cannot write the log /sys/NMEA.log: ")) << sim->LastFailure();
    }
    EXPECT_EQ(rig.Port->Written.size(), 2u);
    EXPECT_FALSE(fs::exists("/sys/NMEA.log"));
}

TEST(SimulatorBurst, RenderingFailureReachesTheCaller)
{
    TOpenRig o;
    // Set after Open, so the failure arises while the sentences are rendered. It leaves SendData
    // as an exception instead of a false answer, and nothing has reached the port by then.
    o.Rig.Clock->Fails = true;
    EXPECT_THROW(o.Sim->SendData(), std::system_error);
    EXPECT_TRUE(o.Rig.Port->Written.empty());
}

TEST(SimulatorBurst, OutputsGetTheSameBurstAfterThePort)
{
    TOpenRig o;
    // Given the port, this output notes its SendBurst among the port's calls, which makes the
    // order of the two visible. The second output has no port and so adds no entry.
    TRecordingOutput first(o.Rig.Port);
    TRecordingOutput second;
    o.Sim->AttachOutput(&first);
    o.Sim->AttachOutput(&second);
    o.Sim->AttachOutput(&first); // attaching twice still sends once
    ASSERT_TRUE(o.Sim->SendData());
    ASSERT_EQ(o.Rig.Port->Written.size(), 1u);
    const std::string& sent = o.Rig.Port->Written[0];
    EXPECT_EQ(first.Bursts, std::vector<std::string>{sent});
    EXPECT_EQ(second.Bursts, std::vector<std::string>{sent});
    const auto& calls = o.Rig.Port->Calls;
    ASSERT_GE(calls.size(), 2u);
    // The last two entries are the write and one SendBurst, both with the full size. A second
    // attachment of the same output would add another SendBurst after them.
    EXPECT_EQ(calls[calls.size() - 2], "WriteData(" + std::to_string(sent.size()) + ")");
    EXPECT_EQ(calls.back(), "SendBurst(" + std::to_string(sent.size()) + ")");

    o.Sim->DetachOutput(&first);
    ASSERT_TRUE(o.Sim->SendData());
    EXPECT_EQ(first.Bursts.size(), 1u);
    EXPECT_EQ(second.Bursts.size(), 2u);
    o.Sim->DetachOutput(&second);
}

TEST(SimulatorBurst, StrictBurstWithNoSentenceSendsNothingButSucceeds)
{
    TOpenRig o;
    o.Sim->SetStrict_NMEA(true);
    o.Sim->SetNMEALog(true);
    Apply(*o.Sim, TFlags{false, false, false, false, false, false, false});
    ASSERT_TRUE(o.Sim->SendData());
    // In strict mode the closing empty line is dropped, so the burst has zero bytes, yet the port
    // is still called once with it. The log record then ends in one CR LF instead of two.
    EXPECT_EQ(o.Rig.Port->Calls.back(), "WriteData(0)");
    EXPECT_EQ(ReadFile(o.Log), "23/3/2004 12h35m19s \r\n");
}

} // namespace
} // namespace norvgps::testing
