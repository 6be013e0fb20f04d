// The simulator's own burst as the player's renderer, and the clock through which the simulator
// reads the player's simulated time.
#pragma once

#include <memory>
#include <optional>

#include "simulator/NorvGPSSimulator.h"
#include "player/Player.h"

namespace norvgps {

// The clock the simulator reads: the reading the player sets for each burst, or, following the
// wall clock, the clock it wraps (send without --start, at rate 1: the bursts carry the real time).
class TPlayerClock final : public TClock {
public:
    explicit TPlayerClock(std::unique_ptr<TClock> wall);
    // Every reading is `reading`, as local time and as UTC alike (the sentences show it as given).
    void Set(const TDateTime& reading);
    void FollowWall() { FFollowWall = true; }
    // From now on the readings are the ones set (a rate changed while following the wall).
    void LeaveWall() { FFollowWall = false; }
    bool FollowsWall() const { return FFollowWall; }
    // The wall clock's reading now: local, or UTC.
    TDateTime Wall(bool utc) const;

    TDateTime Now() const override;
    TDateTime NowUtc() const override;

private:
    std::unique_ptr<TClock> FWall;
    TDateTime FReading;
    bool FFollowWall = false;
};

// A course in [0, 360) as the nearest value the simulator's Heading accepts: rounded to 0.01
// degree, and a course beyond 359 degrees goes to 359 or 0, whichever is nearer.
double ComponentHeading(double course);

// Renders with TNorvGPSSimulator::RenderBurst: the receiver at the report's position, heading,
// speed and altitude, at the record's time. While the report stands where the state puts the
// receiver, the state is left exactly as given, so that the burst is the simulator's own byte for
// byte. The report lists no satellites: the simulator's burst carries its fixed GSV.
class TSimulatorRenderer final : public TBurstRenderer {
public:
    // `clock` is the simulator's clock seam (not owned; it lives in the simulator); nullptr when
    // the simulator keeps a clock of its own.
    TSimulatorRenderer(TNorvGPSSimulator& simulator, TPlayerClock* clock);

    TTruth StateTruth() const override;
    void Report(TBurstRecord& record) override;
    void Render(TBurstRecord& record) override;
    std::vector<std::string> ApplyState(const TStateOptions& state) override;
    void Place(const TTruth& truth) override;

private:
    // The speed last given in exact units, and the knots the simulator was given for it (by the
    // original km/h factor when the state gave km/h); stale once the simulator's speed is changed
    // behind the renderer's back.
    struct TExactSpeed {
        double MetresPerSecond = 0.0;
        double Knots = 0.0;
    };

    double SpeedMetresPerSecond() const;
    // Gives the simulator `metresPerSecond` in knots, unless it already holds the knots that stand for it.
    void SetSpeed(double metresPerSecond);
    // Takes the speed `state` gives, as ApplyState has just given it to the simulator.
    void TakeSpeed(const TStateOptions& state);

    TNorvGPSSimulator& FSimulator;
    TPlayerClock* FClock;
    std::optional<TExactSpeed> FSpeed;
    // How far the wall clock was ahead of the bursts' time while the clock followed it, so that a
    // clock that leaves the wall goes on from the wall's reading.
    TSimMillis FWallLead = 0;
};

} // namespace norvgps
