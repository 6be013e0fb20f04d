/*
 * Tells whether a file has been opened, through inotify, and how many bytes wait in a terminal's
 * input queue, through an ioctl. The two objects are independent, and each owns one descriptor
 * from construction to destruction. Both are polled: Opened drains the pending events and
 * remembers what it saw, while Unread asks afresh at each call. Inotify also reports opens made by
 * this same process, so making a reader queue on a path already being watched counts as an open.
 */
#include "port/OpenWatch.h"

#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace norvgps {
namespace {

// Room for a batch of events, each with the name a file watch never carries.
constexpr std::size_t EventBufferSize = 64 * sizeof(inotify_event);

class TInotifyOpenWatch final : public TOpenWatch {
public:
    explicit TInotifyOpenWatch(const std::string& path) {
        FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot watch " + path);
        }
        if (inotify_add_watch(FFd, path.c_str(), IN_OPEN) < 0) {
            // Saved first because close may overwrite errno; the close is needed here because a
            // destructor does not run when its constructor throws.
            const int error = errno;
            close(FFd);
            throw std::system_error(error, std::generic_category(), "cannot watch " + path);
        }
    }

    ~TInotifyOpenWatch() override { close(FFd); }
    TInotifyOpenWatch(const TInotifyOpenWatch&) = delete;
    TInotifyOpenWatch& operator=(const TInotifyOpenWatch&) = delete;

    // Reads until the queue is empty (EAGAIN), so that old events do not pile up. Once true, the
    // answer stays true.
    bool Opened() override {
        alignas(inotify_event) std::array<char, EventBufferSize> events{};
        for (;;) {
            const ssize_t count = read(FFd, events.data(), events.size());
            if (count > 0) {
                for (ssize_t offset = 0; offset < count;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events.data() + offset);
                    FOpened = FOpened || (event->mask & IN_OPEN) != 0;
                    // Records vary in length: a header, then len bytes of name. With len 0 the
                    // next record starts one header further on.
                    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno != EAGAIN) {
                throw std::system_error(errno, std::generic_category(), "cannot read the open watch");
            }
            return FOpened;
        }
    }

private:
    int FFd = -1;
    bool FOpened = false;
};

class TTerminalReaderQueue final : public TReaderQueue {
public:
    explicit TTerminalReaderQueue(const std::string& device) : FDevice(device) {
        FFd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (FFd < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot open " + device);
        }
    }

    ~TTerminalReaderQueue() override { close(FFd); }
    TTerminalReaderQueue(const TTerminalReaderQueue&) = delete;
    TTerminalReaderQueue& operator=(const TTerminalReaderQueue&) = delete;

    std::size_t Unread() override {
        int count = 0;
        // FIONREAD counts the bytes without taking them, so the real readers still receive them.
        if (ioctl(FFd, FIONREAD, &count) < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot read the queue of " + FDevice);
        }
        return static_cast<std::size_t>(count);
    }

private:
    std::string FDevice;
    int FFd = -1;
};

} // namespace

std::unique_ptr<TReaderQueue> MakeReaderQueue(const std::string& device) {
    return std::make_unique<TTerminalReaderQueue>(device);
}

std::unique_ptr<TOpenWatch> MakeOpenWatch(const std::string& path) { return std::make_unique<TInotifyOpenWatch>(path); }

} // namespace norvgps
