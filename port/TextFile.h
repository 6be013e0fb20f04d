// Whole files read at once and files appended to, for the scenario file and the fault log.
// Failures throw std::system_error carrying errno (or NotRegularFileError()) and the path.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace norvgps {

// A file opened for writing; each Write goes to the file before it returns.
class TTextFileWriter {
public:
    virtual ~TTextFileWriter() = default;
    // Writes all of `text` or, when that fails (a full disk), none of it, and throws.
    virtual void Write(std::string_view text) = 0;
};

class TTextFileReader {
public:
    virtual ~TTextFileReader() = default;
    // The whole content of the file at `path`.
    virtual std::string ReadAll(const std::string& path) const = 0;
};

// Opens the regular file at `path` to append to it, creating it (mode 0644 before the umask) when
// missing; never waits on what is there (a FIFO, a device), which is refused with NotRegularFileError().
std::unique_ptr<TTextFileWriter> AppendTextFile(const std::string& path);
std::unique_ptr<TTextFileReader> MakeTextFileReader();

} // namespace norvgps
