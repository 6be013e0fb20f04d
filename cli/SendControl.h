// The control channel's side of norvgps send: the player of the sending loop, steered between bursts.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "control/ControlTarget.h"
#include "faults/FaultEngine.h"
#include "player/Player.h"
#include "player/ReceiverRenderer.h"
#include "simulator/NorvGPSSimulator.h"
#include "model/SimTime.h"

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

// Adds a fault (the members of a `fault` command) to a run, from inside a command the player runs.
using TFaultHandler = std::function<control::TOutcome(TPlayerControl& player, const nlohmann::json& members)>;

// Adds the fault whose members `members` holds to `engine` (see faults::AddRunningFault) and
// answers as the channel does: the refusal, or when the fault starts and ends, in seconds.
control::TOutcome AddFault(TPlayerControl& player, faults::TFaultEngine& engine, const nlohmann::json& members,
                           bool reportRendered);

// What the control channel steers in norvgps send: the player of the sending loop. Every command
// goes to the player, which applies it between two bursts and answers it there, before the burst
// that shows it; a get shows the state the player's thread last saw.
class TSendControl final : public control::TControlTarget, private TPlayerObserver {
public:
    // All but `networkReaders` must outlive this object, which hears the player's bursts from
    // construction on; construct and destroy it on the player's thread while the player is not
    // running. `networkReaders` counts the clients of the network outputs; may be empty.
    TSendControl(TPlayer& player, const TNorvGPSSimulator& simulator, const TReceiverRenderer& renderer,
                 std::string portName, std::function<std::size_t()> networkReaders = {});
    ~TSendControl() override;
    TSendControl(const TSendControl&) = delete;
    TSendControl& operator=(const TSendControl&) = delete;

    // What adds the run's faults; until one is given, a fault is refused. Set before the channel opens.
    void SetFaultHandler(TFaultHandler handler) { FFaultHandler = std::move(handler); }

    std::vector<control::TStateField> StateFields() const override;
    nlohmann::json State() const override;
    void Submit(control::TCommand command, std::function<void(control::TOutcome)> done) override;
    void SetBurstListener(control::TBurstListener* listener) override;

private:
    void OnBurst(const TBurstRecord& record, bool delivered) override;
    void Refresh(const TPlayerState& player);

    TPlayer& FPlayer;
    const TNorvGPSSimulator& FSimulator;
    const TReceiverRenderer& FRenderer;
    const std::string FPortName;
    const std::function<std::size_t()> FNetworkReaders;
    TSetReader FSetReader;  // on the player's thread only
    TFaultHandler FFaultHandler;

    mutable std::mutex FMutex;
    nlohmann::json FState;  // guarded by FMutex
    std::mutex FListenerMutex;
    control::TBurstListener* FListener = nullptr;  // guarded by FListenerMutex
};

// Applies one command of the channel to `player` (from inside a command the player runs): the
// one way send and the window obey it. `reader` reads a set's fields; a set that leaves out
// strict keeps `strictNow`; `faults` adds a fault (none: faults are refused).
control::TOutcome ApplyToPlayer(TPlayerControl& player, const control::TCommand& command, TSetReader& reader,
                                bool strictNow, const TFaultHandler& faults = {});

// The scenario a get shows: its kind, its own time at the last burst and its length (seconds),
// and where the receiver stood at the last burst.
nlohmann::json ScenarioOf(const TPlayerState& player);

} // namespace norvgps::cli
