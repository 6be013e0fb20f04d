// The control channel's protocol: JSON lines. Each request is one JSON object on one line with a
// "cmd" member; each answer is one JSON object on one line, {"ok":true,...} or
// {"ok":false,"error":"..."}; a subscribed connection also gets one {"event":"burst",...} line
// per burst.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/ControlTarget.h"
#include "model/InputError.h"

namespace norvgps::control {

// A request the channel cannot take; what() is the error answer's text.
class TRequestError : public TInputError {
public:
    using TInputError::TInputError;
};

// The requests the channel answers itself, besides the commands it hands to the target.
struct TGetRequest {};
struct TSubscribeRequest {};
using TRequest = std::variant<TGetRequest, TSubscribeRequest, TCommand>;

// The most a route or replay request's content may hold, counted in its own bytes.
inline constexpr std::size_t MaximumRequestContent = 64 * 1024;
// The longest request line a channel takes: content at its limit with every byte escaped (JSON
// writes a control character in six), and room for the other members.
inline constexpr std::size_t MaximumRequestLine = 6 * MaximumRequestContent + 4 * 1024;

// Reads one request line; `fields` are the state fields `set` accepts. Throws TRequestError.
TRequest ParseRequest(std::string_view line, const std::vector<TStateField>& fields);

// The names of the commands, in the order the documentation lists them.
std::vector<std::string_view> CommandNames();

// {"ok":true} with the members of `detail` (an object), and its LF.
std::string OkAnswer(const nlohmann::json& detail = nlohmann::json::object());
// {"ok":false,"error":"<text>"} and its LF.
std::string ErrorAnswer(std::string_view text);
// The answer to a line longer than `limit` bytes, after which the connection is closed.
std::string LineTooLongAnswer(std::size_t limit);
// The line a subscriber gets for a burst: the simulated time (ISO 8601, UTC), the position, speed
// and course it reports, and the burst text, with its LF.
std::string BurstEvent(const TTruth& truth, std::string_view text);
// The event line of a change a reader's command made to the receiver's configuration.
std::string ReceiverEvent(std::string_view change, const nlohmann::json& receiver);

// "2023-11-14T22:13:20.123Z": an instant as the channel writes it.
std::string InstantText(TSimMillis instant);

// One JSON value as one line of text: invalid UTF-8 replaced, never throwing on it.
std::string JsonLine(const nlohmann::ordered_json& value);

} // namespace norvgps::control
