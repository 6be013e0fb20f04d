// The scenario file and the faults on the command line: the file's members where the options
// leave them out, the whole line checked once the file is in, its refusals with exit status 2,
// and render's bursts with faults, their log, and without faults the same bytes as ever.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <system_error>

#include "cli/Commands.h"
#include "port/InputFile.h"

namespace norvgps::cli {
namespace {

// Shared by the two tests below: the first reads its values back, the second overrides some of
// them and checks that the rest remain. The relative fault-log path is there to show which
// directory it is resolved against.
constexpr const char* Drive = R"({
    "state": {"lat": "48:07:02N", "lon": "011:31:00E", "heading": 84, "speed-kmh": 100, "strict": true},
    "sentences": ["GGA", "RMC"],
    "time": {"every": 0.5, "count": 20},
    "outputs": {"udp": ["127.0.0.1:10110", "127.0.0.1:10111"], "no-port": true, "fault-log": "faults.jsonl"},
    "seed": 42,
    "faults": [{"kind": "outage", "start": 3, "duration": 5}, {"kind": "checksum", "duration": 10, "rate": 0.1}]
})";

// Runs the two steps in the order they depend on: the arguments are parsed first, then the
// document fills that line in place. The document is passed as text under the fixed path
// /trips/drive.json, whatever name the arguments give to --scenario, so relative paths in it
// resolve against /trips.
TCommandLine WithFile(const std::vector<std::string>& arguments, const char* document) {
    TCommandLine line = ParseCommandLine(arguments);
    ApplyScenarioFile(line, ParseScenarioFile(document, "/trips/drive.json"));
    return line;
}

TEST(ScenarioFileOnTheCommandLine, TheFileFillsWhatTheOptionsLeaveOut) {
    const TCommandLine line = WithFile({"send", "--scenario", "/trips/drive.json"}, Drive);
    EXPECT_EQ(line.Run.State.Heading, 84.0);
    EXPECT_EQ(line.Run.State.SpeedKmh, 100.0);
    EXPECT_EQ(line.Run.Time.EverySeconds, 0.5);
    EXPECT_EQ(line.Run.Time.Count, 20);
    EXPECT_EQ(line.Run.Outputs.Udp.size(), 2U);
    EXPECT_TRUE(line.Run.Outputs.NoPort);
    EXPECT_EQ(line.Run.Seed, 42U);
    // The file says just "faults.jsonl"; the directory comes from the scenario file's own path.
    EXPECT_EQ(line.Run.Outputs.FaultLog, "/trips/faults.jsonl");
    EXPECT_EQ(line.Run.Faults.Faults().size(), 2U);
}

TEST(ScenarioFileOnTheCommandLine, OptionsReplaceTheFilesMembers) {
    // --scenario stands between other options on purpose: --heading before it and --speed-knots
    // after it must both win over the file, so the position on the line has no influence.
    const TCommandLine line = WithFile({"send", "--heading", "10", "--scenario=drive.json", "--speed-knots", "5", "--udp",
                                        "127.0.0.1:9", "--fault", "drop,duration=2,rate=1", "--seed", "7"},
                                       Drive);
    EXPECT_EQ(line.Run.State.Heading, 10.0);
    EXPECT_EQ(line.Run.State.SpeedKnots, 5.0);
    // The two speed options exclude each other, so a speed given in one unit has to clear the
    // file's 100 km/h and not merely sit beside it.
    EXPECT_FALSE(line.Run.State.SpeedKmh) << "a speed in knots replaces one in km/h";
    EXPECT_EQ(line.Run.Outputs.Udp.size(), 1U) << "a repeated option replaces all the file's";
    // An assertion, because the next line indexes the first fault. The file holds two faults and
    // the line one, so a size of 3 would mean that the lists were merged.
    ASSERT_EQ(line.Run.Faults.Faults().size(), 1U) << "--fault replaces the file's faults";
    EXPECT_EQ(line.Run.Faults.Faults()[0].Kind, faults::TFaultKind::Drop);
    EXPECT_EQ(line.Run.Seed, 7U);
    EXPECT_EQ(line.Run.Time.Count, 20) << "what the command line leaves alone stays the file's";

    // --move and a route are two sources of movement, so choosing one on the line has to drop the
    // other even though the option names differ.
    const TCommandLine moved = WithFile({"render", "--scenario", "s.json", "--move", "--every", "1", "--count", "2"},
                                        R"({"route": "r.gpx", "loop": true})");
    EXPECT_TRUE(moved.Run.Move);
    EXPECT_FALSE(moved.Run.Route) << "--move replaces the file's route";
    // The file asks for a port and a fault log; render leaves the port unset and keeps the log,
    // again resolved against /trips.
    const TCommandLine rendered = WithFile({"render", "--scenario", "s.json"}, R"({"outputs": {"port": "COM7", "fault-log": "f"}})");
    EXPECT_FALSE(rendered.Run.Outputs.Port) << "render takes no outputs";
    EXPECT_EQ(rendered.Run.Outputs.FaultLog, "/trips/f") << "but the fault log";
}

TEST(ScenarioFileOnTheCommandLine, TheWholeLineIsCheckedOnceTheFileIsIn) {
    // Without the file's every, --count alone would be refused.
    EXPECT_NO_THROW(WithFile({"render", "--scenario", "s.json", "--count", "3"}, R"({"time": {"every": 1}})"));
    // The reverse case: the file's interval turns a single burst into a series, and nothing on the
    // line or in the file ends it. The refusal can come only after the file has been applied, as
    // the arguments alone are acceptable.
    try {
        WithFile({"render", "--scenario", "s.json"}, R"({"time": {"every": 1}})");
        FAIL() << "an endless render was accepted";
    } catch (const TUsageError& error) {
        EXPECT_STREQ(error.what(), "render needs --count or --duration here: the bursts would never end");
    }
}

TEST(ScenarioFileOnTheCommandLine, BadOptionsAndFilesExitWith2AndOneLine) {
    // One refused run: the arguments, what opening an input does, and how the error line must
    // begin.
    struct TCase {
        std::vector<std::string> Arguments;
        TInputFileOpener Open;
        std::string Message;
    };
    // Builds an opener that returns the same text for whatever path is asked. The text is captured
    // by value because the opener is called long after the argument of this lambda is gone.
    const auto file = [](std::string text) {
        return [text](const std::string&) { return MakeMemoryInputFile(text); };
    };
    // The expected messages show how a fault is located: a member of the file is named by the file
    // and its path inside the document, such as /faults/0/duration for the first fault, while an
    // option is named as typed. Cases without --scenario get an empty input merely to fill the
    // field.
    const TCase cases[] = {
        {{"render", "--scenario", "s.json"},
         [](const std::string&) -> std::unique_ptr<TInputFile> { throw std::system_error(ENOENT, std::generic_category(), "open"); },
         "norvgps: s.json: not found"},
        {{"render", "--scenario", "s.json"}, file(R"({"state": {"altitude": "high"}})"),
         "norvgps: s.json: /state/altitude: \"high\" is not a number"},
        {{"render", "--scenario", "s.json"}, file(R"({"faults": [{"kind": "outage", "duration": -5}]})"),
         "norvgps: s.json: /faults/0/duration: must not be negative"},
        {{"render", "--fault", "eclipse,duration=5"}, file(""), "norvgps: --fault kind: unknown kind \"eclipse\""},
        {{"render", "--fault", "drop,duration=5,rate=1.5"}, file(""), "norvgps: --fault rate: must be between 0 and 1"},
        {{"render", "--fault", "outage,duration=-1"}, file(""), "norvgps: --fault duration: must not be negative"},
        {{"render", "--fault", "outage,duration=5", "--fault", "outage,start=6,duration=5"}, file(""),
         "norvgps: --fault \"outage,start=6,duration=5\": overlaps the outage fault at --fault \"outage,duration=5\""},
        {{"render", "--seed", "-3"}, file(""), "norvgps: --seed: \"-3\" is not a whole number from 0 up"},
    };
    for (const TCase& c : cases) {
        TCliServices services;
        services.OpenInput = c.Open;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunNorvGPS(c.Arguments, services, out, err), ExitBadInput) << c.Message;
        // Message is a prefix, so a case may leave off the end of the line.
        EXPECT_EQ(err.str().substr(0, c.Message.size()), c.Message);
        // The first newline must also be the last character, which means exactly one line. Empty
        // output would satisfy this too, since npos equals 0 - 1 in size_t; the prefix check above
        // is what rules it out.
        EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
        EXPECT_EQ(out.str(), "");
    }
}

// render on faked files: the scenario files by name, and the files it writes.
struct TRender {
    std::map<std::string, std::string> Files;
    // Keyed by path and kept between calls, so a second Run on the same object appends to what the
    // first one wrote, whereas Out and Err are replaced each time.
    std::map<std::string, std::string> Written;
    std::string Out;
    std::string Err;

    // Wires both lambdas to this object and runs the whole program once. They capture this, which
    // holds because services does not outlive the call.
    int Run(const std::vector<std::string>& arguments) {
        TCliServices services;
        services.OpenInput = [this](const std::string& path) -> std::unique_ptr<TInputFile> {
            const auto found = Files.find(path);
            if (found == Files.end()) {
                // An unlisted name fails with the same kind of error as a file missing from the
                // disk, so the program's own "not found" path is exercised.
                throw std::system_error(ENOENT, std::generic_category(), path);
            }
            return MakeMemoryInputFile(found->second);
        };
        services.AppendTextFile = [this](const std::string& path) {
            class TWriter final : public TTextFileWriter {
            public:
                explicit TWriter(std::string& text) : FText(text) {}
                void Write(std::string_view text) override { FText += text; }

            private:
                std::string& FText;
            };
            // Looking up the path creates an empty entry if there is none, so opening alone leaves
            // a trace in Written. The writer keeps a reference to that entry, which stays valid
            // because a std::map does not move its elements when others are added.
            return std::make_unique<TWriter>(Written[path]);
        };
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunNorvGPS(arguments, services, out, err);
        Out = out.str();
        Err = err.str();
        return status;
    }
};

TEST(ScenarioFileOnTheCommandLine, RenderTakesTheStateAndAnInlineRouteFromTheFile) {
    TRender render;
    render.Files["trip.json"] =
        R"({"state": {"lat": "10:00:00S", "strict": true}, "sentences": ["GLL"], "time": {"time": "2024-05-01T12:00:00"}})";
    // The position is split on purpose: latitude from the file, longitude from the line. 10:00:00S
    // becomes 1000.0000,S and 001:00:00W becomes 00100.0000,W, and the 44 characters compared run
    // up to the status letter, leaving out the rest of the sentence.
    ASSERT_EQ(render.Run({"render", "--scenario", "trip.json", "--lon", "001:00:00W"}), ExitSuccess) << render.Err;
    EXPECT_EQ(render.Out.substr(0, 44), "$GPGLL,1000.0000,S,00100.0000,W,120000.000,A");

    // The route runs due north along 11 degrees east at 36 km/h, which is 10 metres a second. A
    // minute of latitude is about 1852 metres, so one second adds 10 / 1852 = 0.0054 minutes and
    // the second burst reads 4800.0054. The file gives a count but no interval, and the bursts
    // come out one second apart.
    render.Files["route.json"] = R"({"state": {"strict": true, "speed-kmh": 36}, "sentences": ["GLL"],
        "time": {"start": "2024-05-01T12:00:00Z", "count": 2},
        "route": {"type": "LineString", "coordinates": [[11.0, 48.0], [11.0, 48.1]]}})";
    ASSERT_EQ(render.Run({"render", "--scenario", "route.json"}), ExitSuccess) << render.Err;
    EXPECT_EQ(render.Out.substr(0, 32), "$GPGLL,4800.0000,N,01100.0000,E,") << render.Out;
    EXPECT_NE(render.Out.find("$GPGLL,4800.0054,N,01100.0000,E,120001.000"), std::string::npos)
        << "ten metres north a second later:\n" << render.Out;
}

TEST(ScenarioFileOnTheCommandLine, WithoutFaultsTheBurstsStayByteForByteAndFaultsAreLogged) {
    // The start is fixed so that the runs below write the same times and their output can be
    // compared byte by byte.
    const std::vector<std::string> run{"render", "--strict", "--every", "1", "--count", "3", "--start", "2024-05-01T12:00:00Z"};
    TRender plain;
    ASSERT_EQ(plain.Run(run), ExitSuccess) << plain.Err;
    TRender seeded;
    // An empty fault list together with a seed must change nothing: the seed by itself may not
    // leak into the bursts.
    seeded.Files["empty.json"] = R"({"faults": []})";
    std::vector<std::string> withFile = run;
    withFile.insert(withFile.end(), {"--seed", "9", "--scenario", "empty.json"});
    ASSERT_EQ(seeded.Run(withFile), ExitSuccess) << seeded.Err;
    EXPECT_EQ(seeded.Out, plain.Out);

    TRender faulty;
    std::vector<std::string> withFault = run;
    // Bursts fall at offsets 0, 1 and 2. The fault starts at 1 and lasts 1, so it hits the middle
    // burst and has ended by offset 2. A rate of 1 takes chance out of the result, and
    // sentences=GGA spares the other sentences.
    withFault.insert(withFault.end(), {"--fault", "checksum,start=1,duration=1,rate=1,sentences=GGA", "--fault-log", "f.jsonl"});
    ASSERT_EQ(faulty.Run(withFault), ExitSuccess) << faulty.Err;
    EXPECT_NE(faulty.Out, plain.Out);
    EXPECT_EQ(faulty.Out.size(), plain.Out.size()) << "a wrong checksum is as long as the right one";
    // The whole log is compared, so this also proves that exactly one sentence was damaged and
    // that its time is the start plus the offset of 1 second.
    EXPECT_EQ(faulty.Written["f.jsonl"],
              "{\"time\":\"2024-05-01T12:00:01.000Z\",\"offset\":1.0,\"kind\":\"checksum\",\"sentence\":\"GGA\"}\n");
}

TEST(ScenarioFileOnTheCommandLine, AFaultOnTheReportRendersInProfile23UnlessAnotherIsChosen) {
    // No --nmea is given here, so the profile has to follow from the fault. The outage has no
    // start and lasts 1 second, which covers the burst at offset 0.
    const std::vector<std::string> run{"render", "--strict", "--every", "1", "--count", "2", "--start", "2024-05-01T12:00:00Z",
                                       "--sentences", "GGA,RMC", "--fault", "outage,duration=1"};
    TRender outage;
    ASSERT_EQ(outage.Run(run), ExitSuccess) << outage.Err;
    // During the outage the position fields are empty, the fix quality is 0 and the satellite
    // count 00, while the time is still written. Its two decimals show the profile's form in spite
    // of --strict, and the closing $ shows that another sentence follows.
    EXPECT_EQ(outage.Out.substr(0, 40), "$GPGGA,120000.00,,,,,0,00,,,M,,M,,*4B\r\n$") << outage.Out;
    // Repeats the run with nothing changed but the profile, so any difference in the output comes
    // from --nmea 4.11.
    std::vector<std::string> chosen = run;
    chosen.insert(chosen.end(), {"--nmea", "4.11"});
    TRender modern;
    ASSERT_EQ(modern.Run(chosen), ExitSuccess) << modern.Err;
    EXPECT_NE(modern.Out, outage.Out) << "4.11 writes the RMC's navigational status";
}

// Options that cannot take effect, given on the command line or in a scenario file: refused with
// status 2 naming the option or the file and member where the bursts would be wrong or empty,
// warned about where the run goes on, and the plain run neither.
struct TIneffective {
    const char* Name;
    std::map<std::string, std::string> Files;
    std::vector<std::string> Line;
    int Status;
    // Compared in full, so an empty string demands a run without any warning.
    std::string Err;       // standard error, whole
    std::string OutStart;  // the start of standard output
};

// GoogleTest finds this function through the argument's namespace and prints the case's name in a
// failure, where it would otherwise dump the bytes of the struct.
void PrintTo(const TIneffective& c, std::ostream* out) { *out << c.Name; }

class IneffectiveOption : public ::testing::TestWithParam<TIneffective> {};

TEST_P(IneffectiveOption, IsRefusedOrWarnedAboutByItsOwnName) {
    const TIneffective& c = GetParam();
    TRender render;
    render.Files = c.Files;
    // Added after the case's own files, so every case can name this route or the log below; a case
    // that brought its own r.csv or log.nmea would have it replaced.
    render.Files["r.csv"] = "lat,lon\n48.0,11.0\n48.01,11.0\n48.01,11.02\n";
    render.Files["log.nmea"] = "$GPGGA,120000.00,4807.0000,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*4A\r\n";
    EXPECT_EQ(render.Run(c.Line), c.Status) << render.Err;
    EXPECT_EQ(render.Err, c.Err);
    // An empty OutStart matches any output, which is why refused runs are checked separately below
    // for having written nothing.
    EXPECT_EQ(render.Out.substr(0, c.OutStart.size()), c.OutStart);
    if (c.Status != ExitSuccess) {
        EXPECT_EQ(render.Out, "");
    }
}

// The common end of the messages about --dynamics and /state/dynamics, line break included. The
// table puts the option or member and the refused value in front of it. It is a std::string so
// that a literal can be joined to it with +.
const std::string Floors = ": acceleration and braking must be at least 0.01 metres per second squared, and the turn rate at least "
                           "0.01 degrees a second\n";
// Pins the clock, so the expected output can name 12:00:00. With no interval or count beside it,
// the run writes a single burst.
const std::string OneGga = "--time=2024-05-01T12:00:00.000";

// Several cases come in pairs, with the same setting on the line and in a file, because the
// message has to name the place where the user wrote it. The time's decimals tell which form won:
// 120000.000 under --strict alone, 120000.00 where a profile or receiver sets the form. 5e-324 is
// the smallest positive double and 1e-200 an ordinary one whose square underflows to zero; both
// lie far below the 0.01 floor. The first field becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, IneffectiveOption,
    ::testing::Values(
        TIneffective{"PlainRun", {}, {"render", "--nmea", "2.3", "--sentences", "GGA", OneGga}, ExitSuccess, "", "$GPGGA,120000.00,"},
        TIneffective{"StrictAlone", {}, {"render", "--strict", "--sentences", "GGA", OneGga}, ExitSuccess, "", "$GPGGA,120000.000,"},
        // Once wrote "nan" and garbage digits into GGA and RMC with status 0.
        TIneffective{"DenormalDynamics", {},
                     {"render", "--route", "r.csv", "--speed-kmh", "50", "--dynamics", "5e-324,5e-324,5e-324", "--count", "3",
                      "--nmea", "2.3"},
                     ExitBadInput, "norvgps: --dynamics: \"5e-324,5e-324,5e-324\"" + Floors, ""},
        TIneffective{"DenormalDynamicsInAFile",
                     {{"trip.json", R"({"state": {"speed-kmh": 50, "dynamics": "5e-324,5e-324,5e-324"}, "route": "r.csv"})"}},
                     {"render", "--scenario", "trip.json", "--count", "3", "--nmea", "2.3"}, ExitBadInput,
                     "norvgps: trip.json: /state/dynamics: \"5e-324,5e-324,5e-324\"" + Floors, ""},
        // Once started the route at its second point and stayed there.
        TIneffective{"TinyDynamics", {},
                     {"render", "--route", "r.csv", "--speed-kmh", "50", "--dynamics", "1e-200,1e-200,1e-200", "--count", "3"},
                     ExitBadInput, "norvgps: --dynamics: \"1e-200,1e-200,1e-200\"" + Floors, ""},
        TIneffective{"StrictBesideAReceiver", {}, {"render", "--strict", "--receiver", "ublox-f9p", "--baud", "off", "--sentences", "GGA", OneGga},
                     ExitSuccess,
                     "norvgps: warning: --strict has no effect with --receiver ublox-f9p: its sentences keep their own form "
                     "and lengths, and may pass 82 characters\n",
                     "$GPGGA,120000.00,"},
        TIneffective{"StrictInAFileBesideAProfileOnTheLine", {{"trip.json", R"({"state": {"strict": true}})"}},
                     {"render", "--scenario", "trip.json", "--nmea", "4.11", "--sentences", "GGA", OneGga}, ExitSuccess,
                     "norvgps: warning: trip.json's /state/strict has no effect with --nmea 4.11: its sentences keep their own "
                     "form and lengths, and may pass 82 characters\n",
                     "$GPGGA,120000.00,"},
        TIneffective{"SentencesTheReceiverNeverWrites", {}, {"render", "--receiver", "ublox-m8", "--sentences", "GST,GBS", OneGga},
                     ExitBadInput,
                     "norvgps: --sentences GST,GBS: --receiver ublox-m8 never writes GST, GBS (it writes RMC, VTG, GGA, GSA, "
                     "GSV, GLL, ZDA), so the bursts would be empty\n",
                     ""},
        TIneffective{"SomeSentencesTheReceiverNeverWrites", {}, {"render", "--receiver", "ublox-m8", "--baud", "off", "--sentences", "GGA,GST", OneGga},
                     ExitSuccess,
                     "norvgps: warning: --sentences: --receiver ublox-m8 never writes GST (it writes RMC, VTG, GGA, GSA, GSV, "
                     "GLL, ZDA); the bursts carry GGA\n",
                     "$GPGGA,120000.00,"},
        TIneffective{"DynamicsWithAReplay", {}, {"render", "--replay", "log.nmea", "--dynamics", "car"}, ExitBadInput,
                     "norvgps: --dynamics has no effect on --replay: the log's sentences go out as they were recorded\n", ""},
        TIneffective{"FixWithAReplay", {}, {"render", "--replay", "log.nmea", "--nmea", "2.3", "--fix", "dgps"}, ExitBadInput,
                     "norvgps: --fix has no effect on --replay: the log's sentences go out as they were recorded\n", ""},
        TIneffective{"DynamicsWithAReplayInAFile",
                     {{"trip.json", R"({"state": {"dynamics": "car"}, "replay": ["$GPGGA,1"]})"}}, {"render", "--scenario", "trip.json"},
                     ExitBadInput,
                     "norvgps: trip.json: /state/dynamics: has no effect on /replay: the log's sentences go out as they were "
                     "recorded\n",
                     ""},
        // Once reported as "--nmea 2.3 contradicts --receiver ublox-f9p", options never typed.
        TIneffective{"ContradictionInAFile", {{"trip.json", R"({"receiver": "ublox-f9p", "profile": "2.3"})"}},
                     {"render", "--scenario", "trip.json"}, ExitBadInput,
                     "norvgps: trip.json: /profile: 2.3 contradicts /receiver ublox-f9p, which writes NMEA 4.11 (the fields of "
                     "/profile 4.11)\n",
                     ""},
        TIneffective{"ContradictionBetweenTheFileAndTheLine", {{"trip.json", R"({"receiver": "ublox-f9p"})"}},
                     {"render", "--scenario", "trip.json", "--nmea", "2.3"}, ExitBadInput,
                     "norvgps: --nmea 2.3 contradicts trip.json's /receiver ublox-f9p, which writes NMEA 4.11 (the fields of "
                     "--nmea 4.11)\n",
                     ""},
        TIneffective{"BothNamesOfTheProfile", {{"trip.json", R"({"nmea": "4.11", "profile": "4.11"})"}},
                     {"render", "--scenario", "trip.json"}, ExitBadInput,
                     "norvgps: trip.json: /profile: is given twice: profile is the old name of nmea\n", ""}),
    [](const ::testing::TestParamInfo<TIneffective>& test) { return std::string(test.param.Name); });

} // namespace
} // namespace norvgps::cli
