/*
 * Connects to a Unix socket in a port directory or to a TCP endpoint and exchanges text lines over
 * it. Both ways end in the same TSocketConnection, as send and recv treat the two kinds of stream
 * alike. The calls block, and failures are thrown with the name shown to the user.
 */
#include "port/LineClient.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "port/PortDirectory.h"
#include "port/VSPortLib_TLB.h"

namespace norvgps {

namespace {

constexpr std::size_t ReadChunkSize = 16 * 1024;
// Where a directory opened as a descriptor can be named by path, for connect.
constexpr std::string_view OwnDescriptorDirectory = "/proc/self/fd/";

[[noreturn]] void ThrowErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

class TSocketConnection final : public TLineConnection {
public:
    TSocketConnection(TFileDescriptor socket, std::string shown) : FSocket(std::move(socket)), FShown(std::move(shown)) {}

    // Sends everything or throws. One send may take just part of the text, so `done` marks where
    // the next continues. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a
    // SIGPIPE that could end the process.
    void Write(std::string_view text) override
    {
        std::size_t done = 0;
        while (done < text.size()) {
            const auto sent = ::send(FSocket.Get(), text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                ThrowErrno(errno, "cannot write to " + FShown);
            }
            done += static_cast<std::size_t>(sent);
        }
    }

    // One recv can bring several lines or a piece of one, so the bytes past a newline wait in
    // FBuffer. After "a\nb\nc" arrives, two calls answer "a" and "b" without receiving, and the
    // third waits for the rest of "c". The newline is dropped; nullopt means the peer closed
    // before another whole line came.
    std::optional<std::string> ReadLine() override
    {
        for (;;) {
            const auto end = FBuffer.find('\n');
            if (end != std::string::npos) {
                std::string line = FBuffer.substr(0, end);
                FBuffer.erase(0, end + 1);
                return line;
            }
            char chunk[ReadChunkSize];
            const auto got = ::recv(FSocket.Get(), chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                ThrowErrno(errno, "cannot read from " + FShown);
            if (got == 0)
                return std::nullopt;
            FBuffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    TFileDescriptor FSocket;
    std::string FShown;
    std::string FBuffer;
};

} // namespace

std::unique_ptr<TLineConnection> ConnectLineSocket(const std::string& directory, const std::string& name)
{
    const std::string where = directory.empty() ? DefaultPortDirectory() : directory;
    const std::string shown = where + "/" + name;
    const TFileDescriptor dir = OpenPortDirectory(where, false);
    if (!dir)
        ThrowErrno(ENOENT, "cannot connect to " + shown);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Naming the directory by its descriptor keeps the path short however deep the directory lies:
    // descriptor 7 and name "gps" give 19 characters. `dir` must stay open until connect has
    // returned, since the path leads through it. Errors use `shown` because this path would tell
    // the user nothing.
    const std::string path = std::string(OwnDescriptorDirectory) + std::to_string(dir.Get()) + "/" + name;
    // The comparison is >= because the terminating zero, copied below, needs a byte of sun_path
    // too.
    if (path.size() >= sizeof address.sun_path)
        ThrowErrno(ENAMETOOLONG, "cannot connect to " + shown);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    TFileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        ThrowErrno(errno, "cannot connect to " + shown);
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ThrowErrno(errno, "cannot connect to " + shown);
    return std::make_unique<TSocketConnection>(std::move(socket), shown);
}

std::unique_ptr<TLineConnection> ConnectLineTcp(const TEndpoint& endpoint)
{
    return std::make_unique<TSocketConnection>(TFileDescriptor(OpenTcpConnection(endpoint)), EndpointText(endpoint));
}

} // namespace norvgps
