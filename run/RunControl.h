// The one control target of a running receiver, for every front end: it applies the control
// channel's commands to the player between bursts, answers them, shows the state a get reads and
// tells subscribers of each burst from the burst that went out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/ControlTarget.h"
#include "faults/FaultEngine.h"
#include "faults/Line.h"
#include "player/Player.h"
#include "player/ReceiverRenderer.h"
#include "scenario/RouteFile.h"
#include "scenario/StateOptions.h"
#include "simulator/NorvGPSSimulator.h"
#include "model/SimTime.h"

namespace norvgps {

// Reads a set's fields into a state that the simulator takes whole, or tells why not.
class TSetReader {
public:
    // The refusal (a field's malformed text, or the simulator's own message for a value out of
    // range); empty when `state` holds the whole set. A set that leaves out strict keeps `strictNow`.
    std::string Read(const control::TSetCommand& set, bool strictNow, TStateOptions& state) const;
};

// The set fields `get` and `set` share, as the command line's state options name them.
std::vector<control::TStateField> StateFieldsOfOptions();

// Every state field as get shows it (run/StateFields.h), under the names of the state options, in
// their units: the simulator's state, the sky and profile the renderer uses, the player's dynamics
// and the line's `baud`.
nlohmann::json StateOf(const TNorvGPSSimulator& simulator, const receiver::TSkyOptions& sky, const TPlayerState& player,
                       unsigned baud);

// Adds a fault (the members of a `fault` command) to a run, from inside a command the player runs.
using TFaultHandler = std::function<control::TOutcome(TPlayerControl& player, const nlohmann::json& members)>;

// Adds the fault whose members `members` holds to `engine` (see faults::AddRunningFault) and
// answers as the channel does: the refusal, or when the fault starts and ends, in seconds.
control::TOutcome AddFault(TPlayerControl& player, faults::TFaultEngine& engine, const nlohmann::json& members,
                           bool reportRendered);

// A command with what needs no player already done, so that the player's thread never spends a
// burst's time reading a file: an inline route read into its points, or the reader's refusal.
struct TPreparedCommand {
    control::TCommand Command;
    std::vector<TRoutePoint> RoutePoints;  // a route's points once read
    std::string Refusal;                   // a refusal found before the command reached the player
};

// Reads what `command` carries (an inline route); from any thread. A route that does not read
// becomes the prepared command's refusal, answered in its turn after the commands before it.
TPreparedCommand Prepare(control::TCommand command);

// Applies one prepared command of the channel to `player` (from inside a command the player
// runs): the one way every front end obeys it. `reader` reads a set's fields; a set that leaves
// out strict keeps `strictNow`; `faults` adds a fault (none: faults are refused).
control::TOutcome ApplyToPlayer(TPlayerControl& player, const TPreparedCommand& prepared, const TSetReader& reader,
                                bool strictNow, const TFaultHandler& faults = {});

// The scenario a get shows: its kind, its own time at the last burst and its length (seconds),
// and where the receiver stood at the last burst.
nlohmann::json ScenarioOf(const TPlayerState& player);

// The front end that runs the player: how a command reaches the player's thread, and what it plays.
class TRunHost {
public:
    virtual ~TRunHost() = default;
    // Calls `apply` once on the player's thread between two bursts, with the player that is to obey
    // `prepared`, and then `done` with what it answered. From any thread.
    virtual void Carry(std::shared_ptr<const TPreparedCommand> prepared,
                       std::function<control::TOutcome(TPlayerControl&)> apply,
                       std::function<void(control::TOutcome)> done) = 0;
    // The player's state; from the player's thread.
    virtual TPlayerState Snapshot() const = 0;
    // What renders the player's bursts (its sky and profile); from the player's thread.
    virtual const TReceiverRenderer& Renderer() const = 0;
};

class TRunControl final : public control::TControlTarget, public TPlayerObserver {
public:
    // A run whose player runs on a thread of its own (send): every command is posted to `player`,
    // which applies it between two bursts and answers it there, before the burst that shows it.
    // All but `networkReaders` must outlive this object, which hears the player's bursts from
    // construction on; construct and destroy it on the player's thread while the player is not
    // running. `networkReaders` counts the clients of the network outputs; may be empty.
    TRunControl(TPlayer& player, const TNorvGPSSimulator& simulator, const TReceiverRenderer& renderer,
                std::string portName, std::function<std::size_t()> networkReaders = {});
    // A run whose front end carries the commands itself (the window); it tells this object of every
    // burst through OnBurst, and of a burst sent without the player through OnSentBurst. `host` and
    // `simulator` must outlive this object.
    TRunControl(TRunHost& host, const TNorvGPSSimulator& simulator, std::string portName);
    ~TRunControl() override;
    TRunControl(const TRunControl&) = delete;
    TRunControl& operator=(const TRunControl&) = delete;

    // What adds the run's faults; until one is given, a fault is refused. Set before the channel opens.
    void SetFaultHandler(TFaultHandler handler) { FFaultHandler = std::move(handler); }
    // What the run's serial line has lost, for get to show; none: nothing lost. Set before the channel
    // opens; `tally` outlives this object.
    void SetLineTally(const faults::TLineTally* tally) { FLineTally = tally; }

    std::vector<control::TStateField> StateFields() const override;
    nlohmann::json State() const override;
    void Submit(control::TCommand command, std::function<void(control::TOutcome)> done) override;
    void SetBurstListener(control::TBurstListener* listener) override;

    // Applies `prepared` to `player` and shows its effect in the state; on the player's thread.
    control::TOutcome Apply(TPlayerControl& player, const TPreparedCommand& prepared);
    // A burst the player made; on the player's thread.
    void OnBurst(const TBurstRecord& record, bool delivered) override;
    // A burst that went out without the player, at the receiver's clock `time`: its position is what
    // its own sentences say. On the player's thread.
    void OnSentBurst(std::string_view text, TSimMillis time);
    // Reads the state anew (after the front end changed it); on the player's thread.
    void Refresh();
    // A reader's command changed the receiver's configuration as `change` says; on the player's thread.
    void OnReceiverChanged(const std::string& change);

private:
    class TPosting;
    void Refresh(const TPlayerState& player);
    void Tell(const TTruth& truth, std::string_view text);

    std::unique_ptr<TPosting> FPosting;  // a run on a thread of its own only
    TPlayer* FPlayer = nullptr;          // observed when FPosting is there
    TRunHost& FHost;
    const TNorvGPSSimulator& FSimulator;
    const std::string FPortName;
    const std::function<std::size_t()> FNetworkReaders;
    TSetReader FSetReader;
    TFaultHandler FFaultHandler;
    const faults::TLineTally* FLineTally = nullptr;
    // On the player's thread: every burst told, and the receiver's clock at the last.
    std::uint64_t FBursts = 0;
    std::optional<TSimMillis> FLastTime;

    mutable std::mutex FMutex;
    nlohmann::json FState;  // guarded by FMutex
    std::mutex FListenerMutex;
    control::TBurstListener* FListener = nullptr;  // guarded by FListenerMutex
};

} // namespace norvgps
