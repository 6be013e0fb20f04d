#include "port/Network.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "port/StreamServing.h"

namespace norvgps {

namespace {

using serving::TSteadyClock;

// How long the server stops accepting after the system refused it a socket; doubled at each
// refusal in a row, up to the longest pause, so that a lasting shortage never makes it spin.
constexpr std::chrono::milliseconds AcceptPause{100};
constexpr std::chrono::milliseconds LongestAcceptPause{5000};
// The same trouble is told at most this often.
constexpr std::chrono::minutes ReportInterval{1};
// Held open so that, out of descriptors, the server can still take a connection in order to close it.
constexpr const char* ReserveDescriptorPath = "/dev/null";
// Connections taken per wake-up, so that a flood of them never starves the flushing of bursts.
constexpr int MaxAcceptsPerWake = 64;
// Reads taken per wake-up from one client, so that a client that talks a lot never starves the rest.
constexpr int MaxReadsPerWake = 16;
// What a client sends is read in pieces of this size and thrown away.
constexpr std::size_t DiscardBufferSize = 4096;
// How long a stopping server still writes queued bursts to clients that read them.
constexpr std::chrono::milliseconds StopFlushLimit{500};
// Pause after an unexpected failure of poll itself, so that the I/O thread never spins.
constexpr std::chrono::milliseconds PollFailurePause{100};
// Largest port number.
constexpr unsigned MaxPort = 65535;

// Owns one file descriptor and closes it once.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            FFd = std::exchange(other.FFd, -1);
        }
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Reset(); }

    int Get() const { return FFd; }
    void Reset() noexcept
    {
        if (FFd >= 0) {
            ::close(FFd);  // the descriptor is gone whatever close answers
            FFd = -1;
        }
    }

private:
    int FFd = -1;
};

[[noreturn]] void ThrowErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

class TResolverCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "resolver"; }
    std::string message(int code) const override { return ::gai_strerror(code); }
};

// Splits "[host]:port", "host:port" or "port" into host (possibly empty) and port text.
std::pair<std::string_view, std::string_view> SplitEndpoint(std::string_view text, std::string_view form)
{
    auto fail = [&](const std::string& why) -> std::invalid_argument {
        return std::invalid_argument("'" + std::string(text) + "' is not " + std::string(form) + ": " + why);
    };
    if (text.empty())
        throw std::invalid_argument("an empty text is not " + std::string(form));
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            throw fail("the '[' of the IPv6 address is not closed");
        if (close + 1 >= text.size() || text[close + 1] != ':')
            throw fail("a ':' and the port must follow the address");
        const auto host = text.substr(1, close - 1);
        if (host.empty())
            throw fail("the address is empty");
        return {host, text.substr(close + 2)};
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return {{}, text};
    if (text.find(':', colon + 1) != std::string_view::npos)
        throw fail("write an IPv6 address in brackets, as in [::1]:10110");
    if (colon == 0)
        throw fail("the address before ':' is empty");
    return {text.substr(0, colon), text.substr(colon + 1)};
}

std::uint16_t ParsePort(std::string_view port, std::string_view text, std::string_view form, unsigned lowest)
{
    unsigned value = 0;
    const auto* end = port.data() + port.size();
    const auto [stop, error] = std::from_chars(port.data(), end, value);
    if (port.empty() || error != std::errc{} || stop != end || value < lowest || value > MaxPort)
        throw std::invalid_argument("'" + std::string(text) + "' is not " + std::string(form) + ": the port must be a number from " +
                                    std::to_string(lowest) + " to " + std::to_string(MaxPort));
    return static_cast<std::uint16_t>(value);
}

struct TAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&Storage); }
    int Family() const { return Storage.ss_family; }
};

std::string AddressText(const TAddress& address)
{
    std::array<char, INET6_ADDRSTRLEN> host{};
    std::uint16_t port = 0;
    if (address.Family() == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address.Storage);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, host.data(), host.size());
        port = ntohs(in6.sin6_port);
    } else if (address.Family() == AF_INET) {
        const auto& in4 = reinterpret_cast<const sockaddr_in&>(address.Storage);
        ::inet_ntop(AF_INET, &in4.sin_addr, host.data(), host.size());
        port = ntohs(in4.sin_port);
    }
    return EndpointText({host.data(), port});
}

// Every address the endpoint names, in the resolver's order; throws naming the endpoint.
std::vector<TAddress> Resolve(const TEndpoint& endpoint, int socketType, bool passive, const std::string& purpose)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    const auto port = std::to_string(endpoint.Port);
    const int rc = ::getaddrinfo(endpoint.Host.c_str(), port.c_str(), &hints, &found);
    if (rc == EAI_SYSTEM)
        ThrowErrno(errno, purpose + " " + EndpointText(endpoint) + ": the name cannot be resolved");
    if (rc != 0)
        throw std::system_error(rc, ResolverCategory(), purpose + " " + EndpointText(endpoint) + ": the name cannot be resolved");
    std::vector<TAddress> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TAddress address;
        std::memcpy(&address.Storage, entry->ai_addr, entry->ai_addrlen);
        address.Length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    if (addresses.empty())
        ThrowErrno(EADDRNOTAVAIL, purpose + " " + EndpointText(endpoint));
    return addresses;
}

// Half the descriptors the process may open, at least one; the default limit of clients never
// takes more, so that a flood leaves the rest of the program room.
std::size_t HalfTheDescriptors() noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return DefaultMaxClients;
    return std::max<std::size_t>(1, static_cast<std::size_t>(limit.rlim_cur / 2));
}

void SetIntOption(int fd, int level, int option, int value) noexcept
{
    // A refused tuning option leaves the socket usable with the system's default.
    ::setsockopt(fd, level, option, &value, sizeof value);
}

class TTcpServer final : public TTcpBurstServer {
public:
    explicit TTcpServer(TTcpServerOptions options);
    ~TTcpServer() override;
    TTcpServer(const TTcpServer&) = delete;
    TTcpServer& operator=(const TTcpServer&) = delete;

    void SendBurst(std::string_view burst) noexcept override;
    std::string ListenText() const override { return FListenText; }
    std::uint16_t ListenPort() const override { return FListenPort; }
    std::size_t ClientCount() const override;

private:
    struct TClient {
        TFd Socket;
        std::string Peer;
        // Bytes of whole bursts that the kernel has not yet taken from the I/O thread.
        std::string Backlog;
        // False once the client has shut down its sending side; it may still read.
        bool Reading = true;
        // Set when the client is to be closed; only the I/O thread closes and removes it.
        bool Gone = false;
        // Closed with a reset instead of an orderly shutdown.
        bool CutOff = false;
    };

    // One kind of trouble told at most once per ReportInterval.
    struct TThrottledReport {
        TSteadyClock::time_point Last{};
        bool Told = false;
        std::size_t Untold = 0;
    };

    void StartIoThread();
    void Report(TThrottledReport& kind, const std::string& text);
    std::size_t LiveClients() const;
    enum class TTurnAway { Closed, NoneWaiting, Failed };
    TTurnAway TurnAwayWithReserve();
    void RunIo() noexcept;
    void ServeOnce(std::vector<pollfd>& fds, std::vector<TClient*>& polled);
    void AcceptClients();
    void ServiceClient(TClient& client, short revents);
    void FinishWrites() noexcept;
    void Flush(TClient& client);
    void RemoveGone();
    void Wake() noexcept;

    std::unique_ptr<TNetworkReport> FReport;
    const std::size_t FBacklogLimit;
    const std::size_t FMaxClients;
    const bool FMaxClientsGiven;
    TFd FListen;
    TFd FReserve;
    TFd FWake;
    std::string FListenText;
    std::uint16_t FListenPort = 0;

    mutable std::mutex FMutex;
    // Guarded by FMutex from here on.
    std::vector<std::unique_ptr<TClient>> FClients;
    std::vector<std::string> FPendingReports;
    TSteadyClock::time_point FAcceptPausedUntil{};
    std::chrono::milliseconds FAcceptBackoff = AcceptPause;
    TThrottledReport FOverLimitReport;
    TThrottledReport FOutOfDescriptorsReport;
    TThrottledReport FAcceptFailureReport;
    bool FStopping = false;

    std::thread FIo;
};

TTcpServer::TTcpServer(TTcpServerOptions options)
    : FReport(std::move(options.Report)),
      FBacklogLimit(options.ClientBacklogLimit),
      FMaxClients(options.MaxClients.value_or(std::min(DefaultMaxClients, HalfTheDescriptors()))),
      FMaxClientsGiven(options.MaxClients.has_value())
{
    const auto where = "cannot listen on " + EndpointText(options.Listen);
    const TTcpListenSocket listening = OpenTcpListenSocket(options.Listen);
    FListen = TFd(listening.Fd);
    FListenText = listening.Text;
    FListenPort = listening.Port;

    FWake = TFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (FWake.Get() < 0)
        ThrowErrno(errno, where);
    FReserve = TFd(::open(ReserveDescriptorPath, O_RDONLY | O_CLOEXEC));
    if (FReserve.Get() < 0)
        ThrowErrno(errno, where + ": no descriptor can be held in reserve");
    StartIoThread();
}

// The I/O thread starts with every signal blocked, so that signals such as SIGINT reach
// the thread that the host prepared for them and never end the process here.
void TTcpServer::StartIoThread()
{
    FIo = serving::StartWithSignalsBlocked([this] { RunIo(); }, "cannot start the TCP server on " + FListenText);
}

TTcpServer::~TTcpServer()
{
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    Wake();
    try {
        if (FIo.joinable())
            FIo.join();
    } catch (...) {
        // A failed join leaves nothing to undo; the descriptors close below all the same.
    }
}

std::size_t TTcpServer::ClientCount() const
{
    std::lock_guard lock(FMutex);
    return LiveClients();
}

void TTcpServer::SendBurst(std::string_view burst) noexcept
{
    std::vector<std::string> reports;
    bool wake = false;
    try {
        std::lock_guard lock(FMutex);
        reports.swap(FPendingReports);
        for (auto& client : FClients) {
            if (client->Gone)
                continue;
            if (client->Backlog.size() + burst.size() > FBacklogLimit) {
                client->Gone = true;
                client->CutOff = true;
                wake = true;
                reports.push_back("TCP client " + client->Peer + " disconnected: it left more than " +
                                  std::to_string(FBacklogLimit) + " bytes unread");
                continue;
            }
            // The I/O thread writes; it watches a client for room only while its backlog is not empty.
            wake = wake || client->Backlog.empty();
            client->Backlog.append(burst);
        }
    } catch (const std::exception& error) {
        reports.push_back(std::string("TCP server on ") + FListenText + ": a burst was not queued: " + error.what());
    }
    if (wake)
        Wake();
    if (FReport)
        for (const auto& text : reports)
            FReport->Report(text);
}

void TTcpServer::Flush(TClient& client)
{
    if (!serving::WriteQueued(client.Socket.Get(), client.Backlog))
        client.Gone = true;
}

void TTcpServer::Wake() noexcept
{
    serving::Wake(FWake.Get());
}

void TTcpServer::RunIo() noexcept
{
    std::vector<pollfd> fds;
    std::vector<TClient*> polled;
    for (;;) {
        try {
            {
                std::lock_guard lock(FMutex);
                if (FStopping) {
                    FinishWrites();
                    return;
                }
            }
            ServeOnce(fds, polled);
        } catch (const std::exception& error) {
            {
                std::lock_guard lock(FMutex);
                try {
                    FPendingReports.push_back("TCP server on " + FListenText + ": " + error.what());
                } catch (...) {
                    // Out of memory for the report as well; the pause below still applies.
                }
            }
            std::this_thread::sleep_for(PollFailurePause);
        }
    }
}

// Gives the clients a short while to take the bursts already queued for them, so that
// the last bursts before a stop are not lost; a client that does not read in that time
// may see the end of its connection inside a burst.
void TTcpServer::FinishWrites() noexcept
{
    serving::FinishWrites(FClients, StopFlushLimit, [](const TClient& c) { return !c.Backlog.empty(); },
                          [this](TClient& c) { Flush(c); });
}

// One round: remove gone clients, wait for the sockets, then accept, read and flush.
void TTcpServer::ServeOnce(std::vector<pollfd>& fds, std::vector<TClient*>& polled)
{
    constexpr std::size_t WakeSlot = 0;
    constexpr std::size_t ListenSlot = 1;
    constexpr std::size_t FirstClientSlot = 2;
    int timeout = -1;
    {
        std::lock_guard lock(FMutex);
        RemoveGone();
        fds.assign({{FWake.Get(), POLLIN, 0}, {FListen.Get(), POLLIN, 0}});
        const auto now = TSteadyClock::now();
        if (now < FAcceptPausedUntil) {
            fds[ListenSlot].fd = -1;  // poll skips negative descriptors
            timeout = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(FAcceptPausedUntil - now).count());
        }
        polled.clear();
        for (const auto& client : FClients) {
            const short events = static_cast<short>((client->Reading ? POLLIN : 0) | (client->Backlog.empty() ? 0 : POLLOUT));
            fds.push_back({client->Socket.Get(), events, 0});
            polled.push_back(client.get());
        }
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR)
            return;
        ThrowErrno(errno, "waiting for clients failed");
    }
    std::lock_guard lock(FMutex);
    if (FStopping)
        return;
    if (fds[WakeSlot].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(FWake.Get(), &count, sizeof count);
    }
    // Clients are only removed on this thread, so the pointers taken above are still valid.
    for (std::size_t slot = FirstClientSlot; slot < fds.size(); ++slot) {
        TClient& client = *polled[slot - FirstClientSlot];
        if (!client.Gone && fds[slot].revents != 0)
            ServiceClient(client, fds[slot].revents);
    }
    if (fds[ListenSlot].fd >= 0 && fds[ListenSlot].revents != 0)
        AcceptClients();
}

void TTcpServer::ServiceClient(TClient& client, short revents)
{
    if ((revents & (POLLERR | POLLNVAL)) != 0) {
        client.Gone = true;
        return;
    }
    if ((revents & POLLIN) != 0) {
        std::array<char, DiscardBufferSize> discard{};
        for (int round = 0; round < MaxReadsPerWake; ++round) {
            const auto got = ::recv(client.Socket.Get(), discard.data(), discard.size(), MSG_DONTWAIT);
            if (got > 0)
                continue;
            if (got == 0) {
                client.Reading = false;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                client.Gone = true;
            break;
        }
        if (client.Gone)
            return;
    }
    if ((revents & POLLHUP) != 0) {
        client.Gone = true;
        return;
    }
    if ((revents & POLLOUT) != 0)
        Flush(client);
}

void TTcpServer::AcceptClients()
{
    for (int round = 0; round < MaxAcceptsPerWake; ++round) {
        TAddress peer;
        peer.Length = sizeof peer.Storage;
        TFd socket(::accept4(FListen.Get(), reinterpret_cast<sockaddr*>(&peer.Storage), &peer.Length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (socket.Get() < 0) {
            const int error = errno;
            const serving::TAcceptFailure failure = serving::AcceptFailureOf(error);
            if (failure == serving::TAcceptFailure::NoneWaiting)
                return;
            if (failure == serving::TAcceptFailure::TryNext)
                continue;
            if (error == EMFILE || error == ENFILE) {
                const TTurnAway outcome = TurnAwayWithReserve();
                if (outcome == TTurnAway::NoneWaiting)
                    return;
                if (outcome == TTurnAway::Closed) {
                    Report(FOutOfDescriptorsReport, "TCP server on " + FListenText + " is out of file descriptors (" +
                                                        ErrorText(error) + "): new clients are closed at once");
                    continue;
                }
            }
            // Out of memory, or no reserve: the connection waits in the queue until the pause ends.
            FAcceptPausedUntil = TSteadyClock::now() + FAcceptBackoff;
            FAcceptBackoff = std::min(FAcceptBackoff * 2, LongestAcceptPause);
            Report(FAcceptFailureReport, "TCP server on " + FListenText + " cannot accept a client: " + ErrorText(error));
            return;
        }
        FAcceptBackoff = AcceptPause;
        if (LiveClients() >= FMaxClients) {
            Report(FOverLimitReport, "TCP server on " + FListenText + " serves at most " + std::to_string(FMaxClients) +
                                         " clients" + (FMaxClients < DefaultMaxClients && !FMaxClientsGiven
                                                           ? " (half the file descriptors it may open)"
                                                           : "") +
                                         ": further clients are closed at once");
            continue;  // the connection closes with `socket`
        }
        SetIntOption(socket.Get(), IPPROTO_TCP, TCP_NODELAY, 1);
        // Keeps what a stuck client holds in the kernel near the backlog limit.
        SetIntOption(socket.Get(), SOL_SOCKET, SO_SNDBUF, static_cast<int>(std::min<std::size_t>(FBacklogLimit, INT32_MAX)));
        auto client = std::make_unique<TClient>();
        client->Socket = std::move(socket);
        client->Peer = AddressText(peer);
        FClients.push_back(std::move(client));
    }
}

// Frees the reserve descriptor for one accept, closes that connection and takes the reserve back.
TTcpServer::TTurnAway TTcpServer::TurnAwayWithReserve()
{
    if (FReserve.Get() < 0)
        FReserve = TFd(::open(ReserveDescriptorPath, O_RDONLY | O_CLOEXEC));
    if (FReserve.Get() < 0)
        return TTurnAway::Failed;
    FReserve.Reset();
    TFd turnedAway(::accept4(FListen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    const int error = errno;
    const bool closed = turnedAway.Get() >= 0;
    turnedAway.Reset();
    FReserve = TFd(::open(ReserveDescriptorPath, O_RDONLY | O_CLOEXEC));
    if (closed)
        return TTurnAway::Closed;
    return error == EAGAIN || error == EWOULDBLOCK ? TTurnAway::NoneWaiting : TTurnAway::Failed;
}

std::size_t TTcpServer::LiveClients() const
{
    return static_cast<std::size_t>(
        std::count_if(FClients.begin(), FClients.end(), [](const auto& client) { return !client->Gone; }));
}

// Queues `text` for the report unless the same kind was told less than ReportInterval ago;
// the next report of the kind tells how many were held back.
void TTcpServer::Report(TThrottledReport& kind, const std::string& text)
{
    const auto now = TSteadyClock::now();
    if (kind.Told && now - kind.Last < ReportInterval) {
        ++kind.Untold;
        return;
    }
    std::string line = text;
    if (kind.Untold > 0)
        line += " (" + std::to_string(kind.Untold) + " more times since the last report)";
    kind.Told = true;
    kind.Last = now;
    kind.Untold = 0;
    FPendingReports.push_back(std::move(line));
}

void TTcpServer::RemoveGone()
{
    for (auto& client : FClients) {
        if (client->Gone && client->CutOff) {
            // A reset frees at once what the stuck client never read.
            const linger reset{1, 0};
            ::setsockopt(client->Socket.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
    }
    std::erase_if(FClients, [](const auto& client) { return client->Gone; });
}

class TUdpSender final : public TUdpBurstSender {
public:
    explicit TUdpSender(TUdpSenderOptions options);

    void SendBurst(std::string_view burst) noexcept override;
    std::vector<std::string> DestinationTexts() const override;

private:
    struct TDestination {
        TFd Socket;
        TAddress Address;
        std::string Text;
        // The failure last reported for this destination; 0 while datagrams go out.
        int ReportedError = 0;
    };

    std::vector<TDestination> FDestinations;
    std::unique_ptr<TNetworkReport> FReport;
};

TUdpSender::TUdpSender(TUdpSenderOptions options) : FReport(std::move(options.Report))
{
    const std::string purpose = "cannot send UDP to";
    for (const auto& endpoint : options.Destinations) {
        TDestination destination;
        destination.Address = Resolve(endpoint, SOCK_DGRAM, false, purpose).front();
        destination.Text = AddressText(destination.Address);
        const auto where = purpose + " " + EndpointText(endpoint);
        destination.Socket = TFd(::socket(destination.Address.Family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (destination.Socket.Get() < 0)
            ThrowErrno(errno, where);
        if (options.Broadcast)
            SetIntOption(destination.Socket.Get(), SOL_SOCKET, SO_BROADCAST, 1);
        // Connecting asks the kernel for the route now: an unreachable network or a
        // broadcast address without permission shows here instead of at every burst.
        if (::connect(destination.Socket.Get(), destination.Address.Get(), destination.Address.Length) != 0) {
            const int error = errno;
            if (error == EACCES && !options.Broadcast)
                ThrowErrno(error, where + ": it is a broadcast address and broadcast is not enabled");
            ThrowErrno(error, where);
        }
        // Unconnected again, so that nobody listening is no error (as on any UDP link).
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        if (::connect(destination.Socket.Get(), &unspecified, sizeof unspecified) != 0)
            ThrowErrno(errno, where);
        FDestinations.push_back(std::move(destination));
    }
}

std::vector<std::string> TUdpSender::DestinationTexts() const
{
    std::vector<std::string> texts;
    for (const auto& destination : FDestinations)
        texts.push_back(destination.Text);
    return texts;
}

void TUdpSender::SendBurst(std::string_view burst) noexcept
{
    for (auto& destination : FDestinations) {
        int error = 0;
        for (;;) {
            const auto sent = ::sendto(destination.Socket.Get(), burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                       destination.Address.Get(), destination.Address.Length);
            error = sent < 0 ? errno : 0;
            if (error != EINTR)
                break;
        }
        if (error == destination.ReportedError)
            continue;
        destination.ReportedError = error;
        if (!FReport)
            continue;
        try {
            FReport->Report(error != 0 ? "UDP datagram to " + destination.Text + " not sent: " + ErrorText(error)
                                       : "UDP datagrams to " + destination.Text + " are sent again");
        } catch (...) {
            // No memory for the text: the report is lost, the burst loop goes on.
        }
    }
}

} // namespace

const std::error_category& ResolverCategory()
{
    static const TResolverCategory category;
    return category;
}

TEndpoint ParseListenEndpoint(std::string_view text)
{
    constexpr std::string_view form = "[ADDRESS:]PORT";
    const auto [host, port] = SplitEndpoint(text, form);
    return {host.empty() ? std::string(DefaultListenAddress) : std::string(host), ParsePort(port, text, form, 0)};
}

TEndpoint ParseDestinationEndpoint(std::string_view text)
{
    constexpr std::string_view form = "HOST:PORT";
    const auto [host, port] = SplitEndpoint(text, form);
    if (host.empty()) {
        // Without a colon the text is either the port (all digits) or the host.
        const bool digitsOnly = std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        throw std::invalid_argument("'" + std::string(text) + "' is not " + std::string(form) +
                                    (digitsOnly ? ": the host is missing" : ": the port is missing"));
    }
    return {std::string(host), ParsePort(port, text, form, 1)};
}

std::string EndpointText(const TEndpoint& endpoint)
{
    const bool bracket = endpoint.Host.find(':') != std::string::npos;
    return (bracket ? "[" + endpoint.Host + "]" : endpoint.Host) + ":" + std::to_string(endpoint.Port);
}

std::unique_ptr<TTcpBurstServer> MakeTcpBurstServer(TTcpServerOptions options)
{
    return std::make_unique<TTcpServer>(std::move(options));
}

std::unique_ptr<TUdpBurstSender> MakeUdpBurstSender(TUdpSenderOptions options)
{
    return std::make_unique<TUdpSender>(std::move(options));
}

} // namespace norvgps

namespace norvgps {

namespace {

bool IsLoopbackAddress(const TAddress& address)
{
    constexpr unsigned LoopbackNetwork = 127;
    constexpr unsigned NetworkShift = 24;
    if (address.Family() == AF_INET) {
        const auto& in4 = reinterpret_cast<const sockaddr_in&>(address.Storage);
        return (ntohl(in4.sin_addr.s_addr) >> NetworkShift) == LoopbackNetwork;
    }
    if (address.Family() == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address.Storage);
        if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr))
            return true;
        constexpr std::size_t MappedIpv4Offset = 12;
        return IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[MappedIpv4Offset] == LoopbackNetwork;
    }
    return false;
}

} // namespace

TTcpListenSocket OpenTcpListenSocket(const TEndpoint& endpoint)
{
    const std::string purpose = "cannot listen on";
    const auto where = purpose + " " + EndpointText(endpoint);
    int firstError = 0;
    for (const auto& address : Resolve(endpoint, SOCK_STREAM, true, purpose)) {
        TFd socket(::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket.Get() < 0) {
            firstError = firstError != 0 ? firstError : errno;
            continue;
        }
        SetIntOption(socket.Get(), SOL_SOCKET, SO_REUSEADDR, 1);
        if (::bind(socket.Get(), address.Get(), address.Length) != 0 || ::listen(socket.Get(), SOMAXCONN) != 0) {
            firstError = firstError != 0 ? firstError : errno;
            continue;
        }
        TAddress bound;
        bound.Length = sizeof bound.Storage;
        if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&bound.Storage), &bound.Length) != 0)
            ThrowErrno(errno, where);
        TTcpListenSocket result;
        result.Text = AddressText(bound);
        result.Port = bound.Family() == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(bound.Storage).sin6_port)
                                                 : ntohs(reinterpret_cast<const sockaddr_in&>(bound.Storage).sin_port);
        result.Loopback = IsLoopbackAddress(bound);
        // The caller owns the descriptor from here on.
        result.Fd = ::fcntl(socket.Get(), F_DUPFD_CLOEXEC, 0);
        if (result.Fd < 0)
            ThrowErrno(errno, where);
        return result;
    }
    ThrowErrno(firstError, where);
}

} // namespace norvgps

namespace norvgps {

int OpenTcpConnection(const TEndpoint& endpoint)
{
    const std::string purpose = "cannot connect to";
    int firstError = 0;
    for (const auto& address : Resolve(endpoint, SOCK_STREAM, false, purpose)) {
        const int fd = ::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            firstError = firstError != 0 ? firstError : errno;
            continue;
        }
        if (::connect(fd, address.Get(), address.Length) == 0) {
            SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
            return fd;
        }
        firstError = firstError != 0 ? firstError : errno;
        ::close(fd);
    }
    ThrowErrno(firstError, purpose + " " + EndpointText(endpoint));
}

} // namespace norvgps
