#include "run/ScenarioFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "faults/Line.h"
#include "receiver/FixKind.h"
#include "receiver/SkyReceiver.h"
#include "model/Echo.h"
#include "model/JsonText.h"

namespace norvgps {
namespace {

using nlohmann::json;

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view InlineMark = "#";
// Room for any double written out in full without an exponent, and its unit.
constexpr std::size_t SecondsTextSize = 330;


// The whole angle beyond the largest degree, which the simulator's per-part setters let through.
template <typename TAngle>
bool BeyondLargest(const TAngle& angle, std::int32_t largest) {
    return angle.Degree == largest && (angle.Minute > 0 || angle.Second > 0.0);
}

constexpr std::int32_t LargestLatitude = 90;
constexpr std::int32_t LargestLongitude = 180;

class TReader {
public:
    explicit TReader(const std::string& path) : FPath(path) {}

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
                Refuse(pointer, Echo(text) + " is not " + error.what());
            }
        }
        Refuse(pointer, "must be a number");
    }

    double Between(const json& value, const std::string& pointer, double lowest, double highest) const {
        const double number = Number(value, pointer);
        if (!(number >= lowest && number <= highest)) {
            Refuse(pointer, "must be between " + Shown(lowest) + " and " + Shown(highest));
        }
        return number;
    }

    std::int64_t Whole(const json& value, const std::string& pointer, std::int64_t lowest, std::int64_t highest) const {
        if (!value.is_number_integer() || value.get<std::int64_t>() < lowest || value.get<std::int64_t>() > highest) {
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
            return (std::filesystem::path(FPath).parent_path() / given).string();
        }
        return text;
    }

    std::string InlineName(const std::string& pointer) const { return FPath + std::string(InlineMark) + pointer; }

    // `text` read by `read`, a malformed one refused with what was expected.
    template <typename TRead>
    auto Parsed(std::string_view text, const std::string& pointer, TRead read) const {
        try {
            return read(text);
        } catch (const TValueError& error) {
            Refuse(pointer, Echo(text) + " is not " + error.what());
        } catch (const std::invalid_argument& error) {
            Refuse(pointer, Echo(text) + " is not " + error.what());
        }
    }

    TEndpoint Endpoint(const json& value, const std::string& pointer, TEndpoint (*parse)(std::string_view)) const {
        const std::string text = TextOrNumber(value, pointer);
        try {
            return parse(text);
        } catch (const std::invalid_argument& error) {
            Refuse(pointer, error.what());
        }
    }

    // The state field just read, checked by the simulator's own setters.
    void CheckState(const TStateOptions& field, const std::string& pointer) const {
        const std::vector<std::string> refusals = StateRefusals(field);
        if (!refusals.empty()) {
            Refuse(pointer, refusals.front());
        }
    }


    static std::string Shown(double value) {
        std::array<char, 32> text{};
        const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
        return std::string(text.data(), written.ptr);
    }

    const std::string& Path() const { return FPath; }

private:
    const std::string& FPath;
};

using TRead = void (*)(const TReader& r, TRunDescription& s, const json& v, const std::string& p);

struct TMemberRule {
    // The object the member belongs to: empty for the document itself.
    std::string_view Group;
    std::string_view Name;
    TRead Read;
};

// A coordinate as text or decimal degrees, the whole angle at most `largest` degrees.
template <typename TAngle>
TAngle Coordinate(const TReader& r, const json& v, const std::string& p, TAngle (*read)(std::string_view),
                  std::int32_t largest, std::string_view what) {
    const std::string text = r.TextOrNumber(v, p);
    const TAngle angle = r.Parsed(text, p, read);
    if (BeyondLargest(angle, largest)) {
        r.Refuse(p, Echo(text) + " is beyond " + std::to_string(largest) + " degrees: " + std::string(what));
    }
    return angle;
}

// A state number kept in `member` and then checked by the simulator.
template <std::optional<double> TStateOptions::*Member>
void StateNumber(const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
    TStateOptions field;
    field.*Member = r.Number(v, p);
    r.CheckState(field, p);
    s.State.*Member = field.*Member;
}

// A dilution of precision: 0 or more, the rest for the simulator to judge.
template <std::optional<double> TStateOptions::*Member>
void Dilution(const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
    if (r.Number(v, p) < 0.0) {
        r.Refuse(p, "is negative: a dilution of precision is 0 or more");
    }
    StateNumber<Member>(r, s, v, p);
}

// A speed from 0 up to the speed of light, in the unit `kmhPerUnit` converts to km/h.
template <std::optional<double> TStateOptions::*Member>
void Speed(const TReader& r, TRunDescription& s, const json& v, const std::string& p, double kmhPerUnit) {
    const double speed = r.Number(v, p);
    if (speed < 0.0) {
        r.Refuse(p, "is negative: a speed over ground is 0 or more");
    }
    if (speed > MaximumSpeedKmh / kmhPerUnit) {
        r.Refuse(p, "is faster than light");
    }
    if (s.State.SpeedKmh || s.State.SpeedKnots) {
        r.Refuse(p, "speed-kmh and speed-knots exclude each other");
    }
    StateNumber<Member>(r, s, v, p);
}

// What moves the receiver may be given once: move, route or replay.
void OneScenario(const TReader& r, const TRunDescription& s, const std::string& p) {
    if (s.Move || s.Route || s.Replay) {
        r.Refuse(p, "move, route and replay exclude each other");
    }
}

// Every member a scenario file may have, and how it is read. docs/scenario.schema.json lists the same.
constexpr std::array Members{
    TMemberRule{"state", "lat",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    TStateOptions field;
                    field.Latitude = Coordinate(r, v, p, ReadLatitude, LargestLatitude, "a latitude is at most 90:00:00");
                    r.CheckState(field, p);
                    s.State.Latitude = field.Latitude;
                }},
    TMemberRule{"state", "lon",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    TStateOptions field;
                    field.Longitude = Coordinate(r, v, p, ReadLongitude, LargestLongitude, "a longitude is at most 180:00:00");
                    r.CheckState(field, p);
                    s.State.Longitude = field.Longitude;
                }},
    TMemberRule{"state", "heading", StateNumber<&TStateOptions::Heading>},
    TMemberRule{"state", "speed-kmh",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    Speed<&TStateOptions::SpeedKmh>(r, s, v, p, 1.0);
                }},
    TMemberRule{"state", "speed-knots",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    Speed<&TStateOptions::SpeedKnots>(r, s, v, p, TNorvGPSSimulator::KnotsToKmh(1.0));
                }},
    TMemberRule{"state", "altitude", StateNumber<&TStateOptions::Altitude>},
    TMemberRule{"state", "mag-heading", StateNumber<&TStateOptions::MagneticHeading>},
    TMemberRule{"state", "mag-variation", StateNumber<&TStateOptions::MagneticVariation>},
    TMemberRule{"state", "declination",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    const std::string& text = r.Text(v, p);
                    if (text != "E" && text != "W") {
                        r.Refuse(p, "must be \"E\" or \"W\"");
                    }
                    s.State.Declination = text == "E" ? TLongDirection::East : TLongDirection::West;
                }},
    TMemberRule{"state", "pdop", Dilution<&TStateOptions::PDOP>},
    TMemberRule{"state", "hdop", Dilution<&TStateOptions::HDOP>},
    TMemberRule{"state", "vdop", Dilution<&TStateOptions::VDOP>},
    TMemberRule{"state", "geo-height", StateNumber<&TStateOptions::GeoHeight>},
    TMemberRule{"state", "dynamics",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    const std::string text = r.TextOrNumber(v, p);
                    try {
                        s.State.Dynamics = ReadDynamics(text);
                    } catch (const TValueRefusal& error) {
                        r.Refuse(p, Echo(text) + error.what());
                    } catch (const TValueError& error) {
                        r.Refuse(p, Echo(text) + " is not " + error.what());
                    }
                }},
    TMemberRule{"state", "fix",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.Fix = r.Parsed(r.Text(v, p), p, receiver::FixKindOf);
                }},
    TMemberRule{"state", "dgps-age",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.DgpsAge = r.Between(v, p, 0.0, receiver::LargestCorrectionAgeSeconds);
                }},
    TMemberRule{"state", "dgps-station",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.DgpsStation = static_cast<int>(r.Whole(v, p, 0, receiver::LargestReferenceStation));
                }},
    TMemberRule{"state", "strict",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) { s.State.Strict = r.Flag(v, p); }},
    TMemberRule{"", "sentences",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.Sentences = r.Parsed(r.List(v, p), p, ReadSentenceList);
                }},
    TMemberRule{"", "profile",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.Nmea = r.Parsed(r.TextOrNumber(v, p), p, receiver::ProfileOf);
                }},
    TMemberRule{"", "receiver",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.Receiver = r.Parsed(r.Text(v, p), p, [](std::string_view name) { return &receiver::ReceiverOf(name); });
                }},
    TMemberRule{"", "protocol",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.Protocol = r.Parsed(r.Text(v, p), p, receiver::ProtocolOf);
                }},
    TMemberRule{"", "baud",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.Baud = r.Parsed(r.TextOrNumber(v, p), p, faults::ReadBaud);
                }},
    TMemberRule{"", "move",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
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
                        s.Route = TRunInput{r.InlineName(p), v.dump()};
                    } else {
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
                        const auto written = std::to_chars(text.data(), text.data() + text.size() - 1, v.get<double>(),
                                                           std::chars_format::fixed);
                        try {
                            if (written.ec != std::errc{}) {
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
                    s.Time.Count = r.Whole(v, p, 1, std::numeric_limits<std::int64_t>::max());
                }},
    TMemberRule{"sky", "sky",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.Sky = r.Parsed(r.Text(v, p), p, receiver::SkySourceOf);
                }},
    TMemberRule{"sky", "gnss",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    s.State.Gnss = r.Parsed(r.List(v, p), p, receiver::SystemsOf);
                }},
    TMemberRule{"sky", "mask",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    const double mask = r.Number(v, p);
                    try {
                        s.State.Mask = receiver::CheckedMask(mask);
                    } catch (const std::invalid_argument& error) {
                        r.Refuse(p, std::string("must be ") + error.what());
                    }
                }},
    TMemberRule{"sky", "ephemeris",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) { s.State.Ephemeris = r.PathOf(v, p); }},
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
                    s.Outputs.TcpMaxClients = static_cast<std::size_t>(r.Whole(v, p, 1, static_cast<std::int64_t>(MaximumTcpClients)));
                }},
    TMemberRule{"outputs", "udp",
                [](const TReader& r, TRunDescription& s, const json& v, const std::string& p) {
                    if (!v.is_array()) {
                        s.Outputs.Udp.push_back(r.Endpoint(v, p, ParseDestinationEndpoint));
                        return;
                    }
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
                        s.Faults = faults::ParseTimeline(v, p);
                    } catch (const faults::TFaultError& error) {
                        r.Refuse(error.Pointer, error.Reason);
                    }
                }},
};

constexpr std::array Groups{std::string_view("state"), std::string_view("time"), std::string_view("sky"),
                            std::string_view("outputs")};

std::string Escaped(std::string_view name) {
    // A JSON pointer writes "~" and "/" in member names as "~0" and "~1".
    std::string escaped;
    for (const char c : name) {
        escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    }
    return escaped;
}

void ReadObject(const TReader& reader, TRunDescription& scenario, const json& object, std::string_view group) {
    const std::string prefix = group.empty() ? "" : "/" + std::string(group);
    for (const auto& [name, value] : object.items()) {
        const std::string pointer = prefix + "/" + Escaped(name);
        if (group.empty() && std::find(Groups.begin(), Groups.end(), name) != Groups.end()) {
            if (!value.is_object()) {
                reader.Refuse(pointer, "must be an object");
            }
            ReadObject(reader, scenario, value, name);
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

TScenarioFileError::TScenarioFileError(const std::string& file, std::string pointer, std::string reason)
    : TInputError(TPointerAt{file, pointer}, reason), Pointer(std::move(pointer)), Reason(std::move(reason)) {}

TRunDescription ParseScenarioFile(std::string_view text, const std::string& path) {
    const TReader reader(path);
    json document;
    try {
        document = ParseJsonText(text);
    } catch (const TJsonTextError& error) {
        reader.Refuse("", error.Syntax ? std::string("not JSON: ") + error.what()
                                       : "line " + std::to_string(LineOfOffset(text, error.Offset)) + ": " + error.what());
    }
    if (!document.is_object()) {
        reader.Refuse("", "must hold one JSON object");
    }
    TRunDescription scenario;
    ReadObject(reader, scenario, document, "");
    // A file that gives its own start is checked against the calendar here, where its members
    // can still be named.
    if (scenario.Time.Start) {
        try {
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
    const std::unique_ptr<TInputFile> file = OpenForReading(opener, path);
    return ParseScenarioFile(ReadAll(*file, path, MaximumScenarioFileBytes), path);
}

} // namespace norvgps
