// Small seams onto the operating system, each with its real implementation.
// Owners inject them; tests replace them with fakes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace norvgps {

// A reading of the clock, broken down; Month 1..12, Millisecond 0..999.
struct TDateTime {
    int Year = 0;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

class TClock {
public:
    virtual ~TClock() = default;
    virtual TDateTime Now() const = 0;     // local time
    virtual TDateTime NowUtc() const = 0;  // coordinated universal time
};

// The user's regional settings, as the process environment's locale gives them.
class TRegionalSettings {
public:
    virtual ~TRegionalSettings() = default;
    virtual std::string DecimalSeparator() const = 0;
    virtual std::string ShortDate(const TDateTime& when) const = 0;
    virtual std::string LongTime(const TDateTime& when) const = 0;
};

// The error of a file that must be a regular file and is not (a FIFO, a device, a socket).
std::error_code NotRegularFileError();

// File access the simulator needs; failures throw std::system_error carrying errno, or
// NotRegularFileError().
class TFileSystem {
public:
    virtual ~TFileSystem() = default;
    // Full path of the running executable.
    virtual std::string ExecutablePath() const = 0;
    // Appends all of `data` to the regular file at `path`, creating it when missing; never
    // waits on what is there (a FIFO, a device), which is refused with NotRegularFileError().
    virtual void AppendToFile(const std::string& path, std::string_view data) = 0;
};

// Device names of virtual ports in the serial device map begin with this text,
// followed by the port's place in the list (\Device\VSerial0, \Device\VSerial1, ...).
inline constexpr std::string_view kVirtualDevicePrefix = "\\Device\\VSerial";

struct TSerialDeviceEntry {
    std::string DeviceName;
    std::string PortName;
};

// The machine's table of serial devices, only ever read.
class TSerialDeviceMap {
public:
    virtual ~TSerialDeviceMap() = default;
    // The entries in the map's stable order; empty when the map cannot be read.
    virtual std::vector<TSerialDeviceEntry> ReadEntries() const = 0;
};

std::unique_ptr<TClock> MakeSystemClock();
std::unique_ptr<TRegionalSettings> MakeEnvironmentRegionalSettings();
// The settings of one named locale (for example "de_DE.UTF-8"); std::system_error when it is not installed.
std::unique_ptr<TRegionalSettings> MakeRegionalSettings(const std::string& localeName);
std::unique_ptr<TFileSystem> MakePosixFileSystem();
// Virtual ports under `portDirectory` (empty: DefaultPortDirectory()), then the machine's serial devices.
std::unique_ptr<TSerialDeviceMap> MakeSerialDeviceMap(const std::string& portDirectory = {});

} // namespace norvgps
