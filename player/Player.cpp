#include "Player.h"

#include "ReplayReport.h"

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

TPlayer::TPlayer(TBurstRenderer& renderer, TBurstSink& sink, TPlayerOptions options)
    : FRenderer(renderer), FSink(sink), FOptions(options), FRandom(options.Seed) {
    FState.Start = FOptions.Start;
    FState.Every = FOptions.Every;
    FState.Rate = FOptions.Rate;
    FState.Restamp = FOptions.Restamp;
}

TPlayer::~TPlayer() = default;

void TPlayer::SetScenario(std::unique_ptr<TScenario> scenario, TScenarioKind kind) {
    FScenario = std::move(scenario);
    FReplay.reset();
    FEpochReady = false;
    FScenarioOrigin = FNext;
    FState.Scenario = FScenario ? kind : TScenarioKind::Fixed;
    FState.Length = FScenario ? FScenario->Length() : std::nullopt;
    FTimingChanged = true;
}

void TPlayer::SetReplay(std::unique_ptr<TNmeaLogReader> replay, bool loop) {
    FScenario.reset();
    FReplay = std::move(replay);
    FLoopReplay = loop;
    // A log tells its fix and sky as it goes; until it does, there is none.
    FRecord.Report = TReceiverReport{};
    FRecord.Report.Fix = TFixMode::None;
    FEpochReady = false;
    FScenarioOrigin = FNext;
    FState.Scenario = TScenarioKind::Replay;
    FState.Length.reset();
    FTimingChanged = true;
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
    std::vector<std::string> refusals = FRenderer.ApplyState(state);
    if (refusals.empty()) {
        MergeState(FState.State, state);
    }
    return refusals;
}

void TPlayer::Pause() {
    FState.Paused = true;
    FTimingChanged = true;
}

void TPlayer::Resume() {
    FState.Paused = false;
    FTimingChanged = true;
}

void TPlayer::SetRate(double rate) {
    if (!(rate >= MinimumRate && rate <= MaximumRate)) {
        throw std::invalid_argument("the rate must be between 0.01 and 10000");
    }
    FState.Rate = rate;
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

void TPlayer::LoadRoute(const std::string& text, const std::string& name, bool loop) {
    TRouteOptions options;
    const TTruth here = FRenderer.StateTruth();
    options.Altitude = here.Altitude;
    options.Loop = loop;
    std::vector<TRoutePoint> points = ReadRouteText(text, name);
    if (!points.front().Time) {
        if (!(here.SpeedMetresPerSecond > 0.0)) {
            throw TInputError(name + ": the route has no times: set a speed above 0 first");
        }
        options.SpeedMetresPerSecond = here.SpeedMetresPerSecond;
    }
    SetScenario(std::make_unique<TRouteScenario>(std::move(points), options), TScenarioKind::Route);
}

void TPlayer::LoadReplay(const std::string& text, const std::string& name, bool restamp, bool loop) {
    const TInputFileOpener opener = [&text](const std::string&) { return MakeMemoryInputFile(text); };
    auto reader = std::make_unique<TNmeaLogReader>(opener, name, FOptions.Every);
    FOptions.Restamp = restamp;
    FState.Restamp = restamp;
    SetReplay(std::move(reader), loop);
}

void TPlayer::StopScenario() {
    // The state keeps the last position the renderer placed, so the receiver stays there.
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
    if (FOptions.Duration) {
        return sinceStart >= *FOptions.Duration;
    }
    // A scenario that ends ends the run, unless a count or a duration says how long to hold.
    if (!FOptions.Count && FScenario && FState.Length) {
        return sinceStart - FScenarioOrigin > *FState.Length;
    }
    return false;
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
    if (!FObservers.empty()) {
        for (TPlayerObserver* observer : FObservers) {
            observer->OnBurst(FRecord, delivered);
        }
    }
    FState.Truth = FRecord.Truth;
    if (FReplay) {
        FState.Replay = FReplay->Counts();
    }
    // Only what a burst changes, so that publishing costs no allocation.
    const std::lock_guard lock(FLock);
    FPublished.SinceStart = FState.SinceStart;
    FPublished.Bursts = FState.Bursts;
    FPublished.Failures = FState.Failures;
    FPublished.Truth = FState.Truth;
    FPublished.Replay = FState.Replay;
}

void TPlayer::EmitScenario(TSimMillis sinceStart) {
    FRecord.SinceStart = sinceStart;
    FRecord.Time = FOptions.Start + sinceStart;
    if (FBeforeBurst) {
        FBeforeBurst(FRecord.SinceStart, FRecord.Time);
    }
    FRecord.Truth = FScenario ? FScenario->At(sinceStart - FScenarioOrigin) : FRenderer.StateTruth();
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
    ReadReplayReport(FRecord.Lines, FRecord.Report);
    FRecord.Report.Position = FRecord.Truth;
    for (const auto& stage : FStages) {
        stage->OnText(FRecord, FRandom);
    }
    Finish(FSink.Deliver(FRecord.Text));
}

bool TPlayer::Step() {
    ApplyCommands();
    if (FReplay) {
        if (FStopped || !PrepareEpoch() || Ended(FEpoch.Offset)) {
            return false;
        }
        EmitEpoch();
        return true;
    }
    if (Ended(FNext)) {
        return false;
    }
    EmitScenario(FNext);
    FNext += FOptions.Every;
    return true;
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
        if (FReplay) {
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
        while (FState.Paused && !FStopped) {
            if (!ticker.WaitUntil(ticker.Now() + FOptions.CommandPoll.value_or(DefaultCommandPoll))) {
                return;
            }
            if (ApplyCommands()) {
                retime();
            }
        }
        if (FReplay) {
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
            EmitScenario(FNext);
            FNext += FOptions.Every;
        }
        first = false;
    }
}

} // namespace norvgps
