// Routes: the four file formats read into points, the refusals of bad files, and the trajectory
// along the points checked against GeographicLib's direct geodesic solution.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/Echo.h"
#include "scenario/Route.h"
#include "scenario/RouteFile.h"

namespace norvgps {
namespace {

using ::testing::HasSubstr;

// Files held in memory under their names; any other name is not found.
TInputFileOpener Files(std::map<std::string, std::string> files) {
    // The opener owns the map through the moved capture, so the temporary map built in Read may go
    // away while the opener is still in use. The lookup changes nothing, so one opener can be
    // asked for the same name again.
    return [files = std::move(files)](const std::string& path) -> std::unique_ptr<TInputFile> {
        const auto found = files.find(path);
        if (found == files.end()) {
            // The error code counts here, not the text: the row "Missing" expects "none.gpx: not
            // found", so the reader has to turn ENOENT into its own words and drop "cannot open".
            throw std::system_error(ENOENT, std::generic_category(), "cannot open " + path);
        }
        return MakeMemoryInputFile(found->second);
    };
}

// The same name keys the in-memory file and is passed to the reader, so it is also the prefix that
// the refusal messages carry.
std::vector<TRoutePoint> Read(const std::string& name, const std::string& text) {
    return ReadRouteFile(Files({{name, text}}), name);
}

// Text is a plain C string and ends at its first zero byte. A file with zero bytes inside needs a
// string_view with an explicit length, as in TBadRoute.
struct TGoodRoute {
    const char* Name;
    const char* File;
    const char* Text;
    // lat, lon, altitude (NaN: none), time (-1: none) of each point in order.
    std::vector<std::array<double, 4>> Points;
};

void PrintTo(const TGoodRoute& c, std::ostream* os) { *os << c.Name; }

// NaN marks a missing altitude because every ordinary number, 0 and negative heights included, is
// a possible altitude. It is unequal to itself, so it has to be tested with std::isnan and not
// with ==.
constexpr double None = std::nan("");
// 2024-05-01T12:00:00Z in milliseconds since 1970.
constexpr double Noon = 1714564800000.0;

class RouteFormats : public ::testing::TestWithParam<TGoodRoute> {};

TEST_P(RouteFormats, GiveThePointsInFileOrder) {
    const std::vector<TRoutePoint> points = Read(GetParam().File, GetParam().Text);
    // This has to be an ASSERT: the loop indexes the expected points by the index of the read
    // ones, and would run past their end if the reader gave too many.
    ASSERT_EQ(points.size(), GetParam().Points.size());
    for (std::size_t index = 0; index < points.size(); ++index) {
        const auto& expected = GetParam().Points[index];
        EXPECT_DOUBLE_EQ(points[index].Latitude, expected[0]) << index;
        EXPECT_DOUBLE_EQ(points[index].Longitude, expected[1]) << index;
        if (std::isnan(expected[2])) {
            EXPECT_FALSE(points[index].Altitude) << index;
        } else {
            // The optional itself is compared with the number. A missing altitude is then unequal
            // and reported as a failure, with no dereference of an empty optional.
            EXPECT_EQ(points[index].Altitude, expected[2]) << index;
        }
        // Any negative number means "no time", so a row of this table cannot expect an instant
        // before 1970.
        if (expected[3] < 0) {
            EXPECT_FALSE(points[index].Time) << index;
        } else {
            // The cast loses nothing: the expected instants are whole milliseconds near 1.7e12,
            // far below 2^53, up to which a double holds every integer exactly.
            EXPECT_EQ(points[index].Time, static_cast<TSimMillis>(expected[3])) << index;
        }
    }
}

// The expected points are latitude first, while KML and GeoJSON write longitude first:
// "11.5,48.1,545" becomes {48.1, 11.5, 545}. In the first row 14:00:01.250+02:00 is 12:00:01.250Z,
// hence Noon + 1250; its two segments are joined, and its waypoint is left out because the file
// has a track. The CSV rows cover a blank line that is skipped, an empty altitude field that gives
// none, a space in place of the T, and a leading byte order mark.
INSTANTIATE_TEST_SUITE_P(
    Table, RouteFormats,
    ::testing::Values(
        TGoodRoute{"GpxTrackWithTimesAndElevation", "a.gpx",
                   "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                   "<wpt lat=\"1\" lon=\"1\"/>\n<trk><trkseg>\n"
                   "<trkpt lat=\"48.1\" lon=\"11.5\"><ele>545.5</ele><time>2024-05-01T12:00:00Z</time></trkpt>\n"
                   "<trkpt lat=\"48.2\" lon=\"11.6\"><ele>550</ele><time>2024-05-01T14:00:01.250+02:00</time></trkpt>\n"
                   "</trkseg><trkseg><trkpt lat=\"48.3\" lon=\"11.7\"><time>2024-05-01T12:00:02Z</time></trkpt></trkseg></trk></gpx>\n",
                   {{48.1, 11.5, 545.5, Noon}, {48.2, 11.6, 550, Noon + 1250}, {48.3, 11.7, None, Noon + 2000}}},
        TGoodRoute{"GpxRoutePointsWhenThereIsNoTrack", "b.gpx",
                   "<gpx><wpt lat=\"9\" lon=\"9\"/><rte><rtept lat=\"-33.5\" lon=\"151.25\"/><rtept lat=\"-33.75\" "
                   "lon=\"-179.5\"/></rte></gpx>",
                   {{-33.5, 151.25, None, -1}, {-33.75, -179.5, None, -1}}},
        TGoodRoute{"GpxWaypointsAlone", "c.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"/><wpt lat=\"3\" lon=\"4\"/></gpx>",
                   {{1, 2, None, -1}, {3, 4, None, -1}}},
        TGoodRoute{"KmlLineStringsInOrder", "d.kml",
                   "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><LineString><coordinates>\n"
                   "  11.5,48.1,545 11.6,48.2\n  11.7,48.3,550\n</coordinates></LineString></Placemark>"
                   "<Placemark><LineString><coordinates>1,2</coordinates></LineString></Placemark></Document></kml>",
                   {{48.1, 11.5, 545, -1}, {48.2, 11.6, None, -1}, {48.3, 11.7, 550, -1}, {2, 1, None, -1}}},
        TGoodRoute{"KmlTrackPairsWhenWithCoord", "e.kml",
                   "<kml xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Placemark><gx:Track>"
                   "<when>2024-05-01T12:00:00Z</when><when>2024-05-01T12:00:10Z</when>"
                   "<gx:coord>11.5 48.1 545</gx:coord><gx:coord>11.6 48.2 546</gx:coord></gx:Track></Placemark></kml>",
                   {{48.1, 11.5, 545, Noon}, {48.2, 11.6, 546, Noon + 10000}}},
        TGoodRoute{"GeoJsonFeatureCollectionOfLines", "f.geojson",
                   R"({"type":"FeatureCollection","features":[
                        {"type":"Feature","geometry":{"type":"Point","coordinates":[0,0]}},
                        {"type":"Feature","geometry":{"type":"LineString","coordinates":[[11.5,48.1,545],[11.6,48.2]]}},
                        {"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[[[1,2]],[[3,4,5]]]}}]})",
                   {{48.1, 11.5, 545, -1}, {48.2, 11.6, None, -1}, {2, 1, None, -1}, {4, 3, 5, -1}}},
        TGoodRoute{"GeoJsonBareLineString", "g.json", R"({"type":"LineString","coordinates":[[-0.5,51.5],[0.5,51.25]]})",
                   {{51.5, -0.5, None, -1}, {51.25, 0.5, None, -1}}},
        TGoodRoute{"CsvWithAnyColumnOrderAndCrLf", "h.csv",
                   "time,lon,Lat,alt\r\n2024-05-01T12:00:00Z,11.5,48.1,545\r\n\r\n2024-05-01 12:00:05Z,11.6,48.2,\r\n",
                   {{48.1, 11.5, 545, Noon}, {48.2, 11.6, None, Noon + 5000}}},
        TGoodRoute{"CsvLatLonOnly", "i.csv", "\xEF\xBB\xBFlat,lon\n1.5,-2.5\n-3,4\n", {{1.5, -2.5, None, -1}, {-3, 4, None, -1}}}),
    [](const ::testing::TestParamInfo<TGoodRoute>& p) { return std::string(p.param.Name); });

// A row pairs a file with the one complete message its refusal must give. Text is a string_view so
// that it can tell a missing file from an empty one, and can hold zero bytes, as the ten-byte row
// "Binary" does.
struct TBadRoute {
    const char* Name;
    const char* File;
    std::string_view Text;  // without data: the file does not exist
    const char* Message;
};

void PrintTo(const TBadRoute& c, std::ostream* os) { *os << c.Name; }

class BadRouteFiles : public ::testing::TestWithParam<TBadRoute> {};

TEST_P(BadRouteFiles, AreRefusedWithWhereAndWhy) {
    const TBadRoute& bad = GetParam();
    std::map<std::string, std::string> files;
    // The pointer is tested, not the length: a string_view made from {} has a null pointer, while
    // one made from "" is empty but points somewhere and would still create the file.
    if (bad.Text.data() != nullptr) {
        files[bad.File] = std::string(bad.Text);
    }
    try {
        ReadRouteFile(Files(files), bad.File);
        // Reached when the reader throws nothing. An exception of a type other than TInputError is
        // not caught below, and GoogleTest reports it as a failure of this row.
        FAIL() << "accepted";
    } catch (const TInputError& error) {
        // The whole text is compared, so a changed word, line number or separator in a message
        // breaks its row here.
        EXPECT_EQ(std::string(error.what()), bad.Message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadRouteFiles,
    ::testing::Values(
        TBadRoute{"Missing", "none.gpx", {}, "none.gpx: not found"},
        TBadRoute{"EmptyFile", "e.csv", " \n", "e.csv: empty route: the file has nothing in it"},
        TBadRoute{"GpxWithoutPoints", "e.gpx", "<gpx>\n<trk/>\n</gpx>", "e.gpx: empty route: no points"},
        TBadRoute{"CsvHeaderOnly", "h.csv", "lat,lon\n", "h.csv: empty route: no points"},
        TBadRoute{"LatitudeOutOfRange", "l.gpx", "<gpx>\n<trkpt lat=\"48\" lon=\"1\"/>\n<trkpt lat=\"95\" lon=\"1\"/></gpx>",
                  "l.gpx:3: latitude 95 is out of range (-90 to 90)"},
        TBadRoute{"LongitudeOutOfRange", "l.csv", "lat,lon\n1,2\n1,-180.5\n", "l.csv:3: longitude -180.5 is out of range (-180 to 180)"},
        TBadRoute{"TimesGoBackwards", "t.csv", "lat,lon,time\n1,2,2024-05-01T12:00:05Z\n1,2.1,2024-05-01T12:00:04Z\n",
                  "t.csv:3: the time goes backwards (earlier than the point before)"},
        TBadRoute{"SomePointsWithoutTime", "t.gpx",
                  "<gpx><trkpt lat=\"1\" lon=\"2\"><time>2024-05-01T12:00:00Z</time></trkpt>\n<trkpt lat=\"1\" lon=\"2\"/></gpx>",
                  "t.gpx:2: this point has no time but the first point has one"},
        TBadRoute{"BadTime", "t.kml",
                  "<kml><gx:Track>\n<when>yesterday</when>\n<gx:coord>1 2 3</gx:coord></gx:Track></kml>",
                  "t.kml:3: the time \"yesterday\" is not an ISO 8601 date and time such as 2024-05-01T12:00:00Z"},
        TBadRoute{"NotANumber", "n.gpx", "<gpx><trkpt lat=\"north\" lon=\"2\"/></gpx>", "n.gpx:1: lat=\"north\" is not a number"},
        TBadRoute{"BrokenXml", "b.gpx", "<gpx>\n<trkpt lat=\"1\" lon=\"2\">\n</gpx>", "b.gpx:3: not well-formed XML: Start-end tags mismatch"},
        TBadRoute{"OtherXml", "o.gpx", "<?xml version=\"1.0\"?>\n<svg/>", "o.gpx:2: not a route: an XML file whose root is <svg>, not <gpx> or <kml>"},
        TBadRoute{"EntityExpansion", "bomb.gpx",
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY a \"aaaaaaaaaa\">\n<!ENTITY b \"&a;&a;&a;&a;&a;\">\n]>\n<gpx>&b;</gpx>",
                  "bomb.gpx:2: DOCTYPE declarations are refused in a route"},
        TBadRoute{"KmlBadTuple", "k.kml", "<kml><LineString><coordinates>\n1,2\n3;4\n</coordinates></LineString></kml>",
                  "k.kml:3: \"3;4\" is not a coordinate (longitude,latitude[,altitude])"},
        TBadRoute{"BrokenJson", "j.geojson", "{\"type\":\n\"LineString\",,}", "j.geojson:2: not valid JSON"},
        TBadRoute{"JsonNotGeoJson", "j.json", "{\"name\": 1}", "j.json: not a route: a JSON file without a GeoJSON \"type\""},
        TBadRoute{"JsonBadPosition", "j.json", R"({"type":"LineString","coordinates":[[1,2],[3]]})",
                  "j.json: /coordinates/1: not a position [longitude, latitude(, altitude)]"},
        TBadRoute{"JsonLatitudeOutOfRange", "j.json",
                  R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"LineString","coordinates":[[1,91]]}}]})",
                  "j.json: /features/0/geometry/coordinates/0: latitude 91 is out of range (-90 to 90)"},
        TBadRoute{"AnotherFormat", "log.nmea", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\n",
                  "log.nmea:1: not a route: GPX, KML, GeoJSON, or CSV whose header names lat and lon"},
        TBadRoute{"Binary", "p.png", std::string_view("\x89PNG\r\n\x1a\n\0\0", 10),
                  "p.png: not a route: binary data, not GPX, KML, GeoJSON or CSV"},
        TBadRoute{"CsvShortRow", "s.csv", "lat,lon,alt\n1,2,3\n4,5\n", "s.csv:3: 2 fields where the header has 3"},
        // Heights whose legs would interpolate to infinities in the sentences.
        TBadRoute{"GpxElevationBeyondTheEarth", "e.gpx", "<gpx>\n<trkpt lat=\"1\" lon=\"2\"><ele>1e308</ele></trkpt></gpx>",
                  "e.gpx:2: altitude 1e+308 is out of range (-10000000 to 10000000 metres)"},
        TBadRoute{"GeoJsonAltitudeBeyondTheEarth", "e.geojson", "{\"type\":\"LineString\",\"coordinates\":[[2,1,5],[2,1,-1e300]]}",
                  "e.geojson: /coordinates/1: altitude -1e+300 is out of range (-10000000 to 10000000 metres)"},
        TBadRoute{"CsvColumnNamedTwice", "d.csv", "lat,lon,Latitude\n1,2,3\n", "d.csv:1: the header names lat twice (columns 1 and 3)"},
        TBadRoute{"TwoPlacesAtOneTime", "j.csv", "lat,lon,time\n1,2,2024-05-01T12:00:00Z\n1,3,2024-05-01T12:00:00Z\n",
                  "j.csv:3: the time is the same as the point before's, at another place"},
        // File content reaches a terminal only escaped: no screen cleared, no hidden character.
        TBadRoute{"ElevationWithTerminalEscapes", "x.gpx", "<gpx>\n<trkpt lat=\"1\" lon=\"2\"><ele>\x1b[2J\x1b[H</ele></trkpt></gpx>",
                  "x.gpx:2: the elevation \"\\x1B[2J\\x1B[H\" is not a number"},
        TBadRoute{"CsvValueWithAHiddenReturn", "r.csv", "lat,lon,alt\n1,2,3\r4\n", "r.csv:2: the altitude \"3\\r4\" is not a number"},
        TBadRoute{"KmlTupleWithABell", "k.kml", "<kml><LineString><coordinates>\n1,2\x07\n</coordinates></LineString></kml>",
                  "k.kml:2: \"1,2\\x07\" is not a coordinate (longitude,latitude[,altitude])"}),
    [](const ::testing::TestParamInfo<TBadRoute>& p) { return std::string(p.param.Name); });

// A plain TEST may share the name of the parameterized fixture: the instantiated tests run as
// "Table/BadRouteFiles", so the two are separate suites.
TEST(BadRouteFiles, AHugeValueIsShownShortenedInAOneLineMessage) {
    const std::string huge(5'000'000, '7');
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"h.gpx", "<gpx>\n<trkpt lat=\"1\" lon=\"" + huge + "x\"/></gpx>"},
             {"h.csv", "lat,lon\n1," + huge + "x\n"},
             {"h.kml", "<kml><LineString><coordinates>\n" + huge + ";1\n</coordinates></LineString></kml>"}}) {
        // The checks below are shared by the three formats, so the trace adds the file name to a
        // failure message.
        SCOPED_TRACE(name);
        try {
            ReadRouteFile(Files({{name, text}}), name);
            FAIL() << "accepted";
        } catch (const TInputError& error) {
            const std::string message = error.what();
            // rfind with position 0 looks at the start of the message alone, which makes this a
            // "starts with" test without a search through the rest. Should the message not be
            // shortened, substr keeps the failure output small.
            EXPECT_EQ(message.rfind(name + ":2: ", 0), 0u) << message.substr(0, 100);
            // The echoed value is bounded by MaximumEchoLength; the further 100 leaves room for
            // the file name, the line number and the words around the value.
            EXPECT_LT(message.size(), MaximumEchoLength + 100);
            // The ellipsis straight after a 7 shows that the digits were cut and that the cut is
            // marked for the reader of the message.
            EXPECT_NE(message.find("7\u2026"), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

// A reader that called itself once per level could use up the stack at 100,000 levels, which would
// end the whole test program. The refusal therefore has to come while the depth is still small.
TEST(BadRouteFiles, DeepNestingIsRefusedNotFollowed) {
    std::string xml = "<gpx>";
    std::string json = "{\"type\":\"LineString\",\"coordinates\":";
    for (int level = 0; level < 100000; ++level) {
        xml += "<a>";
        json += "[";
    }
    // Every element and array is closed again, so both texts are balanced and the depth is what
    // remains to refuse.
    for (int level = 0; level < 100000; ++level) {
        xml += "</a>";
        json += "]";
    }
    xml += "</gpx>";
    json += "}";
    // The limit of 64 is written out in these texts, so a change of the limit or of the wording
    // has to be made here too.
    for (const auto& [name, text, reason] :
         {std::tuple<std::string, std::string, std::string>{"deep.gpx", xml, "elements nested deeper than 64 levels are refused"},
          {"deep.json", json, "arrays and objects nested deeper than 64 levels are refused"}}) {
        try {
            Read(name, text);
            // ADD_FAILURE lets the loop go on to the JSON text; FAIL would return from the test
            // after the first file.
            ADD_FAILURE() << name << " accepted";
        } catch (const TInputError& error) {
            EXPECT_THAT(error.what(), HasSubstr(reason)) << name;
        }
    }
}

// Real tracks hold thousands of sibling points; only elements inside elements are nesting.
TEST(RouteFormatsAtRealSize, ThousandsOfSiblingPointsAreNotNesting) {
    // The deepest element here is gpx, trk, trkseg, trkpt, extensions, speed: six levels. A depth
    // counter that is not lowered when an element closes would pass 64 within the first few dozen
    // points.
    constexpr int Count = 5000;
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>\n";
    std::string kml = "<kml xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Document><Placemark><gx:Track>\n";
    // Times and coordinates are gathered apart because the track text lists all the times before
    // the first coordinate. The reader has to pair them by position, the n-th with the n-th.
    std::string whens;
    std::string coords;
    for (int index = 0; index < Count; ++index) {
        // std::to_string writes six decimals, enough for the step of 0.00001 degrees; the check on
        // the last point allows 1e-6 to match.
        const std::string lat = std::to_string(48.0 + index * 1e-5);
        const std::string lon = std::to_string(11.0 + index * 1e-5);
        char stamp[32];
        // The index is the number of seconds since midnight. The last one, 4999, gives 1 hour, 83
        // % 60 = 23 minutes and 19 seconds: 01:23:19.
        std::snprintf(stamp, sizeof stamp, "2024-05-01T%02d:%02d:%02dZ", index / 3600, index / 60 % 60, index % 60);
        gpx += "<trkpt lat=\"" + lat + "\" lon=\"" + lon + "\"><ele>" + std::to_string(500 + index % 7) + "</ele><time>" + stamp +
               "</time><extensions><speed>1.5</speed></extensions></trkpt>\n";
        whens += std::string("<when>") + stamp + "</when>\n";
        coords += "<gx:coord>" + lon + " " + lat + " 500</gx:coord>\n";
    }
    gpx += "</trkseg></trk></gpx>\n";
    kml += whens + coords + "</gx:Track></Placemark></Document></kml>\n";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"track.gpx", gpx}, {"track.kml", kml}}) {
        const std::vector<TRoutePoint> points = Read(name, text);
        ASSERT_EQ(points.size(), static_cast<std::size_t>(Count)) << name;
        EXPECT_NEAR(points.back().Latitude, 48.0 + (Count - 1) * 1e-5, 1e-6) << name;
        // 5000 points one second apart span 4999 intervals, so the difference is 4,999,000 ms.
        EXPECT_EQ(*points.back().Time - *points.front().Time, (Count - 1) * 1000) << name;
    }
    // The same through the reader the control channel uses.
    EXPECT_EQ(ReadRouteText(gpx, "channel", TRouteFormat::Gpx).size(), static_cast<std::size_t>(Count));
}

TEST(BadRouteFiles, NestingIsCountedToTheDeepestElement) {
    // The root counts as level 1 and the loop starts at 1, so nested(3) is gpx with two <a> inside
    // one another. The waypoint gives the file one point; without it the accepted case would be
    // refused as an empty route.
    const auto nested = [](int levels) {
        std::string xml = "<gpx><wpt lat=\"1\" lon=\"2\"/>";
        for (int level = 1; level < levels; ++level) {
            xml += "<a>";
        }
        for (int level = 1; level < levels; ++level) {
            xml += "</a>";
        }
        return xml + "</gpx>";
    };
    // The two calls pin the limit from both sides: a depth of exactly MaximumXmlDepth is read, one
    // more is refused.
    EXPECT_EQ(Read("edge.gpx", nested(static_cast<int>(MaximumXmlDepth))).size(), 1U);
    EXPECT_THROW(Read("over.gpx", nested(static_cast<int>(MaximumXmlDepth) + 1)), TInputError);
}

TEST(BadRouteFiles, ABinaryFileWithAnXmlLookIsStillRefused) {
    // The length 12 is needed: 5 characters, the zero byte and 6 more. Without it the string would
    // end at the zero byte and the test would read "<gpx>" alone.
    EXPECT_THROW(Read("x.gpx", std::string("<gpx>\0</gpx>", 12)), TInputError);
}

// ----- The trajectory -----

const GeographicLib::Geodesic& Reference() {
    // Built on the first call and shared by all later ones. It uses the WGS84 ellipsoid, so
    // expected positions come from GeographicLib and not from the code under test.
    static const GeographicLib::Geodesic geodesic(GeographicLib::Constants::WGS84_a(), GeographicLib::Constants::WGS84_f());
    return geodesic;
}

// Distance from the truth to a point, by the inverse solution, in metres.
double Off(const TTruth& truth, double latitude, double longitude) {
    double distance = 0.0;
    // A distance in metres means the same everywhere. Differences in degrees would not: near a
    // pole a large step in longitude is a short way, and 180 and -180 are the same meridian.
    Reference().Inverse(truth.Latitude, truth.Longitude, latitude, longitude, distance);
    return distance;
}

// The parameters take the time before the altitude, while TRoutePoint is filled with the altitude
// first. A call that gives an altitude but no time passes {} for the time.
TRoutePoint Point(double latitude, double longitude, std::optional<TSimMillis> time = {}, std::optional<double> altitude = {}) {
    return TRoutePoint{latitude, longitude, altitude, time, "test"};
}

// The test that uses these legs divides by 100 s, so From must have time 0 and To time 100'000.
struct TLegCase {
    const char* Name;
    TRoutePoint From;
    TRoutePoint To;
};

void PrintTo(const TLegCase& c, std::ostream* os) { *os << c.Name; }

class RouteLeg : public ::testing::TestWithParam<TLegCase> {};

// A timed leg of 100 s: at each instant the receiver is where the direct solution puts it after
// the fraction of the leg's distance, at the leg's speed and the geodesic's course there.
TEST_P(RouteLeg, PositionsEqualTheDirectSolutionToAMillimetre) {
    const TLegCase& leg = GetParam();
    // The empty options give no speed. The leg has times at both ends, and the speed follows from
    // its distance and those times.
    TRouteScenario route({leg.From, leg.To}, {});
    double distance = 0.0, azimuth1 = 0.0, azimuth2 = 0.0;
    // azimuth1 is the course at the start and azimuth2 the course on arrival. They differ in
    // general, because the course along a geodesic changes on the way.
    Reference().Inverse(leg.From.Latitude, leg.From.Longitude, leg.To.Latitude, leg.To.Longitude, distance, azimuth1, azimuth2);
    // The instants stay inside the leg, from its start to 1 ms before its end. The end itself is
    // checked apart, because the speed drops to zero there.
    for (const TSimMillis at : {0LL, 1LL, 12'345LL, 50'500LL, 99'999LL}) {
        const TTruth truth = route.At(at);
        double latitude = 0.0, longitude = 0.0, azimuth = 0.0;
        Reference().Direct(leg.From.Latitude, leg.From.Longitude, azimuth1, distance * static_cast<double>(at) / 100'000.0,
                           latitude, longitude, azimuth);
        EXPECT_LT(Off(truth, latitude, longitude), 1e-3) << at;
        EXPECT_NEAR(truth.SpeedMetresPerSecond, distance / 100.0, 1e-9) << at;
        // remainder brings the difference into -180 to 180, so a course of 270 agrees with an
        // azimuth of -90: their difference of 360 becomes 0.
        EXPECT_NEAR(std::remainder(truth.CourseDegrees - azimuth, 360.0), 0.0, 1e-7) << at;
        // Longitudes are kept in the half-open range above -180 up to and including 180, so the
        // antimeridian has one spelling.
        EXPECT_GT(truth.Longitude, -180.0);
        EXPECT_LE(truth.Longitude, 180.0);
    }
    const TTruth end = route.At(100'000);
    EXPECT_LT(Off(end, leg.To.Latitude, leg.To.Longitude), 1e-3);
    EXPECT_EQ(end.SpeedMetresPerSecond, 0.0);
    // At the end the receiver keeps the course it arrived with, azimuth2, although its speed is
    // zero.
    EXPECT_NEAR(std::remainder(end.CourseDegrees - azimuth2, 360.0), 0.0, 1e-7);
    EXPECT_EQ(route.Length(), 100'000);
}

// These legs break a straight interpolation of degrees. From 179.9 to -179.8 is 0.3 degrees east,
// not 359.7 west. The two polar legs join opposite meridians (-60 and 120, 10 and -170), so they
// run across the pole and the course turns about there. The long leg bends far from a straight
// line in latitude and longitude.
INSTANTIATE_TEST_SUITE_P(
    Table, RouteLeg,
    ::testing::Values(TLegCase{"Munich", Point(48.1172, 11.5167, 0), Point(48.2, 11.7, 100'000)},
                      TLegCase{"AcrossLongitude180", Point(-16.5, 179.9, 0), Point(-16.4, -179.8, 100'000)},
                      TLegCase{"NearTheNorthPole", Point(89.99, -60.0, 0), Point(89.995, 120.0, 100'000)},
                      TLegCase{"OverTheSouthPole", Point(-89.998, 10.0, 0), Point(-89.998, -170.0, 100'000)},
                      TLegCase{"LongLegHalfTheWorld", Point(1.0, 0.0, 0), Point(-2.0, 170.0, 100'000)}),
    [](const ::testing::TestParamInfo<TLegCase>& p) { return std::string(p.param.Name); });

TEST(RouteScenario, WithoutTimesTravelsTheLegsInTurnAtTheSpeed) {
    TRouteOptions options;
    options.SpeedMetresPerSecond = 25.0;
    options.Altitude = 7.0;
    // The middle point has no altitude and takes 7.0 from the options, so the height falls from
    // 100 to 7 on the first leg and rises to 300 on the second.
    const std::vector<TRoutePoint> points{Point(0.0, 0.0, {}, 100.0), Point(0.0, 0.01), Point(0.01, 0.01, {}, 300.0)};
    TRouteScenario route(points, options);
    double first = 0.0, second = 0.0, azimuth = 0.0, unused = 0.0;
    Reference().Inverse(0.0, 0.0, 0.0, 0.01, first);
    Reference().Inverse(0.0, 0.01, 0.01, 0.01, second, azimuth, unused);
    // The first leg is about 1113 m and the second about 1106 m, so at 25 m/s the route lasts
    // about 88.8 s.
    EXPECT_EQ(route.Length(), std::llround((first + second) / 25.0 * 1000.0));
    // Ten seconds into the second leg: 250 m north of its first point.
    const TSimMillis at = static_cast<TSimMillis>(std::llround((first / 25.0 + 10.0) * 1000.0));
    const TTruth truth = route.At(at);
    double latitude = 0.0, longitude = 0.0;
    // The distance is worked out again from the rounded instant and not taken as 250 m. Rounding
    // to a whole millisecond can shift the place by 0.5 ms * 25 m/s = 12.5 mm, more than the
    // millimetre allowed below.
    Reference().Direct(0.0, 0.01, azimuth, 25.0 * (static_cast<double>(at) / 1000.0 - first / 25.0), latitude, longitude);
    EXPECT_LT(Off(truth, latitude, longitude), 1e-3);
    EXPECT_DOUBLE_EQ(truth.SpeedMetresPerSecond, 25.0);
    EXPECT_NEAR(truth.CourseDegrees, 0.0, 1e-9);
    // A point without altitude takes the given one; between points it is interpolated.
    EXPECT_NEAR(truth.Altitude, 7.0 + (300.0 - 7.0) * (static_cast<double>(at) / 1000.0 - first / 25.0) * 25.0 / second, 1e-6);
    // Half the first leg's time in milliseconds, so the altitude is midway between 100 and 7: 53.5
    // m.
    EXPECT_NEAR(route.At(std::llround(first / 25.0 * 500.0)).Altitude, 100.0 + (7.0 - 100.0) / 2.0, 1e-3);
}

TEST(RouteScenario, TheEndHoldsTheLastPointWithSpeedZeroAndALoopStartsOver) {
    const std::vector<TRoutePoint> points{Point(10.0, 20.0, 1000), Point(10.0, 20.001, 3000), Point(10.0, 20.002, 5000)};
    TRouteScenario held(points, {});
    // Route time counts from the first point's time: 5000 - 1000 = 4000 ms.
    EXPECT_EQ(held.Length(), 4000);
    const TTruth after = held.At(60'000);
    // Exact equality is meant: past the end the last point's own coordinates are expected, not a
    // position computed near them.
    EXPECT_EQ(after.Latitude, 10.0);
    EXPECT_EQ(after.Longitude, 20.002);
    EXPECT_EQ(after.SpeedMetresPerSecond, 0.0);
    EXPECT_NEAR(after.CourseDegrees, 90.0, 0.01);

    TRouteOptions options;
    options.Loop = true;
    TRouteScenario looped(points, options);
    // A looped route never ends, so it has no length, although one round still takes 4000 ms.
    EXPECT_EQ(looped.Length(), std::nullopt);
    // 5000 ms is one round of 4000 plus 1000, so it must give exactly the position at 1000.
    const TTruth again = looped.At(4000 + 1000);
    const TTruth once = looped.At(1000);
    EXPECT_EQ(again.Latitude, once.Latitude);
    EXPECT_EQ(again.Longitude, once.Longitude);
    EXPECT_GT(again.SpeedMetresPerSecond, 0.0);
}

TEST(RouteScenario, StandingStillKeepsTheCourseAndASinglePointStands) {
    // Waits 10 s at the second point, then goes on.
    TRouteScenario route({Point(0.0, 0.0, 0), Point(0.0, 0.001, 1000), Point(0.0, 0.001, 11000), Point(0.001, 0.001, 12000)}, {});
    // 5000 lies in the wait from 1000 to 11000. The two points there are the same place, so that
    // leg has no direction, and the eastward course of the leg before it is kept.
    const TTruth waiting = route.At(5000);
    EXPECT_EQ(waiting.SpeedMetresPerSecond, 0.0);
    EXPECT_NEAR(waiting.CourseDegrees, 90.0, 1e-6);
    EXPECT_NEAR(route.At(11500).CourseDegrees, 0.0, 1e-6);
    // Asking for an earlier instant after a later one still answers right.
    EXPECT_NEAR(route.At(500).Longitude, 0.0005, 1e-9);

    TRouteScenario single({Point(-45.0, 170.0)}, {.SpeedMetresPerSecond = 3.0, .Altitude = 12.0, .Loop = true});
    // A single point has length 0 even with Loop and a speed set, unlike the looped route above,
    // which has no length.
    EXPECT_EQ(single.Length(), 0);
    const TTruth stand = single.At(123'456);
    EXPECT_EQ(stand.Latitude, -45.0);
    EXPECT_EQ(stand.Altitude, 12.0);
    EXPECT_EQ(stand.SpeedMetresPerSecond, 0.0);
}

TEST(RouteScenario, AnUntimedRouteNeedsASpeed) {
    // Two untimed points and default options leave nothing to work out a travel time from, so
    // construction is refused. The next line refuses an empty list even though a speed is given.
    EXPECT_THROW(TRouteScenario({Point(0, 0), Point(1, 1)}, {}), std::invalid_argument);
    EXPECT_THROW(TRouteScenario({}, {.SpeedMetresPerSecond = 1.0}), std::invalid_argument);
}

TEST(DeadReckoning, FollowsTheGeodesicAtTheSpeedWithItsCourse) {
    // The start is 0.1 degrees south of the pole, heading north. At 100 m/s the sample at 60 s is
    // 6 km on, still short of the pole, and the one at 600 s is 60 km on, well past it.
    TDeadReckoning move({89.9, 30.0, 0.0}, 100.0, 545.0);
    EXPECT_EQ(move.Length(), std::nullopt);
    for (const TSimMillis at : {0LL, 60'000LL, 600'000LL}) {
        double latitude = 0.0, longitude = 0.0, azimuth = 0.0;
        Reference().Direct(89.9, 30.0, 0.0, 100.0 * static_cast<double>(at) / 1000.0, latitude, longitude, azimuth);
        const TTruth truth = move.At(at);
        EXPECT_LT(Off(truth, latitude, longitude), 1e-3) << at;
        // Beyond the pole the azimuth may be written as 180 or -180; remainder makes the two
        // agree.
        EXPECT_NEAR(std::remainder(truth.CourseDegrees - azimuth, 360.0), 0.0, 1e-7) << at;
        EXPECT_EQ(truth.SpeedMetresPerSecond, 100.0);
        EXPECT_EQ(truth.Altitude, 545.0);
    }
    // Over the pole after about 11 km: coming down the far meridian, heading south.
    const TTruth beyond = move.At(600'000);
    // The far meridian is half a turn from the starting one: 30 - 180 = -150.
    EXPECT_NEAR(beyond.Longitude, -150.0, 1e-6);
    EXPECT_NEAR(beyond.CourseDegrees, 180.0, 1e-6);
}

} // namespace
} // namespace norvgps
