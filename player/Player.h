// The player: the one loop every front end runs. It keeps the simulated clock, asks the scenario
// where the receiver is, has the burst rendered, hands it to a sink and tells the observers.
// Offline (render) it is stepped as fast as it goes; the window steps it on a timer of its own at
// the times it tells (NextDue); in send it runs paced on the wall clock. Both keep one grid.
//
// Threads: the player, its renderer, stages and observers run on the thread that calls Step or
// Run. Other threads talk to it only through Post (commands, applied together between two bursts)
// and Snapshot (a copy of its state).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/NmeaLog.h"
#include "model/ReceiverReport.h"
#include "scenario/Route.h"
#include "scenario/Scenario.h"
#include "model/SimTime.h"
#include "scenario/StateOptions.h"
#include "port/Ticker.h"
#include "model/Truth.h"

namespace norvgps {

// One burst as the player made it.
struct TBurstRecord {
    // The receiver's clock at the burst (its reading as an instant: UTC in the strict form).
    TSimMillis Time = 0;
    // Simulated time since the first burst.
    TSimMillis SinceStart = 0;
    // Where the scenario puts the receiver; for a replay, what the epoch's GGA/RMC/GLL say.
    TTruth Truth;
    // What the receiver reports (faults may make it differ from the truth); for a replay, what the
    // log's GGA, GSA, GSV, RMC and GLL sentences say so far.
    TReceiverReport Report;
    // The bytes sent.
    std::string Text;
    // For a replay: the epoch's sentences, before joining (restamped when asked).
    std::vector<std::string> Lines;
};

// Where bursts go: the simulator's port, log and network in send, standard output in render.
class TBurstSink {
public:
    virtual ~TBurstSink() = default;
    // Sends one burst; false when it could not be sent (the sink tells its user why).
    virtual bool Deliver(std::string_view burst) = 0;
    // Sends one piece of a burst a fault splits, `last` being the piece that ends the burst.
    virtual bool DeliverPiece(std::string_view piece, bool /*last*/) { return Deliver(piece); }
};

// Told of every burst after it was delivered (or failed to be), on the player's thread.
class TPlayerObserver {
public:
    virtual ~TPlayerObserver() = default;
    virtual void OnBurst(const TBurstRecord& record, bool delivered) = 0;
};

// Turns the truth into a report and the report into text: the simulator's own burst by default,
// the NMEA profiles and the sky where they are chosen.
class TBurstRenderer {
public:
    virtual ~TBurstRenderer() = default;
    // The fixed point the state gives (position, altitude, speed and heading), for a player without
    // a moving scenario.
    virtual TTruth StateTruth() const = 0;
    // Fills record.Report from record.Truth and the state (fix, DOPs, satellites).
    virtual void Report(TBurstRecord& record) = 0;
    // Renders record.Report at record.Time into record.Text.
    virtual void Render(TBurstRecord& record) = 0;
    // Applies the state fields given; answers the refusals (the simulator's own messages) and then
    // applies nothing.
    virtual std::vector<std::string> ApplyState(const TStateOptions& state) = 0;
    // Makes `truth` (position, course, speed, altitude) the fixed point of the state: where a
    // scenario that stops leaves the receiver.
    virtual void Place(const TTruth& truth) = 0;
};

// A step between the truth and the bytes: faults on the report and on the lines.
class TBurstStage {
public:
    virtual ~TBurstStage() = default;
    // Before rendering: may change record.Report (fix, position, DOPs, satellites).
    virtual void OnReport(TBurstRecord& record, std::mt19937_64& random) = 0;
    // After rendering: may change record.Text (drop, garble or delay lines).
    virtual void OnText(TBurstRecord& record, std::mt19937_64& random) = 0;
};

// The seed of the player's random generator when none is given, so that runs repeat.
inline constexpr std::uint64_t DefaultSeed = 20040323;
// Bounds of the rate of simulated time to wall time.
inline constexpr double MinimumRate = 0.01;
inline constexpr double MaximumRate = 10000.0;

// Throws std::invalid_argument, with the message a user is shown, for a rate outside
// MinimumRate to MaximumRate.
void CheckRate(double rate);

struct TPlayerOptions {
    // The receiver's clock at the first burst, as an instant (see TBurstRecord::Time).
    TSimMillis Start = 0;
    // Simulated time between bursts of a scenario (a replay keeps its own epochs unless the log
    // has no times).
    TSimMillis Every = MillisPerSecond;
    // Simulated seconds per wall second (Run only).
    double Rate = 1.0;
    // Ends the run before the first burst at or after this simulated time.
    std::optional<TSimMillis> Duration;
    // Ends the run after this many bursts.
    std::optional<std::int64_t> Count;
    // A replay's time and date fields are rewritten to the simulated clock.
    bool Restamp = false;
    std::uint64_t Seed = DefaultSeed;
    // The limits a set keeps to while dead reckoning; nothing: a set changes the motion at once.
    std::optional<TDynamics> Dynamics;
    // How often Run looks for posted commands while it waits; nothing: only between bursts (no
    // other thread posts).
    std::optional<std::chrono::milliseconds> CommandPoll;
};

// How often a front end whose commands must not wait for the next burst (a rate change during a
// long interval) has Run look for them.
inline constexpr std::chrono::milliseconds DefaultCommandPoll{50};

// What a scenario is, as the state tells it.
enum class TScenarioKind : std::uint8_t { Fixed, Move, Route, Replay };

// The player's state for those who show or report it.
struct TPlayerState {
    TSimMillis Start = 0;
    // Simulated time since the first burst of the last burst made.
    TSimMillis SinceStart = 0;
    TSimMillis Every = 0;
    double Rate = 1.0;
    bool Paused = false;
    bool Restamp = false;
    TScenarioKind Scenario = TScenarioKind::Fixed;
    // How long the scenario lasts; nothing when it never ends.
    std::optional<TSimMillis> Length;
    // Where the scenario stood at the last burst: its own time, which a pause holds still.
    TSimMillis ScenarioAt = 0;
    std::uint64_t Bursts = 0;
    std::uint64_t Failures = 0;
    // The state fields given so far, merged.
    TStateOptions State;
    // The limits of changes of motion: the run's, or the last a set gave.
    std::optional<TDynamics> Dynamics;
    // The last burst's truth.
    TTruth Truth;
    // What the replay met so far.
    TReplayCounts Replay;
};

// What posted commands can do; valid only inside the command.
class TPlayerControl {
public:
    virtual ~TPlayerControl() = default;
    // The fields given, checked as a whole: the refusals, and then nothing applied. While dead
    // reckoning, the track starts over from the next burst where the set puts it (what the set
    // leaves out: where the track has got to); with dynamics, from the course and speed it had
    // there, turning and changing speed within their limits.
    virtual std::vector<std::string> SetState(const TStateOptions& state) = 0;
    // A paused receiver goes on sending its last fix with its clock running, as a parked one does:
    // the scenario's own time stands still, the speed is 0 and the course stays (a replay sends its
    // last epoch again, restamped, its speed fields 0).
    virtual void Pause() = 0;
    // The scenario goes on from where it was held.
    virtual void Resume() = 0;
    // Throws std::invalid_argument outside MinimumRate to MaximumRate (see CheckRate).
    virtual void SetRate(double rate) = 0;
    // The next burst is at `sinceStart` of simulated time (a replay skips epochs forward only).
    virtual void Seek(TSimMillis sinceStart) = 0;
    // Bursts of a scenario come `every` apart from the last one on (a replay keeps its epochs'
    // times); std::invalid_argument for an interval of 0 or less.
    virtual void SetEvery(TSimMillis every) = 0;
    // Follows a route (or dead reckoning, ...) from the next burst on, its time counting from there.
    virtual void SetScenario(std::unique_ptr<TScenario> scenario, TScenarioKind kind) = 0;
    // Plays a log from the next burst on, its epochs at their offsets from there; `loop` starts it
    // over at its end, `restamp` rewrites its time and date fields to the simulated clock.
    virtual void SetReplay(std::unique_ptr<TNmeaLogReader> replay, bool loop, bool restamp) = 0;
    // The fixed point the state gives, where a scenario loaded now would start from.
    virtual TTruth StateTruth() const = 0;
    // Back to the fixed point where the receiver was at the last burst, standing: speed 0, its course.
    virtual void StopScenario() = 0;
    virtual void AddStage(std::unique_ptr<TBurstStage> stage) = 0;
    // Ends Run (or makes Step answer false) before the next burst.
    virtual void Stop() = 0;
    virtual TPlayerState Get() const = 0;
    // The one generator every random choice draws from, seeded by TPlayerOptions::Seed.
    virtual std::mt19937_64& Random() = 0;
};

class TPlayer final : private TPlayerControl {
public:
    // `renderer` and `sink` must outlive the player.
    TPlayer(TBurstRenderer& renderer, TBurstSink& sink, TPlayerOptions options);
    ~TPlayer() override;
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    // Before the first burst (later, through Post): what moves the receiver. Without one it stays
    // at the fixed point of the state.
    void SetScenario(std::unique_ptr<TScenario> scenario, TScenarioKind kind) override;
    // Plays a log instead of rendering bursts; `loop` starts it over at its end.
    void SetReplay(std::unique_ptr<TNmeaLogReader> replay, bool loop);
    void AddStage(std::unique_ptr<TBurstStage> stage) override;
    // Called on the player's thread just before each burst is made, with its simulated time since
    // the first burst and its clock: for a front end that changes the state itself.
    void SetBeforeBurst(std::function<void(TSimMillis sinceStart, TSimMillis time)> hook) { FBeforeBurst = std::move(hook); }
    // Observers are not owned; remove one before it goes.
    void AddObserver(TPlayerObserver* observer);
    void RemoveObserver(TPlayerObserver* observer);

    // Applies the posted commands, then makes and delivers the next burst without waiting;
    // false, with nothing sent, once the run has ended.
    bool Step();
    // A reading of a steady wall clock, for a front end that steps the player on a timer of its own.
    using TWallTime = std::chrono::nanoseconds;
    // Makes the next burst as Step does, at the wall clock's `now`: the first burst after ReleaseGrid
    // (or ever) anchors the grid that NextDue reads.
    bool StepAt(TWallTime now);
    // When the next burst is due on the wall clock at the current rate, on the grid Run keeps:
    // bursts of a scenario one interval apart, a replay's epochs at their offsets; after a command
    // that changed the timing (pause, rate, seek, scenario), what comes next is due one interval
    // (or its epoch's gap) after `now`. Nothing before the grid is anchored or once the run has ended.
    std::optional<TWallTime> NextDue(TWallTime now);
    // The next StepAt anchors the grid afresh (a front end whose timer stopped for a while).
    void ReleaseGrid() { FGridAnchor.reset(); }
    // Sends bursts paced on the ticker's wall clock (at Rate) until the run ends or a stop is
    // requested: the first at once, the others on a grid that never drifts; when the loop falls
    // behind, missed slots of a scenario are skipped, never sent in a rush (a replay's epochs are
    // all sent, late ones at once).
    void Run(TTicker& ticker);

    // From any thread: `command` runs on the player's thread before the next burst, together with
    // the others queued, so that no burst carries half a change.
    void Post(std::function<void(TPlayerControl&)> command);
    // From any thread: the state after the last burst or command (already updated when the
    // observers hear of a burst).
    TPlayerState Snapshot() const;
    // The state as it stands, without a copy: on the player's thread only (its stages, observers
    // and commands).
    const TPlayerState& Current() const { return FState; }
    // On the player's thread, between bursts (never from an observer or a stage): runs `command`
    // at once, with the commands queued before it, for a front end that steps the player itself.
    void Apply(std::function<void(TPlayerControl&)> command);

    std::uint64_t Bursts() const { return FState.Bursts; }
    std::uint64_t Failures() const { return FState.Failures; }
    const TReplayCounts& ReplayCounts() const { return FState.Replay; }

private:
    // TPlayerControl
    std::vector<std::string> SetState(const TStateOptions& state) override;
    void Pause() override;
    void Resume() override;
    void SetRate(double rate) override;
    void Seek(TSimMillis sinceStart) override;
    void SetEvery(TSimMillis every) override;
    void SetReplay(std::unique_ptr<TNmeaLogReader> replay, bool loop, bool restamp) override;
    TTruth StateTruth() const override;
    void StopScenario() override;
    void Stop() override;
    TPlayerState Get() const override;
    std::mt19937_64& Random() override;

    // Runs the queued commands; true when one changed the timing (pause, rate, seek, scenario).
    bool ApplyCommands();
    bool Ended(TSimMillis sinceStart) const;
    // The scenario's own time at `sinceStart` on the clock: held still while paused.
    TSimMillis ScenarioTime(TSimMillis sinceStart) const;
    // The next replay epoch into FEpoch (FEpochReady); false at the end of the log.
    bool PrepareEpoch();
    void EmitScenario(TSimMillis sinceStart);
    void EmitEpoch();
    // While a replay is paused: its last epoch again, restamped to the clock at `sinceStart`.
    void EmitHeldEpoch(TSimMillis sinceStart);
    void EmitOnGrid();
    // Before a new scenario: the next burst comes after the last one sent, whatever played it.
    void KeepTheClockGoing();
    void Finish(bool delivered);
    void Publish();

    TBurstRenderer& FRenderer;
    TBurstSink& FSink;
    TPlayerOptions FOptions;
    std::mt19937_64 FRandom;
    std::unique_ptr<TScenario> FScenario;
    std::unique_ptr<TNmeaLogReader> FReplay;
    bool FLoopReplay = false;
    TEpoch FEpoch;
    bool FEpochReady = false;
    std::vector<std::unique_ptr<TBurstStage>> FStages;
    std::vector<TPlayerObserver*> FObservers;
    std::function<void(TSimMillis, TSimMillis)> FBeforeBurst;
    TBurstRecord FRecord;
    TPlayerState FState;
    // Simulated time since the first burst of the next scenario burst; and of the scenario's own start.
    TSimMillis FNext = 0;
    TSimMillis FScenarioOrigin = 0;
    // A replay skips epochs before this (a seek forward).
    TSimMillis FSeekTo = 0;
    // While paused: the scenario's time of the last burst before the pause (negative before its
    // first), and for a replay the clock of the first held burst.
    TSimMillis FHeldAt = 0;
    TSimMillis FPausedNext = 0;
    // A replay has sent an epoch that a pause can hold.
    bool FEpochSent = false;
    bool FStopped = false;
    bool FTimingChanged = false;

    // The stepped grid: the wall time and simulated offset it counts from, and whether a change of
    // timing moves it at the next NextDue.
    std::optional<TWallTime> FGridAnchor;
    TSimMillis FGridOffset = 0;
    bool FRegrid = false;

    mutable std::mutex FLock;
    std::vector<std::function<void(TPlayerControl&)>> FQueue;
    TPlayerState FPublished;
};

} // namespace norvgps
