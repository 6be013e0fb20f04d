/*
 * Scans the text for depth and number size before nlohmann's parser runs, then turns the parser's
 * exceptions into TJsonTextError. The scan does not validate: malformed text passes through it and
 * is left to the parser. Offsets count bytes from 0, and LineOfOffset turns one into a line.
 */
#include "model/JsonText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace norvgps {
namespace {

constexpr std::string_view NumberCharacters = "0123456789+-.eE";
// A number longer than this is shown cut in a message.
constexpr std::size_t ShownNumberLength = 32;

// Refuses nesting deeper than MaximumJsonDepth and numbers beyond a double's range.
void CheckJsonText(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string. Brackets and
                // digits inside strings are not counted.
                ++at;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MaximumJsonDepth) {
                throw TJsonTextError(at, "arrays and objects nested deeper than " + std::to_string(MaximumJsonDepth) +
                                             " levels are refused", false);
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The check on depth keeps a stray closing bracket from wrapping the unsigned count.
            --depth;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = text.find_first_not_of(NumberCharacters, at);
            end = end == std::string_view::npos ? text.size() : end;
            const std::string token(text.substr(at, end - at));
            // strtod needs a terminated string, hence the copy. 1e999 comes back infinite and is
            // refused; a number too small for a double is finite and passes.
            const double value = std::strtod(token.c_str(), nullptr);
            if (!std::isfinite(value)) {
                const std::string shown =
                    token.size() > ShownNumberLength ? token.substr(0, ShownNumberLength) + "..." : token;
                throw TJsonTextError(at, "the number " + shown + " is too large", false);
            }
            // Stops on the token's last character, as the loop's own step moves past it.
            at = end - 1;
        }
    }
}

// The parser's message without its "[json.exception.parse_error.101] " prefix.
std::string WithoutPrefix(const nlohmann::json::exception& error) {
    const std::string_view text = error.what();
    const std::size_t end = text.find("] ");
    return std::string(end == std::string_view::npos ? text : text.substr(end + 2));
}

} // namespace

TJsonTextError::TJsonTextError(std::size_t offset, const std::string& reason, bool syntax)
    : TInputError(reason), Offset(offset), Syntax(syntax) {}

std::size_t LineOfOffset(std::string_view text, std::size_t offset) {
    // Text that breaks off early can be refused at its end, so the offset is held to the size.
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

nlohmann::json ParseJsonText(std::string_view text) {
    CheckJsonText(text);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser counts bytes from 1, with 0 for no position.
        throw TJsonTextError(error.byte > 0 ? error.byte - 1 : 0, WithoutPrefix(error), true);
    } catch (const nlohmann::json::exception& error) {
        throw TJsonTextError(0, WithoutPrefix(error), false);
    }
}

} // namespace norvgps
