/*
 * Turns a burst's reported position into simulator settings and lets the simulator write the text.
 * Render compares the report with StateTruth, changes just what differs, puts the clock on the
 * burst's time and then calls RenderBurst, so settings and clock must both be in place first. The
 * simulator keeps speed in knots while reports use metres per second, so FSpeed remembers both
 * figures of the last speed given, and the comparison is not upset by conversion rounding.
 */
#include "player/SimulatorRenderer.h"

#include <cmath>

#include "model/Geodesy.h"
#include "units/Units.h"
#include "units/Angles.h"

namespace norvgps {
namespace {

constexpr double HeadingResolutionDegrees = 0.01;
// The largest heading the component accepts.
constexpr double MaximumHeading = 359.0;

} // namespace

TPlayerClock::TPlayerClock(std::unique_ptr<TClock> wall) : FWall(std::move(wall)) {}

// Also ends following the wall, so Render must not call this while FollowsWall is to stay true.
void TPlayerClock::Set(const TDateTime& reading) {
    FReading = reading;
    FFollowWall = false;
}

TDateTime TPlayerClock::Wall(bool utc) const { return utc ? FWall->NowUtc() : FWall->Now(); }

TDateTime TPlayerClock::Now() const { return FFollowWall ? FWall->Now() : FReading; }

TDateTime TPlayerClock::NowUtc() const { return FFollowWall ? FWall->NowUtc() : FReading; }

// Rounds first, then closes the gap above 359: 359.3 is 0.3 from 359 and 0.7 from a full turn, so
// it gives 359, while 359.6 gives 0. The last line turns a negative zero, a negative course or NaN
// into plain 0.
double ComponentHeading(double course) {
    double rounded = std::round(course / HeadingResolutionDegrees) * HeadingResolutionDegrees;
    if (rounded > MaximumHeading) {
        rounded = rounded - MaximumHeading < units::FullTurnDegrees - rounded ? MaximumHeading : 0.0;
    }
    return rounded > 0.0 ? rounded : 0.0;
}

TSimulatorRenderer::TSimulatorRenderer(TNorvGPSSimulator& simulator, TPlayerClock* clock)
    : FSimulator(simulator), FClock(clock) {}

TTruth TSimulatorRenderer::StateTruth() const {
    TTruth truth;
    truth.Latitude = DegreesOf(TLatitudeOption{FSimulator.Latitude_Degree(), FSimulator.Latitude_Minute(),
                                               FSimulator.Latitude_Second(), FSimulator.Latitude_Direction()});
    truth.Longitude = DegreesOf(TLongitudeOption{FSimulator.Longitude_Degree(), FSimulator.Longitude_Minute(),
                                                 FSimulator.Longitude_Second(), FSimulator.Longitude_Direction()});
    truth.Altitude = FSimulator.Altitude();
    truth.SpeedMetresPerSecond = SpeedMetresPerSecond();
    truth.CourseDegrees = FSimulator.Heading();
    return truth;
}

void TSimulatorRenderer::Report(TBurstRecord& record) {
    record.Report.Position = record.Truth;
    record.Report.Fix = TFixMode::Fix3D;
    record.Report.PDOP = FSimulator.PDOP();
    record.Report.HDOP = FSimulator.HDOP();
    record.Report.VDOP = FSimulator.VDOP();
}

void TSimulatorRenderer::Render(TBurstRecord& record) {
    const TTruth& position = record.Report.Position;
    const TTruth state = StateTruth();
    // Exact comparison is intended: StateTruth is computed the same way each time, so a report
    // copied from it matches and the position and heading stay untouched.
    if (position.Latitude != state.Latitude || position.Longitude != state.Longitude) {
        FSimulator.SetPositionDegrees(position.Latitude, position.Longitude);
        FSimulator.SetHeading(ComponentHeading(position.CourseDegrees));
        SetSpeed(position.SpeedMetresPerSecond);
    } else if (position.SpeedMetresPerSecond != state.SpeedMetresPerSecond) {
        // Arrived and holding: the place is the same, the motion has stopped.
        SetSpeed(position.SpeedMetresPerSecond);
    }
    if (position.Altitude != state.Altitude) {
        FSimulator.SetAltitude(position.Altitude);
    }
    if (FClock != nullptr && FClock->FollowsWall()) {
        // Remembers the lead for the burst after the wall is left: with the wall 5 s ahead, a
        // later burst at 12:00:01 is read as 12:00:06, so the time does not jump back. If the wall
        // was never followed the lead is 0.
        FWallLead = InstantOf(FClock->Wall(FSimulator.Strict_NMEA())) - record.Time;
    } else if (FClock != nullptr) {
        FClock->Set(CalendarOf(record.Time + FWallLead));
    }
    FSimulator.RenderBurst(record.Text);
}

void TSimulatorRenderer::Place(const TTruth& truth) {
    FSimulator.SetPositionDegrees(truth.Latitude, truth.Longitude);
    FSimulator.SetHeading(ComponentHeading(truth.CourseDegrees));
    SetSpeed(truth.SpeedMetresPerSecond);
    FSimulator.SetAltitude(truth.Altitude);
}

// All or nothing: any refusal leaves the simulator and FSpeed as they were. TakeSpeed must come
// second because it reads back the knots just applied.
std::vector<std::string> TSimulatorRenderer::ApplyState(const TStateOptions& state) {
    std::vector<std::string> refusals = StateRefusals(state);
    if (refusals.empty()) {
        norvgps::ApplyState(FSimulator, state);
        TakeSpeed(state);
    }
    return refusals;
}

double TSimulatorRenderer::SpeedMetresPerSecond() const {
    // The exact figure counts only while the simulator still holds the knots stored with it;
    // otherwise the speed is converted from the simulator's own knots.
    if (FSpeed && FSpeed->Knots == FSimulator.Speed()) {
        return FSpeed->MetresPerSecond;
    }
    return units::KnotsToMetresPerSecond(FSimulator.Speed());
}

void TSimulatorRenderer::SetSpeed(double metresPerSecond) {
    // Converting again could give knots that differ in the last digits from those the state set,
    // so a speed already held is left alone.
    if (FSpeed && FSpeed->Knots == FSimulator.Speed() && FSpeed->MetresPerSecond == metresPerSecond) {
        return;
    }
    const double knots = units::MetresPerSecondToKnots(metresPerSecond);
    FSimulator.SetSpeed(knots);
    FSpeed = TExactSpeed{metresPerSecond, knots};
}

void TSimulatorRenderer::TakeSpeed(const TStateOptions& state) {
    // The knots win when both are given, as they do for the simulator.
    if (state.SpeedKnots) {
        FSpeed = TExactSpeed{units::KnotsToMetresPerSecond(*state.SpeedKnots), FSimulator.Speed()};
    } else if (state.SpeedKmh) {
        FSpeed = TExactSpeed{units::KmhToMetresPerSecond(*state.SpeedKmh), FSimulator.Speed()};
    }
}

} // namespace norvgps
