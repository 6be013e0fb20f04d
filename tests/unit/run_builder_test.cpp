// The one builder of routes, logs and dead reckoning: the same rules whoever asks (the command
// line's run, a scenario file, the control channel, the window), and a route read in the format
// given rather than the one its first character suggests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "run/RunBuilder.h"
#include "scenario/InputError.h"

namespace norvgps {
namespace {

using ::testing::HasSubstr;

// Checks that BuildRouteText and BuildRunScenario turn a text or a description into a
// TRunScenario, or refuse it with a TInputError that names the input. The four route texts hold
// the same two points, so one set of expectations fits every reader. Standing gives the state
// whose speed and altitude fill in what the points lack. Whole runs get their input through an
// opener, which the tests replace with lambdas, so nothing here touches the disk.
const std::string Gpx = R"(<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>
<trkpt lat="0.5" lon="20.0"/><trkpt lat="0.5" lon="20.1"/>
</trkseg></trk></gpx>
)";
// KML and GeoJSON write longitude before latitude, GPX and CSV here the reverse. A reader that
// swapped them would give 0.5 as the second point's longitude, not 20.1.
const std::string Kml = R"(<kml xmlns="http://www.opengis.net/kml/2.2"><Placemark><LineString>
<coordinates>20,0.5 20.1,0.5</coordinates></LineString></Placemark></kml>)";
const std::string GeoJson = R"({"type": "LineString", "coordinates": [[20, 0.5], [20.1, 0.5]]})";
const std::string Csv = "lat,lon\n0.5,20\n0.5,20.1\n";
const std::string OnePoint = "lat,lon\n1,2\n";

// The altitude of 100 is there to be recognised in a route whose points have none. The default
// speed of 0 suits only runs that need no speed.
TTruth Standing(double metresPerSecond = 0.0) {
    TTruth here;
    here.SpeedMetresPerSecond = metresPerSecond;
    here.Altitude = 100.0;
    return here;
}

// Content points at the texts above and does not copy them. Name becomes part of the test's name,
// so it may hold only letters and digits.
struct TFormatCase {
    const char* Name;
    const std::string* Content;
    const char* Format;
    // Empty: the route is read; else a part of the refusal.
    const char* Refusal;
};

// googletest finds this by argument lookup; without it a failing row would be printed as raw
// bytes.
void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.Name; }

class RouteFormat : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(RouteFormat, TheFormatGivenChoosesTheReader) {
    const TFormatCase& c = GetParam();
    if (std::string(c.Refusal).empty()) {
        // The points carry no times, so a speed above 0 is needed for the route to be built at
        // all.
        const TRunScenario route = BuildRouteText(*c.Content, c.Format, "route", Standing(10.0), false, SetSpeedHint);
        EXPECT_EQ(route.Kind, TScenarioKind::Route);
        ASSERT_EQ(route.Points().size(), 2U);
        EXPECT_DOUBLE_EQ(route.Points()[1].Longitude, 20.1);
        return;
    }
    try {
        // The label holds the format, so the second check below shows that the refusal names the
        // route just as the caller did.
        BuildRouteText(*c.Content, c.Format, "route (" + std::string(c.Format) + ")", Standing(10.0), false, SetSpeedHint);
        FAIL() << "read as " << c.Format;
    } catch (const TInputError& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.Refusal));
        EXPECT_THAT(error.what(), HasSubstr("route (" + std::string(c.Format) + ")"));
    }
}

// Rows with an empty format leave the choice to the content, and the next four name the format
// that fits. The rest name a wrong or unknown one and must be refused, even where the content
// alone would have been recognised.
INSTANTIATE_TEST_SUITE_P(
    Table, RouteFormat,
    ::testing::Values(TFormatCase{"GpxByContent", &Gpx, "", ""}, TFormatCase{"KmlByContent", &Kml, "", ""},
                      TFormatCase{"GeoJsonByContent", &GeoJson, "", ""}, TFormatCase{"CsvByContent", &Csv, "", ""},
                      TFormatCase{"GpxAsGpx", &Gpx, "gpx", ""}, TFormatCase{"KmlAsKml", &Kml, "kml", ""},
                      TFormatCase{"GeoJsonAsGeoJson", &GeoJson, "geojson", ""}, TFormatCase{"CsvAsCsv", &Csv, "csv", ""},
                      TFormatCase{"GpxAsCsv", &Gpx, "csv", "lat"}, TFormatCase{"KmlAsGpx", &Kml, "gpx", "not GPX"},
                      TFormatCase{"GpxAsKml", &Gpx, "kml", "not KML"}, TFormatCase{"CsvAsKml", &Csv, "kml", "XML"},
                      TFormatCase{"CsvAsGeoJson", &Csv, "geojson", "JSON"},
                      TFormatCase{"GeoJsonAsCsv", &GeoJson, "csv", "lat"},
                      TFormatCase{"UnknownFormat", &Csv, "shp", "unknown route format \"shp\""}),
    [](const ::testing::TestParamInfo<TFormatCase>& row) { return std::string(row.param.Name); });

TEST(RouteRules, ASinglePointWithoutATimeNeedsNoSpeedWhoeverLoadsIt) {
    for (const TRouteSpeedHint hint : {OptionSpeedHint, SetSpeedHint}) {
        const TRunScenario route = BuildRouteText(OnePoint, "", "one.csv", Standing(0.0), false, hint);
        EXPECT_EQ(route.Kind, TScenarioKind::Route);
        // A length of zero is not the same as no length: zero ends at once, while an absent one,
        // as for a looped route, has no end.
        EXPECT_EQ(route.Length, TSimMillis{0}) << "it goes nowhere";
        ASSERT_TRUE(route.Scenario);
        // Five seconds is past the end of a route of length zero, and the point is still given.
        const TTruth at = route.Scenario->At(5000);
        EXPECT_DOUBLE_EQ(at.Latitude, 1.0);
        EXPECT_DOUBLE_EQ(at.Longitude, 2.0);
        EXPECT_EQ(at.SpeedMetresPerSecond, 0.0) << "held, not moving";
    }
}

TEST(RouteRules, SeveralPointsWithoutTimesNeedASpeedAndSayHowToGiveOne) {
    for (const TRouteSpeedHint hint : {OptionSpeedHint, SetSpeedHint}) {
        try {
            BuildRouteText(Csv, "", "slow.csv", Standing(0.0), false, hint);
            FAIL() << "a route without times at speed 0 never moves";
        } catch (const TInputError& error) {
            // The whole message is compared: the input's name, the fault, then the caller's own
            // hint on how to set a speed.
            EXPECT_EQ(std::string(error.what()), "slow.csv: the route has no times: " + std::string(hint.Text));
        }
    }
    const TRunScenario route = BuildRouteText(Csv, "", "leg.csv", Standing(10.0), false, SetSpeedHint);
    ASSERT_TRUE(route.Length);
    // Length is in milliseconds. 0.1° is about 11132 m, so at 10 m/s the leg takes about 1113 s;
    // the 2 s allowed cover differences in the earth model.
    EXPECT_NEAR(static_cast<double>(*route.Length) / 1000.0, 11132.0 / 10.0, 2.0) << "0.1 degree of the equator at 10 m/s";
    EXPECT_EQ(route.Scenario->At(0).Altitude, 100.0) << "the state's altitude where points give none";
}

TEST(RouteRules, ALoopedRouteNeverEnds) {
    const TRunScenario route = BuildRouteText(Csv, "", "leg.csv", Standing(10.0), true, SetSpeedHint);
    EXPECT_TRUE(route.Loop);
    EXPECT_FALSE(route.Length);
}

TEST(RunScenario, TheDescriptionChoosesRouteLogOrDeadReckoning) {
    // Knows two names and fails for any other as a missing file would.
    const TInputFileOpener files = [](const std::string& path) -> std::unique_ptr<TInputFile> {
        if (path == "one.csv") {
            return MakeMemoryInputFile(OnePoint);
        }
        if (path == "drive.nmea") {
            return MakeMemoryInputFile("$GPGGA,120000.00,4807.0,N,01131.0,E,1,8,1,5,M,0,M,,*4D\n");
        }
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    };
    TRunDescription run;
    // An empty description stands still at the given state.
    EXPECT_EQ(BuildRunScenario(run, Standing(), files).Kind, TScenarioKind::Fixed);

    run.Move = true;
    const TRunScenario moving = BuildRunScenario(run, Standing(5.0), files);
    EXPECT_EQ(moving.Kind, TScenarioKind::Move);
    EXPECT_EQ(moving.Scenario->At(1000).SpeedMetresPerSecond, 5.0);

    // Starting from an empty description clears Move, so the log is the only source set.
    run = {};
    run.Replay = TRunInput{"drive.nmea", std::nullopt};
    run.Restamp = true;
    const TRunScenario replay = BuildRunScenario(run, Standing(), files);
    EXPECT_EQ(replay.Kind, TScenarioKind::Replay);
    EXPECT_TRUE(replay.Replay);
    EXPECT_TRUE(replay.Restamp);

    run = {};
    run.Route = TRunInput{"one.csv", std::nullopt};
    try {
        // One point gives a length of zero, so the run needs a bound from elsewhere. Only
        // BuildRunScenario asks for it; BuildRouteText accepts the same text.
        BuildRunScenario(run, Standing(), files);
        FAIL() << "a run of one point without a bound ends at its first burst";
    } catch (const TInputError& error) {
        EXPECT_EQ(std::string(error.what()), "one.csv: a route of a single point needs --duration");
    }
    // A count bounds the run as well as a duration does, so the same route is now accepted.
    run.Time.Count = 2;
    EXPECT_EQ(BuildRunScenario(run, Standing(), files).Kind, TScenarioKind::Route);

    run.Route = TRunInput{"missing.csv", std::nullopt};
    // The opener's system_error comes out as a TInputError, so callers have one type to catch for
    // bad input.
    EXPECT_THROW(BuildRunScenario(run, Standing(), files), TInputError);
}

TEST(RunScenario, InlineContentIsServedUnderItsOwnName) {
    TRunDescription run;
    // The second member is the content itself, and the first serves only as its name.
    run.Route = TRunInput{"trip.json#/route", GeoJson};
    run.Loop = true;
    const TInputFileOpener none = [](const std::string&) -> std::unique_ptr<TInputFile> {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    };
    // The fallback opener throws for every name, so the two points can only have come from the
    // inline content.
    const TRunScenario route = BuildRunScenario(run, Standing(3.0), InlineInputOpener(run, none));
    EXPECT_EQ(route.Points().size(), 2U);
    EXPECT_TRUE(route.Loop);
}

} // namespace
} // namespace norvgps
