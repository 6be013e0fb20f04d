// norvgps: the simulator without a window, for scripts and CI.
#include <iostream>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

#include "port/BrokenPipe.h"
#include "cli/Commands.h"
#include "port/LineClient.h"
#include "port/LineServer.h"
#include "port/RequestFile.h"
#include "port/PortDirectory.h"
#include "port/StopSignals.h"
#include "port/VSPortLib_TLB.h"

namespace {

// File mode of a port that other users (gpsd, for one) may open.
constexpr unsigned SharedAccessMode = 0666;

// Why the port directory cannot be read for virtual ports; nothing when it can (or is absent).
std::optional<std::string> PortDirectoryRefusal() {
    try {
        // Opened only to learn whether this throws; the result is discarded, and the exception's
        // text becomes the refusal.
        norvgps::OpenPortDirectory(norvgps::DefaultPortDirectory(), false);
        return std::nullopt;
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Gives the port's path and the device behind it, or nothing when the directory is refused, the
// descriptor is empty, the name is not valid or no live device is found. For directory /d and port
// P the path is /d/P.
std::optional<norvgps::cli::TPortLocation> LocateVirtualPort(const std::string& portName) {
    const std::string directory = norvgps::DefaultPortDirectory();
    // Asked first because the open below has no try block around it: a directory that cannot be
    // read ends here as "not found" instead of throwing to the caller.
    if (PortDirectoryRefusal()) {
        return std::nullopt;  // reported once by the command
    }
    const norvgps::TFileDescriptor directoryFd = norvgps::OpenPortDirectory(directory, false);
    // The open can also return an empty descriptor without throwing, so it is tested before Get()
    // is used; the name is checked before it is looked up or joined to the path.
    if (!directoryFd || !norvgps::IsValidPortName(portName)) {
        return std::nullopt;
    }
    const std::optional<std::string> device = norvgps::LivePortDevice(directoryFd.Get(), portName);
    if (!device) {
        return std::nullopt;
    }
    return norvgps::cli::TPortLocation{directory + "/" + portName, *device};
}

} // namespace

int main(int argc, char** argv) {
    try {
        norvgps::IgnoreBrokenPipes();
    } catch (const std::exception& error) {
        std::cerr << "norvgps: " << error.what() << '\n';
    }
    // Leaves out argv[0], the program's own name; with no further words the vector is empty.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        norvgps::IgnoreBrokenPipe();
    } catch (const std::system_error& error) {
        std::cerr << "norvgps: " << error.what() << '\n';
        return norvgps::cli::ExitFailure;
    }
    // The commands reach ports, sockets, signals and files through these functions. Filling them
    // in opens nothing: each lambda does its work only when it is called, so a command that needs
    // no port makes none.
    norvgps::cli::TCliServices services;
    services.MakeSendSeams = [](bool share) {
        norvgps::TPtyPortOptions options;
        if (share) {
            // Without share the mode keeps the default of TPtyPortOptions; with it, owner, group
            // and others may all read and write.
            options.AccessMode = SharedAccessMode;
        }
        norvgps::TSimulatorSeams seams;
        seams.Port = norvgps::MakePtyPort(options);
        return seams;
    };
    services.MakeTicker = [] { return norvgps::MakeSignalTicker(); };
    services.WatchOpens = [](const std::string& device) { return norvgps::MakeOpenWatch(device); };
    services.OpenReaderQueue = [](const std::string& device) { return norvgps::MakeReaderQueue(device); };
    // A new map is made for each call, so no entries are kept here between calls.
    services.ReadDeviceMap = [] { return norvgps::MakeSerialDeviceMap()->ReadEntries(); };
    services.LocateVirtualPort = LocateVirtualPort;
    services.PortDirectoryRefusal = PortDirectoryRefusal;
    services.MakeTcpServer = [](norvgps::TTcpServerOptions options) { return norvgps::MakeTcpBurstServer(std::move(options)); };
    services.MakeUdpSender = [](norvgps::TUdpSenderOptions options) { return norvgps::MakeUdpBurstSender(std::move(options)); };
    services.MakeControlLines = [](norvgps::TLineServerOptions options, norvgps::TLineHandler& handler) {
        return norvgps::MakeLineServer(std::move(options), handler);
    };
    services.ConnectControl = [](const norvgps::cli::TCtlRequest& request) {
        // A TCP address takes precedence: when the request has one, its Port is not looked at.
        // Otherwise the local socket is named after the port, with COM5 standing in when no port
        // was given.
        if (request.Tcp) {
            return norvgps::ConnectLineTcp(*request.Tcp);
        }
        const auto port = norvgps::PortName(request.Port.value_or(norvgps::TCommPort::COM5));
        return norvgps::ConnectLineSocket({}, norvgps::ControlSocketName(port));
    };
    services.ReadRequestFile = [](const std::string& path, std::size_t limit) { return norvgps::ReadFileUpTo(path, limit); };
    // The result becomes the exit status of the process. The services are a local of main, so they
    // stay alive for the whole run.
    return norvgps::cli::RunNorvGPS(arguments, services, std::cout, std::cerr);
}
