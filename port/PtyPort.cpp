// A virtual serial port on a pseudo-terminal pair. The master stays here; the
// slave is what readers open, through the link <port directory>/<name>.
//
// Whole bursts only: a burst the reader's queue cannot take whole is written as
// far as it goes and its rest is kept, to be written before anything else. While
// that rest cannot go out, every further burst is dropped whole (a serial line has
// no flow control: a reader that stops reading loses its own data, the writer goes
// on), so a reader only ever sees whole bursts, in order. With no reader attached a
// burst is dropped, and what a departed reader left unread is flushed, so a reader
// that opens later starts at the beginning of a burst.
//
// At a baud, a writer thread hands the bytes over as the line carries them (see LinePacer.h); the
// rules stay: bytes go in order, and while the reader's queue has no room for what is due, every
// further burst is dropped whole.
#include "port/LinePacer.h"
#include "port/PortDirectory.h"
#include "port/VSPortLib_TLB.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace norvgps {

namespace {

// A PTY carries no real line; this is what a reader asking for the rate is told.
constexpr speed_t kNominalBaudRate = B4800;
constexpr mode_t kPermissionBits = 07777;
constexpr std::size_t kDrainChunk = 4096;
// What readers wrote is drained up to this much per call, so a chatty reader cannot hold the writer.
constexpr std::size_t kMaxDrainPerWrite = 64 * 1024;
// What readers wrote waits here for ReadData up to this much; beyond it, it is thrown away.
constexpr std::size_t kMaxUnheard = 64 * 1024;
// A dead owner's lock may still be held for a moment by a reader cleaning up its entry.
constexpr int kLockAttempts = 50;
constexpr long kLockRetryNanoseconds = 2'000'000;
constexpr std::size_t kDeviceNameLength = 64;
// The writer thread hands bytes over at most this often, so that a fast line is not a busy loop.
constexpr std::chrono::milliseconds kPaceStep{2};
// How long a writer whose reader's queue is full waits before it tries again.
constexpr std::chrono::milliseconds kFullQueueRetry{20};
// A paced line holds at most this many seconds of its bytes; a burst that comes while more wait is dropped.
constexpr std::size_t kBufferedSeconds = 2;

TLinePacer::TTime SteadyNow() {
    return std::chrono::duration_cast<TLinePacer::TTime>(std::chrono::steady_clock::now().time_since_epoch());
}

[[noreturn]] void ThrowSystemError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

bool IsProcessAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

void PauseBeforeRetry() {
    timespec pause{0, kLockRetryNanoseconds};
    ::nanosleep(&pause, nullptr);
}

// Raw 8N1: no echo, no line editing, no CR/LF translation, bytes passed unchanged.
void SetRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        ThrowSystemError("cannot read the port's line settings");
    }
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, kNominalBaudRate) != 0 || ::cfsetospeed(&settings, kNominalBaudRate) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0) {
        ThrowSystemError("cannot set the port's line settings");
    }
}

class TPtyPort final : public TVSPort {
public:
    explicit TPtyPort(const TPtyPortOptions& options) : FOptions(options) {}

    // The link goes too: left behind, it would point at a device number the system hands out again.
    ~TPtyPort() override {
        try {
            DeletePort();
        } catch (...) {
            // Only running out of memory gets here; the descriptors still close with their members.
        }
    }

    bool CreatePort(const std::string& name) override {
        DeletePort();
        return Establish(name);
    }

    bool OpenPort(const std::string& name) override {
        if (FEntry && FName == name) {
            if (FMaster) {
                return true;
            }
            return Establish(name);
        }
        DeletePort();
        return Establish(name);
    }

    bool IsPortOpen() override { return static_cast<bool>(FMaster); }

    bool ClosePort() override {
        StopWriter();
        if (!FMaster) {
            return true;
        }
        RemoveOwnLink(FDirectoryFd.Get(), FName, FDevice);
        FMaster.Close();
        FDevice.clear();
        FPending.clear();
        FUnheard.clear();
        return true;
    }

    bool DeletePort() override {
        ClosePort();
        if (FEntry) {
            const std::string entry = EntryFileName(FName);
            if (IsSameFileAt(FDirectoryFd.Get(), entry, FEntry.Get())) {
                ::unlinkat(FDirectoryFd.Get(), entry.c_str(), 0);
            }
            FEntry.Close();  // releases the lock
        }
        FDirectoryFd.Close();
        FName.clear();
        return true;
    }

    // A PTY cannot outlive the instance that holds its master, so the port always goes with it.
    void SetDeleteOnExit(bool) override {}

    std::int32_t WriteData(const char* data, std::int32_t length) override {
        if (!FMaster) {
            throw std::system_error(EBADF, std::generic_category(), "no virtual port is open");
        }
        if (length < 0 || (length > 0 && data == nullptr)) {
            throw std::system_error(EINVAL, std::generic_category(), "invalid data for " + FName);
        }
        DrainReaderInput();
        std::unique_lock lock(FLock);
        if (!IsReaderAttached()) {
            if (FReaderSeen) {
                DiscardUnread();
            }
            FFate = TBurstFate::NoReader;  // nobody listening: lost, as on a real line
            return length;
        }
        FReaderSeen = true;
        if (FPacer) {
            return QueuePaced(data, static_cast<std::size_t>(length));
        }
        if (!WritePending()) {
            FFate = TBurstFate::ReaderStalled;
            return length;
        }
        const std::size_t size = static_cast<std::size_t>(length);
        const std::size_t written = WriteSome(data, size);
        if (written < size) {
            FPending.assign(data + written, size - written);
        }
        FFate = TBurstFate::Delivered;
        return length;
    }

    std::int32_t ReadData(char* buffer, std::int32_t capacity) override {
        if (capacity < 0 || (capacity > 0 && buffer == nullptr)) {
            throw std::system_error(EINVAL, std::generic_category(), "invalid buffer for " + FName);
        }
        if (!FMaster) {
            return 0;
        }
        DrainReaderInput();
        const std::size_t count = std::min(FUnheard.size(), static_cast<std::size_t>(capacity));
        FUnheard.copy(buffer, count);
        FUnheard.erase(0, count);
        return static_cast<std::int32_t>(count);
    }

    bool HearsReaders() const override { return true; }

    TBurstFate LastFate() const override { return FFate; }

    void SetBaud(unsigned baud) override {
        {
            std::lock_guard lock(FLock);
            if ((FPacer ? FPacer->Baud() : 0U) == baud) {
                return;
            }
            if (baud == 0) {
                FPacer.reset();  // what waits goes with the next burst, as fast as the reader takes it
            } else {
                FPacer.emplace(baud);
                FPacer->Restart(FPending.size(), SteadyNow());
            }
        }
        FWake.notify_one();
    }

    std::size_t Unsent() const override {
        std::lock_guard lock(FLock);
        return FPending.size();
    }

    bool ReaderAttached() const override { return FMaster && IsReaderAttached(); }

    std::string FailureReason() const override { return FFailure; }

    std::string LinkPath() const override { return FMaster ? FDirectory + "/" + FName : std::string(); }

    std::string DevicePath() const override { return FMaster ? FDevice : std::string(); }

private:
    std::string Directory() const {
        return FOptions.Directory.empty() ? DefaultPortDirectory() : FOptions.Directory;
    }

    // Takes the name (when not held yet), makes the PTY and publishes its link.
    bool Establish(const std::string& name) {
        FFailure.clear();
        try {
            if (!FEntry) {
                Acquire(name);
            }
            OpenPty();
            Publish();
            return true;
        } catch (const std::exception& error) {
            FFailure = error.what();
            DeletePort();
            return false;
        }
    }

    void Acquire(const std::string& name) {
        if (!IsValidPortName(name)) {
            throw TPortRefusal("\"" + name + "\" cannot name a virtual port: use up to " +
                               std::to_string(kMaxPortNameLength) + " letters, digits, '-' or '_'");
        }
        const std::string directory = Directory();
        TFileDescriptor dir = OpenPortDirectory(directory, true);
        const std::string entryName = EntryFileName(name);
        TFileDescriptor entry;
        for (int attempt = 0; attempt < kLockAttempts && !entry; ++attempt) {
            // Non-blocking: a FIFO or a device planted under the entry's name must not hold the open.
            TFileDescriptor candidate(::openat(dir.Get(), entryName.c_str(),
                                               O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600));
            if (!candidate) {
                if (errno == ELOOP) {
                    throw TPortRefusal(directory + "/" + entryName + " is a symbolic link; it was not made by NorvGPS");
                }
                if (errno == ENXIO || errno == EISDIR) {
                    throw TPortRefusal(directory + "/" + entryName + " is not a file made by NorvGPS; left alone");
                }
                ThrowSystemError("cannot open the entry of " + name + " in " + directory);
            }
            struct stat status {};
            if (::fstat(candidate.Get(), &status) != 0) {
                ThrowSystemError("cannot examine the entry of " + name);
            }
            if (!S_ISREG(status.st_mode)) {
                throw TPortRefusal(directory + "/" + entryName + " is not a file made by NorvGPS; left alone");
            }
            if (::flock(candidate.Get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK) {
                    ThrowSystemError("cannot lock the entry of " + name);
                }
                const auto holder = ReadEntryRecord(candidate.Get());
                if (!holder || !IsProcessAlive(holder->Owner)) {
                    PauseBeforeRetry();  // being made, or its owner is gone and someone is removing it
                    continue;
                }
                throw TPortRefusal(InUseReason(name, holder->Owner));
            }
            if (IsSameFileAt(dir.Get(), entryName, candidate.Get())) {
                entry = std::move(candidate);
            }
        }
        if (!entry) {
            throw TPortRefusal(name + " is being taken over by another program; try again");
        }
        // The lock is ours, so a link left by the entry's former owner may go; anything else stays.
        const auto former = ReadEntryRecord(entry.Get());
        WriteEntryRecord(entry.Get(), {::getpid(), former ? former->Device : std::string()});
        struct stat slot {};
        if (::fstatat(dir.Get(), name.c_str(), &slot, AT_SYMLINK_NOFOLLOW) == 0) {
            const auto target = S_ISLNK(slot.st_mode) ? ReadLinkAt(dir.Get(), name) : std::nullopt;
            const bool ours = target && former && *target == former->Device &&
                              target->rfind(kPtyDevicePrefix, 0) == 0;
            if (!ours) {
                RemoveStaleEntry(dir.Get(), name, entry.Get());
                throw TPortRefusal(directory + "/" + name +
                                   " already exists and was not made by NorvGPS; it was left alone");
            }
        } else if (errno != ENOENT) {
            ThrowSystemError("cannot examine " + directory + "/" + name);
        }
        FDirectory = directory;
        FDirectoryFd = std::move(dir);
        FEntry = std::move(entry);
        FName = name;
    }

    static std::string InUseReason(const std::string& name, pid_t owner) {
        if (owner == ::getpid()) {
            return name + " is in use by another port of this program (pid " + std::to_string(owner) + ")";
        }
        return name + " is in use by another program (pid " + std::to_string(owner) + ")";
    }

    void OpenPty() {
        TFileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master) {
            ThrowSystemError("cannot make a pseudo-terminal for " + FName);
        }
        std::array<char, kDeviceNameLength> device{};
        if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
            ::ptsname_r(master.Get(), device.data(), device.size()) != 0) {
            ThrowSystemError("cannot prepare the pseudo-terminal for " + FName);
        }
        // Opening and closing the slave once makes the master report a hang-up while no reader holds it.
        TFileDescriptor slave(::open(device.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!slave) {
            ThrowSystemError(std::string("cannot open ") + device.data());
        }
        SetRaw(slave.Get());
        if (::fchmod(slave.Get(), static_cast<mode_t>(FOptions.AccessMode) & kPermissionBits) != 0) {
            ThrowSystemError(std::string("cannot set the access mode of ") + device.data());
        }
        slave.Close();
        const int flags = ::fcntl(master.Get(), F_GETFL);
        if (flags < 0 || ::fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
            ThrowSystemError("cannot make the pseudo-terminal non-blocking");
        }
        FMaster = std::move(master);
        FDevice = device.data();
        FReaderSeen = false;
        FPending.clear();
    }

    // Records the device in the entry, then points the link at it in one rename.
    void Publish() {
        WriteEntryRecord(FEntry.Get(), {::getpid(), FDevice});
        const std::string temporary = TemporaryLinkName(FName, ::getpid());
        struct stat leftover {};
        if (::fstatat(FDirectoryFd.Get(), temporary.c_str(), &leftover, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISLNK(leftover.st_mode)) {
                throw TPortRefusal(FDirectory + "/" + temporary + " was not made by NorvGPS; it was left alone");
            }
            ::unlinkat(FDirectoryFd.Get(), temporary.c_str(), 0);  // a link this process made before
        }
        if (::symlinkat(FDevice.c_str(), FDirectoryFd.Get(), temporary.c_str()) != 0) {
            ThrowSystemError("cannot make the link for " + FName);
        }
        if (::renameat(FDirectoryFd.Get(), temporary.c_str(), FDirectoryFd.Get(), FName.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(FDirectoryFd.Get(), temporary.c_str(), 0);
            errno = error;
            ThrowSystemError("cannot publish the link for " + FName);
        }
    }

    // Keeps what readers wrote (commands, echo, probe strings) for ReadData, as far as it has room.
    void DrainReaderInput() {
        std::array<char, kDrainChunk> buffer{};
        std::size_t drained = 0;
        while (drained < kMaxDrainPerWrite) {
            const ssize_t count = ::read(FMaster.Get(), buffer.data(), buffer.size());
            if (count > 0) {
                drained += static_cast<std::size_t>(count);
                const std::size_t kept = std::min(static_cast<std::size_t>(count), kMaxUnheard - FUnheard.size());
                FUnheard.append(buffer.data(), kept);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return;  // empty (EAGAIN), or no reader (EIO): nothing more to drain
        }
    }

    bool IsReaderAttached() const {
        pollfd status{FMaster.Get(), POLLOUT, 0};
        while (::poll(&status, 1, 0) < 0) {
            if (errno != EINTR) {
                ThrowSystemError("cannot poll " + FName);
            }
        }
        return (status.revents & POLLHUP) == 0;
    }

    // Queues a burst for the writer thread, or drops it whole while the reader's queue has no room.
    std::int32_t QueuePaced(const char* data, std::size_t size) {
        if (FQueueFull && !FPending.empty()) {
            FFate = TBurstFate::ReaderStalled;
            return static_cast<std::int32_t>(size);
        }
        if (FPending.size() > kBufferedSeconds * FPacer->Baud() / 10) {
            FFate = TBurstFate::LineBusy;
            return static_cast<std::int32_t>(size);
        }
        FPending.append(data, size);
        FPacer->Add(size, SteadyNow());
        FFate = TBurstFate::Delivered;
        if (!FWriter.joinable()) {
            FWriter = std::thread([this] { WriteOnPace(); });
        }
        FWake.notify_one();
        return static_cast<std::int32_t>(size);
    }

    // The writer thread: hands each byte over when the line has carried it, until StopWriter.
    void WriteOnPace() {
        std::unique_lock lock(FLock);
        while (!FStopWriter) {
            if (!FPacer || FPending.empty()) {
                FWake.wait(lock);
                continue;
            }
            const TLinePacer::TTime now = SteadyNow();
            const std::size_t due = std::min(FPacer->Due(now), FPending.size());
            TLinePacer::TTime next = now + kPaceStep;
            if (due > 0) {
                std::size_t written = 0;
                try {
                    written = WriteSome(FPending.data(), due);
                } catch (const std::system_error&) {
                    // The reader went away mid-burst: its bytes are lost, as on a line unplugged.
                    written = FPending.size();
                }
                FPending.erase(0, written);
                FPacer->Take(written);
                FQueueFull = written < due;
                if (FQueueFull) {
                    FPacer->Restart(FPending.size(), now);
                    next = now + kFullQueueRetry;
                }
            }
            if (!FQueueFull) {
                next = std::max(next, FPacer->NextDue().value_or(next));
            }
            FWake.wait_for(lock, next - SteadyNow());
        }
    }

    void StopWriter() {
        if (!FWriter.joinable()) {
            return;
        }
        {
            std::lock_guard lock(FLock);
            FStopWriter = true;
        }
        FWake.notify_one();
        FWriter.join();
        FStopWriter = false;
    }

    // A reader has left: what it did not read must not reach the next one.
    void DiscardUnread() {
        FQueueFull = false;
        FPending.clear();
        FUnheard.clear();
        if (FPacer) {
            FPacer->Restart(0, SteadyNow());
        }
        FReaderSeen = false;
        TFileDescriptor slave(::open(FDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (slave) {
            ::tcflush(slave.Get(), TCIFLUSH);
        }
    }

    bool WritePending() {
        if (FPending.empty()) {
            return true;
        }
        const std::size_t written = WriteSome(FPending.data(), FPending.size());
        FPending.erase(0, written);
        return FPending.empty();
    }

    // Writes what the reader's queue takes now; never blocks.
    std::size_t WriteSome(const char* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t count = ::write(FMaster.Get(), data + done, size - done);
            if (count > 0) {
                done += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                ThrowSystemError("cannot write to " + FName);
            }
            break;
        }
        return done;
    }

    TPtyPortOptions FOptions;
    std::string FDirectory;
    std::string FName;
    std::string FDevice;
    std::string FFailure;
    std::string FPending;
    std::string FUnheard;
    TFileDescriptor FDirectoryFd;
    TFileDescriptor FEntry;
    TFileDescriptor FMaster;
    bool FReaderSeen = false;
    TBurstFate FFate = TBurstFate::Delivered;
    // The line's pacing; the writer thread and WriteData share what FLock guards.
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::thread FWriter;
    bool FStopWriter = false;        // guarded by FLock
    bool FQueueFull = false;         // guarded by FLock
    std::optional<TLinePacer> FPacer;  // guarded by FLock, as is FPending
};

} // namespace

std::unique_ptr<TVSPort> MakePtyPort(const TPtyPortOptions& options) { return std::make_unique<TPtyPort>(options); }

} // namespace norvgps
