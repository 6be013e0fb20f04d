/*
 * Puts a run together and carries its bursts out. BuildRun works in a fixed order, because each
 * step uses the ones before: simulator and clock, renderer, line, player options, scenario, fault
 * log and engine, then the player with its stages. The run is itself the sink the player delivers
 * to, directly or through a sink that splits bursts; Deliver then chooses between a redirected
 * target and the simulator, to whose outlet OpenNetwork attaches its outputs. Listen and Control
 * hook a port listener and a control target onto the finished player, and the two meet when a
 * reader changes the receiver's configuration.
 */
#include "run/Run.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "port/Platform.h"
#include "receiver/SkyReceiver.h"
#include "simulator/NetworkOutput.h"

namespace norvgps {
namespace {

// Keeps every message the simulator reports: a run has no window to show them in, and the front
// end tells the first refusal (or why the port failed) in its own words.
class TRecordingErrorReport final : public TErrorReport {
public:
    // Holds the run's list by reference, so the list has to outlive the simulator that owns this
    // report; TRun declares FMessages before FOwnSimulator for that.
    explicit TRecordingErrorReport(std::vector<std::string>& messages) : FMessages(messages) {}
    void ShowError(const std::string& text) override { FMessages.push_back(text); }

private:
    std::vector<std::string>& FMessages;
};

// True for a bound address that accepts connections on every interface, "0.0.0.0:10110" or "[::]:10110".
bool IsEveryInterface(std::string_view listenText) {
    return listenText.starts_with("0.0.0.0:") || listenText.starts_with("[::]:");
}

} // namespace

// The network outputs, attached to the simulator for as long as they live.
class TRun::TNetwork {
public:
    explicit TNetwork(TOutlet& outlet) : FOutlet(outlet) {}
    TNetwork(const TNetwork&) = delete;
    TNetwork& operator=(const TNetwork&) = delete;
    // The outlet holds raw pointers to the outputs, so they are detached here, before the members
    // go. FOutputs is declared after FSenders and is destroyed first, since each output refers to
    // its sender.
    ~TNetwork() {
        for (const auto& output : FOutputs) {
            FOutlet.DetachOutput(output.get());
        }
    }

    // The output refers to the sender on the heap, not to its slot in the vector, so a vector that
    // grows leaves the reference valid.
    void Add(std::unique_ptr<TBurstSender> sender) {
        FSenders.push_back(std::move(sender));
        FOutputs.push_back(std::make_unique<TNetworkOutput>(*FSenders.back()));
        FOutlet.AttachOutput(FOutputs.back().get());
    }

    // The TCP server among the outputs, when there is one.
    const TTcpBurstServer* Tcp = nullptr;

private:
    TOutlet& FOutlet;
    std::vector<std::unique_ptr<TBurstSender>> FSenders;
    std::vector<std::unique_ptr<TNetworkOutput>> FOutputs;
};

// Defined here because the unique_ptr to TNetwork needs the complete class to delete it, and the
// header only declares it.
TRun::~TRun() = default;

// The target is looked up at each burst, so DeliverTo takes effect on a player already built. A
// target replaces the simulator: the burst does not reach both.
bool TRun::Deliver(std::string_view burst) {
    return FTarget != nullptr ? FTarget->Deliver(burst) : FSimulator->SendBurst(burst);
}

// SendBurst has no notion of a piece, so without a target `last` is dropped and each piece is sent
// as a burst of its own.
bool TRun::DeliverPiece(std::string_view piece, bool last) {
    return FTarget != nullptr ? FTarget->DeliverPiece(piece, last) : FSimulator->SendBurst(piece);
}

void TRun::DeliverTo(TBurstSink* sink) {
    FTarget = sink;
}

const std::vector<std::string>& TRun::SimulatorMessages() const {
    return FMessages;
}

// Goes straight to the renderer and not through the player, so neither the fault stage nor the
// line stage touches this burst, and nothing is delivered. The truth comes with a time of its own,
// which is replaced so that record and truth agree.
TBurstRecord TRun::StateBurst(TSimMillis time) {
    TBurstRecord record;
    record.Time = time;
    record.Truth = FRenderer->StateTruth();
    record.Truth.Time = record.Time;
    FRenderer->Report(record);
    FRenderer->Render(record);
    return record;
}

std::string TRun::RenderSingleBurst() {
    if (FRenderer->Sky().SimulatorBurst()) {
        return FSimulator->RenderBurst();
    }
    // The receiver's report at the time given (UTC) or now.
    const std::optional<TDateTime>& given = FDescription.Time.Time;
    return StateBurst(InstantOf(given ? *given : FClock->Wall(true))).Text;
}

// Step comes first in the condition, so the failure count is read after each step and the first
// failed delivery ends the loop.
void TRun::PlayOffline() {
    while (FPlayer->Step() && FPlayer->Failures() == 0) {
    }
}

faults::TFaultLogFailures TRun::FaultLogFailures() const {
    return FFaultLog ? FFaultLog->Failures() : faults::TFaultLogFailures{};
}

// Everything is gathered in a local network and handed to the run only at the end. If the UDP part
// throws after the TCP server was added, the local's destructor detaches that server again and
// FNetwork stays as it was.
std::string TRun::OpenNetwork(const TNetworkSetup& setup) {
    const TRunOutputs& outputs = FDescription.Outputs;
    auto network = std::make_unique<TNetwork>(FSimulator->Outlet());
    std::string shown;
    if (outputs.Tcp) {
        TTcpServerOptions options;
        options.Listen = *outputs.Tcp;
        options.MaxClients = outputs.TcpMaxClients;
        options.Report = setup.MakeReport ? setup.MakeReport() : nullptr;
        std::unique_ptr<TTcpBurstServer> server = setup.MakeTcpServer(std::move(options));
        if (IsEveryInterface(server->ListenText()) && setup.Warn) {
            setup.Warn("warning: TCP on " + server->ListenText() +
                       " listens on every network interface: anyone who can reach this machine can read the position");
        }
        shown += "TCP: " + server->ListenText() + "\n";
        // The raw pointer is taken before the server is moved into the network, which keeps the
        // object at the same address for NetworkClients to ask.
        network->Tcp = server.get();
        network->Add(std::move(server));
    }
    if (!outputs.Udp.empty()) {
        TUdpSenderOptions options;
        options.Destinations = outputs.Udp;
        options.Broadcast = outputs.UdpBroadcast;
        options.Report = setup.MakeReport ? setup.MakeReport() : nullptr;
        std::unique_ptr<TUdpBurstSender> sender;
        try {
            sender = setup.MakeUdpSender(std::move(options));
        } catch (const std::system_error& error) {
            // Permission denied while broadcast is off becomes an input error that names the
            // option. With broadcast already on that advice would be no help, so the system's
            // error goes on unchanged, as does one with a different code.
            if (error.code() != std::errc::permission_denied || outputs.UdpBroadcast) {
                throw;
            }
            throw TInputError(std::string("--udp: ") + error.what() + " (--udp-broadcast allows it)");
        }
        for (const std::string& destination : sender->DestinationTexts()) {
            shown += "UDP: " + destination + "\n";
        }
        network->Add(std::move(sender));
    }
    // Reached only when each output asked for has been made.
    FNetwork = std::move(network);
    return shown;
}

std::size_t TRun::NetworkClients() const {
    return FNetwork && FNetwork->Tcp != nullptr ? FNetwork->Tcp->ClientCount() : 0;
}

// Each call makes a new listener and destroys the one before, so a reference from an earlier call
// no longer holds. The baud comes from the player's state at the time of the call.
TPortListener& TRun::Listen(TPortListener::TTell tell) {
    const unsigned baud = FLine->BaudUnder(FPlayer->Snapshot().State);
    FListener = std::make_unique<TPortListener>(FSimulator->Outlet(), *FRenderer, FOptions.Every,
                                                [this, tell = std::move(tell)](const std::string& change) {
                                                    // FControl is looked up when a change arrives, so a
                                                    // control target made after Listen is told as well.
                                                    if (FControl) {
                                                        FControl->OnReceiverChanged(change);
                                                    }
                                                    if (tell) {
                                                        tell(change);
                                                    }
                                                },
                                                baud);
    return *FListener;
}

// Later calls return the same target and ignore their `portName`. The lambdas keep `this`, which
// stays valid because a run is neither copied nor moved.
TRunControl& TRun::Control(const std::string& portName) {
    if (!FControl) {
        FControl = std::make_unique<TRunControl>(*FPlayer, *FSimulator, *FRenderer, portName, [this] { return NetworkClients(); });
        FControl->SetLineTally(&FLine->Tally());
        FControl->SetFaultHandler([this](TPlayerControl& running, const nlohmann::json& members) {
            return AddFault(running, *FFaults, members, !FRenderer->Sky().SimulatorBurst());
        });
    }
    return *FControl;
}

std::unique_ptr<TRun> BuildRun(const TRunDescription& description, const TRunServices& services, TRunSetup setup) {
    std::unique_ptr<TRun> run(new TRun());
    // The run keeps its own copy, and the rest of the build reads that one through `described`, so
    // nothing depends on how long the caller's description lives.
    run->FDescription = WithReportProfile(description);
    const TRunDescription& described = run->FDescription;
    const TStateOptions& state = described.State;
    // The inline route and log are read as files of their own names.
    const TInputFileOpener opener = InlineInputOpener(described, services.OpenInput);
    // Faults and the line's losses play on the player's clock, even for a single burst at --time.
    const unsigned baud = LineBaudOf(state).value_or(0);
    // A paced line alone is enough: a baud of 4800 with no faults and no timing still makes a run
    // on the player's clock, while no baud counts as 0 and leaves a single burst possible.
    const bool faulty = !described.Faults.Faults().empty() || baud > 0;
    run->FSingle = !IsTimedRun(described) && !faulty;

    const bool own = setup.Simulator == nullptr;
    if (own) {
        auto clock = std::make_unique<TPlayerClock>(setup.Seams.Clock ? std::move(setup.Seams.Clock) : MakeSystemClock());
        // The raw pointer is kept before the clock moves into the seams, as the simulator owns it
        // from then on.
        run->FClock = clock.get();
        setup.Seams.Clock = std::move(clock);
        setup.Seams.ErrorReport = std::make_unique<TRecordingErrorReport>(run->FMessages);
        run->FOwnSimulator = std::make_unique<TNorvGPSSimulator>(std::move(setup.Seams));
        run->FSimulator = run->FOwnSimulator.get();
        ApplyState(*run->FSimulator, state);
        // Refused values show up only as recorded messages, so the list is checked right after the
        // state is applied. What the port and log settings below report is left in
        // SimulatorMessages and does not stop the build.
        if (!run->FMessages.empty()) {
            throw TRunError(TRunPart::State, run->FMessages.front());
        }
        const TRunOutputs& outputs = described.Outputs;
        run->FSimulator->SetPort(outputs.Port.value_or(TCommPort::COM5));
        run->FSimulator->SetNMEALog(outputs.Log);
        run->FSimulator->SetNMEALogPath(outputs.LogPath.value_or(std::string()));
        if (run->FSingle) {
            // A single burst reads the clock as it is, or at the time given.
            if (described.Time.Time) {
                run->FClock->Set(*described.Time.Time);
            } else {
                run->FClock->FollowWall();
            }
        }
    } else {
        run->FSimulator = setup.Simulator;
        run->FClock = setup.Clock;
    }
    TNorvGPSSimulator& simulator = *run->FSimulator;

    try {
        if (setup.Sky) {
            run->FRenderer = std::make_unique<TReceiverRenderer>(simulator, run->FClock, receiver::TSkyReceiver(*setup.Sky, opener),
                                                                 GivenDilutionOf(state), opener);
            if (const std::vector<std::string> refusals = run->FRenderer->ApplyProfileSentences(state); !refusals.empty()) {
                throw TInputError(refusals.front());
            }
        } else {
            run->FRenderer = BuildRenderer(simulator, run->FClock, state, opener);
        }
    } catch (const TInputError& error) {
        throw TRunError(TRunPart::Sky, error.what());
    }
    if (own) {
        // The simulator holds the speed in its own knots; the renderer keeps the speed given, exactly.
        run->FRenderer->ApplyState(SpeedOf(state));
    }

    run->FLine = setup.Line;
    if (run->FLine == nullptr) {
        // Baud 0 stands for an unpaced line. The callback refers to the simulator, which outlives
        // the run's own line by the order of the members.
        run->FOwnLine = std::make_unique<TLine>(baud, [&simulator](unsigned paced) { simulator.SetBaud(paced); });
        run->FLine = run->FOwnLine.get();
    }

    // Bursts carry UTC in the strict form and whenever the receiver's report writes them.
    const bool utc = UtcBursts(state) || !run->FRenderer->Sky().SimulatorBurst() ||
                     (!state.Strict && simulator.Strict_NMEA());
    TPlayerOptions options;
    try {
        options = PlayerOptionsOf(described, InstantOf(run->FClock->Wall(utc)));
    } catch (const faults::TFaultError&) {
        // A fault's error leaves as it is, so that it is not put down to the time part below.
        throw;
    } catch (const TInputError& error) {
        throw TRunError(TRunPart::Time, error.what());
    }
    if (described.Time.Time) {
        options.Start = InstantOf(*described.Time.Time);
    }
    // The two settings rank differently: a rate from the setup overrides the description's, while
    // its dynamics only fill a gap.
    if (setup.Rate) {
        options.Rate = *setup.Rate;
    }
    if (setup.Dynamics && !options.Dynamics) {
        options.Dynamics = setup.Dynamics;
    }
    options.CommandPoll = setup.CommandPoll;
    if (setup.PollForReaders && simulator.PortControl().HearsReaders()) {
        options.CommandPoll = DefaultCommandPoll;
    }
    run->FOptions = options;

    // What moves the receiver, from where the state puts it.
    const TTruth here = own ? run->FRenderer->StateTruth() : StartOf(setup.Here.value_or(run->FRenderer->StateTruth()), state);
    TRunScenario scenario;
    // A single burst keeps the empty scenario, so nothing is loaded into its player below.
    if (!run->FSingle) {
        try {
            scenario = BuildRunScenario(described, here, opener, setup.Routes);
        } catch (const TInputError& error) {
            throw TRunError(TRunPart::Scenario, error.what());
        }
    }
    // Read now, because the scenario is moved into the player further down.
    run->FRoutePoints = scenario.Points();
    run->FScenarioLength = scenario.Length;
    run->FScenarioKind = scenario.Kind;

    if (described.Outputs.FaultLog) {
        const std::string& path = *described.Outputs.FaultLog;
        try {
            // The warning function and the path are captured by copy, since the log can report a
            // failure long after BuildRun has returned and the caller's services are gone.
            run->FFaultLog = faults::MakeJsonLinesFaultLog(services.AppendTextFile(path), [warn = services.Warn, path](const std::string& reason) {
                if (warn) {
                    warn("cannot write the fault log " + path + ": " + reason + "; the run goes on");
                }
            });
        } catch (const std::system_error& error) {
            throw TRunError(TRunPart::FaultLog, "--fault-log: " + path + ": " + error.code().message());
        }
    }
    // Made even without faults, because the control target can add some later; the log pointer is
    // null when no log was asked for.
    run->FFaults = std::make_unique<faults::TFaultEngine>(described.Faults, run->FFaultLog.get());

    TBurstSink& delivery = *run;
    TBurstSink* sink = &delivery;
    if (setup.SplitPause) {
        // A sentence split by a fault leaves in two writes, the pause between them on the wall clock.
        run->FPieces = std::make_unique<faults::TPiecewiseSink>(delivery, *run->FFaults, std::move(setup.SplitPause));
        sink = run->FPieces.get();
    }
    run->FPlayer = std::make_unique<TPlayer>(*run->FRenderer, *sink, options);
    TPlayer& player = *run->FPlayer;
    // Stages are added in the order they work on a burst, so this one has to come before the
    // line's.
    if (setup.Steered || !described.Faults.Faults().empty()) {
        player.AddStage(std::make_unique<faults::TFaultStage>(*run->FFaults));
    }
    // The line cuts what the faults left.
    if (setup.Steered || setup.Line != nullptr || baud > 0) {
        // A line lent by the front end gets its stage even at baud 0.
        player.AddStage(run->FLine->MakeStage(player));
    }
    if (scenario.Replay || scenario.Scenario) {
        // The lambda borrows a local, so it must have run by the time BuildRun returns.
        player.Apply([&scenario](TPlayerControl& control) { Load(control, std::move(scenario)); });
    }
    if (setup.Paused) {
        player.Apply([](TPlayerControl& control) { control.Pause(); });
    }
    // A clock trap moves the clock the player sets, which the wall clock would not show.
    if (setup.FollowWall && !described.Time.Start && options.Rate == 1.0 && described.Faults.Faults().empty()) {
        TPlayerClock& clock = *run->FClock;
        clock.FollowWall();
        // The bursts carry the wall clock at rate 1; once a rate comes through the control channel
        // the clock is the player's, going on from the wall's reading.
        player.SetBeforeBurst([&clock, &player](TSimMillis, TSimMillis) {
            // Works one way: once the clock has left the wall the test stays false, and a return
            // to rate 1 does not tie it to the wall again here.
            if (clock.FollowsWall() && player.Current().Rate != 1.0) {
                clock.LeaveWall();
            }
        });
    }
    return run;
}

} // namespace norvgps
