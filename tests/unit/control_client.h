// A test client of the control channel: a stream socket that writes request lines and reads answer lines.
#pragma once

#include <chrono>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "network_loopback.h"

namespace norvgps::testing {

class TLineClient {
public:
    // Connects to the Unix socket at `path`.
    explicit TLineClient(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FConnected = ::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Connects over TCP to `host`:`port`.
    TLineClient(const std::string& host, std::uint16_t port) {
        sockaddr_storage storage;
        socklen_t length = 0;
        FillAddress(storage, length, host, port);
        FFd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FConnected = ::connect(FFd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
    }
    TLineClient(const TLineClient&) = delete;
    TLineClient& operator=(const TLineClient&) = delete;
    ~TLineClient() { ::close(FFd); }

    bool Connected() const { return FConnected; }

    bool Write(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const auto n = ::send(FFd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next line without its LF; empty when none comes within `limit` or the server closed.
    std::string ReadLine(std::chrono::milliseconds limit = PatientWait) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto end = FBuffer.find('\n');
            if (end != std::string::npos) {
                std::string line = FBuffer.substr(0, end);
                FBuffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{FFd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[4096];
            const auto n = ::recv(FFd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                FClosed = true;
                return {};
            }
            FBuffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Writes one request line and reads the next answer line.
    std::string Ask(const std::string& request) { return Write(request + "\n") ? ReadLine() : std::string(); }

    // True once the server has ended the connection (after whatever it still sent).
    bool WaitForEnd(std::chrono::milliseconds limit = PatientWait) {
        while (!FClosed) {
            if (ReadLine(limit).empty() && !FClosed)
                return false;
        }
        return true;
    }

    void ShutdownSending() { ::shutdown(FFd, SHUT_WR); }

private:
    int FFd = -1;
    bool FConnected = false;
    bool FClosed = false;
    std::string FBuffer;
};

} // namespace norvgps::testing
