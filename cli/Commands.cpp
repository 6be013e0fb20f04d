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
#include "model/Geodesy.h"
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
#include "run/Run.h"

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

// The run's services from the command's: a fault log that fails is told on `err` and the run goes on.
TRunServices RunServicesOf(const TCliServices& services, std::ostream& err) {
    TRunServices run;
    run.OpenInput = services.OpenInput;
    run.AppendTextFile = services.AppendTextFile;
    run.Warn = [&err](const std::string& message) { PrintError(err, message); };
    return run;
}

// BuildRun, with a refusal printed to `err`; nothing when the run cannot be built.
std::unique_ptr<TRun> BuildRunOrSay(const TCommandLine& line, const TCliServices& services, TRunSetup setup,
                                    std::ostream& err) {
    try {
        return BuildRun(line.Run, RunServicesOf(services, err), std::move(setup));
    } catch (const TInputError& error) {
        PrintError(err, error.what());
    }
    return nullptr;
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

std::string ReplaySummary(const TReplayCounts& counts) {
    return "Replayed " + std::to_string(counts.Epochs) + (counts.Epochs == 1 ? " epoch: " : " epochs: ") +
           std::to_string(counts.Sentences) + (counts.Sentences == 1 ? " sentence (" : " sentences (") +
           std::to_string(counts.BadChecksums) + " with a bad checksum), " + std::to_string(counts.Skipped) +
           (counts.Skipped == 1 ? " line" : " lines") + " skipped.";
}

// What became of the records a fault log could not write, as the closing summary tells it.
std::string FaultLogFailureText(const faults::TFaultLogFailures& failed) {
    return "the fault log failed " + std::to_string(failed.Count) + (failed.Count == 1 ? " time: " : " times: ") + failed.Reason;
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

int RunRender(const TCommandLine& line, TCliServices& services, std::ostream& out, std::ostream& err) {
    TRunSetup setup;
    setup.Seams.Port = std::make_unique<TNoPort>();
    setup.Seams.DeviceMap = std::make_unique<TNoDevices>();
    const std::unique_ptr<TRun> run = BuildRunOrSay(line, services, std::move(setup), err);
    if (!run) {
        return ExitBadInput;
    }
    if (run->SingleBurst()) {
        const std::string burst = run->RenderSingleBurst();
        out.write(burst.data(), static_cast<std::streamsize>(burst.size()));
        out.flush();
        if (!out) {
            PrintError(err, "cannot write the burst to standard output");
            return ExitFailure;
        }
        return ExitSuccess;
    }
    TStreamSink sink(out);
    run->DeliverTo(&sink);
    try {
        run->PlayOffline();
    } catch (const TInputError& error) {
        out.flush();
        PrintError(err, error.what());
        return ExitFailure;
    }
    out.flush();
    if (!out || run->Player().Failures() > 0) {
        PrintError(err, "cannot write the bursts to standard output");
        return ExitFailure;
    }
    if (const faults::TFaultLogFailures failed = run->FaultLogFailures(); failed.Count > 0) {
        PrintError(err, FaultLogFailureText(failed));
        return ExitFailure;
    }
    if (line.Run.Replay) {
        err << ReplaySummary(run->Player().ReplayCounts()) << '\n' << std::flush;
    }
    if (const unsigned baud = run->Line().Baud(); baud > 0) {
        const faults::TLineTally& lost = run->Line().Tally();
        err << faults::LineLossText(baud, lost.LostMessages, lost.LostBytes) << '\n' << std::flush;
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

// send's bursts go through the simulator's outlet to the port, the log and the network; each new reason
// for a failure is told once.
class TSendSink final : public TBurstSink {
public:
    TSendSink(TOutlet& outlet, std::ostream& err, TStallReport& stall, TSendTally& tally)
        : FOutlet(outlet), FErr(err), FStall(stall), FTally(tally) {}

    bool Deliver(std::string_view burst) override { return Send(burst, true); }
    bool DeliverPiece(std::string_view piece, bool last) override { return Send(piece, last); }

private:
    // A burst split by a fault comes in pieces and counts once, with the piece that ends it.
    bool Send(std::string_view burst, bool ends) {
        const bool sent = FOutlet.Send(burst);
        if (sent) {
            FShownFailure.clear();
        } else if (FOutlet.LastFailure() != FShownFailure) {
            FShownFailure = FOutlet.LastFailure();
            // The port took the burst when only the log failed.
            const bool logAlone = FOutlet.LastPortFailure().empty() && !FOutlet.LastLogFailure().empty();
            PrintError(FErr, (logAlone ? "a burst was sent but not logged: " : "a burst was not sent: ") + FShownFailure);
        }
        FStall.Note(FOutlet.LastPortFate());
        if (ends) {
            FTally.Count(LastOutcome(FOutlet));
        }
        return sent;
    }

    TOutlet& FOutlet;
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

int RunSend(const TCommandLine& line, TCliServices& services, std::ostream& out, std::ostream& err) {
    const std::unique_ptr<TTicker> ticker = services.MakeTicker();
    TRunSetup setup;
    setup.Seams = services.MakeSendSeams(line.Run.Outputs.Share);
    if (line.Run.Outputs.NoPort) {
        setup.Seams.Port = MakeNullPort();
        setup.Seams.DeviceMap = MakeEmptySerialDeviceMap();
    }
    // A rate sent through the control channel or by a reader's command paces the stream within a
    // poll, not after the next burst.
    if (HasControlChannel(line, services)) {
        setup.CommandPoll = DefaultCommandPoll;
    }
    setup.PollForReaders = !line.Run.Outputs.NoPort;
    setup.FollowWall = true;
    setup.Steered = true;
    // A sentence split by a fault leaves in two writes, the pause between them on the wall clock.
    setup.SplitPause = [&ticker](std::chrono::milliseconds pause) { return ticker->WaitUntil(ticker->Now() + pause); };
    const std::unique_ptr<TRun> run = BuildRunOrSay(line, services, std::move(setup), err);
    if (!run) {
        return ExitBadInput;
    }
    TNorvGPSSimulator& simulator = run->Simulator();
    const bool listening = !line.Run.Outputs.NoPort && simulator.PortControl().HearsReaders();
    const TCommPort port = line.Run.Outputs.Port.value_or(TCommPort::COM5);
    if (ticker->StopRequested()) {
        return ExitSuccess;
    }
    // Before the port, so that an address in use leaves no port behind.
    TNetworkSetup network;
    network.MakeTcpServer = services.MakeTcpServer;
    network.MakeUdpSender = services.MakeUdpSender;
    network.MakeReport = [&err] { return std::make_unique<TStreamNetworkReport>(err); };
    network.Warn = [&err](const std::string& message) { PrintError(err, message); };
    std::string networkShown;
    try {
        networkShown = run->OpenNetwork(network);
    } catch (const TInputError& error) {
        PrintError(err, error.what());
        return ExitBadInput;
    }

    simulator.Open();
    if (!simulator.Active()) {
        const std::vector<std::string>& messages = run->SimulatorMessages();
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
    TSendSink sink(simulator.Outlet(), err, stall, tally);
    run->DeliverTo(&sink);
    TRunControl& control = run->Control(std::string(PortName(port)));
    std::string controlShown;
    const std::unique_ptr<control::TControlServer> channel = OpenControlChannel(line, services, control, err, controlShown);
    out << networkShown << controlShown;
    if (readers) {
        out << "Waiting for a reader on " << simulator.PortControl().LinkPath() << "\u2026\n";
    }
    out << std::flush;
    if (readers) {
        WaitForAReader(*ticker, *readers);
    }

    // The receiver hears its port between bursts and answers within a slice of the wait.
    TPortListener& listener = run->Listen([&err, port](const std::string& change) {
        PrintError(err, "a reader of " + std::string(PortName(port)) + " configured the receiver: " + change);
    });
    TPlayer& player = run->Player();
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
    const faults::TFaultLogFailures faultLogFailed = run->FaultLogFailures();
    // Standard output may be gone (send | head -c 1): the summary is then lost, nothing else.
    const faults::TLineTally& lineTally = run->Line().Tally();
    tally.CountLineLosses(lineTally.Baud, lineTally.LostMessages, lineTally.LostBytes);
    out << tally.Summary(faultLogFailed.Count > 0 ? FaultLogFailureText(faultLogFailed) : std::string()) << '\n';
    if (line.Run.Replay) {
        out << ReplaySummary(player.ReplayCounts()) << '\n';
    }
    if (const std::string heard = HeardSummary(run->Renderer().Listener().Counts()); !heard.empty()) {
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
        for (const std::string& warning : line.Warnings) {
            PrintError(err, "warning: " + warning);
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
