// The scenarios that move: a route followed through its points, and dead reckoning from one point.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "scenario/Dynamics.h"
#include "model/Geodesy.h"
#include "scenario/RouteFile.h"
#include "scenario/Scenario.h"

namespace norvgps {

struct TRouteOptions {
    // Speed along a route whose points carry no times, in metres per second (more than zero);
    // ignored when they carry times.
    std::optional<double> SpeedMetresPerSecond;
    // Altitude where the points give none, in metres.
    double Altitude = 0.0;
    // Starts over from the first point when the last is reached.
    bool Loop = false;
};

// Follows the points along the geodesics between them. With times, each leg takes the time its
// points give (speed and course from the motion, altitude interpolated); without, legs follow one
// another at the given speed. Past the end it holds the last point with speed 0 (or, looping,
// starts over). Throws std::invalid_argument, naming the points' file, when the points are empty
// or carry no times and no speed is given.
class TRouteScenario final : public TScenario {
public:
    TRouteScenario(std::vector<TRoutePoint> points, const TRouteOptions& options);
    ~TRouteScenario() override;

    TTruth At(TSimMillis sinceStart) override;
    std::optional<TSimMillis> Length() const override;
    // The time the route takes once through; 0 for a single point.
    // The points followed, as read.
    const std::vector<TRoutePoint>& Points() const { return FPoints; }
    TSimMillis Span() const { return FSpan; }

private:
    struct TLeg;
    const TLeg& LegAt(double seconds);

    TEllipsoid FEllipsoid;
    std::vector<TRoutePoint> FPoints;
    std::vector<TLeg> FLegs;
    TSimMillis FSpan = 0;
    double FSpanSeconds = 0.0;
    bool FLoop = false;
    double FAltitude = 0.0;
    std::size_t FCurrent = 0;
    // The path of the current leg, set up when the leg is first entered.
    std::optional<TGeodesicPath> FPath;
    std::size_t FPathLeg = 0;
};

// From `start` on the course `start.Heading` along the geodesic at a steady speed, for ever;
// the course is the geodesic's at each point (it turns, and over a pole it reverses).
class TDeadReckoning final : public TScenario {
public:
    TDeadReckoning(const TTrackPoint& start, double metresPerSecond, double altitude);

    TTruth At(TSimMillis sinceStart) override;
    std::optional<TSimMillis> Length() const override { return std::nullopt; }

private:
    TEllipsoid FEllipsoid;
    TGeodesicPath FPath;
    double FSpeed;
    double FAltitude;
};

// Leaves `start` at `startSpeed` and changes to `course` and `speed` as fast as `limits` allow:
// the course turns at the turn rate the shorter way round while the speed changes at the
// acceleration or braking, and the track follows the curve; then it goes on along the geodesic
// for ever, as dead reckoning does.
class TManoeuvre final : public TScenario {
public:
    TManoeuvre(const TTrackPoint& start, double startSpeed, double course, double speed, double altitude,
               const TDynamics& limits);

    TTruth At(TSimMillis sinceStart) override;
    std::optional<TSimMillis> Length() const override { return std::nullopt; }

    // How long the change takes, in seconds.
    double ChangeSeconds() const { return FChangeSeconds; }
    // The speed it changes to, in metres per second.
    double TargetSpeed() const { return FSpeed; }

private:
    struct TSample {
        double Latitude;
        double Longitude;
    };
    double CourseAt(double seconds) const;
    double SpeedAt(double seconds) const;

    TEllipsoid FEllipsoid;
    TTrackPoint FStart;
    double FStartSpeed;
    double FSpeed;
    double FTurn;
    double FTurnRate;
    double FSpeedChange;
    double FAltitude;
    double FChangeSeconds = 0.0;
    // The track while changing, one sample each SampleSeconds from the start.
    std::vector<TSample> FSamples;
    std::optional<TGeodesicPath> FAfter;
};

// A route without times driven within `limits` at `speed`: it leaves the first point at
// `entrySpeed` (the speed the receiver had, 0 from rest), takes each corner on an arc at the speed
// the turn rate and the legs on either side allow, and brakes to a stop at the last point. With
// `loop` it starts over from the first point, from rest. Throws std::invalid_argument when there
// are no points or the speed is not above zero.
class TDrivenRoute final : public TScenario {
public:
    TDrivenRoute(std::vector<TRoutePoint> points, double speed, double entrySpeed, double altitude, bool loop,
                 const TDynamics& limits);
    ~TDrivenRoute() override;

    TTruth At(TSimMillis sinceStart) override;
    std::optional<TSimMillis> Length() const override;
    const std::vector<TRoutePoint>& Points() const { return FPoints; }

private:
    struct TPiece;
    struct TPhase;
    void Build(double speed, double entrySpeed, const TDynamics& limits);
    void AddStraight(std::size_t leg, double from, double to, double startSpeed, double endSpeed, double speed,
                     const TDynamics& limits);

    TEllipsoid FEllipsoid;
    std::vector<TRoutePoint> FPoints;
    double FAltitude;
    bool FLoop;
    std::vector<TPiece> FPieces;
    std::vector<TPhase> FPhases;
    std::vector<TGeodesicPath> FLegPaths;
    std::vector<double> FLegLengths;
    // The altitudes at either end of each leg.
    std::vector<std::pair<double, double>> FLegHeights;
    double FSpanSeconds = 0.0;
    TSimMillis FSpan = 0;
    std::size_t FCurrent = 0;
};


} // namespace norvgps
