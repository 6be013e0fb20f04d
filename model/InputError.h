// The one base of every refusal of bad input (a file, a command line, a request, a value), and
// the places its messages name.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvgps {

// A line of a file.
struct TLineAt {
    std::string_view File;
    std::uint64_t Line = 0;
};

// A value inside a file, by its JSON pointer ("/faults/0/start"); an empty pointer is the whole file.
struct TPointerAt {
    std::string_view File;
    std::string_view Pointer;
};

// "FILE:LINE", as messages and the places they hand on name a line.
std::string PlaceOf(const TLineAt& at);
// "FILE: /json/pointer", or "FILE" for the whole file.
std::string PlaceOf(const TPointerAt& at);

// Input that cannot be used as given: what() is one line, "FILE:LINE: reason", "FILE: /json/pointer:
// reason", "FILE: reason", or the reason alone where no file is concerned.
class TInputError : public std::runtime_error {
public:
    explicit TInputError(const std::string& message);
    // "WHERE: reason", where names a file, an option or a value.
    TInputError(std::string_view where, std::string_view reason);
    TInputError(const TLineAt& at, std::string_view reason);
    TInputError(const TPointerAt& at, std::string_view reason);
};

} // namespace norvgps
