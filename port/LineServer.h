// A server of text lines over stream sockets: an owner-only Unix socket in the port directory
// and, when asked, a TCP listener. One I/O thread accepts connections, cuts what they send into
// lines and writes what the owner queues for them; the owner only ever sees whole lines and
// never waits on a client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "port/Network.h"

namespace norvgps {

// A connection's number, never reused within one server.
using TConnectionId = std::uint64_t;

// The longest line a client may send, newline excluded.
inline constexpr std::size_t DefaultMaxLineLength = 64 * 1024;
// Unread bytes a connection may leave queued before it is cut off.
inline constexpr std::size_t DefaultConnectionBacklogLimit = 1024 * 1024;
// Connections served at once; one beyond is closed as soon as it connects.
inline constexpr std::size_t DefaultMaxConnections = 256;
// Mode of the Unix socket: the owner alone may connect.
inline constexpr mode_t ControlSocketMode = 0600;

// The control socket of a port: "COM5.ctl" for COM5, beside the port's link.
inline std::string ControlSocketName(std::string_view portName) { return std::string(portName) + ".ctl"; }

// What the line server tells its owner, always on its I/O thread and never under its own lock,
// so the handler may call back into the server.
class TLineHandler {
public:
    virtual ~TLineHandler() = default;
    // One line, without its LF (and without a CR before it); empty lines are not passed on.
    // Answers whether the next line of this connection may follow at once; after false the
    // connection's further lines wait until Continue(id).
    virtual bool LineReceived(TConnectionId id, std::string_view line) noexcept = 0;
    // The connection sent more than the longest line allows without an end of line. Whatever
    // the handler queues for it now is still delivered; then the connection is closed.
    virtual void LineTooLong(TConnectionId id) noexcept = 0;
    // The connection is gone; nothing more comes from it and Send to it is ignored.
    virtual void Disconnected(TConnectionId id) noexcept = 0;
};

struct TLineServerOptions {
    // The Unix socket: its file name in the port directory ("COM5.ctl"); empty for none.
    std::string SocketName;
    // The port directory; empty for DefaultPortDirectory().
    std::string Directory;
    // A TCP listener besides.
    std::optional<TEndpoint> Tcp;
    std::size_t MaxLineLength = DefaultMaxLineLength;
    std::size_t BacklogLimit = DefaultConnectionBacklogLimit;
    std::size_t MaxConnections = DefaultMaxConnections;
    // The user whose processes may connect to the Unix socket; empty for this process's user.
    std::optional<uid_t> PeerUser;
    // Told about connections it refused or cut off; may stay empty.
    std::unique_ptr<TNetworkReport> Report;
};

class TLineServer {
public:
    virtual ~TLineServer() = default;
    // Queues `text` (whole lines) for the connection; any thread. A connection whose unread
    // bytes would pass the backlog limit is cut off and reported.
    virtual void Send(TConnectionId id, std::string_view text) = 0;
    // Queues `text` (whole lines) for every connection of `ids` at the cost of one Send, whatever
    // their number: the I/O thread copies it to each. Keeps its order with Send; any thread. When
    // the I/O thread has fallen more than a few megabytes behind, the text is dropped instead.
    virtual void Broadcast(std::vector<TConnectionId> ids, std::string text) = 0;
    // Lets the lines held back by LineReceived's false answer flow again; any thread.
    virtual void Continue(TConnectionId id) = 0;
    // Connections open now.
    virtual std::size_t ConnectionCount() const = 0;
    // The Unix socket's path; empty when there is none.
    virtual std::string SocketPath() const = 0;
    // The TCP listener's bound address, "127.0.0.1:4000"; empty when there is none.
    virtual std::string TcpText() const = 0;
    virtual std::uint16_t TcpPort() const = 0;
    // Whether the TCP listener is bound to a loopback address only (127.0.0.0/8 or ::1).
    virtual bool TcpLoopbackOnly() const = 0;
    // The longest line it takes, newline excluded.
    virtual std::size_t MaxLineLength() const = 0;
    // Ends the I/O thread after a last short flush of what was queued; once it returns the handler
    // is never called again, so its owner may let go of what the handler uses. Idempotent; from
    // any thread but the I/O thread (the destructor calls it too).
    virtual void Stop() noexcept = 0;
};

// Listens at once and starts serving `handler`, which must outlive the server. The Unix
// socket is made owner-only in the owner-only port directory; a socket left there by a
// program that ended is replaced, a live one or anything that is not a socket is refused
// (TPortRefusal) and left alone. Throws std::system_error when the system fails.
std::unique_ptr<TLineServer> MakeLineServer(TLineServerOptions options, TLineHandler& handler);

} // namespace norvgps
