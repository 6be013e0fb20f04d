#include "player/Player.h"

#include "model/Calendar.h"
#include "scenario/ReplayReport.h"

#include <algorithm>
#include <stdexcept>

namespace norvgps {
namespace {

constexpr std::string_view LineEnd = "\r\n";

std::chrono::nanoseconds WallSpan(TSimMillis simulated, double rate) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(
        static_cast<double>(simulated) * static_cast<double>(std::chrono::nanoseconds(std::chrono::milliseconds(1)).count()) /
        rate));
}

} // namespace

void CheckRate(double rate) {
    if (!(rate >= MinimumRate && rate <= MaximumRate)) {
        throw std::invalid_argument("the rate must be between 0.01 and 10000");
    }
}

TPlayer::TPlayer(TBurstRenderer& renderer, TBurstSink& sink, TPlayerOptions options)
    : FRenderer(renderer), FSink(sink), FOptions(options), FRandom(options.Seed) {
    FState.Start = FOptions.Start;
    FState.Every = FOptions.Every;
    FState.Rate = FOptions.Rate;
    FState.Restamp = FOptions.Restamp;
    FState.Dynamics = FOptions.Dynamics;
}

TPlayer::~TPlayer() = default;

void TPlayer::SetScenario(std::unique_ptr<TScenario> scenario, TScenarioKind kind) {
    KeepTheClockGoing();
    FScenario = std::move(scenario);
    FReplay.reset();
    FEpochReady = false;
    FEpochSent = false;
    FScenarioOrigin = FNext;
    FHeldAt = 0;  // a paused receiver holds a new scenario at its start
    FState.Scenario = FScenario ? kind : TScenarioKind::Fixed;
    FState.Length = FScenario ? FScenario->Length() : std::nullopt;
    FTimingChanged = true;
    Publish();
}

void TPlayer::KeepTheClockGoing() {
    // A replay keeps its clock in its epochs; what follows it starts after its last burst.
    if (FReplay && FState.Bursts > 0) {
        FNext = std::max(FNext, FRecord.SinceStart + FOptions.Every);
    }
}

void TPlayer::SetReplay(std::unique_ptr<TNmeaLogReader> replay, bool loop) {
    KeepTheClockGoing();
    FScenario.reset();
    FReplay = std::move(replay);
    FLoopReplay = loop;
    // A log tells its fix and sky as it goes; until it does, there is none.
    FRecord.Report = TReceiverReport{};
    FRecord.Report.Fix = TFixMode::None;
    FEpochReady = false;
    FEpochSent = false;
    FScenarioOrigin = FNext;
    FPausedNext = FNext;
    FState.Scenario = TScenarioKind::Replay;
    FState.Length.reset();
    FTimingChanged = true;
    Publish();
}

void TPlayer::AddStage(std::unique_ptr<TBurstStage> stage) { FStages.push_back(std::move(stage)); }

void TPlayer::AddObserver(TPlayerObserver* observer) {
    if (observer != nullptr && std::find(FObservers.begin(), FObservers.end(), observer) == FObservers.end()) {
        FObservers.push_back(observer);
    }
}

void TPlayer::RemoveObserver(TPlayerObserver* observer) {
    FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), observer), FObservers.end());
}

void TPlayer::Post(std::function<void(TPlayerControl&)> command) {
    const std::lock_guard lock(FLock);
    FQueue.push_back(std::move(command));
}

TPlayerState TPlayer::Snapshot() const {
    const std::lock_guard lock(FLock);
    return FPublished;
}

void TPlayer::Apply(std::function<void(TPlayerControl&)> command) {
    Post(std::move(command));
    if (ApplyCommands()) {
        FRegrid = true;
    }
}

void TPlayer::Publish() {
    const std::lock_guard lock(FLock);
    FPublished = FState;
}

bool TPlayer::ApplyCommands() {
    std::vector<std::function<void(TPlayerControl&)>> commands;
    {
        const std::lock_guard lock(FLock);
        commands.swap(FQueue);
    }
    if (commands.empty()) {
        return false;
    }
    FTimingChanged = false;
    for (auto& command : commands) {
        command(*this);
    }
    Publish();
    return FTimingChanged;
}

// ----- TPlayerControl -----

std::vector<std::string> TPlayer::SetState(const TStateOptions& state) {
    std::optional<TTruth> track;
    if (FState.Scenario == TScenarioKind::Move && FScenario) {
        track = FScenario->At(ScenarioTime(FNext));
    }
    std::vector<std::string> refusals = FRenderer.ApplyState(state);
    if (!refusals.empty()) {
        return refusals;
    }
    MergeState(FState.State, state);
    if (state.Dynamics) {
        FState.Dynamics = state.Dynamics;
    }
    if (track) {
        const TTruth given = FRenderer.StateTruth();
        const TTrackPoint start{state.Latitude ? given.Latitude : track->Latitude,
                                state.Longitude ? given.Longitude : track->Longitude,
                                state.Heading ? given.CourseDegrees : track->CourseDegrees};
        // The speed the track keeps to, unless the set gives one (the state's own may be a held 0).
        double speed = track->SpeedMetresPerSecond;
        if (const auto* manoeuvre = dynamic_cast<const TManoeuvre*>(FScenario.get())) {
            speed = manoeuvre->TargetSpeed();
        }
        if (state.SpeedKmh || state.SpeedKnots) {
            speed = given.SpeedMetresPerSecond;
        }
        if (FState.Dynamics) {
            // From the motion it had: a paused receiver stands, so it starts from rest.
            const double from = FState.Paused ? 0.0 : track->SpeedMetresPerSecond;
            FScenario = std::make_unique<TManoeuvre>(TTrackPoint{start.Latitude, start.Longitude, track->CourseDegrees}, from,
                                                     start.Heading, speed, given.Altitude, *FState.Dynamics);
        } else {
            FScenario = std::make_unique<TDeadReckoning>(start, speed, given.Altitude);
        }
        FScenarioOrigin = FNext;
        FHeldAt = 0;
    }
    return refusals;
}

void TPlayer::Pause() {
    if (FState.Paused) {
        return;
    }
    FState.Paused = true;
    FHeldAt = FNext - FOptions.Every - FScenarioOrigin;
    if (FReplay) {
        // The held bursts go on from the last epoch at the scenario's pace.
        if (FEpochSent) {
            FNext = FRecord.SinceStart + FOptions.Every;
        }
        FPausedNext = FNext;
        FTimingChanged = true;
    }
}

void TPlayer::Resume() {
    if (!FState.Paused) {
        return;
    }
    FState.Paused = false;
    if (FReplay) {
        // The epochs still to come move later by as long as the pause lasted on the clock.
        const TSimMillis held = FNext - FPausedNext;
        FScenarioOrigin += held;
        if (FEpochReady) {
            FEpoch.Offset += held;
        }
        FTimingChanged = true;
    } else {
        FScenarioOrigin = FNext - FOptions.Every - FHeldAt;
    }
}

void TPlayer::SetRate(double rate) {
    CheckRate(rate);
    FState.Rate = rate;
    FTimingChanged = true;
}

void TPlayer::SetEvery(TSimMillis every) {
    if (every <= 0) {
        throw std::invalid_argument("the interval between bursts must be above 0");
    }
    if (FState.Bursts > 0 && FNext == FRecord.SinceStart + FOptions.Every) {
        FNext = FRecord.SinceStart + every;
    }
    FOptions.Every = every;
    FState.Every = every;
    FTimingChanged = true;
}

void TPlayer::Seek(TSimMillis sinceStart) {
    FNext = std::max<TSimMillis>(sinceStart, 0);
    FSeekTo = FNext;
    if (FEpochReady && FEpoch.Offset < FSeekTo) {
        FEpochReady = false;
    }
    FTimingChanged = true;
}

void TPlayer::SetReplay(std::unique_ptr<TNmeaLogReader> replay, bool loop, bool restamp) {
    FOptions.Restamp = restamp;
    FState.Restamp = restamp;
    SetReplay(std::move(replay), loop);
}

TTruth TPlayer::StateTruth() const { return FRenderer.StateTruth(); }

void TPlayer::StopScenario() {
    if ((FScenario || FReplay) && FState.Bursts > 0) {
        // Where it was, standing: the course stays, the speed goes.
        TTruth standing = FState.Truth;
        standing.SpeedMetresPerSecond = 0.0;
        FRenderer.Place(standing);
    }
    SetScenario(nullptr, TScenarioKind::Fixed);
}

void TPlayer::Stop() { FStopped = true; }

TPlayerState TPlayer::Get() const { return FState; }

std::mt19937_64& TPlayer::Random() { return FRandom; }

// ----- Bursts -----

bool TPlayer::Ended(TSimMillis sinceStart) const {
    if (FStopped) {
        return true;
    }
    if (FOptions.Count && static_cast<std::int64_t>(FState.Bursts) >= *FOptions.Count) {
        return true;
    }
    // The calendar ends with year 9999, and so does every run.
    if (FOptions.Start + sinceStart >= CalendarEndInstant) {
        return true;
    }
    if (FOptions.Duration) {
        return sinceStart >= *FOptions.Duration;
    }
    // A scenario that ends ends the run, unless a count or a duration says how long to hold; its
    // last burst is the first at or after its end, so that the end itself is reported.
    if (!FOptions.Count && FScenario && FState.Length) {
        return ScenarioTime(sinceStart) - FOptions.Every >= *FState.Length;
    }
    return false;
}

TSimMillis TPlayer::ScenarioTime(TSimMillis sinceStart) const {
    return std::max<TSimMillis>(FState.Paused ? FHeldAt : sinceStart - FScenarioOrigin, 0);
}

bool TPlayer::PrepareEpoch() {
    if (FEpochReady) {
        return true;
    }
    for (;;) {
        if (FReplay->Next(FEpoch)) {
            FEpoch.Offset += FScenarioOrigin;
            if (FEpoch.Offset < FSeekTo) {
                continue;  // skipped forward by a seek
            }
            FEpochReady = true;
            return true;
        }
        if (!FLoopReplay || FReplay->Counts().Epochs == 0) {
            return false;
        }
        FReplay->Restart();
    }
}

void TPlayer::Finish(bool delivered) {
    ++FState.Bursts;
    if (!delivered) {
        ++FState.Failures;
    }
    FState.SinceStart = FRecord.SinceStart;
    FState.Truth = FRecord.Truth;
    if (FReplay) {
        FState.Replay = FReplay->Counts();
    }
    {
        // Only what a burst changes, so that publishing costs no allocation.
        const std::lock_guard lock(FLock);
        FPublished.SinceStart = FState.SinceStart;
        FPublished.ScenarioAt = FState.ScenarioAt;
        FPublished.Bursts = FState.Bursts;
        FPublished.Failures = FState.Failures;
        FPublished.Truth = FState.Truth;
        FPublished.Replay = FState.Replay;
    }
    for (TPlayerObserver* observer : FObservers) {
        observer->OnBurst(FRecord, delivered);
    }
}

void TPlayer::EmitScenario(TSimMillis sinceStart) {
    FRecord.SinceStart = sinceStart;
    FRecord.Time = FOptions.Start + sinceStart;
    if (FBeforeBurst) {
        FBeforeBurst(FRecord.SinceStart, FRecord.Time);
    }
    FState.ScenarioAt = ScenarioTime(sinceStart);
    if (FScenario) {
        FRecord.Truth = FScenario->At(FState.ScenarioAt);
        if (FState.Paused) {
            // Held still: no speed, the course it had.
            FRecord.Truth.SpeedMetresPerSecond = 0.0;
        }
    } else if (FReplay) {
        // A replay paused before its first epoch holds where the receiver was.
        FRecord.Truth = FState.Bursts > 0 ? FState.Truth : FRenderer.StateTruth();
    } else {
        FRecord.Truth = FRenderer.StateTruth();
    }
    FRecord.Truth.Time = FRecord.Time;
    FRenderer.Report(FRecord);
    for (const auto& stage : FStages) {
        stage->OnReport(FRecord, FRandom);
    }
    FRenderer.Render(FRecord);
    for (const auto& stage : FStages) {
        stage->OnText(FRecord, FRandom);
    }
    Finish(FSink.Deliver(FRecord.Text));
}

void TPlayer::EmitEpoch() {
    FEpochReady = false;
    FEpochSent = true;
    FState.ScenarioAt = FEpoch.Offset - FScenarioOrigin;
    FRecord.SinceStart = FEpoch.Offset;
    FRecord.Time = FOptions.Start + FEpoch.Offset;
    if (FBeforeBurst) {
        FBeforeBurst(FRecord.SinceStart, FRecord.Time);
    }
    FRecord.Lines.swap(FEpoch.Lines);
    FRecord.Text.clear();
    const TDateTime reading = CalendarOf(FRecord.Time);
    FRecord.Truth.Time = FRecord.Time;
    for (std::string& line : FRecord.Lines) {
        if (FOptions.Restamp) {
            line = RestampSentence(line, reading);
        }
        ReadPositionInto(line, FRecord.Truth);
        FRecord.Text += line;
        FRecord.Text += LineEnd;
    }
    // Only observers and stages look at a replayed epoch's report; an offline render has neither.
    if (!FObservers.empty() || !FStages.empty()) {
        ReadReplayReport(FRecord.Lines, FRecord.Report);
    }
    FRecord.Report.Position = FRecord.Truth;
    for (const auto& stage : FStages) {
        stage->OnText(FRecord, FRandom);
    }
    Finish(FSink.Deliver(FRecord.Text));
}

void TPlayer::EmitHeldEpoch(TSimMillis sinceStart) {
    if (!FEpochSent) {
        EmitScenario(sinceStart);
        return;
    }
    FRecord.SinceStart = sinceStart;
    FRecord.Time = FOptions.Start + sinceStart;
    if (FBeforeBurst) {
        FBeforeBurst(FRecord.SinceStart, FRecord.Time);
    }
    FRecord.Text.clear();
    const TDateTime reading = CalendarOf(FRecord.Time);
    FRecord.Truth.Time = FRecord.Time;
    FRecord.Truth.SpeedMetresPerSecond = 0.0;
    FRecord.Report.Position = FRecord.Truth;
    for (std::string& line : FRecord.Lines) {
        line = HeldSentence(line, reading);
        FRecord.Text += line;
        FRecord.Text += LineEnd;
    }
    for (const auto& stage : FStages) {
        stage->OnText(FRecord, FRandom);
    }
    Finish(FSink.Deliver(FRecord.Text));
}

// One burst on the scenario's grid: a scenario's, or while a replay is paused its held epoch.
void TPlayer::EmitOnGrid() {
    if (FReplay) {
        EmitHeldEpoch(FNext);
    } else {
        EmitScenario(FNext);
    }
    FNext += FOptions.Every;
}

bool TPlayer::Step() {
    if (ApplyCommands()) {
        FRegrid = true;
    }
    if (FReplay && !FState.Paused) {
        if (FStopped || !PrepareEpoch() || Ended(FEpoch.Offset)) {
            return false;
        }
        EmitEpoch();
        return true;
    }
    if (Ended(FNext)) {
        return false;
    }
    EmitOnGrid();
    return true;
}

bool TPlayer::StepAt(TWallTime now) {
    if (!Step()) {
        return false;
    }
    if (!FGridAnchor || FRegrid) {
        FGridAnchor = now;
        FGridOffset = FRecord.SinceStart;
        FRegrid = false;
    }
    return true;
}

std::optional<TPlayer::TWallTime> TPlayer::NextDue(TWallTime now) {
    if (ApplyCommands()) {
        FRegrid = true;
    }
    if (!FGridAnchor) {
        return std::nullopt;
    }
    const bool epochs = FReplay && !FState.Paused;
    if (FRegrid) {
        // As Run retimes: the grid counts from now and the last burst (or the point a seek chose).
        FGridAnchor = now;
        FGridOffset = epochs ? std::max(FSeekTo, FRecord.SinceStart) : FNext - FOptions.Every;
        FRegrid = false;
    }
    TSimMillis next = FNext;
    if (epochs) {
        if (FStopped || !PrepareEpoch() || Ended(FEpoch.Offset)) {
            return std::nullopt;
        }
        next = FEpoch.Offset;
    } else if (Ended(FNext)) {
        return std::nullopt;
    }
    return *FGridAnchor + std::chrono::duration_cast<TWallTime>(WallSpan(next - FGridOffset, FState.Rate));
}

void TPlayer::Run(TTicker& ticker) {
    using TTimePoint = TTicker::TTimePoint;
    ApplyCommands();
    // The grid: burst `slot` of a scenario is due at anchor + slot * interval and shows
    // FAnchorOffset + slot * Every; an epoch at anchor + (offset - FAnchorOffset) / rate.
    TTimePoint anchor = ticker.Now();
    TSimMillis anchorOffset = FNext;
    std::int64_t slot = 0;
    bool first = true;
    const auto interval = [this] { return WallSpan(FOptions.Every, FState.Rate); };
    // Re-anchors after a change of timing: what comes next is due one interval (or its epoch's
    // gap) after now.
    const auto retime = [&] {
        anchor = ticker.Now();
        if (FReplay && !FState.Paused) {
            anchorOffset = std::max(FSeekTo, FRecord.SinceStart);
        } else {
            anchorOffset = FNext - FOptions.Every;
            slot = 0;
        }
    };
    // Waits for `deadline`; false on a stop. Commands are applied meanwhile when asked to; a change
    // of timing answers at once with `changed` set.
    const auto waitFor = [&](TTimePoint deadline, bool& changed) {
        changed = false;
        for (;;) {
            TTimePoint until = deadline;
            if (FOptions.CommandPoll) {
                until = std::min(deadline, ticker.Now() + *FOptions.CommandPoll);
            }
            if (!ticker.WaitUntil(until)) {
                return false;
            }
            if (FOptions.CommandPoll && ApplyCommands()) {
                changed = true;
                return true;
            }
            if (until == deadline) {
                return true;
            }
        }
    };

    for (;;) {
        if (!first && ApplyCommands()) {
            retime();
        }
        if (FReplay && !FState.Paused) {
            if (FStopped || !PrepareEpoch() || Ended(FEpoch.Offset)) {
                return;
            }
            if (first) {
                anchor = ticker.Now();
                anchorOffset = FEpoch.Offset;
            } else {
                const TTimePoint deadline = anchor + WallSpan(FEpoch.Offset - anchorOffset, FState.Rate);
                bool changed = false;
                bool due = false;
                while (!due) {
                    if (!waitFor(deadline, changed)) {
                        return;
                    }
                    due = changed || ticker.Now() >= deadline;
                }
                if (changed) {
                    retime();
                    continue;
                }
            }
            if (ticker.StopRequested()) {
                return;
            }
            EmitEpoch();
        } else {
            if (!first) {
                // The slot after the last, or when the loop has fallen behind, the latest already due.
                const std::int64_t due = (ticker.Now() - anchor) / interval();
                slot = std::max(slot + 1, due);
                FNext = anchorOffset + slot * FOptions.Every;
            }
            if (Ended(FNext)) {
                return;
            }
            if (!first) {
                bool changed = false;
                bool reached = false;
                while (!reached) {
                    const TTimePoint now = ticker.Now();
                    // A wall clock set back by more than an interval moves the grid, so that the stream
                    // goes on one interval later instead of standing still until the clock catches up.
                    if (anchor + slot * interval() - now > interval()) {
                        anchor = now + interval() - slot * interval();
                    }
                    const TTimePoint deadline = anchor + slot * interval();
                    if (!waitFor(deadline, changed)) {
                        return;
                    }
                    reached = changed || ticker.Now() >= deadline;
                }
                if (changed) {
                    retime();
                    continue;
                }
            } else {
                if (ticker.StopRequested()) {
                    return;
                }
                // The grid is anchored at the first burst.
                anchor = ticker.Now();
                anchorOffset = FNext;
                slot = 0;
            }
            EmitOnGrid();
        }
        first = false;
    }
}

} // namespace norvgps
