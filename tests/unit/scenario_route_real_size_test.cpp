// Routes at the size real tracks have (a day's GPX recording, a long KML track, a large CSV export),
// written to a file, read through the route reader and travelled along as a run plays them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "run/RunBuilder.h"
#include "scenario/RouteFile.h"

namespace norvgps {
namespace {

// 2024-05-01T06:00:00Z: where the generated tracks start.
constexpr TSimMillis Start = 1'714'543'200'000;

// Point k of a generated track: a winding line north-east of Munich, one point a second.
struct TPoint {
    double Latitude;
    double Longitude;
    double Altitude;
    TSimMillis Time;
};
TPoint PointAt(std::size_t k) {
    const double step = static_cast<double>(k);
    return {48.1 + step * 2e-6, 11.5 + step * 3e-6 + 1e-4 * std::sin(step / 50.0), 500.0 + 20.0 * std::sin(step / 300.0),
            Start + static_cast<TSimMillis>(k) * MillisPerSecond};
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", value);
    return text;
}

// "2024-05-01T06:00:00Z".
std::string Iso(TSimMillis instant) {
    const TDateTime t = CalendarOf(instant);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
    return text;
}

// A GPX as a sports watch writes it: metadata, one track of segments of 1,000 points, each point with
// its elevation, time and a heart-rate extension.
std::string Gpx(std::size_t count) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"watch\" xmlns=\"http://www.topografix.com/GPX/1/1\""
                       " xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
                       " <metadata><time>" + Iso(Start) + "</time></metadata>\n <trk><name>Day</name>\n";
    for (std::size_t k = 0; k < count; ++k) {
        if (k % 1000 == 0) {
            text += k == 0 ? "  <trkseg>\n" : "  </trkseg>\n  <trkseg>\n";
        }
        const TPoint p = PointAt(k);
        text += "   <trkpt lat=\"" + Number(p.Latitude) + "\" lon=\"" + Number(p.Longitude) + "\"><ele>" + Number(p.Altitude) +
                "</ele><time>" + Iso(p.Time) + "</time><extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>" +
                std::to_string(100 + k % 60) + "</gpxtpx:hr></gpxtpx:TrackPointExtension></extensions></trkpt>\n";
    }
    return text + "  </trkseg>\n </trk>\n</gpx>\n";
}

// A KML gx:Track: every <when>, then every <gx:coord>, as Google Earth saves one.
std::string KmlTrack(std::size_t count) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
                       "<Document><Placemark><name>Track</name><gx:Track>\n";
    for (std::size_t k = 0; k < count; ++k) {
        text += "<when>" + Iso(PointAt(k).Time) + "</when>\n";
    }
    for (std::size_t k = 0; k < count; ++k) {
        const TPoint p = PointAt(k);
        text += "<gx:coord>" + Number(p.Longitude) + " " + Number(p.Latitude) + " " + Number(p.Altitude) + "</gx:coord>\n";
    }
    return text + "</gx:Track></Placemark></Document></kml>\n";
}

// A GeoJSON feature of one LineString with altitudes and no times.
std::string GeoJson(std::size_t count) {
    std::string text = "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"properties\": {\"name\": \"ride\"},\n"
                       " \"geometry\": {\"type\": \"LineString\", \"coordinates\": [\n";
    for (std::size_t k = 0; k < count; ++k) {
        const TPoint p = PointAt(k);
        text += std::string(k == 0 ? "" : ",\n") + "  [" + Number(p.Longitude) + ", " + Number(p.Latitude) + ", " + Number(p.Altitude) + "]";
    }
    return text + "\n]}}]}\n";
}

std::string Csv(std::size_t count) {
    std::string text = "time,lat,lon,alt\n";
    for (std::size_t k = 0; k < count; ++k) {
        const TPoint p = PointAt(k);
        text += Iso(p.Time) + "," + Number(p.Latitude) + "," + Number(p.Longitude) + "," + Number(p.Altitude) + "\n";
    }
    return text;
}

struct TSizeCase {
    std::string Name;
    std::string FileName;
    std::size_t Count;
    std::function<std::string(std::size_t)> Make;
    bool Timed;
};

void PrintTo(const TSizeCase& c, std::ostream* os) { *os << c.Name; }

class RealSizeRoute : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(RealSizeRoute, IsReadWholeAndPlayedPointByPoint) {
    const TSizeCase& c = GetParam();
    testing::TTempDir dir;
    const std::string path = (dir.Path() / c.FileName).string();
    std::ofstream(path, std::ios::binary) << c.Make(c.Count);

    const std::vector<TRoutePoint> points = ReadRouteFile(OpenInputFile, path);
    ASSERT_EQ(points.size(), c.Count);
    for (const std::size_t k : {std::size_t{0}, c.Count / 2, c.Count - 1}) {
        const TPoint p = PointAt(k);
        EXPECT_NEAR(points[k].Latitude, p.Latitude, 1e-7) << "point " << k;
        EXPECT_NEAR(points[k].Longitude, p.Longitude, 1e-7) << "point " << k;
        ASSERT_TRUE(points[k].Altitude) << "point " << k;
        EXPECT_NEAR(*points[k].Altitude, p.Altitude, 1e-6) << "point " << k;
        ASSERT_EQ(points[k].Time.has_value(), c.Timed) << "point " << k;
        if (c.Timed) {
            EXPECT_EQ(*points[k].Time, p.Time) << "point " << k;
        }
    }

    TTruth here;
    here.SpeedMetresPerSecond = 5.0;
    const TRunScenario scenario = BuildRoute(points, path, here, false, OptionSpeedHint);
    ASSERT_TRUE(scenario.Scenario);
    ASSERT_TRUE(scenario.Length);
    if (c.Timed) {
        // A timed route lasts from its first time to its last and passes every point at its time.
        EXPECT_EQ(*scenario.Length, static_cast<TSimMillis>(c.Count - 1) * MillisPerSecond);
        for (std::size_t k = 0; k < c.Count; k += 97) {
            const TTruth at = scenario.Scenario->At(static_cast<TSimMillis>(k) * MillisPerSecond);
            ASSERT_NEAR(at.Latitude, PointAt(k).Latitude, 1e-7) << "second " << k;
            ASSERT_NEAR(at.Longitude, PointAt(k).Longitude, 1e-7) << "second " << k;
            ASSERT_NEAR(at.Altitude, PointAt(k).Altitude, 1e-6) << "second " << k;
        }
    } else {
        // Without times the route is travelled at the state's speed, from its first point to its last.
        const TTruth first = scenario.Scenario->At(0);
        EXPECT_NEAR(first.Latitude, PointAt(0).Latitude, 1e-7);
        const TTruth last = scenario.Scenario->At(*scenario.Length);
        EXPECT_NEAR(last.Latitude, PointAt(c.Count - 1).Latitude, 1e-7);
        EXPECT_NEAR(last.Longitude, PointAt(c.Count - 1).Longitude, 1e-7);
        for (TSimMillis t = 0; t <= *scenario.Length; t += *scenario.Length / 50) {
            const TTruth at = scenario.Scenario->At(t);
            ASSERT_NEAR(at.SpeedMetresPerSecond, 5.0, 1e-6) << "at " << t << " ms";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RealSizeRoute,
    ::testing::Values(TSizeCase{"Gpx10000Points", "day.gpx", 10'000, Gpx, true},
                      TSizeCase{"KmlTrack5000Points", "track.kml", 5'000, KmlTrack, true},
                      TSizeCase{"GeoJson10000Points", "ride.geojson", 10'000, GeoJson, false},
                      TSizeCase{"Csv100000Points", "export.csv", 100'000, Csv, true}),
    [](const ::testing::TestParamInfo<TSizeCase>& p) { return p.param.Name; });

} // namespace
} // namespace norvgps
