// What the readers of a terminal device do: open it, and take what is queued for them.
#pragma once

#include <cstddef>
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

// The bytes queued for the readers of a terminal device that none of them has read yet.
class TReaderQueue {
public:
    virtual ~TReaderQueue() = default;
    virtual std::size_t Unread() = 0;
};

// Opens the terminal `device` (without making it a controlling terminal) to look at its input
// queue; throws std::system_error when it cannot.
std::unique_ptr<TReaderQueue> MakeReaderQueue(const std::string& device);

} // namespace norvgps
