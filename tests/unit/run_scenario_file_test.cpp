// The scenario file read into the state and options every front end shares: each member, inline
// and relative inputs, and every refusal naming the JSON pointer of the bad member.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "scenario/RouteFile.h"
#include "run/ScenarioFile.h"

namespace norvgps {
namespace {

// Runs the scenario parser on documents held in the source, with in-memory openers in place of
// real files. ParseScenarioFile takes the text and the document's own name, which prefixes its
// error messages and supplies the directory that relative inputs start from. The TRunDescription
// it returns goes on to PlayerOptionsOf, which turns seconds into milliseconds and takes its
// second argument as the start when the document gives none, or to InlineInputOpener, which serves
// inline content by name and passes other paths to the opener it wraps. Accepted documents are
// checked member by member, refused ones by the text, pointer and reason of the exception.
constexpr const char* Drive = R"({
    "state": {"lat": "48:07:02N", "lon": 11.5, "heading": 84, "speed-kmh": "100", "altitude": 545,
              "declination": "W", "hdop": 0.9, "strict": true, "dynamics": "boat", "fix": "rtk-float",
              "dgps-age": 2.5, "dgps-station": 1023},
    "sentences": ["GGA", "RMC", "GST"],
    "profile": 4.11,
    "protocol": "both",
    "baud": 9600,
    "move": true,
    "time": {"start": "2024-05-01T12:00:00Z", "every": 0.5, "count": 20, "rate": 4, "duration": "2m"},
    "sky": {"sky": "orbits", "gnss": ["GP", "GA"], "mask": 10, "ephemeris": "nav/brdc.rnx"},
    "outputs": {"port": "COM7", "udp": ["127.0.0.1:10110", "127.0.0.1:10111"], "tcp": 0, "log": "logs/nmea.log",
                "fault-log": "faults.jsonl", "wait-reader": true},
    "seed": 42,
    "faults": [{"kind": "outage", "start": 3, "duration": 5}, {"kind": "checksum", "duration": 10, "rate": 0.1}]
})";

TEST(ScenarioFile, ReadsEveryGroupIntoTheSharedState) {
    const TRunDescription s = ParseScenarioFile(Drive, "/trips/drive.json");
    // ASSERT_TRUE leaves the test on failure, so the dereferences below it never touch an absent
    // value. The later ASSERT lines guard Longitude, Start, Udp, Tcp and the fault list in the
    // same way.
    ASSERT_TRUE(s.State.Latitude);
    EXPECT_EQ(s.State.Latitude->Degree, 48);
    EXPECT_EQ(s.State.Latitude->Minute, 7);
    EXPECT_EQ(s.State.Latitude->Second, 2.0);
    ASSERT_TRUE(s.State.Longitude);
    EXPECT_NEAR(DegreesOf(*s.State.Longitude), 11.5, 1e-9) << "decimal degrees as a JSON number";
    EXPECT_EQ(s.State.Heading, 84.0);
    EXPECT_EQ(s.State.SpeedKmh, 100.0) << "a number as a string, as the command line writes it";
    EXPECT_EQ(s.State.Declination, TLongDirection::West);
    EXPECT_EQ(s.State.HDOP, 0.9);
    EXPECT_EQ(s.State.Strict, true);
    // The expected limits come from ReadDynamics itself, so a change to the boat preset does not
    // break this test; what is checked is that the member passes through that reader.
    EXPECT_EQ(s.State.Dynamics, ReadDynamics("boat"));
    // The vector has one slot per sentence type, and the three listed names set slots 1, 4 and 8.
    // Vector equality also compares the size, so a new sentence type means a longer literal here.
    EXPECT_EQ(s.State.Sentences, (std::vector<bool>{false, true, false, false, true, false, false, false, true, false}));
    EXPECT_EQ(s.State.Fix, TFixKind::RtkFloat);
    EXPECT_EQ(s.State.DgpsAge, 2.5);
    EXPECT_EQ(s.State.DgpsStation, 1023);
    // The profile is written as the JSON number 4.11, not as a string, and must still select the
    // matching enumerator.
    EXPECT_EQ(s.State.Nmea, receiver::TNmeaProfile::Nmea411);
    EXPECT_EQ(s.State.Protocol, receiver::TProtocol::Both);
    EXPECT_EQ(s.State.Baud, 9600U);
    EXPECT_EQ(s.State.Sky, receiver::TSkySource::Orbits);
    EXPECT_EQ(s.State.Gnss, (std::vector<TGnss>{TGnss::GPS, TGnss::Galileo}));
    EXPECT_EQ(s.State.Mask, 10.0);
    // "nav/brdc.rnx" is joined to /trips, the directory of the document's name, and not to the
    // working directory. The log and fault log paths below follow the same rule.
    EXPECT_EQ(s.State.Ephemeris, "/trips/nav/brdc.rnx");
    EXPECT_TRUE(s.Move);
    ASSERT_TRUE(s.Time.Start);
    EXPECT_TRUE(s.Time.Start->Utc);
    EXPECT_EQ(s.Time.EverySeconds, 0.5);
    EXPECT_EQ(s.Time.Count, 20);
    EXPECT_EQ(s.Time.Rate, 4.0);
    // "2m" is stored as whole milliseconds, 2 * 60 * 1000 = 120000, while EverySeconds above stays
    // in seconds until PlayerOptionsOf converts it.
    EXPECT_EQ(s.Time.Duration, 120'000);
    EXPECT_EQ(s.Outputs.Port, TCommPort::COM7);
    ASSERT_EQ(s.Outputs.Udp.size(), 2U);
    EXPECT_EQ(s.Outputs.Udp[1].Port, 10111);
    // A "tcp" of 0 is a port that was given, not a missing member, so the endpoint must be present
    // and its Port must be 0. Testing the number for truth in the parser would lose it.
    ASSERT_TRUE(s.Outputs.Tcp);
    EXPECT_EQ(s.Outputs.Tcp->Port, 0);
    EXPECT_TRUE(s.Outputs.Log);
    EXPECT_EQ(s.Outputs.LogPath, "/trips/logs/nmea.log");
    EXPECT_EQ(s.Outputs.FaultLog, "/trips/faults.jsonl");
    EXPECT_TRUE(s.Outputs.WaitReader);
    EXPECT_EQ(s.Seed, 42U);
    ASSERT_EQ(s.Faults.Faults().size(), 2U);
    EXPECT_EQ(s.Faults.Faults()[0].Kind, faults::TFaultKind::Outage);
    // Fault times are written in seconds and held in milliseconds: a start of 3 becomes 3000.
    EXPECT_EQ(s.Faults.Faults()[0].Start, 3000);

    // The 0 is only the fallback start. The document has its own, so options.Start must be the
    // instant of 2024-05-01 12:00:00 and not 0.
    const TPlayerOptions options = PlayerOptionsOf(s, 0);
    // "every" is 0.5 seconds, which becomes 0.5 * 1000 = 500 milliseconds.
    EXPECT_EQ(options.Every, 500);
    EXPECT_EQ(options.Count, 20);
    EXPECT_EQ(options.Duration, 120'000);
    EXPECT_EQ(options.Rate, 4.0);
    EXPECT_EQ(options.Seed, 42U);
    EXPECT_EQ(options.Dynamics, ReadDynamics("boat"));
    EXPECT_EQ(options.Start, InstantOf(TDateTime{2024, 5, 1, 12, 0, 0, 0}));
}

TEST(ScenarioFile, AnEmptyDocumentPlaysOneBurstNowWithTheDefaultSeed) {
    const TRunDescription s = ParseScenarioFile("{}", "s.json");
    // 1234 stands for the current instant, an odd value chosen so that it can be recognised when
    // it comes back as Start.
    const TPlayerOptions options = PlayerOptionsOf(s, 1234);
    EXPECT_EQ(options.Count, 1);
    EXPECT_EQ(options.Start, 1234);
    EXPECT_EQ(options.Seed, DefaultSeed);
    EXPECT_TRUE(s.Faults.Faults().empty());
    EXPECT_FALSE(s.Route || s.Replay || s.Move);
}

TEST(ScenarioFile, NoBurstIsDatedOutsideTheYearsOneTo9999) {
    struct TCase {
        const char* Document;
        const char* Refusal;  // empty: taken
    };
    // The first bursts fall at 23:59:58 and 23:59:59, so a third, one second later, would be in
    // year 10000. A duration of 2s is taken and 3s is not, because a burst due exactly at the end
    // of the duration is not sent. 9000000000000000000 bursts an hour apart overflow a 64-bit
    // millisecond count, so that row fails if the product is allowed to wrap. 4096 weeks are about
    // 78 years: too many to go back from year 1, fine from 2000. The 7200 second jump carries
    // 23:00:01 past midnight.
    const TCase cases[] = {
        {R"({"time": {"start": "9999-12-31T23:59:58Z", "every": 1, "count": 2}})", ""},
        {R"({"time": {"start": "9999-12-31T23:59:58Z", "every": 1, "count": 3}})", "past the end of year 9999"},
        {R"({"time": {"start": "9999-12-31T23:59:58Z", "every": 1, "duration": "2s"}})", ""},
        {R"({"time": {"start": "9999-12-31T23:59:58Z", "every": 1, "duration": "3s"}})", "past the end of year 9999"},
        // Either limit ends the run, so the earlier one decides.
        {R"({"time": {"start": "9999-12-31T23:59:58Z", "every": 1, "duration": "1d", "count": 2}})", ""},
        {R"({"time": {"start": "9999-12-31T23:59:58Z", "every": 3600, "count": 9000000000000000000}})", "past the end of year 9999"},
        {R"({"time": {"start": "0001-01-02T00:00:00Z", "every": 1, "count": 3},
             "faults": [{"kind": "rollover", "start": 0, "duration": 5, "weeks": 4096}]})",
         "/faults/0: would date the bursts before year 1"},
        {R"({"time": {"start": "2000-01-01T00:00:00Z", "every": 1, "count": 3},
             "faults": [{"kind": "rollover", "start": 0, "duration": 5, "weeks": 4096}]})", ""},
        {R"({"time": {"start": "9999-12-31T23:00:00Z", "every": 1, "count": 3},
             "faults": [{"kind": "outage", "start": 0, "duration": 5},
                        {"kind": "clock-jump", "start": 1, "duration": 5, "offset": 7200}]})",
         "/faults/1: would date the bursts after year 9999"},
    };
    for (const TCase& test : cases) {
        try {
            // Both calls stand inside the try because the refusal may come from either step. The
            // returned options are not needed, only whether the document was taken.
            PlayerOptionsOf(ParseScenarioFile(test.Document, "s.json"), 0);
            EXPECT_STREQ(test.Refusal, "") << test.Document << " was taken";
        } catch (const TInputError& error) {
            // Every string contains the empty one, so the HasSubstr check below would pass for a
            // document that should have been taken. This line is what catches a wrongful refusal.
            EXPECT_NE(std::string_view(test.Refusal), "") << test.Document << ": " << error.what();
            EXPECT_THAT(error.what(), ::testing::HasSubstr(test.Refusal)) << test.Document;
        }
    }
}

TEST(ScenarioFile, RelativeFilesStartFromTheFilesDirectoryAbsoluteOnesStay) {
    // A document name without a directory adds no prefix, not even "./". The Name is read from a
    // temporary description, which lives until the end of the full expression.
    EXPECT_EQ(ParseScenarioFile(R"({"route": "r.gpx"})", "s.json").Route->Name, "r.gpx");
    // The directory is put in front as text and ".." is kept as written, so the expected name is
    // "a/b/../r.gpx" and not "a/r.gpx".
    EXPECT_EQ(ParseScenarioFile(R"({"route": "../r.gpx"})", "a/b/s.json").Route->Name, "a/b/../r.gpx");
    EXPECT_EQ(ParseScenarioFile(R"({"replay": "/logs/x.nmea"})", "a/s.json").Replay->Name, "/logs/x.nmea");
}

TEST(ScenarioFile, InlineRouteAndLogAreServedUnderTheirNames) {
    const TRunDescription route = ParseScenarioFile(
        R"({"route": {"type": "LineString", "coordinates": [[11.0, 48.0], [11.01, 48.0]]}, "loop": true})", "trip.json");
    ASSERT_TRUE(route.Route);
    // An inline route has no path, so its name is the document's name, "#" and the JSON pointer.
    // InlineInputOpener recognises the content by this name.
    EXPECT_EQ(route.Route->Name, "trip.json#/route");
    EXPECT_TRUE(route.Loop);
    std::vector<std::string> opened;
    // Records each path that reaches the wrapped opener. The list is captured by reference, so it
    // must outlive both openers.
    const TInputFileOpener files = [&opened](const std::string& path) {
        opened.push_back(path);
        return MakeMemoryInputFile("lat,lon\n1,2\n");
    };
    const TInputFileOpener open = InlineInputOpener(route, files);
    const std::vector<TRoutePoint> points = ReadRouteFile(open, route.Route->Name);
    ASSERT_EQ(points.size(), 2U);
    // GeoJSON coordinates put the longitude first, so 11.01 in [11.01, 48.0] is the longitude.
    // Swapped axes would give 48.0 here.
    EXPECT_EQ(points[1].Longitude, 11.01);
    // This check must come before the next read, which does reach the wrapped opener and adds to
    // the list.
    EXPECT_TRUE(opened.empty()) << "the inline route is never looked for on disk";
    // A name that is not the inline one goes through to the wrapped opener. Its CSV has a header
    // row and one data row, hence one point.
    EXPECT_EQ(ReadRouteFile(open, "other.csv").size(), 1U);
    EXPECT_EQ(opened, std::vector<std::string>{"other.csv"});

    const TRunDescription log = ParseScenarioFile(R"({"replay": ["$GPGGA,1", "$GPRMC,2"], "restamp": true})", "trip.json");
    ASSERT_TRUE(log.Replay && log.Replay->Content);
    // Each listed sentence gets its own CR LF, the last one included, so the content reads like a
    // recorded log.
    EXPECT_EQ(*log.Replay->Content, "$GPGGA,1\r\n$GPRMC,2\r\n");
    EXPECT_TRUE(log.Restamp);
}

TEST(ScenarioFile, ReadsThroughTheOpenerAndNamesAFileItCannotRead) {
    // The return type is spelled out because the body only throws, and the lambda would otherwise
    // be deduced to return void and not convert to TInputFileOpener.
    const TInputFileOpener missing = [](const std::string&) -> std::unique_ptr<TInputFile> {
        throw std::system_error(ENOENT, std::generic_category(), "open");
    };
    try {
        ReadScenarioFile(missing, "s.json");
        FAIL() << "a missing file was read";
    } catch (const TInputError& error) {
        // rfind from position 0 can match only at the very start, so a result of 0 means the
        // message begins with this text.
        EXPECT_EQ(std::string(error.what()).rfind("s.json: not found", 0), 0U) << error.what();
    }
    const TInputFileOpener huge = [](const std::string&) { return MakeMemoryInputFile(std::string(MaximumScenarioFileBytes + 1, ' ')); };
    EXPECT_THROW(ReadScenarioFile(huge, "s.json"), TInputError);
    const TInputFileOpener fine = [](const std::string&) { return MakeMemoryInputFile(R"({"seed": 5})"); };
    EXPECT_EQ(ReadScenarioFile(fine, "s.json").Seed, 5U);
}

// Decimal degrees whose seconds fall between 59 and 60, and D:M:S with such seconds, are places.
TEST(ScenarioFile, TakesTheLastSecondOfAMinute) {
    // 0.99999 of a degree is 59.9994 minutes, which is 59 minutes and 59.964 seconds. Rounding the
    // seconds to 60, or refusing them for being above 59, would lose a valid place.
    const TRunDescription read =
        ParseScenarioFile(R"({"state": {"lat": 48.99999, "lon": "011:31:59.5E"}})", "s.json");
    ASSERT_TRUE(read.State.Latitude && read.State.Longitude);
    EXPECT_NEAR(DegreesOf(*read.State.Latitude), 48.99999, 1e-9);
    EXPECT_NEAR(read.State.Longitude->Second, 59.5, 1e-9);
}

// Nesting far deeper than a stack could follow is refused before anything walks it.
TEST(ScenarioFile, DeepNestingAndHugeNumbersAreRefusedWithTheirLine) {
    const std::string deep = "{\"route\":\n" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // Messages are compared whole, so a change of wording or of the 64 level limit has to be
    // repeated here. 1e400 is beyond the largest double, about 1.8e308.
    const std::pair<std::string, std::string> cases[] = {
        {deep, "s.json: line 2: arrays and objects nested deeper than 64 levels are refused"},
        {"{\"time\":\n{\"rate\":1e400}}", "s.json: line 2: the number 1e400 is too large"},
    };
    for (const auto& [text, message] : cases) {
        try {
            ParseScenarioFile(text, "s.json");
            // ADD_FAILURE does not leave the test, unlike FAIL, so the remaining cases still run.
            ADD_FAILURE() << text.substr(0, 40) << " taken";
        } catch (const TScenarioFileError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

// One refused document with the error it must cause. Name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct TBadDocument {
    const char* Name;
    const char* Document;
    // Empty when the document as a whole is at fault, as when it is not JSON or not an object.
    const char* Pointer;
    const char* Reason;  // the start of it
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TBadDocument. Without it a failing case would be shown as raw bytes.
void PrintTo(const TBadDocument& bad, std::ostream* out) { *out << bad.Document; }

class ScenarioFileRefusal : public ::testing::TestWithParam<TBadDocument> {};

TEST_P(ScenarioFileRefusal, NamesTheFileThePointerAndTheReason) {
    const TBadDocument& bad = GetParam();
    try {
        ParseScenarioFile(bad.Document, "s.json");
        FAIL() << "accepted " << bad.Document;
    } catch (const TScenarioFileError& error) {
        EXPECT_EQ(error.Pointer, bad.Pointer) << error.what();
        // Only as many characters as the row gives are compared, so a row can stop before the part
        // of the message that lists every allowed value.
        EXPECT_EQ(error.Reason.substr(0, std::string(bad.Reason).size()), bad.Reason) << error.what();
        // With a pointer the message must start "s.json: /time/rate: "; without one it is "s.json:
        // " and the reason follows at once, with no stray separator.
        const std::string whole = std::string("s.json: ") + (*bad.Pointer != '\0' ? std::string(bad.Pointer) + ": " : "");
        EXPECT_EQ(std::string(error.what()).substr(0, whole.size()), whole);
    }
}

// The rows also fix which member gets the blame. Of two that exclude each other one is named,
// speed-knots or route. An unknown sentence is reported on the whole list, joined as "GGA,XYZ",
// but an entry of the wrong type by its index, /sentences/1. For overlapping faults the pointer is
// the later fault and the reason names the earlier. Numbers are quoted back as text, so -1 appears
// as "-1".
INSTANTIATE_TEST_SUITE_P(
    BadInput, ScenarioFileRefusal,
    ::testing::Values(
        TBadDocument{"NotJson", R"({"state": )", "", "not JSON: "},
        TBadDocument{"NotAnObject", "[1, 2]", "", "must hold one JSON object"},
        TBadDocument{"UnknownMember", R"({"speed": 3})", "/speed", "is not a member of a scenario"},
        TBadDocument{"UnknownStateMember", R"({"state": {"colour": "red"}})", "/state/colour", "is not a member of \"state\""},
        TBadDocument{"GroupNotAnObject", R"({"state": 5})", "/state", "must be an object"},
        TBadDocument{"MalformedLatitude", R"({"state": {"lat": "48:07N"}})", "/state/lat", "\"48:07N\" is not D:M:S"},
        TBadDocument{"LatitudeBeyond90", R"({"state": {"lat": "90:00:01N"}})", "/state/lat", "\"90:00:01N\" is beyond 90 degrees"},
        TBadDocument{"HeadingOutOfRange", R"({"state": {"heading": 360}})", "/state/heading", "Heading"},
        TBadDocument{"NumberNotANumber", R"({"state": {"altitude": "high"}})", "/state/altitude", "\"high\" is not a number"},
        TBadDocument{"NumberOfTheWrongType", R"({"state": {"heading": [1]}})", "/state/heading", "must be a string or a number"},
        TBadDocument{"NegativeSpeed", R"({"state": {"speed-kmh": -1}})", "/state/speed-kmh", "\"-1\" is negative"},
        TBadDocument{"TwoSpeeds", R"({"state": {"speed-kmh": 1, "speed-knots": 2}})", "/state/speed-knots", "speed-kmh and speed-knots exclude"},
        TBadDocument{"NegativeDilution", R"({"state": {"pdop": -0.5}})", "/state/pdop", "\"-0.5\" is negative"},
        TBadDocument{"UnknownVehicle", R"({"state": {"dynamics": "tram"}})", "/state/dynamics", "\"tram\" is not pedestrian"},
        TBadDocument{"DynamicsAtZero", R"({"state": {"dynamics": "0,1,2"}})", "/state/dynamics", "\"0,1,2\": acceleration and braking must be at least 0.01"},
        TBadDocument{"StrictNotAFlag", R"({"state": {"strict": "yes"}})", "/state/strict", "must be true or false"},
        TBadDocument{"BadDeclination", R"({"state": {"declination": "N"}})", "/state/declination", "\"N\" is not E or W"},
        TBadDocument{"EmptySentences", R"({"sentences": []})", "/sentences", "must be a list that is not empty"},
        TBadDocument{"UnknownSentence", R"({"sentences": ["GGA", "XYZ"]})", "/sentences", "\"GGA,XYZ\" is not"},
        TBadDocument{"SentenceNotAString", R"({"sentences": ["GGA", 5]})", "/sentences/1", "must be a string"},
        TBadDocument{"UnknownFixKind", R"({"state": {"fix": "rtk"}})", "/state/fix", "\"rtk\" is not one of gps, dgps, rtk-float"},
        TBadDocument{"CorrectionsTooOld", R"({"state": {"dgps-age": 1000}})", "/state/dgps-age", "\"1000\" is not an age from 0 to 999.9 seconds"},
        TBadDocument{"StationNotWhole", R"({"state": {"dgps-station": 2.5}})", "/state/dgps-station", "\"2.5\" is not a station ID, a whole number from 0 to 1023"},
        TBadDocument{"StationTooHigh", R"({"state": {"dgps-station": 1024}})", "/state/dgps-station", "\"1024\" is not a station ID"},
        TBadDocument{"UnknownProfile", R"({"profile": "3.0"})", "/profile", "\"3.0\" is not"},
        TBadDocument{"UnknownProtocol", R"({"protocol": "sirf"})", "/protocol", "\"sirf\" is not nmea, ubx or both"},
        TBadDocument{"NonstandardBaud", R"({"baud": 9601})", "/baud", "\"9601\" is not a UART rate (4800, 9600,"},
        TBadDocument{"RouteAndMove", R"({"move": true, "route": "r.gpx"})", "/route", "move, route and replay exclude"},
        TBadDocument{"EmptyReplay", R"({"replay": []})", "/replay", "must be a file name or a list"},
        TBadDocument{"NegativeSeed", R"({"seed": -1})", "/seed", "must be a whole number from 0 up"},
        TBadDocument{"EveryTooShort", R"({"time": {"every": 0.01}})", "/time/every", "must be between 0.1 and 3600"},
        TBadDocument{"RateTooHigh", R"({"time": {"rate": 20000}})", "/time/rate", "must be between 0.01 and 10000"},
        TBadDocument{"CountZero", R"({"time": {"count": 0}})", "/time/count", "must be a whole number from 1 up"},
        TBadDocument{"NegativeDuration", R"({"time": {"duration": -5}})", "/time/duration", "must be from 0.001 seconds to a million days"},
        // Durations that rounded to no burst at all, or past what a whole millisecond count holds.
        TBadDocument{"DurationBelowAMillisecond", R"({"time": {"duration": 0.0001}})", "/time/duration", "must be from 0.001 seconds"},
        TBadDocument{"DurationPastTheMillisecondCount", R"({"time": {"duration": 9.3e15}})", "/time/duration", "must be from 0.001 seconds"},
        TBadDocument{"DurationHuge", R"({"time": {"duration": 1e300}})", "/time/duration", "must be from 0.001 seconds"},
        TBadDocument{"BadStart", R"({"time": {"start": "noon"}})", "/time/start", "\"noon\" is not a date and time"},
        TBadDocument{"MaskOutOfRange", R"({"sky": {"mask": 95}})", "/sky/mask", "\"95\" is not an elevation from 0 to 90 degrees"},
        TBadDocument{"UnknownPort", R"({"outputs": {"port": "COM1"}})", "/outputs/port", "must be one of COM5"},
        TBadDocument{"BadUdp", R"({"outputs": {"udp": ["127.0.0.1:9", "nowhere"]}})", "/outputs/udp/1", ""},
        TBadDocument{"RateOutsideZeroToOne", R"({"faults": [{"kind": "outage", "duration": 5}, {"kind": "drop", "duration": 5, "rate": 2}]})",
                     "/faults/1/rate", "must be between 0 and 1"},
        TBadDocument{"OverlappingFaults", R"({"faults": [{"kind": "outage", "duration": 5}, {"kind": "outage", "start": 1, "duration": 5}]})",
                     "/faults/1", "overlaps the outage fault at /faults/0"},
        TBadDocument{"UnknownKind", R"({"faults": [{"kind": "eclipse", "duration": 5}]})", "/faults/0/kind", "unknown kind \"eclipse\""},
        TBadDocument{"NegativeFaultDuration", R"({"faults": [{"kind": "noise", "preset": "urban", "duration": -3}]})",
                     "/faults/0/duration", "must not be negative"}),
    [](const ::testing::TestParamInfo<TBadDocument>& test) { return std::string(test.param.Name); });

} // namespace
} // namespace norvgps
