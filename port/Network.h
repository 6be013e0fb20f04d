// NMEA over the network: a TCP server that hands every burst to each connected
// client, and UDP datagrams to fixed destinations. Both take whole bursts and
// never block their caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace norvgps {

// IANA's registered port for NMEA 0183 over TCP and UDP.
inline constexpr std::uint16_t NmeaNetworkPort = 10110;

// Where a TCP server listens unless the user names another address.
inline constexpr std::string_view DefaultListenAddress = "127.0.0.1";

// Unread bytes a TCP client may leave queued before it is disconnected.
inline constexpr std::size_t DefaultClientBacklogLimit = 64 * 1024;

// Clients a TCP server serves at once; those beyond are closed as soon as they connect.
inline constexpr std::size_t DefaultMaxClients = 256;

// A host (name or numeric address, without brackets) and a port.
struct TEndpoint {
    std::string Host;
    std::uint16_t Port = 0;

    bool operator==(const TEndpoint&) const = default;
};

// Reads "[ADDRESS:]PORT" for a listening socket; ADDRESS defaults to DefaultListenAddress,
// an IPv6 address goes in brackets, PORT 0 asks for any free port.
// Throws std::invalid_argument with a message fit for the user.
TEndpoint ParseListenEndpoint(std::string_view text);

// Reads "HOST:PORT" for a destination; an IPv6 address goes in brackets, PORT is 1 to 65535.
// Throws std::invalid_argument with a message fit for the user.
TEndpoint ParseDestinationEndpoint(std::string_view text);

// "host:port", with an IPv6 address in brackets.
std::string EndpointText(const TEndpoint& endpoint);

// The error category of name resolution (getaddrinfo) failures.
const std::error_category& ResolverCategory();

// Where a network output tells its owner about a failure that it has handled itself.
class TNetworkReport {
public:
    virtual ~TNetworkReport() = default;
    virtual void Report(const std::string& text) noexcept = 0;
};

// Takes one burst text at a time; reports its own failures and never throws.
class TBurstSender {
public:
    virtual ~TBurstSender() = default;
    virtual void SendBurst(std::string_view burst) noexcept = 0;
};

struct TTcpServerOptions {
    TEndpoint Listen{std::string(DefaultListenAddress), NmeaNetworkPort};
    std::size_t ClientBacklogLimit = DefaultClientBacklogLimit;
    // Nothing: DefaultMaxClients, but never more than half the file descriptors the process may
    // open (ulimit -n), so that the port, the log and the rest of the program keep theirs.
    std::optional<std::size_t> MaxClients;
    // Told when a client is cut off or a connection cannot be accepted (the same trouble at most
    // once a minute, with the number of times it happened meanwhile); may stay empty.
    std::unique_ptr<TNetworkReport> Report;
};

// Sends every burst to every connected client, each client from the first whole burst
// after it connected. A client whose unread bytes would pass the backlog limit is
// disconnected; clients that leave are dropped without a report. A client beyond MaxClients,
// or one that arrives while the process is out of file descriptors, is closed at once (a
// descriptor held in reserve lets the server take the connection in order to close it), so no
// connection waits unserved in the listen queue. SendBurst only queues the
// burst, so its cost hardly grows with the number of clients; one internal I/O thread accepts
// clients and writes to them. SendBurst may be called from one thread at a time, and the
// report is only ever called on that thread, from inside SendBurst.
class TTcpBurstServer : public TBurstSender {
public:
    // The bound address, "127.0.0.1:10110" or "[::1]:10110".
    virtual std::string ListenText() const = 0;
    virtual std::uint16_t ListenPort() const = 0;
    // Clients connected and not yet dropped.
    virtual std::size_t ClientCount() const = 0;
};

// Listens at once; throws std::system_error (errno, or ResolverCategory()) naming the address
// when the address cannot be resolved or bound.
std::unique_ptr<TTcpBurstServer> MakeTcpBurstServer(TTcpServerOptions options);

struct TUdpSenderOptions {
    std::vector<TEndpoint> Destinations;
    // Whether a destination may be a broadcast address.
    bool Broadcast = false;
    // Told when a datagram cannot be sent (once per destination until it can again); may stay empty.
    std::unique_ptr<TNetworkReport> Report;
};

// Sends every burst as one datagram to each destination. Names are resolved once, when
// the sender is made.
class TUdpBurstSender : public TBurstSender {
public:
    // Each destination as resolved, "127.0.0.1:10110" or "[::1]:10110".
    virtual std::vector<std::string> DestinationTexts() const = 0;
};

// Throws std::system_error naming the destination when one cannot be resolved or reached,
// and with EACCES when it is a broadcast address while Broadcast is false.
std::unique_ptr<TUdpBurstSender> MakeUdpBurstSender(TUdpSenderOptions options);

} // namespace norvgps

namespace norvgps {

// A bound, listening, non-blocking TCP socket for a server of another kind.
struct TTcpListenSocket {
    int Fd = -1;  // owned by the caller, who closes it
    std::string Text;
    std::uint16_t Port = 0;
    // Bound to a loopback address (127.0.0.0/8, ::1), so only this machine can connect.
    bool Loopback = false;
};

// Listens at `endpoint`; throws std::system_error (errno, or ResolverCategory()) naming the address.
TTcpListenSocket OpenTcpListenSocket(const TEndpoint& endpoint);

} // namespace norvgps

namespace norvgps {

// A blocking TCP connection to `endpoint` (the first of its addresses that accepts); the caller
// owns and closes the descriptor. Throws std::system_error naming the address.
int OpenTcpConnection(const TEndpoint& endpoint);

} // namespace norvgps
