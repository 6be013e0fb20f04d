// A run: one receiver, built whole from one description by BuildRun and owned by one object. It
// holds the simulator (its own, or the window's), the renderer, what moves the receiver, the
// player with its fault and line stages, and on demand the network outputs, the listener of its
// port and the control target. Every front end (render, send, the window's plays, the benchmarks)
// gets its run here, so that a rule of how a run is put together is written once. Nothing in it is
// shared with another run: many live in one process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "faults/FaultEngine.h"
#include "faults/FaultLog.h"
#include "faults/FaultStage.h"
#include "player/Player.h"
#include "player/ReceiverRenderer.h"
#include "player/SimulatorRenderer.h"
#include "port/InputFile.h"
#include "port/Network.h"
#include "port/TextFile.h"
#include "receiver/SkyReceiver.h"
#include "run/Line.h"
#include "run/PortListener.h"
#include "run/RunBuilder.h"
#include "run/RunControl.h"
#include "run/RunDescription.h"
#include "simulator/NorvGPSSimulator.h"

namespace norvgps {

// What a run takes from the system besides its description.
struct TRunServices {
    // Opens the files the description names; its inline route and log are served by the run.
    TInputFileOpener OpenInput = OpenInputFile;
    // Creates the file the fault log appends to.
    std::function<std::unique_ptr<TTextFileWriter>(const std::string& path)> AppendTextFile = norvgps::AppendTextFile;
    // Told of each new reason the fault log fails for ("cannot write the fault log PATH: REASON;
    // the run goes on"); the run goes on. May stay empty.
    std::function<void(const std::string& message)> Warn;
};

// How the front end holds the run; what it leaves out the run makes for itself.
struct TRunSetup {
    // A simulator the front end owns (the window's form) with its clock seam, both required together: the run drives it but
    // gives it no state (the front end does, once the run is adopted: ApplyState). Nothing: the
    // run makes its own from Seams and gives it the description's state.
    TNorvGPSSimulator* Simulator = nullptr;
    TPlayerClock* Clock = nullptr;
    // The seams of the run's own simulator; an empty clock reads the system's.
    TSimulatorSeams Seams;
    // A line the front end keeps over its runs (the window's); nothing: the run's own.
    TLine* Line = nullptr;
    // The sky and form the front end chose (the window's), in place of those the state gives.
    std::optional<receiver::TSkyOptions> Sky;
    // Waits the pause between the pieces of a burst whose sentence a fault splits, on the wall
    // clock; empty: a split burst leaves in one write.
    faults::TPieceWait SplitPause;
    // The player's rate in place of the description's, and the limits of its motion where the
    // description gives none.
    std::optional<double> Rate;
    std::optional<TDynamics> Dynamics;
    // The player starts paused.
    bool Paused = false;
    // How often the player looks for commands while it waits (a control channel, a port that listens).
    std::optional<std::chrono::milliseconds> CommandPoll;
    // The player looks for commands as often (DefaultCommandPoll) when the port hears its readers.
    bool PollForReaders = false;
    // Commands may add faults or change the line's baud while the run goes (a control channel, a
    // port that listens): the fault and line stages are there from the start. Otherwise each is
    // there only when the description needs it, and a burst is made without their cost.
    bool Steered = false;
    // The clock follows the wall clock while the run is paced at rate 1 from no given start, so that
    // a live run's bursts carry the wall's reading (send).
    bool FollowWall = false;
    // Where a lent simulator's receiver stands for what moves it, before the state's position,
    // course, speed and altitude take their place (see StartOf); nothing: the simulator's own point.
    std::optional<TTruth> Here;
    // How the description's route is built.
    TRouteRules Routes;
};

// The part of a description a refusal of BuildRun is about, for a front end that names where the
// part was given (a scenario file's member).
enum class TRunPart : std::uint8_t { State, Sky, Time, Scenario, FaultLog };

class TRunError final : public TInputError {
public:
    TRunError(TRunPart part, const std::string& message) : TInputError(message), Part(part) {}
    TRunPart Part;
};

// The network outputs a run sends its bursts to besides the port, as the description asks.
struct TNetworkSetup {
    std::function<std::unique_ptr<TTcpBurstServer>(TTcpServerOptions options)> MakeTcpServer;
    std::function<std::unique_ptr<TUdpBurstSender>(TUdpSenderOptions options)> MakeUdpSender;
    // Each output's own failures, one report each.
    std::function<std::unique_ptr<TNetworkReport>()> MakeReport;
    // A warning about an output (a TCP server on every interface).
    std::function<void(const std::string& message)> Warn;
};

class TRun final : private TBurstSink {
public:
    ~TRun() override;
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    // Where the bursts go from the next one on; nullptr (the default): into the simulator, its port,
    // log and outputs. `sink` outlives the run or the next call.
    void DeliverTo(TBurstSink* sink);
    // What the run's own simulator reported (a refused value, why its port could not be set up).
    const std::vector<std::string>& SimulatorMessages() const;

    // The description as the run plays it (with the profile its faults need).
    const TRunDescription& Description() const { return FDescription; }
    TNorvGPSSimulator& Simulator() { return *FSimulator; }
    const TNorvGPSSimulator& Simulator() const { return *FSimulator; }
    // The clock the player sets (a single burst reads it following the wall, or set at the given time).
    TPlayerClock* Clock() { return FClock; }
    TReceiverRenderer& Renderer() { return *FRenderer; }
    const TReceiverRenderer& Renderer() const { return *FRenderer; }
    TPlayer& Player() { return *FPlayer; }
    const TPlayer& Player() const { return *FPlayer; }
    const TPlayerOptions& Options() const { return FOptions; }
    faults::TFaultEngine& Faults() { return *FFaults; }
    TLine& Line() { return *FLine; }
    const TLine& Line() const { return *FLine; }
    // The points of the route the run plays, for a front end that draws them; empty otherwise.
    const std::vector<TRoutePoint>& RoutePoints() const { return FRoutePoints; }
    // How long what moves the receiver lasts; nothing when it never ends.
    std::optional<TSimMillis> ScenarioLength() const { return FScenarioLength; }
    TScenarioKind ScenarioKind() const { return FScenarioKind; }
    // Whether the run is one burst of the clock now or at the description's time (render without
    // a timed run), rather than bursts on the player's clock.
    bool SingleBurst() const { return FSingle; }

    // One burst of the state now (the single burst of render, the window's Transmit), written as
    // the run writes its bursts, at `time` on the receiver's clock.
    TBurstRecord StateBurst(TSimMillis time);
    // The single burst: the simulator's own at its clock, or the receiver's report at the
    // description's time (UTC) or now.
    std::string RenderSingleBurst();
    // Plays the run as fast as it goes until it ends or a burst cannot be delivered; throws
    // TInputError when a file read as it plays turns out bad.
    void PlayOffline();
    // The records the fault log could not write; none without a log.
    faults::TFaultLogFailures FaultLogFailures() const;

    // Opens the network outputs the description asks for, attached to the simulator for as long
    // as the run lives; answers the lines that tell where they are ("TCP: 127.0.0.1:10110").
    // Throws TInputError for a refusal the description caused, std::system_error for the system's.
    std::string OpenNetwork(const TNetworkSetup& setup);
    // Clients of the TCP output; 0 without one.
    std::size_t NetworkClients() const;

    // The port's listener: what readers write is heard between bursts and `tell` hears each change
    // of the receiver's configuration (the control target first, when there is one).
    TPortListener& Listen(TPortListener::TTell tell);
    TPortListener* Listener() { return FListener.get(); }

    // The control target of a run whose player runs on a thread of its own, under `portName`:
    // faults and the line's losses included. Made on the first call, on the player's thread before
    // it runs.
    TRunControl& Control(const std::string& portName);
    TRunControl* ControlTarget() { return FControl.get(); }

private:
    friend std::unique_ptr<TRun> BuildRun(const TRunDescription& description, const TRunServices& services,
                                          TRunSetup setup);
    TRun() = default;
    bool Deliver(std::string_view burst) override;
    bool DeliverPiece(std::string_view piece, bool last) override;

    class TNetwork;

    TRunDescription FDescription;
    std::vector<std::string> FMessages;
    std::unique_ptr<TNorvGPSSimulator> FOwnSimulator;
    TNorvGPSSimulator* FSimulator = nullptr;
    TPlayerClock* FClock = nullptr;
    std::unique_ptr<TLine> FOwnLine;
    TLine* FLine = nullptr;
    std::unique_ptr<TReceiverRenderer> FRenderer;
    std::unique_ptr<faults::TFaultLog> FFaultLog;
    std::unique_ptr<faults::TFaultEngine> FFaults;
    TBurstSink* FTarget = nullptr;
    std::unique_ptr<faults::TPiecewiseSink> FPieces;
    TPlayerOptions FOptions;
    std::vector<TRoutePoint> FRoutePoints;
    std::optional<TSimMillis> FScenarioLength;
    TScenarioKind FScenarioKind = TScenarioKind::Fixed;
    bool FSingle = false;
    std::unique_ptr<TNetwork> FNetwork;
    // The control target and the listener that hear the player go first, then the player, then
    // the renderer, the faults, the line and the simulator it uses.
    std::unique_ptr<TPlayer> FPlayer;
    std::unique_ptr<TPortListener> FListener;
    std::unique_ptr<TRunControl> FControl;
};

// Builds the run `description` describes: reads and checks everything (its state, sky, files,
// faults and clock) before anything is sent, so that a refusal changes nothing; throws TInputError
// with the whole message. A run with neither every, a count, a duration, a start, a route, a log,
// dead reckoning, faults nor a paced line is a single burst (see TRun::RenderSingleBurst).
std::unique_ptr<TRun> BuildRun(const TRunDescription& description, const TRunServices& services, TRunSetup setup = {});

} // namespace norvgps
