// What the control channel steers in norvgps send: the simulator of the sending loop. Commands
// wait in a queue until the loop takes them, just before a burst, so that a burst carries all of
// a set or none of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CommandLine.h"
#include "ControlTarget.h"
#include "Geodesy.h"
#include "Player.h"
#include "ReceiverRenderer.h"
#include "NorvGPSSimulator.h"
#include "SimTime.h"

namespace norvgps::cli {

// Reads a set's fields into a state that the simulator takes whole, or tells why not.
class TSetReader {
public:
    TSetReader();
    // The refusal (a field's malformed text, or the simulator's own message for a value out of
    // range); empty when `state` holds the whole set. A set that leaves out strict keeps `strictNow`.
    std::string Read(const control::TSetCommand& set, bool strictNow, TStateOptions& state);

private:
    std::vector<std::string> FRefusals;
    // Holds no port: a set is tried on it first, so that a refused one changes nothing.
    std::unique_ptr<TNorvGPSSimulator> FScratch;
};

// The set fields `get` and `set` share, as the command line's state options name them.
std::vector<control::TStateField> StateFieldsOfOptions();

// The simulator's state under the names of the state options, in their units.
nlohmann::json StateOf(const TNorvGPSSimulator& simulator);

class TSendControl final : public control::TControlTarget, private TBurstOutput {
public:
    // `moving`: the position advances along the heading at the speed (--move). `networkReaders`
    // counts the clients of the network outputs; may be empty.
    TSendControl(TNorvGPSSimulator& simulator, bool moving, std::string portName,
                 std::function<std::size_t()> networkReaders = {});
    ~TSendControl() override;
    TSendControl(const TSendControl&) = delete;
    TSendControl& operator=(const TSendControl&) = delete;

    std::vector<control::TStateField> StateFields() const override;
    nlohmann::json State() const override;
    void Submit(control::TCommand command, std::function<void(control::TOutcome)> done) override;
    void SetBurstListener(control::TBurstListener* listener) override;

    // How route, replay and stop reach the player: `post` runs a command on its thread before a
    // burst. Until one is given they are refused.
    void AttachPlayer(std::function<void(std::function<void(TPlayerControl&)>)> post);

    // On the sending loop's thread, just before the burst it sends at `now` (UTC), `elapsed` after
    // its first: applies the queued commands in order, answers them, and while moving puts the
    // simulator where the track has got to.
    void BeforeBurst(std::chrono::nanoseconds elapsed, TSimMillis now);

    // The renderer whose sky fields (sky, gnss, mask, ephemeris, nmea) a set applies and a get
    // shows; not owned, and used only on the sending loop's thread.
    void SetReceiver(TReceiverRenderer* receiver);

private:
    void SendBurst(std::string_view burst) noexcept override;
    control::TOutcome Apply(const control::TCommand& command);
    // Finishes a route, replay or stop once the player has run its half (`loaded`).
    control::TOutcome ApplyLoaded(const control::TCommand& command, const control::TOutcome& loaded);
    control::TOutcome ApplySet(const control::TSetCommand& set);
    // The track starts over from where the simulator is now, at its speed.
    void Anchor();
    // Seconds along the track at `elapsed`.
    double TrackSeconds(std::chrono::nanoseconds elapsed) const;
    // Keeps the track where it has got to while the pace changes (pause, resume, rate).
    void Rebase();
    nlohmann::json Snapshot() const;

    // A command waiting for the loop; a scenario command also waits for the player to have run
    // its half, whose outcome lands in Loaded (on the loop's thread, so unguarded).
    struct TQueued {
        control::TCommand Command;
        std::function<void(control::TOutcome)> Done;
        std::shared_ptr<std::optional<control::TOutcome>> Loaded;
    };

    TNorvGPSSimulator& FSimulator;
    const std::string FPortName;
    const std::function<std::size_t()> FNetworkReaders;

    // The loop's own, touched only on its thread.
    TSetReader FSetReader;
    bool FMoving;
    // "route" or "replay" while the player plays one sent through the channel.
    std::string FScenarioKind;
    TEllipsoid FEllipsoid;
    TTrackPoint FOrigin;
    double FMetresPerSecond = 0.0;
    // The track's time is FTrackAtAnchor plus the loop's time since FElapsedAnchor, times FRate.
    double FTrackAtAnchor = 0.0;
    std::chrono::nanoseconds FElapsedAnchor{0};
    std::chrono::nanoseconds FElapsed{0};
    std::optional<TSimMillis> FLastBurst;
    bool FPaused = false;
    double FRate = 1.0;
    std::int64_t FBursts = 0;

    mutable std::mutex FMutex;
    // Guarded by FMutex.
    std::vector<TQueued> FQueue;
    std::function<void(std::function<void(TPlayerControl&)>)> FPost;
    nlohmann::json FState;
    std::mutex FListenerMutex;
    control::TBurstListener* FListener = nullptr;  // guarded by FListenerMutex
    TReceiverRenderer* FReceiver = nullptr;
};

} // namespace norvgps::cli
