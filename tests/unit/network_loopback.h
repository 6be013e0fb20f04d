// Loopback peers for the network output tests: TCP clients, UDP listeners, a recording report.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "port/Network.h"

namespace norvgps::testing {

using namespace std::chrono_literals;

// Generous, for a loaded machine; a passing test never waits this long.
inline constexpr std::chrono::milliseconds PatientWait = 20s;

// Polls `done` until it holds or `limit` passes; answers whether it held.
template <class TCondition>
bool WaitFor(TCondition done, std::chrono::milliseconds limit = PatientWait)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A burst text that differs for every `number` and has `size` bytes (at least the header's).
inline std::string NumberedBurst(int number, std::size_t size = 0)
{
    std::string burst = "$GPTST," + std::to_string(number) + ",";
    while (burst.size() + 7 < size)
        burst += static_cast<char>('A' + burst.size() % 26);
    return burst + "*00\r\n\r\n";
}

inline bool Ipv6LoopbackAvailable()
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

inline void FillAddress(sockaddr_storage& storage, socklen_t& length, const std::string& host, std::uint16_t port)
{
    storage = {};
    if (host.find(':') != std::string::npos) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        ::inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr);
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        ::inet_pton(AF_INET, host.c_str(), &in4.sin_addr);
        length = sizeof in4;
    }
}

inline std::uint16_t LocalPort(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(storage).sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in&>(storage).sin_port);
}

// One TCP client on loopback; `receiveBuffer` > 0 shrinks its kernel receive buffer.
class TLoopbackClient {
public:
    explicit TLoopbackClient(std::uint16_t port, const std::string& host = "127.0.0.1", int receiveBuffer = 0)
    {
        sockaddr_storage storage;
        socklen_t length = 0;
        FillAddress(storage, length, host, port);
        FFd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        FConnected = ::connect(FFd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
    }
    TLoopbackClient(const TLoopbackClient&) = delete;
    TLoopbackClient& operator=(const TLoopbackClient&) = delete;
    ~TLoopbackClient() { Close(); }

    bool Connected() const { return FConnected; }
    std::uint16_t Port() const { return LocalPort(FFd); }

    // Reads until `count` bytes have arrived, the peer closes, or `limit` passes.
    std::string Read(std::size_t count, std::chrono::milliseconds limit = PatientWait)
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{FFd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[4096];
            const auto n = ::recv(FFd, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Reads and discards until the server ends the connection; false when it is still open after `limit`.
    bool WaitForEnd(std::chrono::milliseconds limit = PatientWait)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{FFd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[4096];
            if (::recv(FFd, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
    }

    void ShutdownSending() { ::shutdown(FFd, SHUT_WR); }

    // Leaves with an orderly close, or with a reset when `reset`.
    void Close(bool reset = false)
    {
        if (FFd < 0)
            return;
        if (reset) {
            const linger abort{1, 0};
            ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
    bool FConnected = false;
};

// A UDP socket bound on loopback to any free port (or to `port`).
class TUdpListener {
public:
    explicit TUdpListener(const std::string& host = "127.0.0.1", std::uint16_t port = 0)
    {
        sockaddr_storage storage;
        socklen_t length = 0;
        FillAddress(storage, length, host, port);
        FFd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        FBound = ::bind(FFd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
    }
    TUdpListener(const TUdpListener&) = delete;
    TUdpListener& operator=(const TUdpListener&) = delete;
    ~TUdpListener() { ::close(FFd); }

    bool Bound() const { return FBound; }
    std::uint16_t Port() const { return LocalPort(FFd); }

    // The next datagram whole, or an empty text when none arrives within `limit`.
    std::string Receive(std::chrono::milliseconds limit = PatientWait)
    {
        pollfd entry{FFd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0)
            return {};
        std::string datagram(64 * 1024, '\0');
        const auto n = ::recv(FFd, datagram.data(), datagram.size(), 0);
        datagram.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return datagram;
    }

private:
    int FFd = -1;
    bool FBound = false;
};

// Keeps every report; shared with the test through a pointer that outlives the output.
class TRecordingReport final : public TNetworkReport {
public:
    struct TLog {
        mutable std::mutex Mutex;
        std::vector<std::string> Lines;

        std::vector<std::string> Copy() const
        {
            std::lock_guard lock(Mutex);
            return Lines;
        }
    };

    explicit TRecordingReport(TLog& log) : FLog(log) {}
    void Report(const std::string& text) noexcept override
    {
        std::lock_guard lock(FLog.Mutex);
        FLog.Lines.push_back(text);
    }

private:
    TLog& FLog;
};

} // namespace norvgps::testing
