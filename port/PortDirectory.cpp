/*
 * Keeps the directory in which virtual ports are found by name. A port has a symbolic link, named
 * after it, to its pty device, and a hidden entry file that records the owner's process id and the
 * device. The owner's lock on the entry file, not the file's existence, shows that the port is
 * live. LivePortDevice tests that lock and clears away what a vanished owner left behind. Callers
 * open the directory once with OpenPortDirectory and pass its descriptor on, so that later steps
 * work in the directory that was checked, even if its path changes.
 */
#include "port/PortDirectory.h"

#include "port/VSPortLib_TLB.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace norvgps {

namespace {

constexpr const char* kEntryPrefix = ".";
constexpr const char* kEntrySuffix = ".lock";
constexpr const char* kTemporaryLinkInfix = ".link-";
constexpr const char* kRuntimeSubdirectory = "/vserial";
constexpr const char* kFallbackDirectoryPrefix = "/tmp/vserial-";
constexpr mode_t kDirectoryMode = 0700;
// An entry record is one short line; anything longer is not one of ours.
constexpr std::size_t kMaxRecordLength = 256;

[[noreturn]] void ThrowSystemError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Leaves out the dot and the slash, so a port name can neither lead out of the directory nor look
// like one of the hidden entry files.
bool IsPortNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// Closes the descriptor held so far, then takes over the other's, which is left at -1, so that one
// object closes it. The self-check matters: without it, Close would run before Release and the
// descriptor would be lost.
TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = other.Release();
    }
    return *this;
}

// Hands the descriptor over without closing it; closing becomes the caller's duty.
int TFileDescriptor::Release() noexcept {
    const int fd = FFd;
    FFd = -1;
    return fd;
}

void TFileDescriptor::Close() noexcept {
    if (FFd >= 0) {
        ::close(FFd);  // the descriptor is gone whatever close reports
        FFd = -1;
    }
}

std::string DefaultPortDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, since it would name a different directory for each working
    // directory. With /run/user/1000 the result is /run/user/1000/vserial; without a usable value,
    // user 1000 gets /tmp/vserial-1000.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + kRuntimeSubdirectory;
    }
    return kFallbackDirectoryPrefix + std::to_string(::getuid());
}

bool IsValidPortName(const std::string& name) {
    if (name.empty() || name.size() > kMaxPortNameLength) {
        return false;
    }
    for (char c : name) {
        if (!IsPortNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

// COM1 gives .COM1.lock.
std::string EntryFileName(const std::string& portName) { return kEntryPrefix + portName + kEntrySuffix; }

// The process id keeps the temporary links of two owners apart: COM1 and 4242 give
// .COM1.link-4242.
std::string TemporaryLinkName(const std::string& portName, pid_t owner) {
    return kEntryPrefix + portName + kTemporaryLinkInfix + std::to_string(owner);
}

// Undoes EntryFileName: .COM1.lock has 10 characters, less 1 and 5, which leaves the 4 of COM1. A
// name of 6 characters or fewer has no room for a port name, and the length test also keeps the
// subtraction below from wrapping round.
std::optional<std::string> PortNameOfEntryFile(const std::string& fileName) {
    const std::string prefix = kEntryPrefix;
    const std::string suffix = kEntrySuffix;
    if (fileName.size() <= prefix.size() + suffix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
        !EndsWith(fileName, suffix)) {
        return std::nullopt;
    }
    std::string name = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    if (!IsValidPortName(name)) {
        return std::nullopt;
    }
    return name;
}

// Checks the path itself, opens it, then confirms that both were the same directory. A missing
// directory is made when create is set; otherwise it gives an empty descriptor, which callers must
// test for.
TFileDescriptor OpenPortDirectory(const std::string& path, bool create) {
    struct stat before {};
    // lstat does not follow a symbolic link, so a link under this name is seen as a link and
    // refused below.
    if (::lstat(path.c_str(), &before) != 0) {
        if (errno != ENOENT) {
            ThrowSystemError("cannot examine the port directory " + path);
        }
        if (!create) {
            return TFileDescriptor();
        }
        // EEXIST means that another process made something here in the meantime; the second lstat
        // and the checks below judge whatever it is.
        if (::mkdir(path.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
            ThrowSystemError("cannot create the port directory " + path);
        }
        if (::lstat(path.c_str(), &before) != 0) {
            ThrowSystemError("cannot examine the port directory " + path);
        }
    }
    if (S_ISLNK(before.st_mode)) {
        throw TPortRefusal("the port directory " + path + " is a symbolic link; remove it or set XDG_RUNTIME_DIR");
    }
    if (!S_ISDIR(before.st_mode)) {
        throw TPortRefusal("the port directory " + path + " is not a directory; remove it or set XDG_RUNTIME_DIR");
    }
    // Any user may create names in /tmp, so finding a directory there does not show that it is
    // ours.
    if (before.st_uid != ::geteuid()) {
        throw TPortRefusal("the port directory " + path + " belongs to another user (uid " +
                           std::to_string(before.st_uid) + "); remove it or set XDG_RUNTIME_DIR");
    }
    TFileDescriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        ThrowSystemError("cannot open the port directory " + path);
    }
    struct stat opened {};
    if (::fstat(dir.Get(), &opened) != 0) {
        ThrowSystemError("cannot examine the port directory " + path);
    }
    // The checks above looked at the path, not at the descriptor. Equal device and inode numbers
    // show that they hold for the directory now open.
    if (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
        throw TPortRefusal("the port directory " + path + " was replaced while it was opened");
    }
    return dir;
}

// Reads one line, the owner's process id, a space and the device. "4242 /dev/pts/5" and a newline
// gives 4242 and /dev/pts/5; anything malformed gives nothing. pread leaves the file position
// alone.
std::optional<TPortEntryRecord> ReadEntryRecord(int entryFd) {
    std::array<char, kMaxRecordLength> buffer{};
    const ssize_t count = ::pread(entryFd, buffer.data(), buffer.size(), 0);
    if (count <= 0) {
        return std::nullopt;
    }
    const std::string text(buffer.data(), static_cast<std::size_t>(count));
    const std::size_t space = text.find(' ');
    const std::size_t end = text.find('\n');
    // The newline is written last, so a record without one is still incomplete, or longer than the
    // buffer.
    if (space == std::string::npos || end == std::string::npos || end < space) {
        return std::nullopt;
    }
    TPortEntryRecord record;
    const auto parsed = std::from_chars(text.data(), text.data() + space, record.Owner);
    // The number must reach right up to the space; "42x" is refused, not read as 42.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + space) {
        return std::nullopt;
    }
    record.Device = text.substr(space + 1, end - space - 1);
    return record;
}

void WriteEntryRecord(int entryFd, const TPortEntryRecord& record) {
    const std::string text = std::to_string(record.Owner) + ' ' + record.Device + '\n';
    // Emptied first, so that a shorter record leaves no tail of a longer one. Whoever reads before
    // the write is finished finds no newline and rejects the record.
    if (::ftruncate(entryFd, 0) != 0) {
        ThrowSystemError("cannot write the port entry");
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::pwrite(entryFd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowSystemError("cannot write the port entry");
        }
        done += static_cast<std::size_t>(count);
    }
}

std::optional<std::string> ReadLinkAt(int dirFd, const std::string& name) {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t count = ::readlinkat(dirFd, name.c_str(), buffer.data(), buffer.size());
    // readlinkat cuts off silently, so a full buffer may hold a shortened target and counts as
    // unreadable.
    if (count < 0 || static_cast<std::size_t>(count) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(count));
}

// Removes the link only while it still points to the given device, so a link that a newer owner
// has put under the same name stays. Failures, even of memory, come back as false.
bool RemoveOwnLink(int dirFd, const std::string& name, const std::string& device) noexcept {
    try {
        if (device.rfind(kPtyDevicePrefix, 0) != 0) {
            return false;
        }
        const auto target = ReadLinkAt(dirFd, name);
        if (!target || *target != device) {
            return false;
        }
        return ::unlinkat(dirFd, name.c_str(), 0) == 0;
    } catch (...) {
        return false;
    }
}

// The caller must hold the lock on entryFd. The links go first and the entry last: if the process
// ends midway, the record that names them is still there for another try.
void RemoveStaleEntry(int dirFd, const std::string& portName, int entryFd) noexcept {
    try {
        if (const auto record = ReadEntryRecord(entryFd)) {
            RemoveOwnLink(dirFd, portName, record->Device);
            RemoveOwnLink(dirFd, TemporaryLinkName(portName, record->Owner), record->Device);
        }
        const std::string entry = EntryFileName(portName);
        // The name may by now belong to a new owner's entry, so it is removed only when it is
        // still the file we have locked.
        if (IsSameFileAt(dirFd, entry, entryFd)) {
            ::unlinkat(dirFd, entry.c_str(), 0);
        }
    } catch (...) {
        // A stale entry that cannot be removed now is tried again at the next reading.
    }
}

// Returns the device of a port whose owner is alive. Asking can also change the directory, because
// an entry that nobody has locked is removed together with its links.
std::optional<std::string> LivePortDevice(int dirFd, const std::string& portName) {
    if (!IsValidPortName(portName)) {
        return std::nullopt;
    }
    const std::string entryName = EntryFileName(portName);
    // O_NONBLOCK keeps a FIFO under this name from holding up the open, and O_NOFOLLOW refuses a
    // symbolic link.
    TFileDescriptor entry(::openat(dirFd, entryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!entry || ::fstat(entry.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    // LOCK_NB makes this a question, not a wait. A lock obtained here lasts until entry is closed
    // on return, so it covers the whole clean-up.
    if (::flock(entry.Get(), LOCK_EX | LOCK_NB) == 0) {
        RemoveStaleEntry(dirFd, portName, entry.Get());  // nobody holds it: the owner is gone
        return std::nullopt;
    }
    // Only EWOULDBLOCK shows that someone holds the lock; other errors say nothing about the
    // owner, so the entry is left alone.
    if (errno != EWOULDBLOCK) {
        return std::nullopt;
    }
    const auto record = ReadEntryRecord(entry.Get());
    const auto target = ReadLinkAt(dirFd, portName);
    // A held lock is not enough: the link must exist and agree with the record, or the port is not
    // reported.
    if (!record || !target || *target != record->Device || target->rfind(kPtyDevicePrefix, 0) != 0) {
        return std::nullopt;
    }
    return target;
}

// Compares device and inode, since inode numbers are unique only within one file system. A
// symbolic link under the name is compared as itself, and a missing name gives false.
bool IsSameFileAt(int dirFd, const std::string& fileName, int fd) {
    struct stat atPath {};
    struct stat opened {};
    if (::fstatat(dirFd, fileName.c_str(), &atPath, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &opened) != 0) {
        return false;
    }
    return atPath.st_dev == opened.st_dev && atPath.st_ino == opened.st_ino;
}

} // namespace norvgps
