/*
 * Turns activation into a usable virtual port and hands each burst first to that port, then to the
 * log, then to the attached outputs. SetActive has to succeed first, because sending, reading and
 * answering all give up early while FActive is false. Send catches what the port and the log throw
 * and turns it into stored failure texts, so a fault at one does not keep the burst from the next.
 * The stored results describe the latest Send; reading and answering leave them alone.
 */
#include "simulator/Outlet.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace norvgps {
namespace {

constexpr const char* kPortConflictAdvice = " Before changing the port you must close any application which use it.";

constexpr const char* kLogFileName = "NMEA.log";
constexpr char kPathSeparator = '/';
constexpr const char* kLogRecordEnd = "\r\n";

constexpr const char* kNotActiveFailure = "The simulator is not active.";
constexpr const char* kPortWriteFailure = "Cannot write to the port: ";
constexpr const char* kLogWriteFailure = "Cannot write the log ";
constexpr const char* kFailureSeparator = "; ";

} // namespace

// A null port, device map or file system is replaced by the platform's own, so a caller passes
// just the ones it wants to substitute.
TOutlet::TOutlet(std::unique_ptr<TVSPort> port, std::unique_ptr<TSerialDeviceMap> deviceMap,
                 std::unique_ptr<TFileSystem> fileSystem, const TClock& clock, const TRegionalSettings& regional,
                 std::function<void(const std::string&)> message)
    : FPort(port ? std::move(port) : MakePtyPort()),
      FDeviceMap(deviceMap ? std::move(deviceMap) : MakeSerialDeviceMap()),
      FFileSystem(fileSystem ? std::move(fileSystem) : MakePosixFileSystem()),
      FClock(clock),
      FRegional(regional),
      FMessage(std::move(message))
{
    FPort->SetDeleteOnExit(true);
}

TOutlet::~TOutlet()
{
    try {
        FPort->DeletePort();
    } catch (...) {
        // Nothing can be reported from here; the port goes with its owner.
    }
}

// FActive changes only after the port calls have returned, so an exception from any of them leaves
// the previous state standing.
void TOutlet::SetActive(bool value)
{
    if (value == FActive) {
        return;
    }
    if (!value) {
        FPort->ClosePort();
        FPort->DeletePort();
        FActive = false;
        return;
    }

    // The removal comes before the device map is read, so an entry found below is one that
    // outlasted it.
    FPort->DeletePort();
    const std::vector<TSerialDeviceEntry> entries = FDeviceMap->ReadEntries();
    // Only the first entry with the virtual prefix counts: its port name decides between creating,
    // opening and refusing.
    const auto virtualEntry = std::find_if(entries.begin(), entries.end(), [](const TSerialDeviceEntry& entry) {
        return entry.DeviceName.starts_with(kVirtualDevicePrefix);
    });
    if (virtualEntry == entries.end()) {
        FPort->DeletePort();
        if (!FPort->CreatePort(FPortName)) {
            throw std::runtime_error("Cannot create virtual port " + FPortName + ": " + FPort->FailureReason());
        }
    } else if (virtualEntry->PortName == FPortName) {
        if (!FPort->IsPortOpen() && !FPort->OpenPort(virtualEntry->PortName)) {
            throw std::runtime_error("Cannot open virtual port " + FPortName + ": " + FPort->FailureReason());
        }
    } else {
        FPort->DeletePort();
        FMessage(virtualEntry->PortName + "-" + FPortName + kPortConflictAdvice);
        return;
    }
    FActive = true;
}

std::string TOutlet::ReadPortInput(std::size_t capacity)
{
    std::string input;
    if (!FActive) {
        return input;
    }
    // ReadData takes a 32-bit length, hence the cap. The string is then cut to what arrived: with
    // a capacity of 256, a count of 12 leaves 12 characters and a count of -1 leaves none.
    input.resize(std::min<std::size_t>(capacity, std::numeric_limits<std::int32_t>::max()));
    const std::int32_t count = FPort->ReadData(input.data(), static_cast<std::int32_t>(input.size()));
    input.resize(static_cast<std::size_t>(std::max<std::int32_t>(count, 0)));
    return input;
}

bool TOutlet::AnswerPort(std::string_view answer)
{
    if (!FActive) {
        return false;
    }
    try {
        FPort->WriteData(answer.data(), static_cast<std::int32_t>(answer.size()));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool TOutlet::Send(std::string_view burst)
{
    // Both ways out assign FLastFailure, so it needs no clearing here.
    FLastPortFate.reset();
    FLastPortFailure.clear();
    FLastLogFailure.clear();
    FLastLogError.clear();
    if (!FActive) {
        FLastFailure = kNotActiveFailure;
        FLastPortFailure = kNotActiveFailure;
        return false;
    }

    std::string portFailure;
    try {
        FPort->WriteData(burst.data(), static_cast<std::int32_t>(burst.size()));
        // Read only after a write that returned; when WriteData throws, the fate stays empty.
        FLastPortFate = FPort->LastFate();
    } catch (const std::exception& error) {
        portFailure = std::string(kPortWriteFailure) + error.what();
    } catch (...) {
        portFailure = std::string(kPortWriteFailure) + "unknown failure";
    }

    std::string logFailure;
    FLastLogError.clear();
    if (FLog) {
        try {
            // std::system_error derives from std::exception, so its handler must come first or the
            // error code would be lost.
            WriteLog(burst);
        } catch (const std::system_error& error) {
            logFailure = error.what();
            FLastLogError = error.code();
        } catch (const std::exception& error) {
            logFailure = error.what();
        } catch (...) {
            logFailure = std::string(kLogWriteFailure) + "failed";
        }
    }
    FLastPortFailure = portFailure;
    FLastLogFailure = logFailure;

    // Outputs have no say in the result. The list is walked in place, so SendBurst must not attach
    // or detach outputs.
    for (TBurstOutput* output : FOutputs) {
        output->SendBurst(burst);
    }
    // With both failing, the text reads "Cannot write to the port: ...; Cannot write the log ...";
    // with one, the separator is left out.
    FLastFailure = portFailure;
    if (!logFailure.empty()) {
        FLastFailure += (FLastFailure.empty() ? "" : kFailureSeparator) + logFailure;
    }
    return FLastFailure.empty();
}

void TOutlet::WriteLog(std::string_view text)
{
    std::string path = FLogPath;
    if (path.empty()) {
        try {
            path = FFileSystem->ExecutablePath();
        } catch (const std::system_error& error) {
            throw std::system_error(error.code(), std::string(kLogWriteFailure) + "beside the executable");
        }
        // "/opt/sim/app" gives "/opt/sim/NMEA.log"; a path without a separator gives the bare file
        // name, which is relative to the working directory.
        const std::size_t separator = path.rfind(kPathSeparator);
        path = separator == std::string::npos ? std::string(kLogFileName)
                                              : path.substr(0, separator + 1) + kLogFileName;
    }

    // The date first, then the time in a second reading of the clock.
    const std::string date = FRegional.ShortDate(FClock.Now());
    const std::string time = FRegional.LongTime(FClock.Now());
    std::string record;
    // The text goes in unchanged after one stamp, so in a burst of several sentences only the
    // first line carries date and time.
    record.append(date).append(" ").append(time).append(" ").append(text).append(kLogRecordEnd);

    try {
        FFileSystem->AppendToFile(path, record);
    } catch (const std::system_error& error) {
        // Rethrown with the same code, which Send keeps in FLastLogError, while the message gains
        // the path.
        throw std::system_error(error.code(), std::string(kLogWriteFailure) + path);
    }
}

void TOutlet::AttachOutput(TBurstOutput* output)
{
    // Null and already attached outputs are ignored, so each output receives a burst once, in
    // order of attachment.
    if (output != nullptr && std::find(FOutputs.begin(), FOutputs.end(), output) == FOutputs.end()) {
        FOutputs.push_back(output);
    }
}

void TOutlet::DetachOutput(TBurstOutput* output)
{
    // An output that was never attached leaves the list as it is.
    FOutputs.erase(std::remove(FOutputs.begin(), FOutputs.end(), output), FOutputs.end());
}

} // namespace norvgps
