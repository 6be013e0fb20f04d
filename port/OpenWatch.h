// Tells when some program opens a file: here, a reader opening a virtual port's device.
#pragma once

#include <memory>
#include <string>

namespace norvgps {

class TOpenWatch {
public:
    virtual ~TOpenWatch() = default;
    // True once the file has been opened since the watch began; never waits.
    virtual bool Opened() = 0;
};

// Watches `path` through inotify; throws std::system_error when it cannot be watched.
std::unique_ptr<TOpenWatch> MakeOpenWatch(const std::string& path);

} // namespace norvgps
