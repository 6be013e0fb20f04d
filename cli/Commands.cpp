#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <system_error>

#include "control/ControlServer.h"
#include "faults/FaultStage.h"
#include "scenario/Geodesy.h"
#include "player/Player.h"
#include "player/ReceiverRenderer.h"
#include "receiver/Receivers.h"
#include "sky/Rinex.h"
#include "player/SimulatorRenderer.h"
#include "simulator/NetworkOutput.h"
#include "port/NullPort.h"
#include "control/Protocol.h"
#include "run/PortListener.h"
#include "run/RunControl.h"
#include "cli/SendTally.h"
#include "run/RunBuilder.h"

namespace norvgps::cli {
namespace {

constexpr std::string_view MessagePrefix = "norvgps: ";
// How often send looks at what its readers do.
constexpr std::chrono::milliseconds ReaderPollInterval{20};
// How long the first burst waits after a reader has opened the port: pyserial, for one, empties
// its input queue right after opening, and gpsd sets the line up before it reads.
constexpr std::chrono::milliseconds ReaderSettleTime{500};
// How long the last burst waits for readers to take it before the port closes.
constexpr std::chrono::seconds ReaderDrainTimeout{1};
// How long the port then stays open for readers that still hold it: longer than the timeout of a
// usual read loop, whose read a hang-up would spoil (pyserial drops what such a read had got).
constexpr std::chrono::seconds ReaderLingerTimeout{2};

// Keeps every message the simulator reports, for the command to print and judge.
class TRecordingErrorReport final : public TErrorReport {
public:
    void ShowError(const std::string& text) override { Messages.push_back(text); }
    std::vector<std::string> Messages;
};

// The clock that --time fixes; one reading serves as local time and as UTC.
class TFixedClock final : public TClock {
public:
    explicit TFixedClock(const TDateTime& when) : FWhen(when) {}
    TDateTime Now() const override { return FWhen; }
    TDateTime NowUtc() const override { return FWhen; }

private:
    TDateTime FWhen;
};

// render opens no port: a control that holds none and is never asked to.
class TNoPort final : public TVSPort {
public:
    bool CreatePort(const std::string&) override { return false; }
    std::int32_t WriteData(const char*, std::int32_t) override { return 0; }
    bool IsPortOpen() override { return false; }
    bool ClosePort() override { return true; }
    bool DeletePort() override { return true; }
    bool OpenPort(const std::string&) override { return false; }
    void SetDeleteOnExit(bool) override {}
    std::string FailureReason() const override { return "render holds no port"; }
    std::string LinkPath() const override { return {}; }
    std::string DevicePath() const override { return {}; }
};

class TNoDevices final : public TSerialDeviceMap {
public:
    std::vector<TSerialDeviceEntry> ReadEntries() const override { return {}; }
};

void PrintError(std::ostream& err, std::string_view message) { err << MessagePrefix << message << '\n' << std::flush; }

// A simulator that reports to a recording error report, which the command reads.
struct TPreparedSimulator {
    std::unique_ptr<TNorvGPSSimulator> Simulator;
    TRecordingErrorReport* Report = nullptr;
};

// Builds the simulator around `seams` and gives it the state; each refused value is recorded.
TPreparedSimulator Prepare(TSimulatorSeams seams, const TStateOptions& state) {
    auto report = std::make_unique<TRecordingErrorReport>();
    TPreparedSimulator prepared;
    prepared.Report = report.get();
    seams.ErrorReport = std::move(report);
    prepared.Simulator = std::make_unique<TNorvGPSSimulator>(std::move(seams));
    ApplyState(*prepared.Simulator, state);
    return prepared;
}

// Writes a text the user asked for to standard output. A reader that took what it wanted and
// went (`norvgps --help | head`) is no failure; any other failed write is.
int PrintText(std::ostream& out, std::ostream& err, const std::string& text) {
    errno = 0;
    out << text << std::flush;
    if (!out && errno == EPIPE) {
        return ExitSuccess;
    }
    if (!out) {
        PrintError(err, "cannot write to standard output");
        return ExitFailure;
    }
    return ExitSuccess;
}

// BuildRunScenario from the renderer's fixed point, with a refusal printed to `err`; nothing when
// the scenario cannot be built.
std::optional<TRunScenario> BuildScenarioOrSay(const TCommandLine& line, const TBurstRenderer& renderer,
                                               const TInputFileOpener& opener, std::ostream& err) {
    try {
        return BuildRunScenario(line.Run, renderer.StateTruth(), opener);
    } catch (const TInputError& error) {
        PrintError(err, error.what());
        return std::nullopt;
    }
}

// The player's options from the command line. Without --start the clock starts at the wall
// clock's reading; send at rate 1 then keeps reading the wall clock, as it always did.
// Nothing, with the refusal printed to `err`, when the run would date a burst outside the calendar.
std::optional<TPlayerOptions> PlayerOptions(const TCommandLine& line, TPlayerClock& clock, bool paced, std::ostream& err) {
    const TRunDescription& run = line.Run;
    TPlayerOptions options;
    try {
        options = PlayerOptionsOf(run, InstantOf(clock.Wall(UtcBursts(run.State))));
    } catch (const TInputError& error) {
        PrintError(err, error.what());
        return std::nullopt;
    }
    // A clock trap moves the clock the player sets, which the wall clock would not show.
    if (paced && !run.Time.Start && options.Rate == 1.0 && run.Faults.Faults().empty()) {
        clock.FollowWall();
    }
    return options;
}

std::string ReplaySummary(const TReplayCounts& counts) {
    return "Replayed " + std::to_string(counts.Epochs) + (counts.Epochs == 1 ? " epoch: " : " epochs: ") +
           std::to_string(counts.Sentences) + (counts.Sentences == 1 ? " sentence (" : " sentences (") +
           std::to_string(counts.BadChecksums) + " with a bad checksum), " + std::to_string(counts.Skipped) +
           (counts.Skipped == 1 ? " line" : " lines") + " skipped.";
}

// The renderer of the command line's state; nothing, with the reason on `err`, when its ephemeris
// file cannot be used.
std::unique_ptr<TReceiverRenderer> MakeRenderer(TNorvGPSSimulator& simulator, TPlayerClock* clock,
                                                const TCommandLine& line, const TCliServices& services,
                                                std::ostream& err) {
    try {
        std::unique_ptr<TReceiverRenderer> renderer = BuildRenderer(simulator, clock, line.Run.State, services.OpenInput);
        // The simulator holds the speed in its own knots; the renderer keeps the speed given, exactly.
        renderer->ApplyState(SpeedOf(line.Run.State));
        return renderer;
    } catch (const TInputError& error) {
        PrintError(err, error.what());
    }
    return nullptr;
}

// What became of the records a fault log could not write, as the closing summary tells it.
std::string FaultLogFailureText(const faults::TFaultLogFailures& failed) {
    return "the fault log failed " + std::to_string(failed.Count) + (failed.Count == 1 ? " time: " : " times: ") + failed.Reason;
}

// The faults of a run: their log, the engine that applies them, and its stage in the player.
class TFaultRun {
public:
    TFaultRun() = default;
    TFaultRun(const TFaultRun&) = delete;
    TFaultRun& operator=(const TFaultRun&) = delete;

    // Opens the fault log --fault-log names, appending to it as --log does; answers an exit status
    // when it cannot be opened. Each new reason the log later fails for is told once on `err`.
    std::optional<int> Open(const TCommandLine& line, TCliServices& services, std::ostream& err) {
        if (line.Run.Outputs.FaultLog) {
            const std::string& path = *line.Run.Outputs.FaultLog;
            try {
                FLog = faults::MakeJsonLinesFaultLog(services.AppendTextFile(path), [&err, path](const std::string& reason) {
                    PrintError(err, "cannot write the fault log " + path + ": " + reason + "; the run goes on");
                });
            } catch (const std::system_error& error) {
                PrintError(err, "--fault-log: " + path + ": " + error.code().message());
                return ExitBadInput;
            }
        }
        FEngine = std::make_unique<faults::TFaultEngine>(line.Run.Faults, FLog.get());
        return std::nullopt;
    }
    void Attach(TPlayer& player) { player.AddStage(std::make_unique<faults::TFaultStage>(*FEngine)); }
    faults::TFaultEngine& Engine() { return *FEngine; }
    // The records the fault log could not write; none without a log.
    faults::TFaultLogFailures LogFailures() const { return FLog ? FLog->Failures() : faults::TFaultLogFailures{}; }

private:
    std::unique_ptr<faults::TFaultLog> FLog;
    std::unique_ptr<faults::TFaultEngine> FEngine;
};

// The command line with the profile its faults need.
TCommandLine WithReportProfile(TCommandLine line) {
    line.Run = norvgps::WithReportProfile(std::move(line.Run));
    return line;
}

// render's bursts go to standard output as they are; a failed write stops the run.
class TStreamSink final : public TBurstSink {
public:
    explicit TStreamSink(std::ostream& out) : FOut(out) {}
    bool Deliver(std::string_view burst) override {
        FOut.write(burst.data(), static_cast<std::streamsize>(burst.size()));
        return static_cast<bool>(FOut);
    }

private:
    std::ostream& FOut;
};

int RunRender(const TCommandLine& given, TCliServices& services, std::ostream& out, std::ostream& err) {
    const TCommandLine line = WithReportProfile(given);
    TSimulatorSeams seams;
    seams.Port = std::make_unique<TNoPort>();
    seams.DeviceMap = std::make_unique<TNoDevices>();
    // Faults and the line's losses play on the player's clock, even for a single burst at --time.
    const unsigned baud = LineBaudOf(line.Run.State).value_or(0);
    const bool faulty = !line.Run.Faults.Faults().empty() || baud > 0;
    const bool run = IsTimedRun(line.Run) || faulty;
    TPlayerClock* clock = nullptr;
    if (line.Run.Time.Time && !faulty) {
        seams.Clock = std::make_unique<TFixedClock>(*line.Run.Time.Time);
    } else if (run) {
        auto playerClock = std::make_unique<TPlayerClock>(MakeSystemClock());
        clock = playerClock.get();
        seams.Clock = std::move(playerClock);
    }
    TPreparedSimulator prepared = Prepare(std::move(seams), line.Run.State);
    if (!prepared.Report->Messages.empty()) {
        PrintError(err, prepared.Report->Messages.front());
        return ExitBadInput;
    }
    const std::unique_ptr<TReceiverRenderer> made = MakeRenderer(*prepared.Simulator, clock, line, services, err);
    if (!made) {
        return ExitBadInput;
    }
    TReceiverRenderer& renderer = *made;
    const bool ownBurst = renderer.Sky().SimulatorBurst();
    if (!run) {
        std::string burst;
        if (ownBurst) {
            burst = prepared.Simulator->RenderBurst();
        } else {
            // One burst of the receiver's report, at the time given (UTC) or now.
            TBurstRecord record;
            record.Time = InstantOf(line.Run.Time.Time ? *line.Run.Time.Time : MakeSystemClock()->NowUtc());
            record.Truth = renderer.StateTruth();
            record.Truth.Time = record.Time;
            renderer.Report(record);
            renderer.Render(record);
            burst = std::move(record.Text);
        }
        out.write(burst.data(), static_cast<std::streamsize>(burst.size()));
        out.flush();
        if (!out) {
            PrintError(err, "cannot write the burst to standard output");
            return ExitFailure;
        }
        return ExitSuccess;
    }

    std::optional<TRunScenario> parts = BuildScenarioOrSay(line, renderer, services.OpenInput, err);
    if (!parts) {
        return ExitBadInput;
    }
    TFaultRun faults;
    if (const std::optional<int> refused = faults.Open(line, services, err)) {
        return *refused;
    }
    TStreamSink sink(out);
    std::optional<TPlayerOptions> checked = PlayerOptions(line, *clock, false, err);
    if (!checked) {
        return ExitBadInput;
    }
    TPlayerOptions options = *checked;
    if (line.Run.Time.Time) {
        options.Start = InstantOf(*line.Run.Time.Time);
    }
    TPlayer player(renderer, sink, options);
    if (faulty) {
        faults.Attach(player);
    }
    faults::TLineTally lineTally;
    if (baud > 0) {
        player.AddStage(MakeLineStage(player, lineTally, baud));
    }
    player.Apply([&parts](TPlayerControl& control) { Load(control, std::move(*parts)); });
    try {
        while (player.Step() && player.Failures() == 0) {
        }
    } catch (const TInputError& error) {
        out.flush();
        PrintError(err, error.what());
        return ExitFailure;
    }
    out.flush();
    if (!out || player.Failures() > 0) {
        PrintError(err, "cannot write the bursts to standard output");
        return ExitFailure;
    }
    if (const faults::TFaultLogFailures failed = faults.LogFailures(); failed.Count > 0) {
        PrintError(err, FaultLogFailureText(failed));
        return ExitFailure;
    }
    if (line.Run.Replay) {
        err << ReplaySummary(player.ReplayCounts()) << '\n' << std::flush;
    }
    if (baud > 0) {
        err << faults::LineLossText(baud, lineTally.LostMessages, lineTally.LostBytes) << '\n' << std::flush;
    }
    return ExitSuccess;
}


// Waits until a program opens the port, then ReaderSettleTime more: a reader that has just
// opened the device may still be setting it up, and some (pyserial) discard what arrived
// meanwhile. Returns early on a stop.
void WaitForAReader(TTicker& ticker, TOpenWatch& readers) {
    while (!readers.Opened()) {
        if (!ticker.WaitUntil(ticker.Now() + ReaderPollInterval)) {
            return;
        }
    }
    ticker.WaitUntil(ticker.Now() + ReaderSettleTime);
}

// Closing a pseudo-terminal throws away what its reader has not read yet, and hangs up on a
// reader inside a read: the port stays open until the readers have taken the last burst (or
// ReaderDrainTimeout has passed), then until they have closed it (or ReaderLingerTimeout has).
void LetReadersTakeTheLastBurst(TTicker& ticker, TCliServices& services, const TVSPort& port) {
    {
        std::unique_ptr<TReaderQueue> queue;
        try {
            queue = services.OpenReaderQueue(port.DevicePath());
        } catch (const std::system_error&) {
            return;  // nothing to wait for that can be seen
        }
        // The first look comes after a pause: the bytes reach the readers' queue a moment after the write.
        TTicker::TTimePoint giveUp = ticker.Now() + ReaderDrainTimeout;
        std::size_t unsent = port.Unsent();
        do {
            if (!ticker.WaitUntil(std::min(ticker.Now() + ReaderPollInterval, giveUp))) {
                return;
            }
            // A paced line that still hands bytes over is waited for as long as it does.
            if (const std::size_t now = port.Unsent(); now != unsent) {
                unsent = now;
                giveUp = ticker.Now() + ReaderDrainTimeout;
            }
        } while ((queue->Unread() > 0 || unsent > 0) && ticker.Now() < giveUp);
    }
    // The queue's own look at the device is closed by now, so only the readers hold it.
    const TTicker::TTimePoint giveUp = ticker.Now() + ReaderLingerTimeout;
    while (port.ReaderAttached() && ticker.Now() < giveUp) {
        if (!ticker.WaitUntil(std::min(ticker.Now() + ReaderPollInterval, giveUp))) {
            return;
        }
    }
}

// Tells on standard error when the program reading the port stops reading (its bursts are
// dropped, whole, while the others go on) and when it reads again.
class TStallReport {
public:
    TStallReport(std::ostream& err, std::string_view port) : FErr(err), FPort(port) {}

    void Note(std::optional<TBurstFate> fate) {
        if (fate == TBurstFate::ReaderStalled) {
            if (!FStalled) {
                PrintError(FErr, "the program reading " + FPort +
                                     " has stopped reading: its bursts are dropped until it reads again");
            }
            FStalled = true;
        } else if (fate == TBurstFate::Delivered && FStalled) {
            PrintError(FErr, "the program reading " + FPort + " reads again");
            FStalled = false;
        } else if (fate == TBurstFate::NoReader) {
            FStalled = false;  // it left; a new reader starts afresh
        }
    }

private:
    std::ostream& FErr;
    std::string FPort;
    bool FStalled = false;
};

// send's bursts go through the simulator to the port, the log and the network; each new reason
// for a failure is told once.
class TSendSink final : public TBurstSink {
public:
    TSendSink(TNorvGPSSimulator& simulator, std::ostream& err, TStallReport& stall, TSendTally& tally)
        : FSimulator(simulator), FErr(err), FStall(stall), FTally(tally) {}

    bool Deliver(std::string_view burst) override { return Send(burst, true); }
    bool DeliverPiece(std::string_view piece, bool last) override { return Send(piece, last); }

private:
    // A burst split by a fault comes in pieces and counts once, with the piece that ends it.
    bool Send(std::string_view burst, bool ends) {
        const bool sent = FSimulator.SendBurst(burst);
        if (sent) {
            FShownFailure.clear();
        } else if (FSimulator.LastFailure() != FShownFailure) {
            FShownFailure = FSimulator.LastFailure();
            // The port took the burst when only the log failed.
            const bool logAlone = FSimulator.LastPortFailure().empty() && !FSimulator.LastLogFailure().empty();
            PrintError(FErr, (logAlone ? "a burst was sent but not logged: " : "a burst was not sent: ") + FShownFailure);
        }
        FStall.Note(FSimulator.LastPortFate());
        if (ends) {
            FTally.Count(LastOutcome(FSimulator));
        }
        return sent;
    }

    TNorvGPSSimulator& FSimulator;
    std::ostream& FErr;
    TStallReport& FStall;
    TSendTally& FTally;
    std::string FShownFailure;
};

// A network output's own failures, one line each on standard error.
class TStreamNetworkReport final : public TNetworkReport {
public:
    explicit TStreamNetworkReport(std::ostream& err) : FErr(err) {}
    void Report(const std::string& text) noexcept override {
        try {
            PrintError(FErr, text);
        } catch (...) {
            // Standard error itself failed: there is nowhere left to tell.
        }
    }

private:
    std::ostream& FErr;
};

// The network outputs of send, attached to the simulator for as long as they live.
class TNetworkOutputs {
public:
    explicit TNetworkOutputs(TNorvGPSSimulator& simulator) : FSimulator(simulator) {}
    TNetworkOutputs(const TNetworkOutputs&) = delete;
    TNetworkOutputs& operator=(const TNetworkOutputs&) = delete;
    ~TNetworkOutputs() {
        for (const auto& output : FOutputs) {
            FSimulator.DetachOutput(output.get());
        }
    }

    void Add(std::unique_ptr<TBurstSender> sender, std::string shown) {
        FSenders.push_back(std::move(sender));
        FOutputs.push_back(std::make_unique<TNetworkOutput>(*FSenders.back()));
        FSimulator.AttachOutput(FOutputs.back().get());
        Shown += shown;
    }

    std::size_t ClientCount() const { return Tcp != nullptr ? Tcp->ClientCount() : 0; }

    // The lines send prints on start: where the outputs are.
    std::string Shown;
    // The TCP server among the outputs, when there is one.
    const TTcpBurstServer* Tcp = nullptr;

private:
    TNorvGPSSimulator& FSimulator;
    std::vector<std::unique_ptr<TBurstSender>> FSenders;
    std::vector<std::unique_ptr<TNetworkOutput>> FOutputs;
};

// True for a bound address that accepts connections on every interface, "0.0.0.0:10110" or "[::]:10110".
bool IsEveryInterface(std::string_view listenText) {
    return listenText.starts_with("0.0.0.0:") || listenText.starts_with("[::]:");
}

// Makes the outputs that --tcp and --udp ask for; answers an exit status when they cannot be made
// for a reason in the command line (a broadcast address without --udp-broadcast).
std::optional<int> OpenNetworkOutputs(const TCommandLine& line, TCliServices& services, std::ostream& err,
                                      TNetworkOutputs& outputs) {
    if (line.Run.Outputs.Tcp) {
        TTcpServerOptions options;
        options.Listen = *line.Run.Outputs.Tcp;
        options.MaxClients = line.Run.Outputs.TcpMaxClients;
        options.Report = std::make_unique<TStreamNetworkReport>(err);
        std::unique_ptr<TTcpBurstServer> server = services.MakeTcpServer(std::move(options));
        if (IsEveryInterface(server->ListenText())) {
            PrintError(err, "warning: TCP on " + server->ListenText() +
                                " listens on every network interface: anyone who can reach this machine can read "
                                "the position");
        }
        const std::string shown = "TCP: " + server->ListenText() + "\n";
        outputs.Tcp = server.get();
        outputs.Add(std::move(server), shown);
    }
    if (!line.Run.Outputs.Udp.empty()) {
        TUdpSenderOptions options;
        options.Destinations = line.Run.Outputs.Udp;
        options.Broadcast = line.Run.Outputs.UdpBroadcast;
        options.Report = std::make_unique<TStreamNetworkReport>(err);
        std::unique_ptr<TUdpBurstSender> sender;
        try {
            sender = services.MakeUdpSender(std::move(options));
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::permission_denied || line.Run.Outputs.UdpBroadcast) {
                throw;
            }
            PrintError(err, std::string("--udp: ") + error.what() + " (--udp-broadcast allows it)");
            return ExitBadInput;
        }
        std::string shown;
        for (const std::string& destination : sender->DestinationTexts()) {
            shown += "UDP: " + destination + "\n";
        }
        outputs.Add(std::move(sender), shown);
    }
    return std::nullopt;
}

// Whether send opens a control channel: the Unix socket needs a port, --control-tcp does not;
// none when the services offer none.
bool HasControlChannel(const TCommandLine& line, const TCliServices& services) {
    return services.MakeControlLines && (!line.Run.Outputs.NoPort || line.Run.Outputs.ControlTcp);
}

// The control channel of send: the Unix socket beside the port (none without a port) and
// --control-tcp; the lines it prints on start. Nothing without a channel.
std::unique_ptr<control::TControlServer> OpenControlChannel(const TCommandLine& line, TCliServices& services,
                                                            control::TControlTarget& target, std::ostream& err,
                                                            std::string& shown) {
    if (!HasControlChannel(line, services)) {
        return nullptr;
    }
    auto channel = std::make_unique<control::TControlServer>(target, [&](TLineHandler& handler) {
        TLineServerOptions options;
        options.MaxLineLength = control::MaximumRequestLine;
        if (!line.Run.Outputs.NoPort) {
            options.SocketName = ControlSocketName(PortName(line.Run.Outputs.Port.value_or(TCommPort::COM5)));
        }
        options.Tcp = line.Run.Outputs.ControlTcp;
        options.Report = std::make_unique<TStreamNetworkReport>(err);
        return services.MakeControlLines(std::move(options), handler);
    });
    const TLineServer& lines = channel->Lines();
    if (!lines.SocketPath().empty()) {
        shown += "Control: " + lines.SocketPath() + "\n";
    }
    if (!lines.TcpText().empty()) {
        shown += "Control TCP: " + lines.TcpText() + "\n";
        if (!lines.TcpLoopbackOnly()) {
            PrintError(err, "warning: the control channel on " + lines.TcpText() +
                                " is open to other machines: anyone who can reach it can steer the receiver");
        }
    }
    return channel;
}

// What readers wrote into the port, for send's summary; empty when they wrote nothing.
std::string HeardSummary(const receiver::TListenCounts& counts) {
    if (counts.Commands == 0 && counts.UnknownBytes == 0) {
        return {};
    }
    return "Heard " + std::to_string(counts.Commands) + (counts.Commands == 1 ? " command" : " commands") +
           " from readers; " + std::to_string(counts.UnknownBytes) +
           (counts.UnknownBytes == 1 ? " byte" : " bytes") + " of unknown input dropped.";
}

int RunSend(const TCommandLine& given, TCliServices& services, std::ostream& out, std::ostream& err) {
    const TCommandLine line = WithReportProfile(given);
    const std::unique_ptr<TTicker> ticker = services.MakeTicker();
    TSimulatorSeams seams = services.MakeSendSeams(line.Run.Outputs.Share);
    if (line.Run.Outputs.NoPort) {
        seams.Port = MakeNullPort();
        seams.DeviceMap = MakeEmptySerialDeviceMap();
    }
    auto playerClock = std::make_unique<TPlayerClock>(seams.Clock ? std::move(seams.Clock) : MakeSystemClock());
    TPlayerClock& clock = *playerClock;
    seams.Clock = std::move(playerClock);
    TPreparedSimulator prepared = Prepare(std::move(seams), line.Run.State);
    TNorvGPSSimulator& simulator = *prepared.Simulator;
    std::vector<std::string>& messages = prepared.Report->Messages;
    if (!messages.empty()) {
        PrintError(err, messages.front());
        return ExitBadInput;
    }
    const std::unique_ptr<TReceiverRenderer> made = MakeRenderer(simulator, &clock, line, services, err);
    if (!made) {
        return ExitBadInput;
    }
    TReceiverRenderer& renderer = *made;
    std::optional<TRunScenario> parts = BuildScenarioOrSay(line, renderer, services.OpenInput, err);
    if (!parts) {
        return ExitBadInput;
    }
    std::optional<TPlayerOptions> checked = PlayerOptions(line, clock, true, err);
    if (!checked) {
        return ExitBadInput;
    }
    TPlayerOptions options = *checked;
    // A port that hears its readers is listened to between bursts.
    const bool listening = !line.Run.Outputs.NoPort && simulator.PortControl().HearsReaders();
    if (HasControlChannel(line, services) || listening) {
        // A rate sent through the control channel or by a reader's command paces the stream within a
        // poll, not after the next burst.
        options.CommandPoll = DefaultCommandPoll;
    }
    TFaultRun faults;
    if (const std::optional<int> refused = faults.Open(line, services, err)) {
        return *refused;
    }
    const TCommPort port = line.Run.Outputs.Port.value_or(TCommPort::COM5);
    simulator.SetPort(port);
    simulator.SetNMEALog(line.Run.Outputs.Log);
    simulator.SetNMEALogPath(line.Run.Outputs.LogPath.value_or(std::string()));
    if (ticker->StopRequested()) {
        return ExitSuccess;
    }
    // Before the port, so that an address in use leaves no port behind.
    TNetworkOutputs network(simulator);
    if (const std::optional<int> refused = OpenNetworkOutputs(line, services, err, network)) {
        return *refused;
    }

    simulator.Open();
    if (!simulator.Active()) {
        PrintError(err, messages.empty() ? std::string("the virtual port could not be set up") : messages.back());
        return ExitFailure;
    }
    // Watching starts before the link is shown, so that no reader can come unnoticed.
    const std::unique_ptr<TOpenWatch> readers =
        line.Run.Outputs.WaitReader ? services.WatchOpens(simulator.PortControl().DevicePath()) : nullptr;
    if (!line.Run.Outputs.NoPort) {
        out << "Port: " << PortName(port) << "\nLink: " << simulator.PortControl().LinkPath()
            << "\nDevice: " << simulator.PortControl().DevicePath() << '\n';
    }
    TStallReport stall(err, PortName(port));
    TSendTally tally;
    TSendSink simulatorSink(simulator, err, stall, tally);
    // A sentence split by a fault leaves in two writes, the pause between them on the wall clock.
    faults::TPiecewiseSink sink(simulatorSink, faults.Engine(),
                                [&ticker](std::chrono::milliseconds pause) { return ticker->WaitUntil(ticker->Now() + pause); });
    // Before the control channel opens, so that a route sent at once finds the player.
    TPlayer player(renderer, sink, options);
    faults.Attach(player);
    // Always there, so that a baud set through the control channel takes effect at the next burst.
    faults::TLineTally lineTally;
    player.AddStage(MakeLineStage(player, lineTally, LineBaudOf(line.Run.State).value_or(0),
                                  [&simulator](unsigned baud) { simulator.SetBaud(baud); }));
    player.Apply([&parts](TPlayerControl& control) { Load(control, std::move(*parts)); });
    TRunControl control(player, simulator, renderer, std::string(PortName(port)),
                         [&network] { return network.ClientCount(); });
    control.SetLineTally(&lineTally);
    if (clock.FollowsWall()) {
        // The bursts carry the wall clock at rate 1; once a rate comes through the control channel
        // the clock is the player's, going on from the wall's reading.
        player.SetBeforeBurst([&clock, &player](TSimMillis, TSimMillis) {
            if (clock.FollowsWall() && player.Snapshot().Rate != 1.0) {
                clock.LeaveWall();
            }
        });
    }
    control.SetFaultHandler([&faults, &renderer](TPlayerControl& running, const nlohmann::json& members) {
        return AddFault(running, faults.Engine(), members, !renderer.Sky().SimulatorBurst());
    });
    std::string controlShown;
    const std::unique_ptr<control::TControlServer> channel = OpenControlChannel(line, services, control, err, controlShown);
    out << network.Shown << controlShown;
    if (readers) {
        out << "Waiting for a reader on " << simulator.PortControl().LinkPath() << "\u2026\n";
    }
    out << std::flush;
    if (readers) {
        WaitForAReader(*ticker, *readers);
    }

    // The receiver hears its port between bursts and answers within a slice of the wait.
    TPortListener listener(simulator, renderer, options.Every, [&err, &control, port](const std::string& change) {
        PrintError(err, "a reader of " + std::string(PortName(port)) + " configured the receiver: " + change);
        control.OnReceiverChanged(change);
    }, LineBaudOf(line.Run.State).value_or(0));
    TListeningTicker listeningTicker(*ticker, [&listener, &player] { listener.Poll(player); });
    try {
        player.Run(listening ? static_cast<TTicker&>(listeningTicker) : *ticker);
    } catch (const TInputError& error) {
        PrintError(err, error.what());
    }
    const auto attempts = static_cast<std::int64_t>(player.Bursts());
    const std::int64_t delivered = attempts - static_cast<std::int64_t>(player.Failures());
    if (!line.Run.Time.EverySeconds && !line.Run.Route && !line.Run.Replay && !line.Run.Outputs.WaitReader && tally.WithNoReader() == 1) {
        PrintError(err, "nobody had " + std::string(PortName(port)) +
                            " open, so nobody received the burst; --wait-reader holds it until a program opens "
                            "the port, --every SECONDS sends one every SECONDS");
    }

    if (delivered > 0 && !ticker->StopRequested() && !line.Run.Outputs.NoPort) {
        LetReadersTakeTheLastBurst(*ticker, services, simulator.PortControl());
    }
    simulator.Close();
    const faults::TFaultLogFailures faultLogFailed = faults.LogFailures();
    // Standard output may be gone (send | head -c 1): the summary is then lost, nothing else.
    tally.CountLineLosses(lineTally.Baud, lineTally.LostMessages, lineTally.LostBytes);
    out << tally.Summary(faultLogFailed.Count > 0 ? FaultLogFailureText(faultLogFailed) : std::string()) << '\n';
    if (line.Run.Replay) {
        out << ReplaySummary(player.ReplayCounts()) << '\n';
    }
    if (const std::string heard = HeardSummary(renderer.Listener().Counts()); !heard.empty()) {
        out << heard << '\n';
    }
    out << std::flush;
    return delivered == attempts && faultLogFailed.Count == 0 ? ExitSuccess : ExitFailure;
}

// The request line of a ctl command, as the control channel reads it.
std::string CtlRequestLine(const TCtlRequest& request, TCliServices& services) {
    nlohmann::ordered_json json = {{"cmd", request.Command}};
    for (const auto& [name, text] : request.Fields) {
        if (text == "true" || text == "false") {
            json[name] = text == "true";
        } else {
            json[name] = text;
        }
    }
    if (request.Rate) {
        json["rate"] = *request.Rate;
    }
    if (!request.Fault.empty()) {
        const nlohmann::json members = faults::FaultTextMembers(request.Fault, "ctl fault");
        for (auto member = members.begin(); member != members.end(); ++member) {
            json[member.key()] = *member;
        }
    }
    if (!request.File.empty()) {
        try {
            json["content"] = services.ReadRequestFile(request.File, control::MaximumRequestContent);
        } catch (const std::length_error&) {
            throw TUsageError(request.File + " is too large to send through the control channel (" +
                              std::to_string(control::MaximumRequestContent) + " bytes at most)");
        } catch (const std::system_error& error) {
            throw TUsageError(std::string(error.what()));
        }
        if (!request.Format.empty()) {
            json["format"] = request.Format;
        }
        if (request.Loop) {
            json["loop"] = true;
        }
        if (request.Restamp) {
            json["restamp"] = true;
        }
    }
    std::string line = control::JsonLine(json);
    if (line.size() - 1 > control::MaximumRequestLine) {
        throw TUsageError(request.File + " is too large to send through the control channel (" +
                          std::to_string(control::MaximumRequestLine) + " bytes a request at most)");
    }
    return line;
}

// Sends one request and prints the answer (and, after subscribe, one line per burst).
int RunCtl(const TCtlRequest& request, TCliServices& services, std::ostream& out, std::ostream& err) {
    std::string requestLine;
    try {
        requestLine = CtlRequestLine(request, services);
    } catch (const TUsageError& error) {
        PrintError(err, error.what());
        return ExitBadInput;
    }
    std::unique_ptr<TLineConnection> connection;
    try {
        connection = services.ConnectControl(request);
    } catch (const std::exception& error) {
        PrintError(err, std::string("no receiver answers: ") + error.what() +
                            " (is norvgps send or NorvGPSDemo running for that port?)");
        return ExitBadInput;
    }
    connection->Write(requestLine);
    const std::optional<std::string> answer = connection->ReadLine();
    if (!answer) {
        PrintError(err, "the receiver closed the connection without an answer");
        return ExitBadInput;
    }
    out << *answer << '\n' << std::flush;
    bool ok = false;
    try {
        ok = nlohmann::json::parse(*answer).value("ok", false);
    } catch (const nlohmann::json::exception&) {
        PrintError(err, "the receiver's answer is not JSON");
        return ExitFailure;
    }
    if (!ok) {
        return ExitFailure;
    }
    if (request.Command == "subscribe") {
        for (std::int64_t printed = 0; !request.Count || printed < *request.Count; ++printed) {
            const std::optional<std::string> event = connection->ReadLine();
            if (!event) {
                break;
            }
            out << *event << '\n' << std::flush;
        }
    }
    return out ? ExitSuccess : ExitFailure;
}

// Prints `rows` in columns two spaces apart, the first row their heads.
int PrintColumns(const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    constexpr std::size_t ColumnGap = 2;
    for (const auto& row : rows) {
        std::string text;
        for (std::size_t column = 0; column < row.size(); ++column) {
            text += row[column];
            if (column + 1 < row.size()) {
                text.append(widths[column] - row[column].size() + ColumnGap, ' ');
            }
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << '\n';
    }
    out.flush();
    return out ? ExitSuccess : ExitFailure;
}

int RunPorts(TCliServices& services, std::ostream& out, std::ostream& err) {
    if (services.PortDirectoryRefusal) {
        if (const std::optional<std::string> refusal = services.PortDirectoryRefusal()) {
            PrintError(err, "virtual ports are not listed: " + *refusal);
        }
    }
    std::vector<std::vector<std::string>> rows{{"Device name", "Port name", "Link", "Device"}};
    for (const TSerialDeviceEntry& entry : services.ReadDeviceMap()) {
        const std::optional<TPortLocation> location = services.LocateVirtualPort(entry.PortName);
        rows.push_back({entry.DeviceName, entry.PortName, location ? location->Link : "", location ? location->Device : ""});
    }
    return PrintColumns(rows, out);
}

int RunReceivers(std::ostream& out) {
    std::vector<std::vector<std::string>> rows{{"Name", "NMEA", "Rate", "Baud", "Receiver"}};
    for (const receiver::TReceiverProfile& profile : receiver::Receivers()) {
        std::ostringstream rate;
        rate << profile.DefaultRateHz << " Hz";
        rows.push_back({std::string(profile.Name), std::string(profile.NmeaVersion), rate.str(), std::to_string(profile.DefaultBaud),
                        std::string(profile.Description)});
    }
    return PrintColumns(rows, out);
}

} // namespace

int RunNorvGPS(const std::vector<std::string>& arguments, TCliServices& services, std::ostream& out, std::ostream& err) {
    TCommandLine line;
    // The scenario file's inline route and log are read as files of their own names.
    TCliServices withScenario = services;
    try {
        line = ParseCommandLine(arguments);
        if (line.Scenario) {
            const TRunDescription file = ReadScenarioFile(services.OpenInput, *line.Scenario);
            ApplyScenarioFile(line, file);
            withScenario.OpenInput = InlineInputOpener(file, services.OpenInput);
        }
    } catch (const TUsageError& error) {
        PrintError(err, error.what());
        return ExitBadInput;
    } catch (const TInputError& error) {
        PrintError(err, error.what());
        return ExitBadInput;
    }
    try {
        switch (line.Command) {
        case TCommand::Help:
            return PrintText(out, err, HelpText());
        case TCommand::Version:
            return PrintText(out, err, VersionText());
        case TCommand::ManPage:
            return PrintText(out, err, ManPageText());
        case TCommand::BashCompletion:
            return PrintText(out, err, BashCompletionText());
        case TCommand::Render:
            return RunRender(line, withScenario, out, err);
        case TCommand::Send:
            return RunSend(line, withScenario, out, err);
        case TCommand::Ports:
            return RunPorts(services, out, err);
        case TCommand::Receivers:
            return RunReceivers(out);
        case TCommand::Ctl:
            return RunCtl(line.Ctl, services, out, err);
        }
    } catch (const std::exception& error) {
        PrintError(err, error.what());
    }
    return ExitFailure;
}

} // namespace norvgps::cli
