// Shared helpers of the virtual port tests: a private port directory per test,
// readers on the slave side, and a child process that holds a port.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "port/VSPortLib_TLB.h"

namespace norvgps::porttest {

// Long enough for a loaded machine; only reached when something is wrong.
inline constexpr std::chrono::milliseconds kReadTimeout{10'000};

using norvgps::testing::TTempDir;

// A program that has the port's link open, as a serial program would.
class TReader {
public:
    explicit TReader(const std::string& path)
        : FFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~TReader() { Close(); }
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    void Close() {
        if (FFd >= 0) {
            ::close(FFd);
            FFd = -1;
        }
    }

    // Reads until `size` bytes arrived or the timeout passed; returns what arrived.
    std::string ReadExactly(std::size_t size) const {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
        char buffer[4096];
        while (received.size() < size && std::chrono::steady_clock::now() < deadline) {
            pollfd status{FFd, POLLIN, 0};
            if (::poll(&status, 1, 100) <= 0) {
                continue;
            }
            const std::size_t want = std::min(sizeof buffer, size - received.size());
            const ssize_t count = ::read(FFd, buffer, want);
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
            }
        }
        return received;
    }

private:
    int FFd;
};

// A child process that creates a port and holds it until told to end or killed.
class TPortHolder {
public:
    TPortHolder(const std::string& directory, const std::string& name) {
        int ready[2];
        int hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) {
            throw std::runtime_error("pipe failed");
        }
        FPid = ::fork();
        if (FPid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            auto port = MakePtyPort({directory, 0600});
            const char status = port->CreatePort(name) ? '1' : '0';
            (void)!::write(ready[1], &status, 1);
            char ignored;
            (void)!::read(hold[0], &ignored, 1);
            ::_exit(0);  // ends without cleaning up, like a crash
        }
        ::close(ready[1]);
        ::close(hold[0]);
        FHold = hold[1];
        char status = '0';
        FCreated = ::read(ready[0], &status, 1) == 1 && status == '1';
        ::close(ready[0]);
    }
    ~TPortHolder() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            Reap();
        }
        if (FHold >= 0) {
            ::close(FHold);
        }
    }
    TPortHolder(const TPortHolder&) = delete;
    TPortHolder& operator=(const TPortHolder&) = delete;

    bool Created() const { return FCreated; }
    pid_t Pid() const { return FPid; }

    // Lets the child end on its own, without cleaning up its port.
    void EndWithoutCleanup() {
        ::close(FHold);
        FHold = -1;
        Reap();
    }
    void Kill() {
        ::kill(FPid, SIGKILL);
        Reap();
    }

private:
    void Reap() {
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
    }

    pid_t FPid = -1;
    int FHold = -1;
    bool FCreated = false;
};

inline bool PathExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace norvgps::porttest
