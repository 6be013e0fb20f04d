// Reading a file the user names (a route, a recorded log) as a stream of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace norvgps {

// A file open for reading from its start.
class TInputFile {
public:
    virtual ~TInputFile() = default;
    // Reads up to `size` bytes into `buffer`; answers how many, 0 at the end of the file.
    // Throws std::system_error when the read fails.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // Back to the first byte (a replay that starts over). Throws std::system_error.
    virtual void Rewind() = 0;
    // The size of the file when it was opened, in bytes.
    virtual std::uint64_t Size() const = 0;
};

// Opens a file by path; the owner injects it so that tests read from memory.
using TInputFileOpener = std::function<std::unique_ptr<TInputFile>(const std::string& path)>;

// Opens a regular file for reading. Throws std::system_error with errno when it cannot be opened,
// and with EISDIR or EINVAL when the path names a directory or a device rather than a file.
std::unique_ptr<TInputFile> OpenInputFile(const std::string& path);

// A file of the given content held in memory, for readers that are handed text.
std::unique_ptr<TInputFile> MakeMemoryInputFile(std::string content);

} // namespace norvgps
