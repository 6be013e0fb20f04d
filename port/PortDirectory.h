// The port directory where virtual ports are published, and the per-port entry
// files through which a live owner holds its port name.
//
// For the port COM5 the directory holds the link "COM5" (to the PTY slave) and
// the entry ".COM5.lock", which records "<owner pid> <device>" and is locked
// (flock, exclusive) by the owner for the life of the port. An entry whose
// lock is free was left behind by an owner that ended without cleaning up.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace norvgps {

// A refusal the user can act on (a name in use, an unsafe directory); what() says why.
class TPortRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An owned file descriptor; closing never throws.
class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    ~TFileDescriptor() { Close(); }
    TFileDescriptor(TFileDescriptor&& other) noexcept : FFd(other.Release()) {}
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }
    int Release() noexcept;
    void Close() noexcept;

private:
    int FFd = -1;
};

// Letters, digits, '-' and '_', at most this many: safe as a file name and never clashing with entries.
inline constexpr std::size_t kMaxPortNameLength = 64;
bool IsValidPortName(const std::string& name);

// ".COM5.lock" for "COM5"; the inverse gives nothing for any other file name.
std::string EntryFileName(const std::string& portName);
std::optional<std::string> PortNameOfEntryFile(const std::string& fileName);

// The name a link is made under before it is renamed into place.
std::string TemporaryLinkName(const std::string& portName, pid_t owner);

// Where links of PTY slaves point; a link elsewhere was not made by this port system.
inline constexpr const char* kPtyDevicePrefix = "/dev/pts/";

// Opens the port directory for use by this user. With `create` a missing directory
// is made with mode 0700; without it, a missing directory yields an empty descriptor.
// Throws TPortRefusal when it is a symbolic link, not a directory or not the user's,
// and std::system_error when the system fails.
TFileDescriptor OpenPortDirectory(const std::string& path, bool create);

struct TPortEntryRecord {
    pid_t Owner = 0;
    std::string Device;
};

// The record an entry file holds; nothing when it is empty or unreadable.
std::optional<TPortEntryRecord> ReadEntryRecord(int entryFd);
// Replaces the entry file's record; throws std::system_error.
void WriteEntryRecord(int entryFd, const TPortEntryRecord& record);

// Removes the link `name` in `dirFd` only when it is a symbolic link to `device`
// (a PTY slave); anything else is left alone. True when it removed the link.
bool RemoveOwnLink(int dirFd, const std::string& name, const std::string& device) noexcept;

// The target of the symbolic link `name` in `dirFd`; nothing when it is not a link.
std::optional<std::string> ReadLinkAt(int dirFd, const std::string& name);

// With the entry's lock held and no owner alive: removes its link (when ours) and the entry.
void RemoveStaleEntry(int dirFd, const std::string& portName, int entryFd) noexcept;

// The device behind the link `portName` in `dirFd`, only while a live owner holds the port's
// entry and the link points at the device that owner recorded. A link left by an owner that was
// killed is never followed (its device may now be someone else's terminal): its entry is cleaned
// up and nothing is answered.
std::optional<std::string> LivePortDevice(int dirFd, const std::string& portName);

// True when the entry file `fileName` in `dirFd` is still the file open as `fd`.
bool IsSameFileAt(int dirFd, const std::string& fileName, int fd);

} // namespace norvgps
