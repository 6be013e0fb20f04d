/*
 * Reads a scenario's JSON text into a TRunDescription and refuses bad input with a JSON pointer to
 * the member at fault. ParseScenarioFile parses the text, then ReadObject walks the document and
 * hands each member to the state field table or to its rule in Members, both of which convert
 * values through TReader. Only when all members are read are they checked against each other and,
 * if the file gives a start, against the calendar. Errors from the parsers underneath are caught
 * close to the call and thrown again through TReader::Refuse, which adds the file and the pointer.
 */
#include "run/ScenarioFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "run/DescriptionCheck.h"
#include "run/StateFields.h"
#include "model/Echo.h"
#include "model/JsonText.h"

namespace norvgps {
namespace {

using nlohmann::json;

// Ends each sentence of an inline log, so that the joined list reads as the lines of a log file.
constexpr std::string_view LineEnd = "\r\n";
// Stands between the scenario file's path and the JSON pointer in the name of inline content.
constexpr std::string_view InlineMark = "#";
// Room for any double written out in full without an exponent, and its unit.
constexpr std::size_t SecondsTextSize = 330;


// Converts single JSON values, checking type and range. It holds nothing but the file's path, so
// one reader serves the whole document, and each method takes the pointer to blame if the value is
// refused.
class TReader {
public:
    // Keeps a reference to `path`, not a copy, so the string must outlive the reader.
    explicit TReader(const std::string& path) : FPath(path) {}

    // Does not return, which is why the value-returning methods below can end in a call to it.
    [[noreturn]] void Refuse(const std::string& pointer, const std::string& reason) const {
        throw TScenarioFileError(FPath, pointer, reason);
    }

    // A number, or a string holding one in the command line's form.
    double Number(const json& value, const std::string& pointer) const {
        if (value.is_number()) {
            return value.get<double>();
        }
        if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            try {
                return ReadNumber(text);
            } catch (const TValueError& error) {
                // The reader's error text names what was expected, so it completes the sentence
                // "... is not ...".
                Refuse(pointer, Echo(text) + " is not " + error.what());
            }
        }
        Refuse(pointer, "must be a number");
    }

    double Between(const json& value, const std::string& pointer, double lowest, double highest) const {
        const double number = Number(value, pointer);
        // Written as a negated "inside the range" so that a NaN, which fails both comparisons, is
        // refused too.
        if (!(number >= lowest && number <= highest)) {
            Refuse(pointer, "must be between " + Shown(lowest) + " and " + Shown(highest));
        }
        return number;
    }

    std::int64_t Whole(const json& value, const std::string& pointer, std::int64_t lowest, std::int64_t highest) const {
        // A number with a fraction part or an exponent, such as 5.0, is stored as floating point
        // and refused. An unsigned value above the signed maximum turns negative in the
        // conversion, so it falls below `lowest` as long as that is not negative; the callers here
        // pass 1.
        if (!value.is_number_integer() || value.get<std::int64_t>() < lowest || value.get<std::int64_t>() > highest) {
            // A limit at the type's maximum is no limit worth naming, so the message then says
            // "from 1 up" rather than printing the huge number.
            Refuse(pointer, "must be a whole number from " + std::to_string(lowest) +
                                (highest == std::numeric_limits<std::int64_t>::max() ? " up" : " to " + std::to_string(highest)));
        }
        return value.get<std::int64_t>();
    }

    bool Flag(const json& value, const std::string& pointer) const {
        if (!value.is_boolean()) {
            Refuse(pointer, "must be true or false");
        }
        return value.get<bool>();
    }

    const std::string& Text(const json& value, const std::string& pointer) const {
        if (!value.is_string()) {
            Refuse(pointer, "must be a string");
        }
        return value.get_ref<const std::string&>();
    }

    // A string, or a number as its shortest text (a profile of 2.3, a port of 10110).
    std::string TextOrNumber(const json& value, const std::string& pointer) const {
        // Integers are tested first because is_number() holds for them as well. A port of 10110
        // becomes "10110" here, while a profile of 2.3 goes on to the floating-point branch.
        // Booleans are not numbers in this library and end in the refusal.
        if (value.is_number_integer()) {
            return std::to_string(value.get<std::int64_t>());
        }
        if (value.is_number()) {
            return Shown(value.get<double>());
        }
        if (!value.is_string()) {
            Refuse(pointer, "must be a string or a number");
        }
        return value.get<std::string>();
    }

    // A list of strings joined by commas, or one string that is already such a list.
    std::string List(const json& value, const std::string& pointer) const {
        if (value.is_string()) {
            return value.get<std::string>();
        }
        if (!value.is_array() || value.empty()) {
            Refuse(pointer, "must be a list that is not empty");
        }
        std::string joined;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // ["GGA", "RMC"] becomes "GGA,RMC". An item that is not a string is blamed by its own
            // index, for example ".../1" for the second.
            joined += (i == 0 ? "" : ",") + Text(value[i], pointer + "/" + std::to_string(i));
        }
        return joined;
    }

    // A file name; a relative one starts from the scenario file's directory.
    std::string PathOf(const json& value, const std::string& pointer) const {
        const std::string& text = Text(value, pointer);
        if (text.empty()) {
            Refuse(pointer, "must name a file");
        }
        const std::filesystem::path given(text);
        if (given.is_relative()) {
            // Resolving against the scenario file rather than the working directory lets a
            // scenario and its files move together: "a.gpx" named in "runs/trip.json" is looked
            // for in "runs". When the scenario's own path has no directory, the name stays as
            // given.
            return (std::filesystem::path(FPath).parent_path() / given).string();
        }
        return text;
    }

    // For "trip.json" and "/route" this gives "trip.json#/route". InlineInputOpener finds the
    // content by comparing this exact string, so the name stored in TRunInput must reach the
    // opener unchanged.
    std::string InlineName(const std::string& pointer) const { return FPath + std::string(InlineMark) + pointer; }

    // `text` read by `read`, a malformed one refused with what was expected.
    template <typename TRead>
    auto Parsed(std::string_view text, const std::string& pointer, TRead read) const {
        // The two catches do the same because `read` may report bad text with either exception
        // type; one of another type passes through.
        try {
            return read(text);
        } catch (const TValueError& error) {
            Refuse(pointer, Echo(text) + " is not " + error.what());
        } catch (const std::invalid_argument& error) {
            Refuse(pointer, Echo(text) + " is not " + error.what());
        }
    }

    // Accepts a bare port number as well as text. Unlike in Parsed, the parser's message is used
    // whole, without the "is not" phrase around it.
    TEndpoint Endpoint(const json& value, const std::string& pointer, TEndpoint (*parse)(std::string_view)) const {
        const std::string text = TextOrNumber(value, pointer);
        try {
            return parse(text);
        } catch (const std::invalid_argument& error) {
            Refuse(pointer, error.what());
        }
    }

    // A state field's value as the command line writes it, in the form the field takes in a file.
    std::string StateText(const TStateFieldRule& field, const json& value, const std::string& pointer) const {
        switch (field.FileForm()) {
        case TFileForm::Flag:
            // The field table reads text only, so a JSON boolean is turned back into the word for
            // it.
            return Flag(value, pointer) ? "true" : "false";
        case TFileForm::List:
            return List(value, pointer);
        case TFileForm::Path:
            return PathOf(value, pointer);
        case TFileForm::Text:
            break;
        }
        return TextOrNumber(value, pointer);
    }

    // Reads the state field `field` through the field table, with its bounds and its messages; the
    // simulator's own setters then judge the field alone.
    void ReadState(const TStateFieldRule& field, TStateOptions& state, const json& value, const std::string& pointer) const {
        const std::string text = StateText(field, value, pointer);
        // The first read goes into an empty state, so a refusal from StateRefusals can only
        // concern this field and is rightly pinned to its pointer. Reading straight into the run's
        // state would mix in the fields read before.
        TStateOptions read;
        try {
            field.Read(read, field.Name, text);
        } catch (const TFieldRefusal& error) {
            Refuse(pointer, error.Reason);
        }
        if (const std::vector<std::string> refusals = StateRefusals(read); !refusals.empty()) {
            Refuse(pointer, refusals.front());
        }
        // Compares the new field with what the file gave earlier, so whichever of the two speeds
        // is read second gets the blame.
        if ((read.SpeedKmh && state.SpeedKnots) || (read.SpeedKnots && state.SpeedKmh)) {
            Refuse(pointer, "speed-kmh and speed-knots exclude each other");
        }
        try {
            // Read again into the run's state, which already holds it when the file gives it under its
            // old name and its own.
            field.Read(state, field.Name, text);
        } catch (const TFieldRefusal&) {
            // The same text was accepted by an empty state above, so a refusal now is put down to
            // the field being set already, under its other name.
            Refuse(pointer, "is given twice: " + std::string(field.OldName) + " is the old name of " + std::string(field.Field()));
        }
    }


    static std::string Shown(double value) {
        // Gives the shortest text that reads back as the same double, whatever the locale: 0.1
        // shows as "0.1" and 3600.0 as "3600". That form needs at most 24 characters, so the
        // buffer cannot run out and the error code need not be looked at.
        std::array<char, 32> text{};
        const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
        return std::string(text.data(), written.ptr);
    }

    const std::string& Path() const { return FPath; }

private:
    const std::string& FPath;
};

using TRead = void (*)(const TReader& r, TRunDescription& s, const json& v, const std::string& p);

// One row of the member table. The reading functions are lambdas without captures, so they convert
// to plain function pointers and the table can be constexpr; everything they need comes in as
// arguments.
struct TMemberRule {
    // The object the member belongs to: empty for the document itself.
    std::string_view Group;
    // The key as the file spells it, unique only within its group.
    std::string_view Name;
    TRead Read;
};

// What moves the receiver may be given once: move, route or replay.
void OneScenario(const TReader& r, const TRunDescription& s, const std::string& p) {
    // The library's default object type keeps its keys sorted, so members arrive by name and not
    // in file order. With both replay and route in a file, replay is read first and "/route" is
    // refused.
    if (s.Move || s.Route || s.Replay) {
        r.Refuse(p, "move, route and replay exclude each other");
    }
}

// Every member a scenario file may have besides the state fields (run/StateFields.h), and how it is
// read. docs/scenario.schema.json lists the same.
constexpr std::array Members{
    TMemberRule{"", "move",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    // A move of false counts as not given, so it may stand beside a route or a
                    // replay.
                    if (r.Flag(v, p)) {
                        OneScenario(r, s, p);
                        s.Move = true;
                    }
                }},
    TMemberRule{"", "route",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    OneScenario(r, s, p);
                    // A string names the file; an object is the route itself, as GeoJSON.
                    if (v.is_object()) {
                        // The content is the object serialized again, not the file's own bytes, so
                        // its spacing and key order may differ from what was written.
                        s.Route = TRunInput{r.InlineName(p), v.dump()};
                    } else {
                        // Anything that is neither an object nor a string is refused inside
                        // PathOf.
                        s.Route = TRunInput{r.PathOf(v, p), std::nullopt};
                    }
                }},
    TMemberRule{"", "replay",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    OneScenario(r, s, p);
                    // A string names the file; a list holds the log's lines.
                    if (!v.is_array()) {
                        s.Replay = TRunInput{r.PathOf(v, p), std::nullopt};
                        return;
                    }
                    std::string content;
                    for (std::size_t i = 0; i < v.size(); ++i) {
                        content += r.Text(v[i], p + "/" + std::to_string(i));
                        content += LineEnd;
                    }
                    // Each item adds at least its line end, so the content is empty only for an
                    // empty list; a list holding one empty string passes.
                    if (content.empty()) {
                        r.Refuse(p, "must be a file name or a list of sentences that is not empty");
                    }
                    s.Replay = TRunInput{r.InlineName(p), std::move(content)};
                }},
    TMemberRule{"", "loop", [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) { s.Loop = r.Flag(v, p); }},
    TMemberRule{"", "restamp",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) { s.Restamp = r.Flag(v, p); }},
    TMemberRule{"", "seed",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    // Whole() stops at the signed maximum, but a seed may use all 64 bits, so it
                    // is tested here instead. The JSON parser stores whole numbers from 0 up as
                    // unsigned, which leaves out -1 and 1.0.
                    if (!v.is_number_unsigned()) {
                        r.Refuse(p, "must be a whole number from 0 up");
                    }
                    s.Seed = v.get<std::uint64_t>();
                }},
    TMemberRule{"time", "time",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.Time.Time = r.Parsed(r.Text(v, p), p, ReadClockReading);
                }},
    TMemberRule{"time", "start",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.Time.Start = r.Parsed(r.Text(v, p), p, ReadStartTime);
                }},
    TMemberRule{"time", "rate",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.Time.Rate = r.Between(v, p, MinimumRate, MaximumRate);
                }},
    TMemberRule{"time", "duration",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    // Seconds as a number, or the command line's "90s", "15m", "2h", "1d".
                    if (v.is_number()) {
                        // The seconds written out in full take the command line's bounds: a millisecond
                        // to a million days.
                        std::array<char, SecondsTextSize> text{};
                        // Passes a number through the same reader as text, so both forms share one
                        // set of bounds: 90 becomes "90s" and 0.001 becomes "0.001s". Fixed
                        // notation keeps exponents out of the text, and the last byte of the
                        // buffer is held back for the unit.
                        const auto written = std::to_chars(text.data(), text.data() + text.size() - 1, v.get<double>(),
                                                           std::chars_format::fixed);
                        try {
                            if (written.ec != std::errc{}) {
                                // Takes the same way out as a value out of bounds, so both end in
                                // the one refusal below.
                                throw TValueError("a duration");
                            }
                            *written.ptr = 's';
                            s.Time.Duration = ReadDuration(std::string_view(text.data(), written.ptr + 1 - text.data()));
                        } catch (const TValueError&) {
                            r.Refuse(p, "must be from 0.001 seconds to a million days");
                        }
                        return;
                    }
                    s.Time.Duration = r.Parsed(r.Text(v, p), p, ReadDuration);
                }},
    TMemberRule{"time", "every",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.Time.EverySeconds = r.Between(v, p, MinimumEverySeconds, MaximumEverySeconds);
                }},
    TMemberRule{"time", "count",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    // At least one burst; the upper limit is the type's own, and PlayerOptionsOf
                    // later judges whether so many fit the calendar.
                    s.Time.Count = r.Whole(v, p, 1, std::numeric_limits<std::int64_t>::max());
                }},
    TMemberRule{"outputs", "port",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    const std::string& text = r.Text(v, p);
                    const std::optional<TCommPort> port = PortNamed(text);
                    if (!port) {
                        r.Refuse(p, "must be one of COM5, COM6, COM7, COM8, COM9");
                    }
                    s.Outputs.Port = *port;
                }},
    TMemberRule{"outputs", "tcp",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.Outputs.Tcp = r.Endpoint(v, p, ParseListenEndpoint);
                }},
    TMemberRule{"outputs", "tcp-max-clients",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    // The bounds make the cast harmless: the value is from 1 to 65536 by the time
                    // it is converted.
                    s.Outputs.TcpMaxClients = static_cast<std::size_t>(r.Whole(v, p, 1, static_cast<std::int64_t>(MaximumTcpClients)));
                }},
    TMemberRule{"outputs", "udp",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    if (!v.is_array()) {
                        s.Outputs.Udp.push_back(r.Endpoint(v, p, ParseDestinationEndpoint));
                        return;
                    }
                    // An empty list is accepted and leaves no destinations, which Overridden
                    // treats like a member that was not given.
                    for (std::size_t i = 0; i < v.size(); ++i) {
                        s.Outputs.Udp.push_back(r.Endpoint(v[i], p + "/" + std::to_string(i), ParseDestinationEndpoint));
                    }
                }},
    TMemberRule{"outputs", "udp-broadcast",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) { s.Outputs.UdpBroadcast = r.Flag(v, p); }},
    TMemberRule{"outputs", "no-port",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) { s.Outputs.NoPort = r.Flag(v, p); }},
    TMemberRule{"outputs", "log",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    // true: the log beside the executable; a file name: that log.
                    if (v.is_string()) {
                        // A path implies the log, so both are set together; Overridden looks at
                        // LogPath only when Log is true.
                        s.Outputs.Log = true;
                        s.Outputs.LogPath = r.PathOf(v, p);
                    } else {
                        s.Outputs.Log = r.Flag(v, p);
                    }
                }},
    TMemberRule{"outputs", "share",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) { s.Outputs.Share = r.Flag(v, p); }},
    TMemberRule{"outputs", "wait-reader",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) { s.Outputs.WaitReader = r.Flag(v, p); }},
    TMemberRule{"outputs", "control-tcp",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.Outputs.ControlTcp = r.Endpoint(v, p, ParseListenEndpoint);
                }},
    TMemberRule{"outputs", "fault-log",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) { s.Outputs.FaultLog = r.PathOf(v, p); }},
    TMemberRule{"", "faults",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    try {
                        // Gets `p` so that its errors can carry full pointers; the refusal uses
                        // the error's own pointer instead of the one for the whole list.
                        s.Faults = faults::ParseTimeline(v, p);
                    } catch (const faults::TFaultError& error) {
                        r.Refuse(error.Pointer, error.Reason);
                    }
                }},
};

// The names that open a nested object, recognized only at the top level. "state" and "sky" have no
// rows in Members, so whatever they hold must be found in the state field table.
constexpr std::array Groups{std::string_view("state"), std::string_view("time"), std::string_view("sky"),
                            std::string_view("outputs")};

// Works character by character, so an escape just written is never escaped again: "a/b~c" becomes
// "a~1b~0c".
std::string PointerEscaped(std::string_view name) {
    // A JSON pointer writes "~" and "/" in member names as "~0" and "~1".
    std::string escaped;
    for (const char c : name) {
        escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    }
    return escaped;
}

// Reads the members of one object, the document itself when `group` is empty. Each name is tried
// as a group, then as a state field, then in Members, and a name found nowhere is refused, so a
// misspelled member cannot pass unnoticed.
void ReadObject(const TReader& reader, TRunDescription& scenario, const json& object, std::string_view group) {
    const std::string prefix = group.empty() ? "" : "/" + std::string(group);
    for (const auto& [name, value] : object.items()) {
        const std::string pointer = prefix + "/" + PointerEscaped(name);
        // Groups come first because "time" is both a group and a member inside that group: "/time"
        // must be an object, while "/time/time" is a clock reading. The test on `group` also keeps
        // groups from nesting, so the recursion goes one level deep.
        if (group.empty() && std::find(Groups.begin(), Groups.end(), name) != Groups.end()) {
            if (!value.is_object()) {
                reader.Refuse(pointer, "must be an object");
            }
            ReadObject(reader, scenario, value, name);
            continue;
        }
        if (const TStateFieldRule* field = StateFieldInFile(group, name)) {
            reader.ReadState(*field, scenario.State, value, pointer);
            continue;
        }
        const auto rule =
            std::find_if(Members.begin(), Members.end(), [&](const TMemberRule& r) { return r.Group == group && r.Name == name; });
        if (rule == Members.end()) {
            reader.Refuse(pointer,
                          "is not a member of " + (group.empty() ? std::string("a scenario") : Echo(group)));
        }
        rule->Read(reader, scenario, value, pointer);
    }
}

} // namespace

// Points at a state field under the name this document uses for it, so that a message about the
// field leads to text the user really wrote. It does not require the field to be present.
std::string MemberPointer(const nlohmann::json& document, std::string_view field) {
    const TStateFieldRule* rule = StateFieldNamed(field);
    if (rule == nullptr) {
        return "/" + PointerEscaped(field);
    }
    const std::string group = rule->FileGroup.empty() ? "" : "/" + std::string(rule->FileGroup);
    const json* object = &document;
    if (!rule->FileGroup.empty()) {
        const auto found = document.find(std::string(rule->FileGroup));
        // Null stands for a group the document lacks; the old-name test below then fails and the
        // current name is used.
        object = found != document.end() ? &*found : nullptr;
    }
    // The old name is chosen only when it stands alone in the file. With both names or neither
    // present, the pointer uses the current one.
    const bool oldName = object != nullptr && object->is_object() && !rule->OldName.empty() &&
                         object->contains(std::string(rule->OldName)) && !object->contains(std::string(rule->Field()));
    return group + "/" + std::string(oldName ? rule->OldName : rule->Field());
}

// The base class is initialized before the members, so it reads `pointer` and `reason` while they
// are still whole; only then are they moved into the public fields.
TScenarioFileError::TScenarioFileError(const std::string& file, std::string pointer, std::string reason)
    : TInputError(TPointerAt{file, pointer}, reason), Pointer(std::move(pointer)), Reason(std::move(reason)) {}

TRunDescription ParseScenarioFile(std::string_view text, const std::string& path) {
    const TReader reader(path);
    json document;
    try {
        document = ParseJsonText(text);
    } catch (const TJsonTextError& error) {
        // A syntax error is shown with its own message alone. For other errors the line is worked
        // out from the offset in `text`, so `text` must be the very buffer that was parsed.
        reader.Refuse("", error.Syntax ? std::string("not JSON: ") + error.what()
                                       : "line " + std::to_string(LineOfOffset(text, error.Offset)) + ": " + error.what());
    }
    // Lists, strings and numbers are valid JSON too, and ReadObject relies on having been handed
    // an object.
    if (!document.is_object()) {
        reader.Refuse("", "must hold one JSON object");
    }
    TRunDescription scenario;
    ReadObject(reader, scenario, document, "");
    // Fields that cannot take effect together are named as this file names them; what only warns is
    // told once the run is put together.
    try {
        // Runs after the whole document is read, because a conflict between two fields shows only
        // when both are in place. The callback supplies the names used in the messages.
        CheckDescription(scenario, [&document](std::string_view field) { return MemberPointer(document, field); });
    } catch (const TDescriptionRefusal& error) {
        reader.Refuse(MemberPointer(document, error.Field), error.Reason);
    }
    // A file that gives its own start is checked against the calendar here, where its members
    // can still be named.
    if (scenario.Time.Start) {
        try {
            // Called only for its checks; the options are dropped. The 0 for `now` has no effect,
            // since the start is known to be given. Without a start of its own, the run would
            // begin at a clock reading this function does not have.
            PlayerOptionsOf(scenario, 0);
        } catch (const faults::TFaultError& error) {
            reader.Refuse(error.Pointer, error.Reason);
        } catch (const TInputError& error) {
            reader.Refuse("/time/start", error.what());
        }
    }
    return scenario;
}

TRunDescription ReadScenarioFile(const TInputFileOpener& opener, const std::string& path) {
    // The one `path` opens the file, appears in its errors and is the base for relative file
    // names, so it should be the path the user gave.
    const std::unique_ptr<TInputFile> file = OpenForReading(opener, path);
    return ParseScenarioFile(ReadAll(*file, path, MaximumScenarioFileBytes), path);
}

} // namespace norvgps
