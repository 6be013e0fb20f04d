/*
 * Works out where a simulated receiver is at a given time, either along a route of points or
 * straight on from one start. The route's constructor turns the points into timed legs once; At
 * then finds the leg for the time, takes the fraction of it covered and follows the geodesic that
 * far. The current leg and its path are remembered between calls, so At changes the object even
 * though its result depends on the time alone. Dead reckoning needs no legs and follows a single
 * path.
 */
#include "scenario/Route.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace norvgps {
namespace {


} // namespace

// One leg from a point to the next, its times in seconds from the first point.
struct TRouteScenario::TLeg {
    // Index into FPoints; the leg ends at the point after it. Legs that take no time are dropped,
    // so a leg's own index can differ from this one.
    std::size_t From = 0;
    double Start = 0.0;
    double End = 0.0;
    double Distance = 0.0;
    // The speed the route was given, or the leg's distance over its time.
    double Speed = 0.0;
    double Course = 0.0;      // on leaving
    double EndCourse = 0.0;   // on arriving
};

// The first point decides whether the route is timed. In a timed route each later point's Time is
// read unchecked, so the caller must give times to all points or none.
TRouteScenario::TRouteScenario(std::vector<TRoutePoint> points, const TRouteOptions& options)
    : FPoints(std::move(points)), FLoop(options.Loop), FAltitude(options.Altitude) {
    if (FPoints.empty()) {
        throw std::invalid_argument("a route needs at least one point");
    }
    const bool timed = FPoints.front().Time.has_value();
    // Written as a negated comparison so that NaN is refused along with zero and negative speeds.
    if (!timed && !(options.SpeedMetresPerSecond && *options.SpeedMetresPerSecond > 0.0)) {
        throw std::invalid_argument("a route without times needs a speed above zero");
    }
    double clock = 0.0;
    // A route that begins standing still faces north until its first movement.
    double heldCourse = 0.0;
    for (std::size_t index = 0; index + 1 < FPoints.size(); ++index) {
        const TRoutePoint& from = FPoints[index];
        const TRoutePoint& to = FPoints[index + 1];
        const TGeodesicSolution solution = FEllipsoid.Between(from.Latitude, from.Longitude, to.Latitude, to.Longitude);
        TLeg leg;
        leg.From = index;
        leg.Start = clock;
        leg.Distance = solution.DistanceMetres;
        if (leg.Distance > 0.0) {
            leg.Course = solution.StartCourse;
            leg.EndCourse = solution.EndCourse;
            heldCourse = leg.EndCourse;
        } else {
            // Standing still keeps the course it had.
            leg.Course = leg.EndCourse = heldCourse;
        }
        if (timed) {
            // Counted from the first point rather than added up leg by leg, so rounding does not
            // build up.
            leg.End = static_cast<double>(*to.Time - *FPoints.front().Time) / static_cast<double>(MillisPerSecond);
            leg.Speed = leg.End > leg.Start ? leg.Distance / (leg.End - leg.Start) : 0.0;
        } else {
            leg.End = clock + leg.Distance / *options.SpeedMetresPerSecond;
            leg.Speed = *options.SpeedMetresPerSecond;
        }
        clock = leg.End;
        // At divides by a leg's duration, so only legs that take time are kept. With points at 0,
        // 10 and 10 s the second leg is dropped, and its arrival course passes to the first.
        if (leg.End > leg.Start) {
            FLegs.push_back(leg);
        } else if (!FLegs.empty()) {
            FLegs.back().EndCourse = heldCourse;
        }
    }
    FSpan = static_cast<TSimMillis>(std::llround(clock * static_cast<double>(MillisPerSecond)));
    FSpanSeconds = clock;
}

TRouteScenario::~TRouteScenario() = default;

// Nothing means the route has no end. A loop that takes no time, such as a single point, still
// reports its length of 0.
std::optional<TSimMillis> TRouteScenario::Length() const {
    if (FLoop && FSpan > 0) {
        return std::nullopt;
    }
    return FSpan;
}

// Needs at least one leg, which At makes sure of; without one, size() - 1 would wrap around.
// FCurrent is kept between calls, so time moving forward takes only short steps.
const TRouteScenario::TLeg& TRouteScenario::LegAt(double seconds) {
    if (FCurrent >= FLegs.size() || seconds < FLegs[FCurrent].Start) {
        // Backwards (a loop or a seek): search from the start.
        const auto found = std::upper_bound(FLegs.begin(), FLegs.end(), seconds,
                                            [](double value, const TLeg& leg) { return value < leg.End; });
        FCurrent = static_cast<std::size_t>(found - FLegs.begin());
    }
    while (FCurrent + 1 < FLegs.size() && seconds >= FLegs[FCurrent].End) {
        ++FCurrent;
    }
    FCurrent = std::min(FCurrent, FLegs.size() - 1);
    return FLegs[FCurrent];
}

TTruth TRouteScenario::At(TSimMillis sinceStart) {
    TTruth truth;
    truth.Time = sinceStart;
    double seconds = static_cast<double>(sinceStart) / static_cast<double>(MillisPerSecond);
    if (FLoop && FSpanSeconds > 0.0) {
        // With a span of 60 s, second 130 becomes 10. No leg joins the last point to the first, so
        // the position starts over at once.
        seconds = std::fmod(seconds, FSpanSeconds);
    }
    // Past the end the receiver stays at the last point, facing the way it arrived.
    if (FLegs.empty() || seconds >= FSpanSeconds) {
        const TRoutePoint& last = FPoints.back();
        truth.Latitude = last.Latitude;
        truth.Longitude = NormalLongitude(last.Longitude);
        truth.Altitude = last.Altitude.value_or(FAltitude);
        truth.CourseDegrees = FLegs.empty() ? 0.0 : FLegs.back().EndCourse;
        return truth;
    }
    const TLeg& leg = LegAt(seconds);
    const TRoutePoint& from = FPoints[leg.From];
    const TRoutePoint& to = FPoints[leg.From + 1];
    const double duration = leg.End - leg.Start;
    const double fraction = std::clamp((seconds - leg.Start) / duration, 0.0, 1.0);
    const double startAltitude = from.Altitude.value_or(FAltitude);
    truth.Altitude = startAltitude + (to.Altitude.value_or(FAltitude) - startAltitude) * fraction;
    truth.SpeedMetresPerSecond = leg.Speed;
    // A pause in a timed route: position and course hold, while the altitude above still moves
    // between the two points.
    if (leg.Distance <= 0.0) {
        truth.Latitude = from.Latitude;
        truth.Longitude = NormalLongitude(from.Longitude);
        truth.CourseDegrees = leg.Course;
        return truth;
    }
    const std::size_t legIndex = FCurrent;
    // The path is built again only when the leg changes, and its distances count from that leg's
    // start.
    if (!FPath || FPathLeg != legIndex) {
        FPath.emplace(FEllipsoid, TTrackPoint{from.Latitude, from.Longitude, leg.Course});
        FPathLeg = legIndex;
    }
    const TTrackPoint point = FPath->At(leg.Distance * fraction);
    truth.Latitude = point.Latitude;
    truth.Longitude = point.Longitude;
    truth.CourseDegrees = point.Heading;
    return truth;
}

TDeadReckoning::TDeadReckoning(const TTrackPoint& start, double metresPerSecond, double altitude)
    : FPath(FEllipsoid, start), FSpeed(metresPerSecond), FAltitude(altitude) {}

// The distance is worked out from the start each time, so errors do not add up from call to call:
// 10 m/s at 2500 ms gives 25 m.
TTruth TDeadReckoning::At(TSimMillis sinceStart) {
    const TTrackPoint point = FPath.At(FSpeed * static_cast<double>(sinceStart) / static_cast<double>(MillisPerSecond));
    TTruth truth;
    truth.Time = sinceStart;
    truth.Latitude = point.Latitude;
    truth.Longitude = point.Longitude;
    truth.Altitude = FAltitude;
    truth.SpeedMetresPerSecond = FSpeed;
    truth.CourseDegrees = point.Heading;
    return truth;
}

} // namespace norvgps
