// Movement along geodesics of the WGS84 ellipsoid: distances, the antimeridian, the poles and the
// course on arrival, against figures of the ellipsoid and GeographicLib's own inverse solution; small
// displacements on the radii of curvature, and the Earth-fixed frame with its east, north and up.
#include <gtest/gtest.h>

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <numbers>

#include "model/Geodesy.h"

namespace norvgps {
namespace {

constexpr double Radian = std::numbers::pi / 180.0;
constexpr double PositionTolerance = 1e-9;  // degrees, about 0.1 mm
constexpr double HeadingTolerance = 1e-7;   // degrees
// WGS84's equatorial radius and its quarter meridian, pole to equator.
constexpr double EquatorialRadius = 6378137.0;
constexpr double QuarterMeridian = 10001965.729;

// Difference of two angles on the circle, in (-180, 180].
double AngleDifference(double a, double b) {
    double difference = std::fmod(a - b, 360.0);
    if (difference > 180.0) difference -= 360.0;
    if (difference <= -180.0) difference += 360.0;
    return difference;
}

// The distance between two points by GeographicLib's inverse solution.
double Distance(double lat1, double lon1, double lat2, double lon2) {
    const GeographicLib::Geodesic reference(GeographicLib::Constants::WGS84_a(), GeographicLib::Constants::WGS84_f());
    double distance = 0.0;
    reference.Inverse(lat1, lon1, lat2, lon2, distance);
    return distance;
}

TEST(Geodesy, AlongTheEquatorAnArcOfLongitudeIsTheEquatorialRadiusTimesTheAngle) {
    const TEllipsoid ellipsoid;
    const TTrackPoint end = ellipsoid.Advance({0.0, 0.0, 90.0}, 1000.0);
    EXPECT_NEAR(end.Longitude * Radian * EquatorialRadius, 1000.0, 1e-6);
    EXPECT_NEAR(end.Latitude, 0.0, PositionTolerance);
    EXPECT_NEAR(end.Heading, 90.0, HeadingTolerance);
}

TEST(Geodesy, FromTheEquatorDueNorthTheQuarterMeridianReachesThePole) {
    const TEllipsoid ellipsoid;
    EXPECT_NEAR(ellipsoid.Advance({0.0, 25.0, 0.0}, QuarterMeridian).Latitude, 90.0, 1e-8);
    EXPECT_NEAR(ellipsoid.Between(0.0, 25.0, 90.0, 25.0).DistanceMetres, QuarterMeridian, 1e-3);
}

TEST(Geodesy, KnotsAreInternationalNauticalMilesAnHour) {
    EXPECT_DOUBLE_EQ(KnotsToMetresPerSecond(3600.0), 1852.0);
    EXPECT_DOUBLE_EQ(KnotsToMetresPerSecond(-1.0), -1852.0 / 3600.0);
    EXPECT_DOUBLE_EQ(MetresPerSecondToKnots(1852.0 / 3600.0), 1.0);
}

struct TCrossing {
    const char* Name;
    TTrackPoint Start;
    // Distance as the arc from the start to this point along the same geodesic (by the inverse solution),
    // times this factor (2: over the pole and as far down again).
    double ThroughLatitude, ThroughLongitude, Factor;
    TTrackPoint Expected;
};

void PrintTo(const TCrossing& c, std::ostream* os) { *os << c.Name; }

class GeodesyCrossing : public ::testing::TestWithParam<TCrossing> {};

TEST_P(GeodesyCrossing, ArrivesWhereTheEllipsoidSays) {
    const TCrossing& c = GetParam();
    const TEllipsoid ellipsoid;
    const double distance = c.Factor * Distance(c.Start.Latitude, c.Start.Longitude, c.ThroughLatitude, c.ThroughLongitude);
    const TTrackPoint end = ellipsoid.Advance(c.Start, distance);
    EXPECT_NEAR(end.Latitude, c.Expected.Latitude, PositionTolerance);
    EXPECT_NEAR(AngleDifference(end.Longitude, c.Expected.Longitude), 0.0, PositionTolerance);
    EXPECT_NEAR(AngleDifference(end.Heading, c.Expected.Heading), 0.0, HeadingTolerance);
    EXPECT_GT(end.Longitude, -180.0);
    EXPECT_LE(end.Longitude, 180.0);
    EXPECT_GE(end.Heading, 0.0);
    EXPECT_LT(end.Heading, 360.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GeodesyCrossing,
    ::testing::Values(
        TCrossing{"EastwardOverTheAntimeridian", {0.0, 179.99, 90.0}, 0.0, 180.0, 2.0, {0.0, -179.99, 90.0}},
        TCrossing{"WestwardOverTheAntimeridian", {0.0, -179.995, 270.0}, 0.0, 180.0, 2.0, {0.0, 179.995, 270.0}},
        TCrossing{"NorthOverTheNorthPole", {89.99, 10.0, 0.0}, 90.0, 10.0, 2.0, {89.99, -170.0, 180.0}},
        TCrossing{"SouthOverTheSouthPole", {-89.99, -30.0, 180.0}, -90.0, -30.0, 2.0, {-89.99, 150.0, 0.0}},
        TCrossing{"FromTheNorthPoleDownTheGivenMeridian", {90.0, 40.0, 180.0}, 89.0, 40.0, 1.0, {89.0, 40.0, 180.0}},
        TCrossing{"HalfWayRoundTheEquator", {0.0, 0.0, 90.0}, 0.0, 90.0, 2.0, {0.0, 180.0, 90.0}},
        TCrossing{"NegativeDistanceReverses", {0.0, 0.0, 90.0}, 0.0, 1.0, -1.0, {0.0, -1.0, 90.0}},
        TCrossing{"NoDistanceStaysPut", {-33.865, -151.2097, 359.0}, -33.865, -151.2097, 1.0, {-33.865, -151.2097, 359.0}}),
    [](const ::testing::TestParamInfo<TCrossing>& p) { return std::string(p.param.Name); });

TEST(Geodesy, AnObliqueTrackCoversItsDistanceOnItsInitialCourse) {
    const TEllipsoid ellipsoid;
    const TTrackPoint start{48.1172, 11.5167, 45.0};
    const double distance = 100'000.0;
    const TTrackPoint end = ellipsoid.Advance(start, distance);
    const TGeodesicSolution back = ellipsoid.Between(start.Latitude, start.Longitude, end.Latitude, end.Longitude);
    EXPECT_NEAR(back.DistanceMetres, distance, 1e-6);
    EXPECT_NEAR(AngleDifference(back.StartCourse, 45.0), 0.0, HeadingTolerance);
    EXPECT_NEAR(AngleDifference(back.EndCourse, end.Heading), 0.0, HeadingTolerance);
    // Going north-east in the northern hemisphere the course turns eastward.
    EXPECT_GT(end.Heading, 45.0);
    EXPECT_LT(end.Heading, 90.0);
}

TEST(Geodesy, APathGivesTheSamePointsAsTheDirectSolution) {
    const TEllipsoid ellipsoid;
    const TTrackPoint start{-60.5, 170.0, 123.0};
    const TGeodesicPath path(ellipsoid, start);
    for (const double distance : {0.0, 1.5, 2500.0, 1.2e6, 9.9e6}) {
        const TTrackPoint expected = ellipsoid.Advance(start, distance);
        const TTrackPoint actual = path.At(distance);
        EXPECT_NEAR(actual.Latitude, expected.Latitude, 1e-12) << distance;
        EXPECT_NEAR(AngleDifference(actual.Longitude, expected.Longitude), 0.0, 1e-12) << distance;
        EXPECT_NEAR(AngleDifference(actual.Heading, expected.Heading), 0.0, 1e-10) << distance;
    }
}

TEST(Geodesy, LongitudesAndCoursesAreBroughtIntoTheirRanges) {
    EXPECT_EQ(NormalLongitude(-180.0), 180.0);
    EXPECT_EQ(NormalLongitude(180.0), 180.0);
    EXPECT_DOUBLE_EQ(NormalLongitude(190.0), -170.0);
    EXPECT_DOUBLE_EQ(NormalLongitude(-540.0), 180.0);
    EXPECT_EQ(NormalCourse(360.0), 0.0);
    EXPECT_DOUBLE_EQ(NormalCourse(-90.0), 270.0);
    EXPECT_EQ(NormalCourse(-1e-17), 0.0);
}

// A small displacement: a metre north is one over the meridian's radius of curvature (M = a(1-e²)/W³
// at 45°, 6,367,381.8 m), a metre east one over the transverse radius times the cosine; a pole
// stops the latitude, and the antimeridian wraps the longitude.
TEST(Geodesy, SmallDisplacementsTurnMetresIntoDegreesOnTheLocalRadii) {
    const struct {
        const char* What;
        double Latitude, Longitude, North, East, ExpectedLatitude, ExpectedLongitude, Tolerance;
    } cases[] = {
        {"north at 45", 45.0, 10.0, 100.0, 0.0, 45.0 + 100.0 / 6367381.8 / Radian, 10.0, 1e-9},
        {"east on the equator", 0.0, 10.0, 0.0, 100.0, 0.0, 10.0 + 100.0 / EquatorialRadius / Radian, 1e-12},
        {"east over the antimeridian", 0.0, 179.9999, 0.0, 100.0, 0.0, 179.9999 + 100.0 / EquatorialRadius / Radian - 360.0, 1e-9},
        {"north past the pole stops there", 89.9999, 30.0, 1000.0, 0.0, 90.0, 30.0, 0.0},
        {"east at the pole keeps the longitude", 90.0, 30.0, 0.0, 50.0, 90.0, 30.0, 0.0},
    };
    for (const auto& c : cases) {
        const TTrackPoint moved = Displaced(c.Latitude, c.Longitude, c.North, c.East);
        EXPECT_NEAR(moved.Latitude, c.ExpectedLatitude, c.Tolerance) << c.What;
        EXPECT_NEAR(moved.Longitude, c.ExpectedLongitude, c.Tolerance) << c.What;
    }
}

// The Earth-fixed place: on the equator at 0° it is the equatorial radius out on X with east along
// Y and up along X; at the north pole the polar radius up Z; local vectors go out and come back.
TEST(Geodesy, TheEarthFixedPlaceAndItsEastNorthUp) {
    const TEarthFixed origin(0.0, 0.0, 0.0);
    EXPECT_NEAR(origin.X, EquatorialRadius, 1e-6);
    EXPECT_NEAR(origin.Y, 0.0, 1e-6);
    EXPECT_NEAR(origin.Z, 0.0, 1e-6);
    const auto east = origin.FromLocal(1.0, 0.0, 0.0);
    const auto up = origin.FromLocal(0.0, 0.0, 1.0);
    EXPECT_NEAR(east[1], 1.0, 1e-12);
    EXPECT_NEAR(up[0], 1.0, 1e-12);
    const TEarthFixed pole(90.0, 0.0, 100.0);
    EXPECT_NEAR(pole.Z, 6356752.314245 + 100.0, 1e-5);
    const TEarthFixed munich(48.1173, 11.5167, 545.0);
    const auto there = munich.FromLocal(3.0, -4.0, 12.0);
    const auto back = munich.ToLocal(there[0], there[1], there[2]);
    EXPECT_NEAR(back[0], 3.0, 1e-12);
    EXPECT_NEAR(back[1], -4.0, 1e-12);
    EXPECT_NEAR(back[2], 12.0, 1e-12);
}

} // namespace
} // namespace norvgps
