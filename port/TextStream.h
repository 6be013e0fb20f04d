// Text files opened as streams to read line by line, behind a seam a test can replace with text in memory.
#pragma once

#include <istream>
#include <memory>
#include <string>

namespace norvgps {

class TTextStreamOpener {
public:
    virtual ~TTextStreamOpener() = default;
    // A stream over the file at `path`; std::system_error with errno when it cannot be opened.
    virtual std::unique_ptr<std::istream> Open(const std::string& path) const = 0;
};

std::unique_ptr<TTextStreamOpener> MakeTextStreamOpener();

} // namespace norvgps
