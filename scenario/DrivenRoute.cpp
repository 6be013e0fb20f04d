/*
 * Computes where a vehicle is, and its course and speed, at a given time while it obeys limits on
 * acceleration, braking and turn rate. TManoeuvre follows one change of course and speed by
 * sampling it in small steps when built, then continues along a geodesic. TDrivenRoute plans a
 * whole route when built: Build cuts it into legs, settles a speed for every corner, and lays out
 * pieces (where) and phases (when), with AddStraight filling in the straights. At then finds the
 * phase for a time and works out the point on its piece. At also remembers the last phase in
 * FCurrent, so calls on one object change it and need outside locking between threads.
 */
#include "scenario/Route.h"
#include "units/Angles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace norvgps {
namespace {

// Turns smaller than this are taken as none: the legs go on straight.
constexpr double SmallestTurnDegrees = 1e-6;
// Points closer than this are one point.
constexpr double SamePointMetres = 1e-3;
// A change of motion is followed in steps this long, or in at most MaximumSamples steps.
constexpr double SampleSeconds = 0.05;
constexpr double MaximumSamples = 100'000.0;

double Square(double value) { return value * value; }

} // namespace

// ----- TManoeuvre -----

TManoeuvre::TManoeuvre(const TTrackPoint& start, double startSpeed, double course, double speed, double altitude,
                       const TDynamics& limits)
    : FStart(start), FStartSpeed(startSpeed), FSpeed(speed), FTurn(TurnBetween(start.Heading, course)),
      FTurnRate(limits.TurnRate), FSpeedChange(speed >= startSpeed ? limits.Acceleration : -limits.Braking),
      FAltitude(altitude) {
    // The turn and the change of speed run side by side, so the change lasts as long as the slower
    // one. From 10 to 20 m/s at 2.5 m/s² takes 4 s and a 90 degree turn at 20 degrees a second
    // takes 4.5 s, so it lasts 4.5 s with the last half second at 20 m/s. The limits must be above
    // zero, as they are divisors. When braking, both parts of the speed quotient are negative, so
    // the time stays positive.
    const double turnSeconds = std::abs(FTurn) / FTurnRate;
    const double speedSeconds = (speed - startSpeed) / FSpeedChange;
    FChangeSeconds = std::max(turnSeconds, speedSeconds);
    TTrackPoint here = start;
    if (FChangeSeconds > 0.0) {
        // Up to 5000 s the step is at most SampleSeconds; beyond that the count stays at about
        // MaximumSamples and the steps grow, for example to 0.1 s for 10000 s. That bounds the
        // memory. Rounding up gives at least one step, hence at least two samples.
        const auto steps = static_cast<std::size_t>(std::ceil(FChangeSeconds / std::max(SampleSeconds, FChangeSeconds / MaximumSamples)));
        const double step = FChangeSeconds / static_cast<double>(steps);
        FSamples.reserve(steps + 1);
        FSamples.push_back({here.Latitude, here.Longitude});
        for (std::size_t index = 0; index < steps; ++index) {
            const double from = static_cast<double>(index) * step;
            const double to = static_cast<double>(index + 1) * step;
            // Course and speed are taken at the middle of each step, which follows a curve far
            // more closely than the values at the step's start would.
            const double middle = (from + to) / 2.0;
            here.Heading = CourseAt(middle);
            here = FEllipsoid.Advance(here, SpeedAt(middle) * (to - from));
            FSamples.push_back({here.Latitude, here.Longitude});
        }
    }
    // The path after the change starts at the last sampled point with the final course, so there
    // is no jump where At switches over. With no change at all it starts at `start`.
    FAfter.emplace(FEllipsoid, TTrackPoint{here.Latitude, here.Longitude, NormalCourse(start.Heading + FTurn)});
}

// The turned angle stops growing at the full turn, so a turn that ends before the speed change
// keeps its final course. The sign is put back last, as the limit works on sizes.
double TManoeuvre::CourseAt(double seconds) const {
    const double turned = std::min(std::abs(FTurn), FTurnRate * seconds);
    return NormalCourse(FStart.Heading + std::copysign(turned, FTurn));
}

// The target speed caps the result from above when speeding up and from below when braking, so the
// speed never runs past it.
double TManoeuvre::SpeedAt(double seconds) const {
    const double speed = FStartSpeed + FSpeedChange * seconds;
    return FSpeedChange >= 0.0 ? std::min(speed, FSpeed) : std::max(speed, FSpeed);
}

// The time counts from the start of the change and must not be negative, since it is turned into a
// sample index below.
TTruth TManoeuvre::At(TSimMillis sinceStart) {
    const double seconds = static_cast<double>(sinceStart) / static_cast<double>(MillisPerSecond);
    TTruth truth;
    truth.Time = sinceStart;
    truth.Altitude = FAltitude;
    // With nothing to change, FChangeSeconds is 0 and every call returns here, so the code below
    // can rely on having samples.
    if (seconds >= FChangeSeconds) {
        const TTrackPoint point = FAfter->At(FSpeed * (seconds - FChangeSeconds));
        truth.Latitude = point.Latitude;
        truth.Longitude = point.Longitude;
        truth.CourseDegrees = point.Heading;
        truth.SpeedMetresPerSecond = FSpeed;
        return truth;
    }
    const double step = FChangeSeconds / static_cast<double>(FSamples.size() - 1);
    const double position = seconds / step;
    // Rounding can put the position on the last sample just before the end; holding the index one
    // short of it keeps index + 1 inside the list.
    const auto index = std::min(static_cast<std::size_t>(position), FSamples.size() - 2);
    const double fraction = position - static_cast<double>(index);
    const TSample& from = FSamples[index];
    const TSample& to = FSamples[index + 1];
    truth.Latitude = from.Latitude + (to.Latitude - from.Latitude) * fraction;
    // The difference goes through TurnBetween so that a step across the 180 degree meridian takes
    // the short way: from 179.999 to -179.999 is 0.002 degrees, not almost a full circle back.
    truth.Longitude = NormalLongitude(from.Longitude + TurnBetween(from.Longitude, to.Longitude) * fraction);
    truth.CourseDegrees = CourseAt(seconds);
    truth.SpeedMetresPerSecond = SpeedAt(seconds);
    return truth;
}

// ----- TDrivenRoute -----

// A stretch of the way: along a leg's geodesic, or round a corner on an arc.
struct TDrivenRoute::TPiece {
    // Decides which of the fields below count: At reads Start, Turn, Radius and Altitude for an
    // arc, Leg and Offset for a straight.
    bool Arc = false;
    // A straight: its leg and where on the leg it starts, in metres.
    std::size_t Leg = 0;
    double Offset = 0.0;
    // An arc: where it starts and the course there, the signed turn in degrees and its radius.
    TTrackPoint Start;
    double Turn = 0.0;
    double Radius = 0.0;
    double Altitude = 0.0;
};

// A stretch of time with one acceleration on one piece.
struct TDrivenRoute::TPhase {
    // An index and not a pointer, because FPieces still grows while phases are being added.
    std::size_t Piece = 0;
    double Start = 0.0;     // seconds from the first point
    double Duration = 0.0;
    double Along = 0.0;     // metres into the piece at its start
    double Speed = 0.0;     // at its start
    // Above zero while speeding up, below zero while braking, and 0 when cruising or on an arc.
    double Acceleration = 0.0;
};

TDrivenRoute::TDrivenRoute(std::vector<TRoutePoint> points, double speed, double entrySpeed, double altitude, bool loop,
                           const TDynamics& limits)
    : FAltitude(altitude), FLoop(loop) {
    if (points.empty()) {
        throw std::invalid_argument("a route needs at least one point");
    }
    // Written as a negation so that a NaN speed is refused as well.
    if (!(speed > 0.0)) {
        throw std::invalid_argument("a route without times needs a speed above zero");
    }
    FPoints = std::move(points);
    // The clamp needs a valid upper bound, so it comes after the test of `speed`. An entry speed
    // above the cruising speed is cut to it.
    Build(speed, std::clamp(entrySpeed, 0.0, speed), limits);
}

// Defined here because TPiece and TPhase are complete only in this file, and destroying containers
// of them needs the full types.
TDrivenRoute::~TDrivenRoute() = default;

// A loop that takes time has no end and so no length; a loop without any leg still reports its
// span of 0.
std::optional<TSimMillis> TDrivenRoute::Length() const {
    if (FLoop && FSpan > 0) {
        return std::nullopt;
    }
    return FSpan;
}

void TDrivenRoute::Build(double speed, double entrySpeed, const TDynamics& limits) {
    // The legs between distinct points in turn.
    std::vector<std::size_t> from;
    std::vector<TGeodesicSolution> legs;
    // Points that coincide with the leg's start are skipped: for A, A, B one leg runs from the
    // first A to B. If only such points remain, the inner loop runs off the end and no leg is
    // added.
    for (std::size_t index = 0; index + 1 < FPoints.size();) {
        std::size_t next = index + 1;
        TGeodesicSolution leg;
        while (next < FPoints.size()) {
            leg = FEllipsoid.Between(FPoints[index].Latitude, FPoints[index].Longitude, FPoints[next].Latitude,
                                     FPoints[next].Longitude);
            if (leg.DistanceMetres > SamePointMetres) {
                break;
            }
            ++next;
        }
        if (next == FPoints.size()) {
            break;
        }
        from.push_back(index);
        legs.push_back(leg);
        FLegPaths.emplace_back(FEllipsoid, TTrackPoint{FPoints[index].Latitude, FPoints[index].Longitude, leg.StartCourse});
        FLegLengths.push_back(leg.DistanceMetres);
        FLegHeights.emplace_back(FPoints[index].Altitude.value_or(FAltitude), FPoints[next].Altitude.value_or(FAltitude));
        index = next;
    }
    const std::size_t count = legs.size();
    // With no legs there are no phases either, and At then reports the last point for every time.
    if (count == 0) {
        return;
    }
    // Corner c sits between leg c - 1 and leg c (1 to count - 1; 0 is the start, count the end):
    // its turn, its speed, and how far before and after the point its arc begins and ends, which
    // is its speed times `reach` (the tangent of half the turn over the turn rate).
    const double turnRate = limits.TurnRate * units::RadiansPerDegree;
    std::vector<double> turn(count + 1, 0.0);
    std::vector<double> reach(count + 1, 0.0);
    std::vector<double> cornerSpeed(count + 1, speed);
    cornerSpeed[0] = entrySpeed;
    // The route ends at rest, so the last straight has to leave room for braking to zero.
    cornerSpeed[count] = 0.0;
    const auto tangent = [&](std::size_t corner) { return reach[corner] * cornerSpeed[corner]; };
    for (std::size_t corner = 1; corner < count; ++corner) {
        // A geodesic's course changes along the way, so the turn is measured from the course at
        // which the former leg arrives, not from the one it started with.
        turn[corner] = TurnBetween(legs[corner - 1].EndCourse, legs[corner].StartCourse);
        if (std::abs(turn[corner]) < SmallestTurnDegrees) {
            turn[corner] = 0.0;
            continue;
        }
        // An arc's radius is speed over turn rate and its tangent length is radius times tan(turn
        // / 2), so this is the part that does not depend on speed. For 90 degrees at 20 degrees a
        // second it is about 2.86 s, or 28.6 m at 10 m/s. Close to a full reversal it becomes
        // huge, which forces the corner speed towards zero.
        reach[corner] = std::tan(std::abs(turn[corner]) * units::RadiansPerDegree / 2.0) / turnRate;
        // Each leg shares its length between the arcs at its two ends.
        const double before = FLegLengths[corner - 1] / (corner == 1 ? 1.0 : 2.0);
        // The first and last points have no arc, so a leg that touches one of them can give its
        // whole length to its only corner.
        const double after = FLegLengths[corner] / (corner + 1 == count ? 1.0 : 2.0);
        cornerSpeed[corner] = std::min(speed, std::min(before, after) / reach[corner]);
    }
    // The fastest speed at a corner that the straight before it lets the vehicle reach (going
    // forward) and that the straight after it lets it brake from (going back), the corner's own
    // arc shortening that straight: v^2 <= u^2 + 2 a (length - reach v).
    const auto reachable = [](double rate, double reachOf, double other, double length) {
        // The positive root of the inequality above, taken as an equation. With a rate of 2, a
        // reach of 3, a neighbour at rest and 40 m it gives -6 + sqrt(36 + 160) = 8 m/s. The arc
        // then takes 24 m, and the 16 m left are just what 8 m/s needs at 2 m/s².
        return -rate * reachOf + std::sqrt(Square(rate * reachOf) + Square(other) + 2.0 * rate * std::max(0.0, length));
    };
    // Runs upwards because each corner builds on the already lowered speed of the one before it.
    for (std::size_t corner = 1; corner < count; ++corner) {
        cornerSpeed[corner] = std::min(cornerSpeed[corner], reachable(limits.Acceleration, reach[corner], cornerSpeed[corner - 1],
                                                                      FLegLengths[corner - 1] - tangent(corner - 1)));
    }
    // Must follow the forward pass and run downwards from the stop at the end. It includes corner
    // 0, so the entry speed is lowered too when the first leg is too short to brake from it.
    for (std::size_t corner = count; corner-- > 0;) {
        cornerSpeed[corner] = std::min(cornerSpeed[corner], reachable(limits.Braking, reach[corner], cornerSpeed[corner + 1],
                                                                      FLegLengths[corner] - tangent(corner + 1)));
    }

    for (std::size_t leg = 0; leg < count; ++leg) {
        if (leg > 0 && std::abs(turn[leg]) >= SmallestTurnDegrees) {
            const double before = tangent(leg);
            TPiece arc;
            arc.Arc = true;
            arc.Start = FLegPaths[leg - 1].At(FLegLengths[leg - 1] - before);
            arc.Turn = turn[leg];
            arc.Radius = cornerSpeed[leg] / turnRate;
            arc.Altitude = FPoints[from[leg]].Altitude.value_or(FAltitude);
            FPieces.push_back(arc);
            // The turn is always made at the full turn rate, so the time depends on the angle
            // alone: 90 degrees at 20 degrees a second takes 4.5 s at any corner speed.
            FPhases.push_back({FPieces.size() - 1, FSpanSeconds, std::abs(turn[leg]) / limits.TurnRate, 0.0, cornerSpeed[leg], 0.0});
            FSpanSeconds += FPhases.back().Duration;
        }
        AddStraight(leg, tangent(leg), FLegLengths[leg] - tangent(leg + 1), cornerSpeed[leg], cornerSpeed[leg + 1], speed, limits);
    }
    FSpan = static_cast<TSimMillis>(std::llround(FSpanSeconds * static_cast<double>(MillisPerSecond)));
}

void TDrivenRoute::AddStraight(std::size_t leg, double from, double to, double startSpeed, double endSpeed, double speed,
                               const TDynamics& limits) {
    TPiece piece;
    piece.Leg = leg;
    piece.Offset = from;
    FPieces.push_back(piece);
    const std::size_t index = FPieces.size() - 1;
    const double length = std::max(0.0, to - from);
    const double a = limits.Acceleration;
    const double b = limits.Braking;
    // The top speed if the whole straight goes into speeding up and then braking, with both
    // distances adding up to its length. From rest to rest over 150 m with a = 2 and b = 4 it is
    // sqrt(2400 / 6) = 20 m/s: 100 m to gain it and 50 m to lose it.
    const double reachable = std::sqrt((2.0 * a * b * length + b * Square(startSpeed) + a * Square(endSpeed)) / (a + b));
    // Not letting the peak fall below either end speed keeps all the durations below from turning
    // negative through rounding.
    const double peak = std::max({std::min(speed, reachable), startSpeed, endSpeed});
    const double speeding = (Square(peak) - Square(startSpeed)) / (2.0 * a);
    const double braking = (Square(peak) - Square(endSpeed)) / (2.0 * b);
    const double cruising = std::max(0.0, length - speeding - braking);
    const auto add = [&](double duration, double along, double v, double acceleration) {
        // Leaving out empty phases keeps zero durations out of the time search in At.
        if (duration > 0.0) {
            FPhases.push_back({index, FSpanSeconds, duration, along, v, acceleration});
            FSpanSeconds += duration;
        }
    };
    add((peak - startSpeed) / a, 0.0, startSpeed, a);
    add(peak > 0.0 ? cruising / peak : 0.0, speeding, peak, 0.0);
    add((peak - endSpeed) / b, speeding + cruising, peak, -b);
}

TTruth TDrivenRoute::At(TSimMillis sinceStart) {
    TTruth truth;
    double seconds = static_cast<double>(sinceStart) / static_cast<double>(MillisPerSecond);
    if (FLoop && FSpanSeconds > 0.0) {
        // A loop begins anew at the first point: with a span of 60 s, 130 s becomes 10 s.
        seconds = std::fmod(seconds, FSpanSeconds);
    }
    if (FPhases.empty() || seconds >= FSpanSeconds) {
        const TRoutePoint& last = FPoints.back();
        truth.Latitude = last.Latitude;
        truth.Longitude = NormalLongitude(last.Longitude);
        truth.Altitude = last.Altitude.value_or(FAltitude);
        truth.CourseDegrees = FLegPaths.empty() ? 0.0 : FLegPaths.back().At(FLegLengths.back()).Heading;
        truth.Time = sinceStart;
        return truth;
    }
    // Times usually move forward, so the remembered phase is tried first. A time before it, as
    // after a loop wraps round, needs the binary search for the last phase that starts at or
    // before it.
    if (FCurrent >= FPhases.size() || seconds < FPhases[FCurrent].Start) {
        const auto found = std::upper_bound(FPhases.begin(), FPhases.end(), seconds,
                                            [](double value, const TPhase& phase) { return value < phase.Start; });
        FCurrent = static_cast<std::size_t>(found - FPhases.begin()) - 1;
    }
    while (FCurrent + 1 < FPhases.size() && seconds >= FPhases[FCurrent + 1].Start) {
        ++FCurrent;
    }
    const TPhase& phase = FPhases[FCurrent];
    const TPiece& piece = FPieces[phase.Piece];
    // Capped at the phase's length so that rounding cannot carry the motion past its end.
    const double into = std::min(seconds - phase.Start, phase.Duration);
    const double along = phase.Along + phase.Speed * into + phase.Acceleration * into * into / 2.0;
    // Braking to a stop can round to slightly below zero, hence the floor.
    truth.SpeedMetresPerSecond = std::max(0.0, phase.Speed + phase.Acceleration * into);
    if (piece.Arc) {
        // On the arc: the course turns evenly with time; the point is the chord's end from the arc's start.
        const double turned = std::copysign(std::abs(piece.Turn) * into / phase.Duration, piece.Turn);
        // The chord is 2 R sin(turned / 2), set off at half the turned angle from the starting
        // course. With a radius of 50 m and 60 degrees turned it is 50 m long, 30 degrees off that
        // course.
        const double chord = 2.0 * piece.Radius * std::sin(std::abs(turned) * units::RadiansPerDegree / 2.0);
        const TTrackPoint point =
            FEllipsoid.Advance(TTrackPoint{piece.Start.Latitude, piece.Start.Longitude, NormalCourse(piece.Start.Heading + turned / 2.0)}, chord);
        truth.Latitude = point.Latitude;
        truth.Longitude = point.Longitude;
        truth.CourseDegrees = NormalCourse(piece.Start.Heading + turned);
        truth.Altitude = piece.Altitude;
    } else {
        const double distance = piece.Offset + along;
        const TTrackPoint point = FLegPaths[piece.Leg].At(distance);
        truth.Latitude = point.Latitude;
        truth.Longitude = point.Longitude;
        truth.CourseDegrees = point.Heading;
        // The altitude runs evenly with distance along the whole leg, including the parts its
        // corner arcs replace, so the fraction need not start at 0 or reach 1 on the straight.
        const double fraction = std::clamp(distance / FLegLengths[piece.Leg], 0.0, 1.0);
        const auto& [start, end] = FLegHeights[piece.Leg];
        truth.Altitude = start + (end - start) * fraction;
    }
    // The time as asked for, not the one wrapped into the loop's span, so that it keeps rising
    // over the rounds.
    truth.Time = sinceStart;
    return truth;
}

} // namespace norvgps
