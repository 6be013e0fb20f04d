/*
 * Turns one line of JSON from a control connection into a typed request, and builds the lines that
 * go back. ParseRequest parses the text, looks the command's name up in the Commands table, checks
 * the members against that row and lets the row's Build make the request; "set" and "fault" leave
 * this path because their members are not listed here. A request that cannot be taken ends in a
 * TRequestError, whose text is meant for ErrorAnswer. Answers and events are put together as
 * ordered JSON and leave through JsonLine. Nothing is kept between calls.
 */
#include "control/Protocol.h"

#include "model/Echo.h"
#include "model/JsonText.h"
#include "units/Units.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace norvgps::control {
namespace {

using nlohmann::json;

constexpr std::string_view CommandMember = "cmd";

enum class TJsonType { Number, String, Boolean };

// A member a command takes besides "cmd".
struct TMemberRule {
    // Compared byte for byte with the request's member names, so case matters.
    std::string_view Name;
    TJsonType Type;
    bool Required;
};

using TBuild = TRequest (*)(const json& request);

// One row per command. Build runs after CheckMembers for the rows that list their members, so it
// may read them with at() and get() without testing presence or type again.
struct TCommandRule {
    std::string_view Name;
    // A view of one of the static arrays below, not a copy. Empty means that CheckMembers refuses
    // everything besides "cmd".
    std::span<const TMemberRule> Members;
    TBuild Build;
};

constexpr std::array<TMemberRule, 1> RateMembers{{{"rate", TJsonType::Number, true}}};
constexpr std::array<TMemberRule, 3> RouteMembers{{
    {"content", TJsonType::String, true},
    {"format", TJsonType::String, false},
    {"loop", TJsonType::Boolean, false},
}};
constexpr std::array<TMemberRule, 3> ReplayMembers{{
    {"content", TJsonType::String, true},
    {"restamp", TJsonType::Boolean, false},
    {"loop", TJsonType::Boolean, false},
}};

// A request's content, refused beyond its limit whatever the line's escaping made of it.
std::string Content(const json& request) {
    std::string content = request.at("content").get<std::string>();
    if (content.size() > MaximumRequestContent) {
        throw TRequestError("the content is " + std::to_string(content.size()) + " bytes; at most " +
                            std::to_string(MaximumRequestContent) + " are taken");
    }
    return content;
}

// The fallback stands in only for an absent member. One that is present with another type, null
// included, was already refused by CheckMembers, so get() meets the type it expects.
template <typename TValue>
TValue MemberOr(const json& request, std::string_view name, TValue fallback) {
    const auto found = request.find(name);
    return found == request.end() ? fallback : found->get<TValue>();
}

// "set" takes the state fields instead of a fixed list; it is read apart.
constexpr std::string_view SetName = "set";
// "fault" takes a fault object's members, which the target reads with its fault timeline.
constexpr std::string_view FaultName = "fault";

// The order of the rows is the order in which CommandNames and the "unknown command" message list
// them. A command struct returned by a Build is wrapped in TCommand on its way into TRequest; only
// get and subscribe are alternatives of TRequest itself.
constexpr std::array Commands{
    TCommandRule{"get", {}, [](const json&) -> TRequest { return TGetRequest{}; }},
    TCommandRule{SetName, {}, nullptr},
    TCommandRule{"pause", {}, [](const json&) -> TRequest { return TPauseCommand{}; }},
    TCommandRule{"resume", {}, [](const json&) -> TRequest { return TResumeCommand{}; }},
    TCommandRule{"rate", RateMembers, [](const json& r) -> TRequest { return TRateCommand{r.at("rate").get<double>()}; }},
    TCommandRule{"route", RouteMembers,
                 [](const json& r) -> TRequest {
                     return TRouteCommand{Content(r), MemberOr<std::string>(r, "format", {}),
                                          MemberOr(r, "loop", false)};
                 }},
    TCommandRule{"replay", ReplayMembers,
                 [](const json& r) -> TRequest {
                     return TReplayCommand{Content(r), MemberOr(r, "restamp", false),
                                           MemberOr(r, "loop", false)};
                 }},
    TCommandRule{"stop", {}, [](const json&) -> TRequest { return TStopCommand{}; }},
    TCommandRule{"subscribe", {}, [](const json&) -> TRequest { return TSubscribeRequest{}; }},
    TCommandRule{FaultName, {}, [](const json& r) -> TRequest {
                     // The request is const, so a copy loses its "cmd"; what remains is the bare
                     // fault object, its members still unchecked.
                     json members = r;
                     members.erase(CommandMember);
                     return TFaultCommand{std::move(members)};
                 }},
};

bool HasType(const json& value, TJsonType type) {
    switch (type) {
    case TJsonType::Number:
        return value.is_number();
    case TJsonType::String:
        return value.is_string();
    case TJsonType::Boolean:
        return value.is_boolean();
    }
    return false;
}

std::string_view TypeName(TJsonType type) {
    switch (type) {
    case TJsonType::Number:
        return "a number";
    case TJsonType::String:
        return "a string";
    case TJsonType::Boolean:
        return "true or false";
    }
    return "";
}


std::string KnownCommands() {
    std::string known;
    for (const TCommandRule& rule : Commands) {
        known += (known.empty() ? "" : ", ") + std::string(rule.Name);
    }
    return known;
}

// The text a field's JSON value stands for on the command line.
std::string OptionText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Fields come out in name order, not in the order written, because the JSON object is kept sorted.
// The first bad field throws, so a partly read set is never returned.
TRequest ReadSet(const json& request, const std::vector<TStateField>& fields) {
    TSetCommand set;
    for (const auto& [name, value] : request.items()) {
        if (name == CommandMember) {
            continue;
        }
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const TStateField& f) { return f.Name == name; });
        if (field == fields.end()) {
            throw TRequestError("unknown field " + Echo(name) + " for set");
        }
        // A flag takes only a JSON boolean: the string "true" is refused, although both would give
        // the same text.
        if (field->Kind == TFieldKind::Flag) {
            if (!value.is_boolean()) {
                throw TRequestError("field " + Echo(name) + " must be true or false");
            }
        } else if (!value.is_number() && !value.is_string()) {
            throw TRequestError("field " + Echo(name) + " must be a number or a string");
        }
        // A string is handed on without its quotes and any other value as JSON writes it, so 48.10
        // becomes "48.1" and true becomes "true".
        set.Fields.push_back({name, OptionText(value)});
    }
    if (set.Fields.empty()) {
        throw TRequestError("set names no field");
    }
    return set;
}

// Works in two passes: first each given member must be known and of the right type, then each
// required one must be there. {"cmd":"rate"} gets through the first and fails the second. Ranges
// are not looked at, nor the spelling of "format".
void CheckMembers(const json& request, const TCommandRule& rule) {
    for (const auto& [name, value] : request.items()) {
        if (name == CommandMember) {
            continue;
        }
        const auto member =
            std::find_if(rule.Members.begin(), rule.Members.end(), [&](const TMemberRule& m) { return m.Name == name; });
        if (member == rule.Members.end()) {
            throw TRequestError("unknown field " + Echo(name) + " for " + std::string(rule.Name));
        }
        if (!HasType(value, member->Type)) {
            throw TRequestError("field " + Echo(name) + " must be " + std::string(TypeName(member->Type)));
        }
    }
    for (const TMemberRule& member : rule.Members) {
        if (member.Required && !request.contains(member.Name)) {
            throw TRequestError(std::string(rule.Name) + " needs the field " + Echo(member.Name));
        }
    }
}

} // namespace

TRequest ParseRequest(std::string_view line, const std::vector<TStateField>& fields) {
    json request;
    try {
        request = ParseJsonText(line);
    } catch (const TJsonTextError& error) {
        // Only a syntax error gets the "not JSON" prefix; other refusals of the parser keep their
        // own wording.
        throw TRequestError(error.Syntax ? std::string("not JSON: ") + error.what() : std::string(error.what()));
    }
    // Comes before the lookup, since find() on an array or a bare number just reports nothing
    // found and the reader would be told of a missing "cmd" instead.
    if (!request.is_object()) {
        throw TRequestError("a request is a JSON object with a \"cmd\" member");
    }
    const auto command = request.find(CommandMember);
    if (command == request.end()) {
        throw TRequestError("the request has no \"cmd\" member");
    }
    // Without this check get() would throw the JSON library's own exception instead of a
    // TRequestError.
    if (!command->is_string()) {
        throw TRequestError("field \"cmd\" must be a string");
    }
    const std::string name = command->get<std::string>();
    for (const TCommandRule& rule : Commands) {
        if (rule.Name != name) {
            continue;
        }
        // Has to branch off before Build is called, which is null in this row.
        if (rule.Name == SetName) {
            return ReadSet(request, fields);
        }
        // The fault row lists no members, so CheckMembers would refuse "kind" and every other
        // member of the fault.
        if (rule.Name != FaultName) {
            CheckMembers(request, rule);
        }
        return rule.Build(request);
    }
    throw TRequestError("unknown command " + Echo(name) + " (known: " + KnownCommands() + ")");
}

// The views point at string literals and stay valid for the whole run.
std::vector<std::string_view> CommandNames() {
    std::vector<std::string_view> names;
    for (const TCommandRule& rule : Commands) {
        names.push_back(rule.Name);
    }
    return names;
}

// Compact output escapes line breaks inside strings, so the LF added here is the only one and ends
// the line. The replace handler matters because the default one throws on invalid UTF-8.
std::string JsonLine(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// "ok" is written first and stays first, as ordered JSON keeps insertion order. `detail` must not
// bring an "ok" of its own, which would overwrite the true.
std::string OkAnswer(const json& detail) {
    nlohmann::ordered_json answer = {{"ok", true}};
    for (const auto& [name, value] : detail.items()) {
        answer[name] = value;
    }
    return JsonLine(answer);
}

std::string ErrorAnswer(std::string_view text) {
    return JsonLine(nlohmann::ordered_json{{"ok", false}, {"error", std::string(text)}});
}

std::string LineTooLongAnswer(std::size_t limit) {
    return ErrorAnswer("the line is longer than " + std::to_string(limit) + " bytes; the connection is closed");
}

std::string InstantText(TSimMillis instant) {
    const TDateTime when = CalendarOf(instant);
    // sizeof a literal counts its terminating zero: 24 characters make 25 bytes, just enough for a
    // four-digit year.
    constexpr std::size_t StampSize = sizeof "0000-00-00T00:00:00.000Z";
    std::array<char, StampSize> stamp{};
    std::snprintf(stamp.data(), stamp.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", when.Year, when.Month, when.Day,
                  when.Hour, when.Minute, when.Second, when.Millisecond);
    return stamp.data();
}

// Speed is converted from metres per second, so 10 becomes 36 in "speed-kmh". The line ends inside
// the burst text are escaped by JsonLine and do not break the event line.
std::string BurstEvent(const TTruth& truth, std::string_view text) {
    const nlohmann::ordered_json event = {
        {"event", "burst"},
        {"time", InstantText(truth.Time)},
        {"lat", truth.Latitude},
        {"lon", truth.Longitude},
        {"altitude", truth.Altitude},
        {"speed-kmh", units::MetresPerSecondToKmh(truth.SpeedMetresPerSecond)},
        {"course", truth.CourseDegrees},
        {"text", std::string(text)},
    };
    return JsonLine(event);
}

std::string ReceiverEvent(std::string_view change, const nlohmann::json& receiver) {
    const nlohmann::ordered_json event = {
        {"event", "configuration"},
        {"change", std::string(change)},
        {"configuration", receiver},
    };
    return JsonLine(event);
}

} // namespace norvgps::control
