// JSON text from outside (a route, a scenario file, a control line) parsed with the same guards:
// nesting and numbers a double cannot hold are refused before the parser sees them, so that no
// input overflows the stack or leaves the reader as a parser's own exception.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/InputError.h"

namespace norvgps {

// The deepest nesting of arrays and objects any JSON input may have.
inline constexpr std::size_t MaximumJsonDepth = 64;

// JSON text refused: what() is the reason alone, for the reader to place in its own message.
class TJsonTextError : public TInputError {
public:
    TJsonTextError(std::size_t offset, const std::string& reason, bool syntax);
    // The byte of the text the refusal points at.
    std::size_t Offset;
    // The text is not JSON at all, rather than JSON beyond the limits.
    bool Syntax;
};

// One JSON value read from `text`. Throws TJsonTextError.
nlohmann::json ParseJsonText(std::string_view text);

// Line number (from 1) of the byte at `offset` of `text`.
std::size_t LineOfOffset(std::string_view text, std::size_t offset);

} // namespace norvgps
