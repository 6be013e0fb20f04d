// The client side of a line server: one stream connection that writes request lines and reads
// answer lines, blocking.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "port/Network.h"

namespace norvgps {

class TLineConnection {
public:
    virtual ~TLineConnection() = default;
    // Writes all of `text`; throws std::system_error.
    virtual void Write(std::string_view text) = 0;
    // The next line without its LF; nothing once the server has closed. Throws std::system_error.
    virtual std::optional<std::string> ReadLine() = 0;
};

// Connects to the Unix socket `name` in the port directory (empty: DefaultPortDirectory()).
// Throws TPortRefusal for a directory that is not the user's own, std::system_error otherwise
// (ENOENT: nothing listens there).
std::unique_ptr<TLineConnection> ConnectLineSocket(const std::string& directory, const std::string& name);

// Connects over TCP; throws std::system_error naming the address.
std::unique_ptr<TLineConnection> ConnectLineTcp(const TEndpoint& endpoint);

} // namespace norvgps
