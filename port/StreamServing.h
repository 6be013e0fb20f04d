#pragma once
// Pieces shared by the port's stream servers (the NMEA TCP output and the control channel's
// line server): each runs one I/O thread over non-blocking sockets and an eventfd wake-up.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvgps::serving {

using TSteadyClock = std::chrono::steady_clock;

// Starts `body` on a thread that has every signal blocked, so that SIGINT and SIGTERM reach
// the thread the host prepared for them and never end the process inside the server.
inline std::thread StartWithSignalsBlocked(std::function<void()> body, const std::string& failure)
{
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &all, &previous); error != 0)
        throw std::system_error(error, std::generic_category(), failure);
    std::thread started;
    try {
        started = std::thread(std::move(body));
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

// Makes the I/O thread's next poll return; a full counter already means a pending wake-up.
inline void Wake(int eventFd) noexcept
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(eventFd, &one, sizeof one);
}

// Writes what it can of `queue` without blocking and removes that from it; false when the
// peer is gone (anything but a full socket buffer stops the writing for good).
inline bool WriteQueued(int fd, std::string& queue)
{
    std::size_t taken = 0;
    bool alive = true;
    while (taken < queue.size()) {
        const auto sent = ::send(fd, queue.data() + taken, queue.size() - taken, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            taken += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        alive = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    queue.erase(0, taken);
    return alive;
}

// What an accept4 failure with `error` asks of the accepting loop.
enum class TAcceptFailure {
    NoneWaiting,  // the queue is empty: wait for the next wake-up
    TryNext,      // that connection went away before it was taken: take the next
    Trouble,      // the system refused: report it and pause accepting
};

inline TAcceptFailure AcceptFailureOf(int error) noexcept
{
    if (error == EAGAIN || error == EWOULDBLOCK)
        return TAcceptFailure::NoneWaiting;
    if (error == EINTR || error == ECONNABORTED || error == EPROTO)
        return TAcceptFailure::TryNext;
    return TAcceptFailure::Trouble;
}

// Gives the connections until `limit` has passed to take what is queued for them, so that a
// stop loses nothing a reading peer would have had; a peer that does not read in that time
// is left with what it took. `Connection` has `Gone` and `Socket.Get()`; `pending` tells
// whether one has output queued and `flush` writes what it can without blocking.
template <typename Connection, typename Pending, typename Flush>
void FinishWrites(const std::vector<std::unique_ptr<Connection>>& connections, std::chrono::milliseconds limit,
                  Pending pending, Flush flush) noexcept
{
    const auto deadline = TSteadyClock::now() + limit;
    try {
        std::vector<pollfd> fds;
        std::vector<Connection*> writing;
        for (;;) {
            fds.clear();
            writing.clear();
            for (const auto& connection : connections) {
                if (!connection->Gone && pending(*connection)) {
                    fds.push_back({connection->Socket.Get(), POLLOUT, 0});
                    writing.push_back(connection.get());
                }
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TSteadyClock::now()).count();
            if (fds.empty() || left <= 0)
                return;
            if (::poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR)
                return;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                    writing[i]->Gone = true;
                else if ((fds[i].revents & POLLOUT) != 0)
                    flush(*writing[i]);
            }
        }
    } catch (...) {
        // Out of memory while stopping: what is still queued goes with the connections.
    }
}

} // namespace norvgps::serving
