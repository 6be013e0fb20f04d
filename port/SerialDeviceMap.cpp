/*
 * Lists serial devices from two sources: virtual ports whose entry files are locked, then machine
 * ttys found in the tty class directory. ReadEntries scans both directories afresh on each call
 * and keeps nothing between calls. Reading also cleans up, since an entry whose lock is free is
 * removed on the way. A directory that cannot be opened adds no entries instead of raising an
 * error.
 */
#include "port/SerialDeviceMap.h"

#include "port/PortDirectory.h"
#include "port/VSPortLib_TLB.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvgps {

namespace {

constexpr const char* kDeviceLink = "/device";
constexpr const char* kDeviceDirectory = "/dev/";

// The names in the directory open as `dirFd`, without "." and "..".
std::vector<std::string> ListDirectory(int dirFd) {
    std::vector<std::string> names;
    // closedir also closes the descriptor under the stream, so a duplicate is handed over and the
    // caller's stays open. Both share one read position, hence the rewind before reading.
    const int copy = ::dup(dirFd);
    if (copy < 0) {
        return names;
    }
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

class TLinuxSerialDeviceMap final : public TSerialDeviceMap {
public:
    TLinuxSerialDeviceMap(std::string portDirectory, std::string ttyClassDirectory)
        : FPortDirectory(std::move(portDirectory)), FTtyClassDirectory(std::move(ttyClassDirectory)) {}

    std::vector<TSerialDeviceEntry> ReadEntries() const override {
        std::vector<TSerialDeviceEntry> entries;
        const std::vector<std::string> virtualPorts = LiveVirtualPorts();
        // The number is the position in the sorted list, not part of the port: with COM5 and COM7
        // live, COM7 gets 1, and 0 once COM5 is gone.
        for (std::size_t index = 0; index < virtualPorts.size(); ++index) {
            entries.push_back({std::string(kVirtualDevicePrefix) + std::to_string(index), virtualPorts[index]});
        }
        for (const std::string& name : MachineSerialDevices()) {
            entries.push_back({kDeviceDirectory + name, name});
        }
        return entries;
    }

private:
    // Port names of entries held by a live owner, sorted; entries left by ended owners are removed.
    std::vector<std::string> LiveVirtualPorts() const {
        std::vector<std::string> ports;
        TFileDescriptor dir;
        try {
            dir = OpenPortDirectory(FPortDirectory.empty() ? DefaultPortDirectory() : FPortDirectory, false);
        } catch (const std::exception&) {
            return ports;  // an unsafe or unreadable directory lists no virtual ports
        }
        if (!dir) {
            return ports;
        }
        // The names are gathered before the loop, so removing entries inside it cannot disturb the
        // directory scan.
        for (const std::string& fileName : ListDirectory(dir.Get())) {
            const auto portName = PortNameOfEntryFile(fileName);
            if (!portName) {
                continue;
            }
            // Non-blocking: a FIFO planted under an entry's name would otherwise hold the map read.
            TFileDescriptor entry(
                ::openat(dir.Get(), fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
            struct stat status {};
            if (!entry || ::fstat(entry.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
                continue;
            }
            // The lock attempt is the liveness test. Gaining it means no owner holds the port, and
            // the cleanup runs while the lock is still held; EWOULDBLOCK means it is held, so the
            // port is listed. After another error the entry is neither listed nor removed.
            if (::flock(entry.Get(), LOCK_EX | LOCK_NB) == 0) {
                RemoveStaleEntry(dir.Get(), *portName, entry.Get());
            } else if (errno == EWOULDBLOCK) {
                ports.push_back(*portName);
            }
        }
        std::sort(ports.begin(), ports.end());
        return ports;
    }

    std::vector<std::string> MachineSerialDevices() const {
        std::vector<std::string> devices;
        TFileDescriptor dir(::open(FTtyClassDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) {
            return devices;
        }
        for (const std::string& name : ListDirectory(dir.Get())) {
            struct stat status {};
            // For ttyS0 this looks up ttyS0/device; a tty without it is left out. Flag 0 follows
            // links, so a dangling one counts as absent.
            if (::fstatat(dir.Get(), (name + kDeviceLink).c_str(), &status, 0) == 0) {
                devices.push_back(name);
            }
        }
        std::sort(devices.begin(), devices.end());
        return devices;
    }

    // Empty means DefaultPortDirectory(), asked for again on each read.
    std::string FPortDirectory;
    std::string FTtyClassDirectory;
};

} // namespace

std::unique_ptr<TSerialDeviceMap> MakeSerialDeviceMap(const std::string& portDirectory,
                                                      const std::string& ttyClassDirectory) {
    return std::make_unique<TLinuxSerialDeviceMap>(portDirectory, ttyClassDirectory);
}

std::unique_ptr<TSerialDeviceMap> MakeSerialDeviceMap(const std::string& portDirectory) {
    return MakeSerialDeviceMap(portDirectory, kTtyClassDirectory);
}

} // namespace norvgps
