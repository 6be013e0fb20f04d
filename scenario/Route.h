// The scenarios that move: a route followed through its points, and dead reckoning from one point.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "scenario/Geodesy.h"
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

} // namespace norvgps
