// Whole files read at once and files written from the start, for the scenario file and the
// fault log. Failures throw std::system_error carrying errno and the path.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace norvgps {

// A file opened for writing; each Write goes to the file before it returns.
class TTextFileWriter {
public:
    virtual ~TTextFileWriter() = default;
    virtual void Write(std::string_view text) = 0;
};

class TTextFileReader {
public:
    virtual ~TTextFileReader() = default;
    // The whole content of the file at `path`.
    virtual std::string ReadAll(const std::string& path) const = 0;
};

// Creates the file at `path` (mode 0644 before the umask), emptying one that exists.
std::unique_ptr<TTextFileWriter> CreateTextFile(const std::string& path);
std::unique_ptr<TTextFileReader> MakeTextFileReader();

} // namespace norvgps
