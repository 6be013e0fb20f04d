// Great-circle movement: distances, the antimeridian, the poles and the course on arrival.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Motion.h"

namespace norvgps {
namespace {

// Multiplying by this turns degrees into radians; dividing by it turns radians back.
constexpr double Radian = std::numbers::pi / 180.0;
constexpr double PositionTolerance = 1e-9;  // degrees, about 0.1 mm
constexpr double HeadingTolerance = 1e-7;   // degrees

// Distance between two points along the sphere (haversine), metres.
double SurfaceDistance(double lat1, double lon1, double lat2, double lon2) {
    // The haversine form stays accurate for short arcs, where the cosine formula would take acos
    // of a value very close to 1.
    const double a = std::pow(std::sin((lat2 - lat1) * Radian / 2), 2) +
                     std::cos(lat1 * Radian) * std::cos(lat2 * Radian) * std::pow(std::sin((lon2 - lon1) * Radian / 2), 2);
    return 2 * EarthRadiusMetres * std::asin(std::sqrt(a));
}

// The arc of `degrees` of a great circle, in metres.
double Arc(double degrees) { return degrees * Radian * EarthRadiusMetres; }

// Difference of two angles on the circle, in (-180, 180].
double AngleDifference(double a, double b) {
    // fmod keeps the sign of a - b and leaves a value between -360 and 360, so one correction is
    // enough. For -179.99 and 179.99 it gives -359.98, which becomes 0.02 below.
    double difference = std::fmod(a - b, 360.0);
    if (difference > 180.0) difference -= 360.0;
    // An exact -180 moves to 180 here, while the test above leaves 180 alone, so a half turn has a
    // single form.
    if (difference <= -180.0) difference += 360.0;
    return difference;
}

// 100 km/h is about 27.78 m/s, which makes 1000 m in 36 s. On the equator the longitude reached is
// itself the arc travelled, so Arc checks the distance directly and the haversine confirms it.
TEST(GreatCircle, HundredKmhDueEastOnTheEquatorForThirtySixSecondsIsOneKilometre) {
    const double metresPerSecond = 100.0 * 1000.0 / 3600.0;
    const TTrackPoint end = AdvanceGreatCircle({0.0, 0.0, 90.0}, metresPerSecond * 36.0);
    EXPECT_NEAR(Arc(end.Longitude), 1000.0, 1e-6);
    EXPECT_NEAR(SurfaceDistance(0.0, 0.0, end.Latitude, end.Longitude), 1000.0, 1e-6);
    EXPECT_NEAR(end.Latitude, 0.0, PositionTolerance);
    EXPECT_NEAR(end.Heading, 90.0, HeadingTolerance);
}

// 3600 knots are 3600 nautical miles of 1852 m in 3600 s, hence exactly 1852 m/s. A negative speed
// keeps its sign.
TEST(GreatCircle, KnotsAreInternationalNauticalMilesAnHour) {
    EXPECT_DOUBLE_EQ(KnotsToMetresPerSecond(3600.0), 1852.0);
    EXPECT_DOUBLE_EQ(KnotsToMetresPerSecond(-1.0), -1852.0 / 3600.0);
}

// One movement and its expected end. The distance is an arc in degrees so that the end can be
// worked out by hand; points list latitude, longitude and heading in that order.
struct TCrossing {
    const char* Name;
    TTrackPoint Start;
    double ArcDegrees;
    TTrackPoint Expected;
};

// Shown by its name in the test list and in failures.
void PrintTo(const TCrossing& crossing, std::ostream* out) { *out << crossing.Name; }

class GreatCircleCrossing : public ::testing::TestWithParam<TCrossing> {};

// Closeness is measured on the circle, so 359.9999999 and 0 count as neighbours. That alone would
// also accept a longitude of 540 for 180, so the range checks after it pin the normal form:
// longitude in (-180, 180], heading in [0, 360).
TEST_P(GreatCircleCrossing, ArrivesWhereTheSphereSays) {
    const TCrossing& c = GetParam();
    const TTrackPoint end = AdvanceGreatCircle(c.Start, Arc(c.ArcDegrees));
    EXPECT_NEAR(end.Latitude, c.Expected.Latitude, PositionTolerance);
    EXPECT_NEAR(AngleDifference(end.Longitude, c.Expected.Longitude), 0.0, PositionTolerance);
    EXPECT_NEAR(AngleDifference(end.Heading, c.Expected.Heading), 0.0, HeadingTolerance);
    EXPECT_GE(end.Latitude, -90.0);
    EXPECT_LE(end.Latitude, 90.0);
    EXPECT_GT(end.Longitude, -180.0);
    EXPECT_LE(end.Longitude, 180.0);
    EXPECT_GE(end.Heading, 0.0);
    EXPECT_LT(end.Heading, 360.0);
}

// Over a pole the latitude folds back, the longitude moves by 180 and the heading flips: 89.99 +
// 0.02 = 90.01 becomes 89.99, 10 becomes -170 and 0 becomes 180. A start at the pole still needs
// its longitude, which picks the meridian to go down. A negative distance moves backwards but
// keeps the heading, so -1 from longitude 0 ends at -1 still facing 90.
INSTANTIATE_TEST_SUITE_P(
    Table, GreatCircleCrossing,
    ::testing::Values(
        TCrossing{"EastwardOverTheAntimeridian", {0.0, 179.99, 90.0}, 0.02, {0.0, -179.99, 90.0}},
        TCrossing{"WestwardOverTheAntimeridian", {0.0, -179.995, 270.0}, 0.01, {0.0, 179.995, 270.0}},
        TCrossing{"NorthOverTheNorthPole", {89.99, 10.0, 0.0}, 0.02, {89.99, -170.0, 180.0}},
        TCrossing{"SouthOverTheSouthPole", {-89.99, -30.0, 180.0}, 0.02, {-89.99, 150.0, 0.0}},
        TCrossing{"FromTheEquatorOverThePole", {0.0, 25.0, 0.0}, 91.0, {89.0, -155.0, 180.0}},
        TCrossing{"FromTheNorthPoleDownTheGivenMeridian", {90.0, 40.0, 180.0}, 1.0, {89.0, 40.0, 180.0}},
        TCrossing{"NorthEastFromTheEquatorPeaksAtFortyFive", {0.0, 0.0, 45.0}, 90.0, {45.0, 90.0, 90.0}},
        TCrossing{"HalfWayRoundTheEquator", {0.0, 0.0, 90.0}, 180.0, {0.0, 180.0, 90.0}},
        TCrossing{"RoundTheWholeMeridianComesBack", {48.0, 11.0, 0.0}, 360.0, {48.0, 11.0, 0.0}},
        TCrossing{"NegativeDistanceReverses", {0.0, 0.0, 90.0}, -1.0, {0.0, -1.0, 90.0}},
        TCrossing{"NoDistanceStaysPut", {-33.865, -151.2097, 359.0}, 0.0, {-33.865, -151.2097, 359.0}}),
    [](const ::testing::TestParamInfo<TCrossing>& p) { return std::string(p.param.Name); });

// Checks a track that follows neither a meridian nor the equator against two formulas computed
// here: the haversine for its length, to a millimetre over 100 km, and the initial bearing for its
// direction.
TEST(GreatCircle, AnObliqueTrackCoversItsDistanceOnItsInitialCourse) {
    const TTrackPoint start{48.1172, 11.5167, 45.0};
    const double distance = 100'000.0;
    const TTrackPoint end = AdvanceGreatCircle(start, distance);
    EXPECT_NEAR(SurfaceDistance(start.Latitude, start.Longitude, end.Latitude, end.Longitude), distance, 1e-3);
    // Initial bearing from start to end, by the usual formula, is the course we left on.
    const double phi1 = start.Latitude * Radian, phi2 = end.Latitude * Radian;
    // No wrapping is needed, as 100 km from longitude 11.5 stays far from the antimeridian.
    const double dLambda = (end.Longitude - start.Longitude) * Radian;
    const double bearing = std::atan2(std::sin(dLambda) * std::cos(phi2),
                                      std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda)) /
                           Radian;
    EXPECT_NEAR(AngleDifference(bearing, 45.0), 0.0, HeadingTolerance);
    // Going north-east in the northern hemisphere the course turns eastward.
    EXPECT_GT(end.Heading, 45.0);
    // Due east would be reached only at the northernmost point of the circle, which lies much
    // farther away than 100 km.
    EXPECT_LT(end.Heading, 90.0);
}

} // namespace
} // namespace norvgps
