// The commands of norvgps, run against injected services so that tests can fake the system.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "port/LineClient.h"
#include "port/LineServer.h"
#include "port/InputFile.h"
#include "port/Network.h"
#include "simulator/NorvGPSSimulator.h"
#include "port/OpenWatch.h"
#include "port/Platform.h"
#include "port/TextFile.h"
#include "port/Ticker.h"

namespace norvgps::cli {

// Where readers find a virtual port: its published link and the device behind it.
struct TPortLocation {
    std::string Link;
    std::string Device;
};

// What the commands take from the system; each member must be set.
struct TCliServices {
    // The simulator's seams for send; `share` lets other users open the port.
    std::function<TSimulatorSeams(bool share)> MakeSendSeams;
    // Made before the simulator, so that the stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) end the loop in an orderly way.
    std::function<std::unique_ptr<TTicker>()> MakeTicker;
    // Watches a port's device for a reader opening it.
    std::function<std::unique_ptr<TOpenWatch>(const std::string& device)> WatchOpens;
    // Shows what the readers of a port's device have not read yet.
    std::function<std::unique_ptr<TReaderQueue>(const std::string& device)> OpenReaderQueue;
    std::function<std::vector<TSerialDeviceEntry>()> ReadDeviceMap;
    // The link and device of the virtual port listed under a port name; nothing when it has none.
    std::function<std::optional<TPortLocation>(const std::string& portName)> LocateVirtualPort;
    // Why the port directory cannot be read for virtual ports (ports lists the machine's devices
    // all the same); nothing when it can. May be left empty.
    std::function<std::optional<std::string>()> PortDirectoryRefusal;
    // The network outputs of send (--tcp, --udp).
    std::function<std::unique_ptr<TTcpBurstServer>(TTcpServerOptions options)> MakeTcpServer;
    std::function<std::unique_ptr<TUdpBurstSender>(TUdpSenderOptions options)> MakeUdpSender;
    // The control channel's transport for send; empty: send takes no control requests.
    std::function<std::unique_ptr<TLineServer>(TLineServerOptions options, TLineHandler& handler)> MakeControlLines;
    // ctl: connects to a receiver's control channel, at its port's socket or over TCP.
    std::function<std::unique_ptr<TLineConnection>(const TCtlRequest& request)> ConnectControl;
    // ctl: the content of a route or log file, at most `limit` bytes (more throws std::length_error).
    std::function<std::string(const std::string& path, std::size_t limit)> ReadRequestFile;
    // Opens the files --route, --replay, --ephemeris and --scenario name.
    TInputFileOpener OpenInput = OpenInputFile;
    // Creates the file --fault-log names, emptying one that exists.
    std::function<std::unique_ptr<TTextFileWriter>(const std::string& path)> AppendTextFile = norvgps::AppendTextFile;
};

// Runs norvgps with the arguments that follow the program name; answers the exit status.
int RunNorvGPS(const std::vector<std::string>& arguments, TCliServices& services, std::ostream& out, std::ostream& err);

} // namespace norvgps::cli
