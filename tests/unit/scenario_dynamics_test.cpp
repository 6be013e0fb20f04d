// Vehicle dynamics: reading the limits, a route without times driven round a corner within them,
// and a change of course and speed while dead reckoning, each sampled densely and checked against
// the limits and against the distance the reported speed covers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <cmath>

#include "player/Player.h"
#include "player/SimulatorRenderer.h"
#include "scenario/Dynamics.h"
#include "scenario/Route.h"
#include "scenario/StateOptions.h"
#include "scenario/Values.h"
#include "SimulatorFakes.h"
#include "units/Units.h"

namespace norvgps {
namespace {

using ::testing::HasSubstr;

TEST(Dynamics, ReadsAVehicleOrThreeNumbersAndRefusesTheRest) {
    EXPECT_EQ(ReadDynamics("car"), (TDynamics{2.5, 6.0, 20.0}));
    EXPECT_EQ(ReadDynamics("1.5,3,45"), (TDynamics{1.5, 3.0, 45.0}));
    for (const TDynamicsPreset& preset : DynamicsPresets()) {
        EXPECT_EQ(DynamicsText(preset.Limits), preset.Name);
        EXPECT_EQ(ReadDynamics(DynamicsText(preset.Limits)), preset.Limits);
    }
    EXPECT_EQ(DynamicsText({1.5, 3.0, 45.0}), "1.5,3,45");
    EXPECT_EQ(ReadDynamics(DynamicsText({0.25, 7.125, 2.0})), (TDynamics{0.25, 7.125, 2.0}));
    for (const char* malformed : {"tram", "", "1,2", "1,2,3,4", "1,,3", "a,b,c", "1,2,3,"}) {
        EXPECT_THROW(ReadDynamics(malformed), TValueError) << malformed;
    }
    // Below the floors (zero, negative, the smallest doubles, not a number) a change of motion would
    // outlast any run; at them it is taken.
    for (const char* refused : {"0,2,3", "1,-2,3", "1,2,0", "5e-324,5e-324,5e-324", "1e-200,1,1", "1,0.0099,1", "1,1,0.0099",
                                "1e308,1e-308,1"}) {
        try {
            ReadDynamics(refused);
            ADD_FAILURE() << refused << " was taken";
        } catch (const TValueRefusal& error) {
            EXPECT_THAT(error.what(), HasSubstr("at least 0.01 metres per second squared, and the turn rate at least 0.01 "
                                                "degrees a second"))
                << refused;
        }
    }
    EXPECT_EQ(ReadDynamics("0.01,0.01,0.01"), (TDynamics{MinimumSpeedChange, MinimumSpeedChange, MinimumTurnRate}));
}

TEST(Dynamics, TurnBetweenTakesTheShorterWayRound) {
    EXPECT_DOUBLE_EQ(TurnBetween(90.0, 0.0), -90.0);
    EXPECT_DOUBLE_EQ(TurnBetween(350.0, 10.0), 20.0);
    EXPECT_DOUBLE_EQ(TurnBetween(10.0, 350.0), -20.0);
    EXPECT_DOUBLE_EQ(TurnBetween(0.0, 180.0), 180.0);
}

// One sample of the motion, and what the samples show about its rates.
struct TMotion {
    std::vector<TTruth> Samples;
    double Step = 0.0;

    double Distance(const TTruth& from, const TTruth& to) const {
        const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
        double metres = 0.0;
        wgs84.Inverse(from.Latitude, from.Longitude, to.Latitude, to.Longitude, metres);
        return metres;
    }
    double MostSpeedingUp() const {
        double most = 0.0;
        for (std::size_t i = 1; i < Samples.size(); ++i) {
            most = std::max(most, (Samples[i].SpeedMetresPerSecond - Samples[i - 1].SpeedMetresPerSecond) / Step);
        }
        return most;
    }
    double MostBraking() const {
        double most = 0.0;
        for (std::size_t i = 1; i < Samples.size(); ++i) {
            most = std::max(most, (Samples[i - 1].SpeedMetresPerSecond - Samples[i].SpeedMetresPerSecond) / Step);
        }
        return most;
    }
    double MostTurnRate() const {
        double most = 0.0;
        for (std::size_t i = 1; i < Samples.size(); ++i) {
            most = std::max(most, std::abs(TurnBetween(Samples[i - 1].CourseDegrees, Samples[i].CourseDegrees)) / Step);
        }
        return most;
    }
    // The largest gap between the distance from one sample to the next and what the mean of their
    // speeds covers in the step: a jump, or a speed that does not match the motion.
    double WorstDistanceGap() const {
        double worst = 0.0;
        for (std::size_t i = 1; i < Samples.size(); ++i) {
            const double covered = (Samples[i - 1].SpeedMetresPerSecond + Samples[i].SpeedMetresPerSecond) / 2.0 * Step;
            worst = std::max(worst, std::abs(Distance(Samples[i - 1], Samples[i]) - covered));
        }
        return worst;
    }
};

TMotion Sample(TScenario& scenario, TSimMillis step, TSimMillis until) {
    TMotion motion;
    motion.Step = static_cast<double>(step) / 1000.0;
    for (TSimMillis at = 0; at <= until; at += step) {
        motion.Samples.push_back(scenario.At(at));
    }
    return motion;
}

struct TCornerCase {
    std::string Name;
    std::optional<TDynamics> Limits;
    double SpeedKmh;
    // The corner's legs, in degrees of arc: east along the equator, then north.
    double Leg;
    bool ReachesSpeed = true;
};

void PrintTo(const TCornerCase& corner, std::ostream* out) { *out << corner.Name; }

class DrivenCorner : public ::testing::TestWithParam<TCornerCase> {};

// East along the equator, a 90° corner to the left, north; sampled at 10 Hz from rest to rest.
TEST_P(DrivenCorner, CourseAndSpeedChangeNoFasterThanTheVehicleAllows) {
    const TCornerCase& corner = GetParam();
    const std::vector<TRoutePoint> points{{0.0, 20.0, {}, {}, "a"}, {0.0, 20.0 + corner.Leg, {}, {}, "b"},
                                          {corner.Leg, 20.0 + corner.Leg, {}, {}, "c"}};
    const double speed = units::KmhToMetresPerSecond(corner.SpeedKmh);
    constexpr TSimMillis Step = 100;
    if (!corner.Limits) {
        // Without limits, today's route: full speed from the first burst, the corner in one step.
        TRouteOptions options;
        options.SpeedMetresPerSecond = speed;
        TRouteScenario route(points, options);
        const TMotion motion = Sample(route, Step, *route.Length());
        EXPECT_DOUBLE_EQ(motion.Samples.front().SpeedMetresPerSecond, speed);
        EXPECT_GT(motion.MostTurnRate(), 80.0 / motion.Step);
        return;
    }
    const TDynamics& limits = *corner.Limits;
    TDrivenRoute route(points, speed, 0.0, 0.0, false, limits);
    ASSERT_TRUE(route.Length());
    const TMotion motion = Sample(route, Step, *route.Length() + 2 * Step);
    // A hundredth more than the limit for rounding; the samples are exact otherwise.
    EXPECT_LE(motion.MostSpeedingUp(), limits.Acceleration * 1.01);
    EXPECT_LE(motion.MostBraking(), limits.Braking * 1.01);
    EXPECT_LE(motion.MostTurnRate(), limits.TurnRate * 1.01);
    // The position follows the speed: never more than 2 % of a step's travel off, nor a jump.
    EXPECT_LE(motion.WorstDistanceGap(), 0.02 * speed * motion.Step + 0.01);

    const TTruth& first = motion.Samples.front();
    const TTruth& last = motion.Samples.back();
    EXPECT_EQ(first.SpeedMetresPerSecond, 0.0);
    EXPECT_NEAR(first.CourseDegrees, 90.0, 1e-6);
    EXPECT_NEAR(first.Longitude, 20.0, 1e-9);
    EXPECT_EQ(last.SpeedMetresPerSecond, 0.0);
    EXPECT_NEAR(last.Latitude, corner.Leg, 1e-9);
    EXPECT_NEAR(last.Longitude, 20.0 + corner.Leg, 1e-9);
    EXPECT_NEAR(TurnBetween(0.0, last.CourseDegrees), 0.0, 0.01);
    // The whole turn is taken, the course never leaving the quarter between east and north.
    double cruising = 0.0;
    for (const TTruth& truth : motion.Samples) {
        const double fromNorth = TurnBetween(0.0, truth.CourseDegrees);
        EXPECT_TRUE(fromNorth >= -0.01 && fromNorth <= 90.0 + 1e-6) << truth.CourseDegrees;
        cruising = std::max(cruising, truth.SpeedMetresPerSecond);
    }
    if (corner.ReachesSpeed) {
        EXPECT_NEAR(cruising, speed, speed * 1e-9) << "the legs are long enough to reach the speed";
    } else {
        EXPECT_LT(cruising, speed * 0.9) << "legs too short for the speed";
    }
    // The corner is cut on the arc: the point itself is never passed through at speed.
    double closest = 1e9;
    for (const TTruth& truth : motion.Samples) {
        closest = std::min(closest, motion.Distance(truth, TTruth{0, 0.0, 20.0 + corner.Leg}));
    }
    EXPECT_GT(closest, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Vehicles, DrivenCorner,
                         ::testing::Values(TCornerCase{"pedestrian", ReadDynamics("pedestrian"), 5.0, 0.001},
                                           TCornerCase{"car", ReadDynamics("car"), 50.0, 0.01},
                                           TCornerCase{"boat", ReadDynamics("boat"), 30.0, 0.02},
                                           TCornerCase{"aircraft", ReadDynamics("aircraft"), 400.0, 0.2},
                                           TCornerCase{"short_legs_by_numbers", TDynamics{4.0, 8.0, 10.0}, 100.0, 0.001, false},
                                           TCornerCase{"no_dynamics", std::nullopt, 50.0, 0.01}),
                         [](const ::testing::TestParamInfo<TCornerCase>& test) { return test.param.Name; });

TEST(DrivenRoute, AU_TurnStopsTurnsOnTheSpotAndGoesBack) {
    // There and back along the equator: the vehicle brakes to a stop, turns round and leaves.
    const std::vector<TRoutePoint> points{{0.0, 20.0, {}, {}, "a"}, {0.0, 20.001, {}, {}, "b"}, {0.0, 20.0, {}, {}, "c"}};
    const TDynamics limits = ReadDynamics("car");
    TDrivenRoute route(points, units::KmhToMetresPerSecond(30.0), 0.0, 0.0, false, limits);
    const TMotion motion = Sample(route, 100, *route.Length());
    EXPECT_LE(motion.MostTurnRate(), limits.TurnRate * 1.01);
    EXPECT_LE(motion.WorstDistanceGap(), 0.02);
    bool turnedStanding = false;
    for (const TTruth& truth : motion.Samples) {
        turnedStanding |= truth.SpeedMetresPerSecond < 1e-6 && std::abs(truth.CourseDegrees - 180.0) < 80.0;
    }
    EXPECT_TRUE(turnedStanding);
    EXPECT_NEAR(motion.Samples.back().Longitude, 20.0, 1e-7) << "within a centimetre of the end at its own time";
    EXPECT_NEAR(motion.Samples.back().CourseDegrees, 270.0, 0.01);
}

TEST(DrivenRoute, EntersAtTheSpeedItHadLoopsFromRestAndHoldsItsEnd) {
    const std::vector<TRoutePoint> points{{0.0, 20.0, {}, {}, "a"}, {0.0, 20.01, {}, {}, "b"}};
    const double speed = 20.0;
    TDrivenRoute entered(points, speed, 15.0, 0.0, false, ReadDynamics("car"));
    EXPECT_DOUBLE_EQ(entered.At(0).SpeedMetresPerSecond, 15.0);
    EXPECT_NEAR(entered.At(1000).SpeedMetresPerSecond, 17.5, 1e-9);
    const TSimMillis span = *entered.Length();
    EXPECT_EQ(entered.At(span + 5000).SpeedMetresPerSecond, 0.0);
    EXPECT_NEAR(entered.At(span + 5000).Longitude, 20.01, 1e-12);

    TDrivenRoute fromRest(points, speed, 0.0, 0.0, false, ReadDynamics("car"));
    TDrivenRoute looped(points, speed, 0.0, 0.0, true, ReadDynamics("car"));
    EXPECT_FALSE(looped.Length());
    const TTruth again = looped.At(*fromRest.Length() + 1000);
    EXPECT_NEAR(again.SpeedMetresPerSecond, 2.5, 0.01) << "a second into the second pass, from rest";
    EXPECT_THROW(TDrivenRoute({}, speed, 0.0, 0.0, false, ReadDynamics("car")), std::invalid_argument);
    EXPECT_THROW(TDrivenRoute(points, 0.0, 0.0, 0.0, false, ReadDynamics("car")), std::invalid_argument);
}

struct TManoeuvreCase {
    std::string Name;
    double Course;
    double StartSpeed;
    double Speed;
};

void PrintTo(const TManoeuvreCase& change, std::ostream* out) { *out << change.Name; }

class Manoeuvre : public ::testing::TestWithParam<TManoeuvreCase> {};

// A car heading east at its start speed is told a new course and speed.
TEST_P(Manoeuvre, TurnsAndChangesSpeedWithinTheLimitsAndThenGoesStraight) {
    const TManoeuvreCase& change = GetParam();
    const TDynamics limits = ReadDynamics("car");
    TManoeuvre manoeuvre(TTrackPoint{48.0, 11.0, 90.0}, change.StartSpeed, change.Course, change.Speed, 500.0, limits);
    const double turnSeconds = std::abs(TurnBetween(90.0, change.Course)) / limits.TurnRate;
    const double speedSeconds = change.Speed > change.StartSpeed ? (change.Speed - change.StartSpeed) / limits.Acceleration
                                                                 : (change.StartSpeed - change.Speed) / limits.Braking;
    EXPECT_NEAR(manoeuvre.ChangeSeconds(), std::max(turnSeconds, speedSeconds), 1e-9);
    const auto until = static_cast<TSimMillis>(manoeuvre.ChangeSeconds() * 1000.0) + 3000;
    const TMotion motion = Sample(manoeuvre, 100, until);
    EXPECT_LE(motion.MostSpeedingUp(), limits.Acceleration * 1.01);
    EXPECT_LE(motion.MostBraking(), limits.Braking * 1.01);
    EXPECT_LE(motion.MostTurnRate(), limits.TurnRate * 1.01);
    EXPECT_LE(motion.WorstDistanceGap(), 0.02 * std::max(change.Speed, change.StartSpeed) * motion.Step + 0.01);
    EXPECT_EQ(motion.Samples.front().SpeedMetresPerSecond, change.StartSpeed);
    EXPECT_NEAR(motion.Samples.front().CourseDegrees, 90.0, 1e-9);
    EXPECT_DOUBLE_EQ(motion.Samples.back().SpeedMetresPerSecond, change.Speed);
    EXPECT_NEAR(TurnBetween(change.Course, motion.Samples.back().CourseDegrees), 0.0, 0.01);
    EXPECT_EQ(motion.Samples.back().Altitude, 500.0);
}

INSTANTIATE_TEST_SUITE_P(Changes, Manoeuvre,
                         ::testing::Values(TManoeuvreCase{"left_and_faster", 0.0, 10.0, 20.0},
                                           TManoeuvreCase{"right_and_slower", 200.0, 25.0, 5.0},
                                           TManoeuvreCase{"from_rest", 45.0, 0.0, 15.0},
                                           TManoeuvreCase{"to_a_stop", 90.0, 20.0, 0.0}),
                         [](const ::testing::TestParamInfo<TManoeuvreCase>& test) { return test.param.Name; });

} // namespace
} // namespace norvgps

namespace norvgps {
namespace {

// At the floors the gentlest vehicle still changes its motion in finite time and writes finite
// positions: from rest to the fastest speed a front end takes, turning round, and along a route.
TEST(DynamicsAtTheFloors, KeepEveryChangeOfMotionFinite) {
    const TDynamics gentlest{MinimumSpeedChange, MinimumSpeedChange, MinimumTurnRate};
    const double fastest = units::KmhToMetresPerSecond(MaximumSpeedKmh);
    TManoeuvre manoeuvre(TTrackPoint{48.0, 11.0, 90.0}, 0.0, 270.0, fastest, 0.0, gentlest);
    EXPECT_NEAR(manoeuvre.ChangeSeconds(), fastest / MinimumSpeedChange, 1.0);
    for (const TSimMillis at : {TSimMillis{0}, TSimMillis{1000}, TSimMillis{18'000'000}}) {
        const TTruth truth = manoeuvre.At(at);
        EXPECT_TRUE(std::isfinite(truth.Latitude) && std::isfinite(truth.Longitude) && std::isfinite(truth.CourseDegrees))
            << at;
        EXPECT_NEAR(truth.SpeedMetresPerSecond, MinimumSpeedChange * static_cast<double>(at) / 1000.0, 1e-6) << at;
    }
    const std::vector<TRoutePoint> points{{0.0, 20.0, {}, {}, "a"}, {0.0, 20.01, {}, {}, "b"}, {0.01, 20.01, {}, {}, "c"}};
    TDrivenRoute route(points, units::KmhToMetresPerSecond(50.0), 0.0, 0.0, false, gentlest);
    ASSERT_TRUE(route.Length());
    const TSimMillis span = *route.Length();
    for (const TSimMillis at : {TSimMillis{0}, span / 3, span / 2, span}) {
        const TTruth truth = route.At(at);
        EXPECT_TRUE(std::isfinite(truth.Latitude) && std::isfinite(truth.Longitude)) << at;
    }
    EXPECT_NEAR(route.At(span).Latitude, 0.01, 1e-9) << "it reaches the last point";
}

} // namespace
} // namespace norvgps
