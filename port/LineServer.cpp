#include "port/LineServer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "port/PortDirectory.h"
#include "port/StreamServing.h"
#include "port/VSPortLib_TLB.h"

namespace norvgps {

namespace {

using serving::TSteadyClock;

// Connections taken per wake-up, so that a flood of them never starves the rest.
constexpr int MaxAcceptsPerWake = 64;
// Reads taken per wake-up from one connection, so that a talkative one never starves the rest.
constexpr int MaxReadsPerWake = 16;
// Lines handed on per wake-up from one connection, for the same reason.
constexpr int MaxLinesPerWake = 64;
constexpr std::size_t ReadBufferSize = 16 * 1024;
// Bytes handed to the I/O thread and not yet copied to their connections, beyond which a
// broadcast is dropped: a stalled I/O thread must not let the queue grow without bound.
constexpr std::size_t MaxPendingDeliveryBytes = 16 * 1024 * 1024;
// How long a stopping server still writes what it queued to connections that read it.
constexpr std::chrono::milliseconds StopFlushLimit{200};
// How long the server stops accepting after the system refused it a descriptor.
constexpr std::chrono::milliseconds AcceptPause{100};
// Pause after an unexpected failure of poll itself, so that the I/O thread never spins.
constexpr std::chrono::milliseconds PollFailurePause{100};
// Where a directory opened as a descriptor can be named by path, for bind and connect.
constexpr std::string_view OwnDescriptorDirectory = "/proc/self/fd/";

[[noreturn]] void ThrowErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The path of `name` inside the directory open as `dirFd`, as a Unix socket address.
sockaddr_un SocketAddressAt(int dirFd, const std::string& name, const std::string& shown)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = std::string(OwnDescriptorDirectory) + std::to_string(dirFd) + "/" + name;
    if (path.size() >= sizeof address.sun_path)
        ThrowErrno(ENAMETOOLONG, "cannot make the control socket " + shown);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// True when a program accepts connections on the socket `name`.
bool IsListenedOn(int dirFd, const std::string& name, const std::string& shown)
{
    const sockaddr_un address = SocketAddressAt(dirFd, name, shown);
    TFileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe)
        ThrowErrno(errno, "cannot examine the control socket " + shown);
    return ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
}

// The Unix socket of the server, removed when it goes if it is still the one it made.
class TUnixListener {
public:
    TUnixListener(const std::string& directory, const std::string& name)
    {
        FShown = directory + "/" + name;
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            throw TPortRefusal("\"" + name + "\" cannot name a control socket");
        FDirectory = OpenPortDirectory(directory, true);
        FName = name;
        RemoveStale();
        const sockaddr_un address = SocketAddressAt(FDirectory.Get(), FName, FShown);
        TFileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket)
            ThrowErrno(errno, "cannot make the control socket " + FShown);
        if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EADDRINUSE)
                throw TPortRefusal(FShown + " appeared while it was being made; it was left alone");
            ThrowErrno(errno, "cannot make the control socket " + FShown);
        }
        struct stat made {};
        if (::fstatat(FDirectory.Get(), FName.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(made.st_mode))
            ThrowErrno(errno != 0 ? errno : EEXIST, "cannot examine the control socket " + FShown);
        FDevice = made.st_dev;
        FInode = made.st_ino;
        FSocket = std::move(socket);
        // The directory is the owner's alone, so the name still holds the socket made above.
        if (::fchmodat(FDirectory.Get(), FName.c_str(), ControlSocketMode, 0) != 0 || ::listen(FSocket.Get(), SOMAXCONN) != 0) {
            const int error = errno;
            Remove();
            ThrowErrno(error, "cannot make the control socket " + FShown);
        }
    }
    TUnixListener(const TUnixListener&) = delete;
    TUnixListener& operator=(const TUnixListener&) = delete;
    ~TUnixListener() { Remove(); }

    int Fd() const { return FSocket.Get(); }
    const std::string& Path() const { return FShown; }

private:
    // A socket nobody listens on was left by a program that ended; anything else stays.
    void RemoveStale()
    {
        struct stat found {};
        if (::fstatat(FDirectory.Get(), FName.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return;
            ThrowErrno(errno, "cannot examine " + FShown);
        }
        if (!S_ISSOCK(found.st_mode))
            throw TPortRefusal(FShown + " already exists and was not made by NorvGPS; it was left alone");
        if (found.st_uid != ::geteuid())
            throw TPortRefusal(FShown + " belongs to another user; it was left alone");
        if (IsListenedOn(FDirectory.Get(), FName, FShown))
            throw TPortRefusal(FShown + " is in use by another program");
        if (::unlinkat(FDirectory.Get(), FName.c_str(), 0) != 0 && errno != ENOENT)
            ThrowErrno(errno, "cannot remove the stale control socket " + FShown);
    }

    void Remove() noexcept
    {
        struct stat now {};
        if (FDirectory && ::fstatat(FDirectory.Get(), FName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == FDevice && now.st_ino == FInode)
            ::unlinkat(FDirectory.Get(), FName.c_str(), 0);
    }

    TFileDescriptor FDirectory;
    std::string FName;
    std::string FShown;
    dev_t FDevice = 0;
    ino_t FInode = 0;
    TFileDescriptor FSocket;
};

class TServer final : public TLineServer {
public:
    TServer(TLineServerOptions options, TLineHandler& handler);
    ~TServer() override;
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    void Send(TConnectionId id, std::string_view text) override;
    void Broadcast(std::vector<TConnectionId> ids, std::string text) override;
    void Continue(TConnectionId id) override;
    std::size_t ConnectionCount() const override;
    std::string SocketPath() const override { return FUnix ? FUnix->Path() : std::string(); }
    std::string TcpText() const override { return FTcpText; }
    std::uint16_t TcpPort() const override { return FTcpPort; }
    bool TcpLoopbackOnly() const override { return FTcpLoopback; }
    std::size_t MaxLineLength() const override { return FMaxLine; }
    void Stop() noexcept override;

private:
    struct TConnection {
        TConnectionId Id = 0;
        TFileDescriptor Socket;
        std::string Peer;
        // Received bytes not yet handed on as lines.
        std::string Input;
        // Queued bytes the kernel has not taken yet.
        std::string Output;
        // The handler asked to hold the next lines; Continued records a Continue that came while it decided.
        bool Waiting = false;
        bool Continued = false;
        bool EndOfInput = false;
        // Closed once its output is written: it sent a line too long.
        bool Closing = false;
        bool Gone = false;
        bool CutOff = false;
    };

    // Text waiting for the I/O thread to copy it to its connections.
    struct TDelivery {
        std::vector<TConnectionId> Ids;
        std::string Text;
    };

    void StartIoThread();
    // Appends to the connection's queue, or cuts it off when that would pass the backlog limit;
    // returns the report to give (outside the lock). Under FMutex.
    std::string Queue(TConnection& connection, std::string_view text);
    // Empties the queue of deliveries; never under FMutex.
    std::deque<TDelivery> TakeDeliveries();
    // Whether Send or Broadcast queued anything not yet taken; under FMutex or not.
    bool DeliveriesWaiting();
    // Appends each delivery to its connections' queues; under FMutex. Returns the reports to give.
    std::vector<std::string> QueueDeliveries(const std::deque<TDelivery>& deliveries);
    void RunIo() noexcept;
    void ServeOnce();
    void Accept(int listenFd, bool checkPeer);
    void Receive(TConnection& connection);
    void Flush(TConnection& connection);
    bool HasLines(const TConnection& connection) const;
    bool Deliver(TConnectionId id);
    std::vector<TConnectionId> RemoveGone();
    void FinishWrites() noexcept;
    void Wake() noexcept;
    void Report(const std::string& text) noexcept;
    TConnection* Find(TConnectionId id);

    TLineHandler& FHandler;
    std::unique_ptr<TNetworkReport> FReport;
    const std::size_t FMaxLine;
    const std::size_t FBacklogLimit;
    const std::size_t FMaxConnections;
    const uid_t FPeerUser;
    std::unique_ptr<TUnixListener> FUnix;
    TFileDescriptor FTcp;
    std::string FTcpText;
    std::uint16_t FTcpPort = 0;
    bool FTcpLoopback = false;
    TFileDescriptor FWake;

    mutable std::mutex FMutex;
    // Guarded by FMutex from here on; only the I/O thread adds or removes connections.
    std::vector<std::unique_ptr<TConnection>> FConnections;
    TConnectionId FNextId = 1;
    TSteadyClock::time_point FAcceptPausedUntil{};
    bool FStopping = false;

    // What Send and Broadcast queued for the I/O thread, in the order they were called.
    std::mutex FDeliveryMutex;
    std::deque<TDelivery> FDeliveries;  // guarded by FDeliveryMutex
    std::size_t FDeliveryBytes = 0;     // guarded by FDeliveryMutex

    std::thread FIo;
};

TServer::TServer(TLineServerOptions options, TLineHandler& handler)
    : FHandler(handler), FReport(std::move(options.Report)), FMaxLine(options.MaxLineLength),
      FBacklogLimit(options.BacklogLimit), FMaxConnections(options.MaxConnections), FPeerUser(options.PeerUser.value_or(::geteuid()))
{
    if (options.Tcp) {
        const TTcpListenSocket tcp = OpenTcpListenSocket(*options.Tcp);
        FTcp = TFileDescriptor(tcp.Fd);
        FTcpText = tcp.Text;
        FTcpPort = tcp.Port;
        FTcpLoopback = tcp.Loopback;
    }
    if (!options.SocketName.empty())
        FUnix = std::make_unique<TUnixListener>(options.Directory.empty() ? DefaultPortDirectory() : options.Directory,
                                                options.SocketName);
    FWake = TFileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!FWake)
        ThrowErrno(errno, "cannot start the control channel");
    StartIoThread();
}

// The I/O thread starts with every signal blocked, so that SIGINT and SIGTERM reach the
// thread that the host prepared for them.
void TServer::StartIoThread()
{
    FIo = serving::StartWithSignalsBlocked([this] { RunIo(); }, "cannot start the control channel");
}

TServer::~TServer()
{
    Stop();
}

void TServer::Stop() noexcept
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
        // A failed join leaves nothing to undo; the descriptors close with the members.
    }
}

TServer::TConnection* TServer::Find(TConnectionId id)
{
    const auto found = std::find_if(FConnections.begin(), FConnections.end(), [id](const auto& c) { return c->Id == id; });
    return found == FConnections.end() || (*found)->Gone ? nullptr : found->get();
}

std::string TServer::Queue(TConnection& connection, std::string_view text)
{
    if (connection.Output.size() + text.size() > FBacklogLimit) {
        connection.Gone = true;
        connection.CutOff = true;
        return "control client " + connection.Peer + " disconnected: it left more than " + std::to_string(FBacklogLimit) +
               " bytes unread";
    }
    connection.Output.append(text);
    return {};
}

// Every write goes through the I/O thread's queue of deliveries, so that no caller ever waits
// while the I/O thread serves its connections, and each connection gets them in the order given.
void TServer::Send(TConnectionId id, std::string_view text)
{
    {
        std::lock_guard lock(FDeliveryMutex);
        FDeliveryBytes += text.size();
        FDeliveries.push_back({{id}, std::string(text)});
    }
    Wake();
}

void TServer::Broadcast(std::vector<TConnectionId> ids, std::string text)
{
    if (ids.empty() || text.empty())
        return;
    {
        std::lock_guard lock(FDeliveryMutex);
        if (FDeliveryBytes + text.size() > MaxPendingDeliveryBytes)
            return;
        FDeliveryBytes += text.size();
        FDeliveries.push_back({std::move(ids), std::move(text)});
    }
    Wake();
}

std::deque<TServer::TDelivery> TServer::TakeDeliveries()
{
    std::deque<TDelivery> taken;
    std::lock_guard lock(FDeliveryMutex);
    taken.swap(FDeliveries);
    FDeliveryBytes = 0;
    return taken;
}

bool TServer::DeliveriesWaiting()
{
    std::lock_guard lock(FDeliveryMutex);
    return !FDeliveries.empty();
}

std::vector<std::string> TServer::QueueDeliveries(const std::deque<TDelivery>& deliveries)
{
    std::vector<std::string> reports;
    for (const TDelivery& delivery : deliveries) {
        for (const TConnectionId id : delivery.Ids) {
            if (TConnection* connection = Find(id)) {
                if (std::string report = Queue(*connection, delivery.Text); !report.empty())
                    reports.push_back(std::move(report));
            }
        }
    }
    return reports;
}

void TServer::Continue(TConnectionId id)
{
    bool wake = false;
    {
        std::lock_guard lock(FMutex);
        TConnection* connection = Find(id);
        if (connection == nullptr)
            return;
        if (connection->Waiting) {
            connection->Waiting = false;
            wake = true;
        } else {
            connection->Continued = true;
        }
    }
    if (wake)
        Wake();
}

std::size_t TServer::ConnectionCount() const
{
    std::lock_guard lock(FMutex);
    return static_cast<std::size_t>(
        std::count_if(FConnections.begin(), FConnections.end(), [](const auto& c) { return !c->Gone; }));
}

void TServer::Wake() noexcept
{
    serving::Wake(FWake.Get());
}

void TServer::Report(const std::string& text) noexcept
{
    if (FReport)
        FReport->Report(text);
}

void TServer::RunIo() noexcept
{
    for (;;) {
        try {
            bool stopping = false;
            {
                std::lock_guard lock(FMutex);
                stopping = FStopping;
            }
            if (stopping) {
                const std::deque<TDelivery> last = TakeDeliveries();
                std::lock_guard lock(FMutex);
                QueueDeliveries(last);
                FinishWrites();
                return;
            }
            ServeOnce();
        } catch (const std::exception& error) {
            try {
                Report(std::string("control channel: ") + error.what());
            } catch (...) {
                // Out of memory for the report as well; the pause below still applies.
            }
            std::this_thread::sleep_for(PollFailurePause);
        }
    }
}

bool TServer::HasLines(const TConnection& connection) const
{
    if (connection.Gone || connection.Closing || connection.Waiting || connection.Input.empty())
        return false;
    return connection.EndOfInput || connection.Input.find('\n') != std::string::npos || connection.Input.size() > FMaxLine;
}

// One round: drop what is gone, wait for the sockets, accept, read and write, then hand on lines.
void TServer::ServeOnce()
{
    std::vector<std::string> reports;
    {
        const std::deque<TDelivery> deliveries = TakeDeliveries();
        std::lock_guard lock(FMutex);
        reports = QueueDeliveries(deliveries);
    }
    for (const std::string& report : reports)
        Report(report);
    for (const TConnectionId id : RemoveGone())
        FHandler.Disconnected(id);

    std::vector<pollfd> fds;
    std::vector<TConnectionId> polled;
    int timeout = -1;
    const int unixFd = FUnix ? FUnix->Fd() : -1;
    {
        std::lock_guard lock(FMutex);
        const bool acceptPaused = TSteadyClock::now() < FAcceptPausedUntil;
        fds.push_back({FWake.Get(), POLLIN, 0});
        fds.push_back({acceptPaused ? -1 : unixFd, POLLIN, 0});  // poll skips negative descriptors
        fds.push_back({acceptPaused ? -1 : FTcp.Get(), POLLIN, 0});
        if (acceptPaused)
            timeout = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(FAcceptPausedUntil - TSteadyClock::now()).count());
        for (const auto& connection : FConnections) {
            // Input stops being read while a held line waits, once a whole line's worth is buffered.
            const bool reading = !connection->EndOfInput && !connection->Closing && connection->Input.size() <= FMaxLine;
            const short events = static_cast<short>((reading ? POLLIN : 0) | (connection->Output.empty() ? 0 : POLLOUT));
            fds.push_back({connection->Socket.Get(), events, 0});
            polled.push_back(connection->Id);
            if (HasLines(*connection))
                timeout = 0;
        }
    }
    constexpr std::size_t WakeSlot = 0;
    constexpr std::size_t UnixSlot = 1;
    constexpr std::size_t TcpSlot = 2;
    constexpr std::size_t FirstConnectionSlot = 3;
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno == EINTR)
            return;
        ThrowErrno(errno, "waiting for control clients failed");
    }
    std::vector<TConnectionId> ready;
    {
        std::lock_guard lock(FMutex);
        if (FStopping)
            return;
        if (fds[WakeSlot].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(FWake.Get(), &count, sizeof count);
        }
        for (std::size_t slot = FirstConnectionSlot; slot < fds.size(); ++slot) {
            TConnection* connection = Find(polled[slot - FirstConnectionSlot]);
            const short revents = fds[slot].revents;
            if (connection == nullptr || revents == 0)
                continue;
            if ((revents & (POLLERR | POLLNVAL)) != 0) {
                connection->Gone = true;
                continue;
            }
            if ((revents & (POLLIN | POLLHUP)) != 0)
                Receive(*connection);
            if (!connection->Gone && (revents & POLLOUT) != 0)
                Flush(*connection);
        }
        if (fds[UnixSlot].fd >= 0 && fds[UnixSlot].revents != 0)
            Accept(unixFd, true);
        if (fds[TcpSlot].fd >= 0 && fds[TcpSlot].revents != 0)
            Accept(FTcp.Get(), false);
        // What was queued before a Continue seen here is still waiting for the next round.
        const bool deliveriesWaiting = DeliveriesWaiting();
        for (const auto& connection : FConnections) {
            if (HasLines(*connection))
                ready.push_back(connection->Id);
            // A client that has said all it will and has nothing left to get is done.
            if (connection->EndOfInput && connection->Input.empty() && !connection->Waiting && connection->Output.empty() &&
                !deliveriesWaiting)
                connection->Gone = true;
            if (connection->Closing && connection->Output.empty() && !deliveriesWaiting)
                connection->Gone = true;
        }
        if (deliveriesWaiting)
            Wake();
    }
    for (const TConnectionId id : ready)
        Deliver(id);
}

// Hands the connection's whole lines to the handler, one at a time, outside the lock.
bool TServer::Deliver(TConnectionId id)
{
    for (int count = 0; count < MaxLinesPerWake; ++count) {
        std::string line;
        bool tooLong = false;
        {
            std::lock_guard lock(FMutex);
            TConnection* connection = Find(id);
            if (FStopping || connection == nullptr || !HasLines(*connection))
                return false;
            const std::size_t end = connection->Input.find('\n');
            const std::size_t length = end == std::string::npos ? connection->Input.size() : end;
            if (length > FMaxLine) {
                tooLong = true;
                connection->Input.clear();
            } else {
                line.assign(connection->Input, 0, length);
                connection->Input.erase(0, end == std::string::npos ? length : end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                connection->Continued = false;
            }
        }
        if (tooLong) {
            FHandler.LineTooLong(id);
            // What the handler queued now goes out before the connection closes.
            const std::deque<TDelivery> answered = TakeDeliveries();
            std::vector<std::string> reports;
            {
                std::lock_guard lock(FMutex);
                reports = QueueDeliveries(answered);
                if (TConnection* connection = Find(id)) {
                    connection->Closing = true;
                    if (connection->Output.empty())
                        connection->Gone = true;
                }
            }
            for (const std::string& report : reports)
                Report(report);
            Wake();
            return false;
        }
        if (line.empty())
            continue;
        if (!FHandler.LineReceived(id, line)) {
            std::lock_guard lock(FMutex);
            if (TConnection* connection = Find(id)) {
                connection->Waiting = !connection->Continued;
                connection->Continued = false;
                if (connection->Waiting)
                    return false;
            }
        }
    }
    Wake();  // more lines remain; the next round takes them after the others
    return true;
}

void TServer::Receive(TConnection& connection)
{
    std::array<char, ReadBufferSize> buffer{};
    for (int round = 0; round < MaxReadsPerWake && connection.Input.size() <= FMaxLine; ++round) {
        const auto got = ::recv(connection.Socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) {
            connection.Input.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            connection.EndOfInput = true;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            connection.Gone = true;
        return;
    }
}

void TServer::Flush(TConnection& connection)
{
    if (!serving::WriteQueued(connection.Socket.Get(), connection.Output))
        connection.Gone = true;
}

void TServer::Accept(int listenFd, bool checkPeer)
{
    for (int round = 0; round < MaxAcceptsPerWake; ++round) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        TFileDescriptor socket(::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket) {
            const int error = errno;
            const serving::TAcceptFailure failure = serving::AcceptFailureOf(error);
            if (failure == serving::TAcceptFailure::NoneWaiting)
                return;
            if (failure == serving::TAcceptFailure::TryNext)
                continue;
            FAcceptPausedUntil = TSteadyClock::now() + AcceptPause;
            Report("control channel cannot accept a client: " + std::generic_category().message(error));
            return;
        }
        const auto open = std::count_if(FConnections.begin(), FConnections.end(), [](const auto& c) { return !c->Gone; });
        if (static_cast<std::size_t>(open) >= FMaxConnections)
            continue;  // closed at once, rather than left waiting in the listen queue
        std::string shown;
        if (checkPeer) {
            ucred credentials{};
            socklen_t size = sizeof credentials;
            if (::getsockopt(socket.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != FPeerUser) {
                Report("control connection refused: it came from uid " + std::to_string(credentials.uid) + ", not uid " +
                       std::to_string(FPeerUser));
                continue;
            }
            shown = "pid " + std::to_string(credentials.pid);
        } else {
            shown = "tcp client";
        }
        auto connection = std::make_unique<TConnection>();
        connection->Id = FNextId++;
        connection->Socket = std::move(socket);
        connection->Peer = shown;
        FConnections.push_back(std::move(connection));
    }
}

std::vector<TConnectionId> TServer::RemoveGone()
{
    std::vector<TConnectionId> removed;
    std::lock_guard lock(FMutex);
    for (auto& connection : FConnections) {
        if (!connection->Gone)
            continue;
        if (connection->CutOff) {
            // A reset frees at once what the stuck client never read.
            const linger reset{1, 0};
            ::setsockopt(connection->Socket.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        removed.push_back(connection->Id);
    }
    std::erase_if(FConnections, [](const auto& c) { return c->Gone; });
    return removed;
}

// Gives the clients a short while to take what was queued for them, answers above all.
void TServer::FinishWrites() noexcept
{
    serving::FinishWrites(FConnections, StopFlushLimit, [](const TConnection& c) { return !c.Output.empty(); },
                          [this](TConnection& c) { Flush(c); });
}

} // namespace

std::unique_ptr<TLineServer> MakeLineServer(TLineServerOptions options, TLineHandler& handler)
{
    return std::make_unique<TServer>(std::move(options), handler);
}

} // namespace norvgps
