/*
 * Turns the words of a command line into a TCommandLine, and writes the help, the manual page and
 * the bash completion script from the same tables. ParseCommandLine picks the command, hands ctl
 * to a parser of its own, and for render and send looks up each option's row, which says how its
 * value is written and what stores it. Rules between options are checked once the words are read
 * or, when a scenario file is named, after ApplyScenarioFile has merged it in. Input refused here
 * is thrown as TUsageError.
 */
#include "cli/CommandLine.h"

#include "player/Player.h"
#include "scenario/RouteFile.h"
#include "scenario/Values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>

namespace norvgps::cli {
namespace {

// Which commands accept an option.
enum TCommandMask : unsigned {
    // Bits, so that one option can belong to several commands. Parsing asks whether an option and
    // a command share a bit; the help sections compare the whole mask, which is why ForScenario
    // has a bit of its own.
    ForRender = 1U << 0,
    ForSend = 1U << 1,
    ForState = ForRender | ForSend,
    // The scenario and simulated time, which render and send share; listed apart in the help.
    ForScenario = 1U << 2,
};

using TApply = void (*)(TCommandLine& line, std::string_view name, std::string_view value);

// One row feeds parsing, help, manual and completion. Exactly one of Apply and State is set, and
// ApplyOption chooses by State. The spelling of ValueForm matters to the parser too: empty means a
// flag, a leading "[" means that the value may be left out, and anything else means that a value
// is required.
struct TOptionRule {
    std::string_view Name;
    std::string_view ValueForm;  // empty: a flag without a value
    unsigned Commands;
    std::string_view Help;
    TApply Apply;
    // A state option reads through the state table instead of Apply.
    const TStateFieldRule* State = nullptr;
};

// Mask is matched against the Commands of an option. With 0 no option fits: ports and receivers
// take none, and ctl reads its words in ParseCtl instead.
struct TCommandRule {
    std::string_view Name;
    TCommand Command;
    unsigned Mask;
    std::string_view Synopsis;
    std::string_view Help;
};

// The order here is the order in the help, the manual and the completion script.
constexpr std::array Commands{
    TCommandRule{"render", TCommand::Render, ForRender | ForScenario,
                 "render [STATE] [--time YYYY-MM-DDTHH:MM:SS.mmm | SCENARIO]",
                 "Writes one burst to standard output, byte for byte as the port would receive it; with a SCENARIO, "
                 "every burst of it, as fast as the machine can (the same input gives the same bytes on every run)."},
    TCommandRule{"send", TCommand::Send, ForSend | ForScenario,
                 "send [STATE] [SCENARIO] [--rate X] [--port COM5..COM9] [--wait-reader] [--log [PATH]] [--share] "
                 "[--tcp [ADDR:]PORT] [--tcp-max-clients N] [--udp HOST:PORT]... [--udp-broadcast] [--no-port]",
                 "Opens the virtual port, prints its link and device, sends bursts, then closes and removes it."},
    TCommandRule{"ports", TCommand::Ports, 0, "ports",
                 "Prints the serial device map: device name, port name, and for a virtual port its link and device."},
    TCommandRule{"receivers", TCommand::Receivers, 0, "receivers",
                 "Prints the receivers --receiver stands in for: name, NMEA version, update rate, baud rate and what it is."},
    TCommandRule{"ctl", TCommand::Ctl, 0,
                 "ctl [--port COM5..COM9 | --control-tcp [ADDR:]PORT] COMMAND [OPTIONS]",
                 "Steers a running send or window through its control channel and prints the answer. COMMAND is "
                 "get; set STATE; pause; resume; rate X; route FILE [--format gpx|kml|geojson|csv] [--loop]; "
                 "replay FILE [--restamp] [--loop]; stop; fault KIND,MEMBER=VALUE,... (as --fault; without start=, from the "
                 "next burst); or subscribe [--count N], which prints one line per burst. "
                 "Exit status 0 done, 1 refused, 2 bad input or no receiver."},
};


// A whole number from `least` to `most`; `expected` says so when the value is not one.
std::int64_t WholeValue(std::string_view name, std::string_view value, std::int64_t least, std::int64_t most,
                        std::string_view expected) {
    std::int64_t number = 0;
    try {
        // Text that is no number and a number out of range end in the same message. The code
        // counts on Malformed not returning; otherwise the 0 set above would go on as the value.
        number = ReadWholeNumber(value);
    } catch (const TValueError&) {
        Malformed(name, value, expected);
    }
    if (number < least || number > most) {
        Malformed(name, value, expected);
    }
    return number;
}

// An endpoint read by `parse`, its refusal turned into a usage error that names the option.
TEndpoint ReadEndpoint(std::string_view name, std::string_view value, TEndpoint (*parse)(std::string_view)) {
    try {
        return parse(value);
    } catch (const std::invalid_argument& error) {
        // The reason quotes the text as given; show it as every other refused value is shown.
        std::string reason = error.what();
        // Looks for the value together with its quotes, so that a short value such as "1" does not
        // match inside another word. A reason that does not quote the value is passed on
        // unchanged.
        const std::string given = "'" + std::string(value) + "'";
        if (const std::size_t at = reason.find(given); at != std::string::npos) {
            reason.replace(at, given.size(), Echo(value));
        }
        throw TUsageError(std::string(name) + ": " + reason);
    }
}

// The counterpart of SetOnce for options without a value: a flag that is already true can only
// come from an earlier use on the same line, so `flag` must start out false.
void SetFlag(bool& flag, std::string_view name) {
    if (flag) {
        throw TUsageError(std::string(name) + " is given twice");
    }
    flag = true;
}

// The functions capture nothing, which lets them be stored as plain pointers in a constant table.
// Each one judges its own value and whether the option is repeated. What depends on other options
// belongs in CheckCombination, because options may come in any order and the other one may not
// have been read yet.
constexpr std::array OwnOptions{
    TOptionRule{"--time", "YYYY-MM-DDTHH:MM:SS.mmm", ForRender,
                "fixes the clock of the burst: local time, or UTC with --strict, --nmea or --sky orbits (default: the clock now)",
                [](TCommandLine& l, std::string_view n, std::string_view v) { SetOnce(l.Run.Time.Time, n, ReadValue(n, v, ReadClockReading)); }},
    TOptionRule{"--port", "COM5..COM9", ForSend, "the virtual port's name (default COM5)",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    // A match returns from within the loop, so the refusal below is reached only
                    // when no name fits. The comparison is exact: "com5" is not COM5.
                    for (const TPortChoice& port : PortChoices) {
                        if (port.Name == v) {
                            SetOnce(l.Run.Outputs.Port, n, port.Port);
                            return;
                        }
                    }
                    Malformed(n, v, "one of COM5, COM6, COM7, COM8, COM9");
                }},
    TOptionRule{"--every", "SECONDS", ForScenario,
                "a burst every SECONDS (0.1 to 3600) of simulated time, until --count bursts, --duration, the end of "
                "a route or replay, or SIGINT/SIGTERM (default: one burst; 1 with --route or --replay)",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    // Both limits are themselves accepted. The message spells them out as text, so
                    // it has to be changed along with the constants.
                    const double seconds = RealValue(n, v);
                    if (seconds < MinimumEverySeconds || seconds > MaximumEverySeconds) {
                        throw TUsageError(std::string(n) + " must be between 0.1 and 3600.");
                    }
                    SetOnce(l.Run.Time.EverySeconds, n, seconds);
                }},
    TOptionRule{"--count", "N", ForScenario, "stops after N bursts (needs --every, --route or --replay)",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    // The upper limit is simply the largest value the type holds; a larger number
                    // is refused, not cut down.
                    SetOnce(l.Run.Time.Count, n, WholeValue(n, v, 1, std::numeric_limits<std::int64_t>::max(), "a whole number from 1 up"));
                }},
    TOptionRule{"--duration", "90s|15m|2h|1d", ForScenario,
                "stops before the first burst at or after this much simulated time (needs --every, --route or --replay)",
                [](TCommandLine& l, std::string_view n, std::string_view v) { SetOnce(l.Run.Time.Duration, n, ReadValue(n, v, ReadDuration)); }},
    TOptionRule{"--move", "", ForScenario,
                "between bursts the position moves along the heading at the speed, on a geodesic of the WGS84 ellipsoid "
                "(needs --every; the heading follows the track's course)",
                [](TCommandLine& l, std::string_view n, std::string_view) { SetFlag(l.Run.Move, n); }},
    TOptionRule{"--route", "FILE", ForScenario,
                "follows the route in FILE: GPX (track, route or waypoints), KML (LineString, gx:Track), GeoJSON "
                "(LineString, MultiLineString, FeatureCollection) or CSV (header lat,lon[,alt][,time]); with times at "
                "their pace, without them at --speed-kmh/--speed-knots; it ends holding the last point",
                [](TCommandLine& l, std::string_view n, std::string_view v) { SetOnce(l.Run.Route, n, TRunInput{std::string(v), std::nullopt}); }},
    TOptionRule{"--replay", "FILE", ForScenario,
                "plays the NMEA 0183 log in FILE: its sentences byte for byte, each epoch (sentences of one time) at "
                "its offset from the first; a log without times at --every",
                [](TCommandLine& l, std::string_view n, std::string_view v) { SetOnce(l.Run.Replay, n, TRunInput{std::string(v), std::nullopt}); }},
    TOptionRule{"--loop", "", ForScenario, "starts the route or the replay over at its end",
                [](TCommandLine& l, std::string_view n, std::string_view) { SetFlag(l.Run.Loop, n); }},
    TOptionRule{"--restamp", "", ForScenario,
                "rewrites the replayed time and date fields to the simulated clock, with new checksums",
                [](TCommandLine& l, std::string_view n, std::string_view) { SetFlag(l.Run.Restamp, n); }},
    TOptionRule{"--start", "YYYY-MM-DDTHH:MM:SS[.mmm][Z]", ForScenario,
                "the receiver's clock at the first burst, as the sentences show it: UTC with a trailing Z or --strict, "
                "else local time (default: the clock now)",
                [](TCommandLine& l, std::string_view n, std::string_view v) { SetOnce(l.Run.Time.Start, n, ReadValue(n, v, ReadStartTime)); }},
    TOptionRule{"--rate", "X", ForSend,
                "runs simulated time X times as fast as the wall clock (0.01 to 10000; default 1)",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    // Both limits are accepted, and the message repeats them as text, as with
                    // --every.
                    const double rate = RealValue(n, v);
                    if (rate < MinimumRate || rate > MaximumRate) {
                        throw TUsageError(std::string(n) + " must be between 0.01 and 10000.");
                    }
                    SetOnce(l.Run.Time.Rate, n, rate);
                }},
    TOptionRule{"--wait-reader", "", ForSend,
                "holds the first burst until a program opens the port (a burst nobody reads is lost, "
                "and the port only exists once send has made it)",
                [](TCommandLine& l, std::string_view n, std::string_view) { SetFlag(l.Run.Outputs.WaitReader, n); }},
    TOptionRule{"--log", "[PATH]", ForSend,
                "appends every burst to NMEA.log beside the executable, or to PATH (a PATH that starts with "
                "\"-\" is written --log=PATH)",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    // Set before the path is looked at, so a second --log is refused even if it
                    // names another file. A bare --log arrives with an empty value and leaves
                    // LogPath as it was.
                    SetFlag(l.Run.Outputs.Log, n);
                    if (!v.empty()) {
                        l.Run.Outputs.LogPath = std::string(v);
                    }
                }},
    TOptionRule{"--share", "", ForSend,
                "lets other users open the port (gpsd reads as the user gpsd); every local user can then read the "
                "position and take bursts away from your reader",
                [](TCommandLine& l, std::string_view n, std::string_view) { SetFlag(l.Run.Outputs.Share, n); }},
    TOptionRule{"--tcp", "[ADDR:]PORT", ForSend,
                "also serves every burst over TCP to each client that connects to PORT (NMEA's is 10110; 0 takes "
                "any free port, printed on start) at ADDR (default 127.0.0.1; an IPv6 address in brackets)",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    SetOnce(l.Run.Outputs.Tcp, n, ReadEndpoint(n, v, ParseListenEndpoint));
                }},
    TOptionRule{"--tcp-max-clients", "N", ForSend,
                "serves at most N TCP clients at once (1 to 65536; default 256, at most half of ulimit -n); further "
                "clients are closed at once",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    const std::int64_t count =
                        WholeValue(n, v, 1, static_cast<std::int64_t>(MaximumTcpClients), "a whole number from 1 to 65536");
                    // The count is known to be at least 1 here, so the change to an unsigned type
                    // cannot wrap a negative number into a huge one.
                    SetOnce(l.Run.Outputs.TcpMaxClients, n, static_cast<std::size_t>(count));
                }},
    TOptionRule{"--udp", "HOST:PORT", ForSend,
                "also sends every burst as one UDP datagram to HOST:PORT; may be given more than once",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    // Added to a list instead of going through SetOnce, which is what allows the
                    // option to be repeated.
                    l.Run.Outputs.Udp.push_back(ReadEndpoint(n, v, ParseDestinationEndpoint));
                }},
    TOptionRule{"--udp-broadcast", "", ForSend, "allows --udp to a broadcast address",
                [](TCommandLine& l, std::string_view n, std::string_view) { SetFlag(l.Run.Outputs.UdpBroadcast, n); }},
    TOptionRule{"--control-tcp", "[ADDR:]PORT", ForSend,
                "also takes control requests over TCP at PORT (ADDR 127.0.0.1 unless given; any other address lets "
                "whoever reaches it steer the receiver), besides the Unix socket <port directory>/COMn.ctl",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    SetOnce(l.Run.Outputs.ControlTcp, n, ReadEndpoint(n, v, ParseListenEndpoint));
                }},
    TOptionRule{"--no-port", "", ForSend, "makes no virtual port: the bursts go to --tcp and --udp only",
                [](TCommandLine& l, std::string_view n, std::string_view) { SetFlag(l.Run.Outputs.NoPort, n); }},
    TOptionRule{"--scenario", "FILE.json", ForScenario,
                "reads a scenario file: state, sentences, profile, route or replay, time, sky, outputs and a timeline "
                "of faults in one JSON document (docs/scenario.schema.json); the options given here replace its members",
                [](TCommandLine& l, std::string_view n, std::string_view v) { SetOnce(l.Scenario, n, std::string(v)); }},
    TOptionRule{"--fault", "KIND,MEMBER=VALUE,...", ForScenario,
                "adds a fault on the simulated clock, for example outage,start=10,duration=30 or "
                "checksum,duration=60,rate=0.1,sentences=GGA+RMC or fix,start=30,duration=20,to=rtk-float (times in "
                "seconds; kinds: outage, noise, jump, dop, satellites, fix, checksum, truncate, garble, drop, duplicate, "
                "split, overlong, rollover, leap-second, clock-jump); may be given more than once, and replaces the "
                "scenario file's faults",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    // Reading the fault and adding it can both refuse it. The error is turned into
                    // a usage error here because ParseCommandLine holds back and reports that type
                    // alone.
                    try {
                        l.Run.Faults.Add(faults::ParseFaultText(v, std::string(n)), std::string(n) + " " + Echo(v));
                    } catch (const faults::TFaultError& error) {
                        throw TUsageError(error.what());
                    }
                }},
    TOptionRule{"--seed", "N", ForScenario,
                "seeds the generator behind noise and line faults, so that a run repeats byte for byte "
                "(a whole number from 0 up)",
                [](TCommandLine& l, std::string_view n, std::string_view v) {
                    // Read as an unsigned number and not through WholeValue, whose signed result
                    // could not hold the upper half of the range.
                    std::uint64_t seed = 0;
                    try {
                        seed = ReadWholeNumber<std::uint64_t>(v);
                    } catch (const TValueError&) {
                        Malformed(n, v, "a whole number from 0 up");
                    }
                    SetOnce(l.Run.Seed, n, seed);
                }},
    TOptionRule{"--fault-log", "FILE", ForScenario,
                "appends every fault applied to FILE (a regular file), one JSON line each: the simulated time, "
                "the kind and the sentence hit",
                [](TCommandLine& l, std::string_view n, std::string_view v) { SetOnce(l.Run.Outputs.FaultLog, n, std::string(v)); }},
};

// Every option: the state's, from the table that set reads too, then the command line's own.
const std::vector<TOptionRule>& Options() {
    // Built on first use and unchanged from then on. FindOption and OptionSections hand out
    // pointers to its elements, which would dangle if the vector were ever to grow again.
    static const std::vector<TOptionRule> options = [] {
        std::vector<TOptionRule> all;
        for (const TStateFieldRule& field : StateFieldRules()) {
            // The row keeps the address of `field`, so the table behind StateFieldRules has to
            // outlive this one.
            all.push_back(TOptionRule{field.Name, field.ValueForm, ForState, field.Help, nullptr, &field});
        }
        all.insert(all.end(), OwnOptions.begin(), OwnOptions.end());
        return all;
    }();
    return options;
}

// The one place where a parsed option takes effect. State options have a null Apply, so State must
// be tested first. `name` is passed on as typed, for use in messages.
void ApplyOption(const TOptionRule& option, TCommandLine& line, std::string_view name, std::string_view value) {
    if (option.State != nullptr) {
        option.State->Read(line.Run.State, name, value);
    } else {
        option.Apply(line, name, value);
    }
}

constexpr std::size_t HelpIndent = 6;
// Includes the indent, so indented text has fewer characters to itself.
constexpr std::size_t HelpWidth = 100;

// `text` broken at spaces into lines of at most HelpWidth characters, each indented by `indent`.
std::string Wrapped(std::string_view text, std::size_t indent) {
    std::string result;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view word = text.substr(start, end - start);
        // The 1 is the space that would join the word on. With an indent of 6 and 90 characters on
        // the line, a word of 3 gives exactly 100 and stays, while one of 4 gives 101 and starts a
        // new line. An empty line is never flushed, so a word wider than the limit stands alone
        // and unbroken.
        if (!line.empty() && indent + line.size() + 1 + word.size() > HelpWidth) {
            result += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        // Steps over the space; after the last word this lies beyond the end of the text and stops
        // the loop.
        start = end + 1;
    }
    // The last line is still pending when the loop ends. Empty text therefore gives one line that
    // holds just the indent.
    result += std::string(indent, ' ') + line + "\n";
    return result;
}

// Returns null for a name that is not in the table, and leaves the message to the caller.
const TCommandRule* FindCommand(std::string_view name) {
    for (const TCommandRule& command : Commands) {
        if (command.Name == name) {
            return &command;
        }
    }
    return nullptr;
}

// Expects the name with its dashes and without "=VALUE". It searches the options of both commands,
// so the caller still has to test whether the option fits the one in use. Null means that there is
// no such option.
const TOptionRule* FindOption(std::string_view name) {
    for (const TOptionRule& option : Options()) {
        if (option.Name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Throws at the first rule broken, so the order of the tests decides which message a line with
// several mistakes gets. It must see the complete description: without a scenario file that is the
// command line alone, with one it is the merged result, where a member of the file may supply what
// an option needs.
void CheckCombination(const TCommandLine& line) {
    if (line.Run.State.SpeedKmh && line.Run.State.SpeedKnots) {
        throw TUsageError("--speed-kmh and --speed-knots exclude each other");
    }
    // A route or a log brings its own sequence of bursts, so it can stand in for --every in the
    // next two tests.
    const bool file = line.Run.Route || line.Run.Replay;
    if (line.Run.Time.Count && !line.Run.Time.EverySeconds && !file) {
        throw TUsageError("--count needs --every");
    }
    if (line.Run.Time.Duration && !line.Run.Time.EverySeconds && !file) {
        throw TUsageError("--duration needs --every");
    }
    // `file` does not help here, because --move excludes both kinds of file further down.
    if (line.Run.Move && !line.Run.Time.EverySeconds) {
        throw TUsageError("--move needs --every");
    }
    // Counts how many of the three sources of movement are given: --route with --replay makes 2
    // and is refused, while one or none passes.
    if ((line.Run.Move ? 1 : 0) + (line.Run.Route ? 1 : 0) + (line.Run.Replay ? 1 : 0) > 1) {
        throw TUsageError("--move, --route and --replay exclude each other");
    }
    if (line.Run.Loop && !file) {
        throw TUsageError("--loop needs --route or --replay");
    }
    if (line.Run.Restamp && !line.Run.Replay) {
        throw TUsageError("--restamp needs --replay");
    }
    if (line.Run.State.Ephemeris && line.Run.State.Sky != receiver::TSkySource::Orbits) {
        throw TUsageError("--ephemeris needs --sky orbits");
    }
    // Plain NMEA needs none of this, whether it was named or left out; the tests below concern the
    // other protocols.
    if (const auto protocol = line.Run.State.Protocol; protocol && *protocol != receiver::TProtocol::Nmea) {
        const std::string named = "--protocol " + std::string(receiver::NameOf(*protocol));
        if (line.Run.Replay) {
            throw TUsageError(named + " writes the receiver's report; a replayed log is sent as it was recorded");
        }
        // Any one of four things is enough: an NMEA profile, a receiver, the orbit sky, or a fault
        // that needs the report to be rendered. The refusal comes only when all four are absent.
        if (!line.Run.State.Nmea && !line.Run.State.Receiver && line.Run.State.Sky != receiver::TSkySource::Orbits &&
            !line.Run.Faults.NeedsReportRendering()) {
            throw TUsageError(named + " needs an NMEA profile (--nmea 2.3|4.11) or --sky orbits");
        }
    }
    // Everything that starts a series of bursts or limits one is listed here; a new option of that
    // kind has to be added to this condition.
    if (line.Run.Time.Time && (line.Run.Time.Start || line.Run.Time.EverySeconds || line.Run.Move || file || line.Run.Time.Duration || line.Run.Time.Count)) {
        throw TUsageError("--time fixes the clock of a single burst; a run takes --start");
    }
    // A file ends the run by itself unless it is looped: `render --route FILE` is accepted, but
    // with --loop it needs --count or --duration as well. Send is not held to this, as it can be
    // stopped by a signal.
    const bool bounded = line.Run.Time.Count || line.Run.Time.Duration || (file && !line.Run.Loop);
    if (line.Command == TCommand::Render && (line.Run.Time.EverySeconds || file) && !bounded) {
        throw TUsageError("render needs --count or --duration here: the bursts would never end");
    }
    // What the route or the log decides may not be given as well.
    const std::pair<bool, const char*> positional[] = {
        {line.Run.State.Latitude.has_value(), "--lat"}, {line.Run.State.Longitude.has_value(), "--lon"},
        {line.Run.State.Heading.has_value(), "--heading"}};
    // Tested for a replay only. A route supplies positions but not these values, and one without
    // times even depends on a speed option for its pace.
    const std::pair<bool, const char*> replayed[] = {
        {line.Run.State.SpeedKmh.has_value(), "--speed-kmh"}, {line.Run.State.SpeedKnots.has_value(), "--speed-knots"},
        {line.Run.State.Altitude.has_value(), "--altitude"}, {line.Run.State.MagneticHeading.has_value(), "--mag-heading"},
        {line.Run.State.MagneticVariation.has_value(), "--mag-variation"}, {line.Run.State.Declination.has_value(), "--declination"},
        {line.Run.State.PDOP.has_value(), "--pdop"}, {line.Run.State.HDOP.has_value(), "--hdop"}, {line.Run.State.VDOP.has_value(), "--vdop"},
        {line.Run.State.GeoHeight.has_value(), "--geo-height"}, {line.Run.State.Sentences.has_value(), "--sentences"}};
    // Position and heading come from the file in both cases, so the same list serves both and only
    // the option named in the message differs.
    if (file) {
        for (const auto& [given, name] : positional) {
            if (given) {
                throw TUsageError(std::string(line.Run.Route ? "--route" : "--replay") + " excludes " + name);
            }
        }
    }
    if (line.Run.Replay) {
        for (const auto& [given, name] : replayed) {
            if (given) {
                throw TUsageError(std::string("--replay excludes ") + name + ": the log's sentences go out as they are");
            }
        }
    }
    if (line.Run.Outputs.UdpBroadcast && line.Run.Outputs.Udp.empty()) {
        throw TUsageError("--udp-broadcast needs --udp");
    }
    if (line.Run.Outputs.TcpMaxClients && !line.Run.Outputs.Tcp) {
        throw TUsageError("--tcp-max-clients needs --tcp");
    }
    // Without the port, at least one network output has to be left, or the bursts would go
    // nowhere.
    if (line.Run.Outputs.NoPort && !line.Run.Outputs.Tcp && line.Run.Outputs.Udp.empty()) {
        throw TUsageError("--no-port needs --tcp or --udp");
    }
    // These three act on the virtual port and would have no effect without it. If several are
    // given, the message names the first in the order --port, --share, --wait-reader.
    if (line.Run.Outputs.NoPort && (line.Run.Outputs.Port || line.Run.Outputs.Share || line.Run.Outputs.WaitReader)) {
        throw TUsageError(std::string("--no-port excludes ") + (line.Run.Outputs.Port ? "--port" : line.Run.Outputs.Share ? "--share" : "--wait-reader"));
    }
}

constexpr std::string_view OptionDashes = "--";


// The ctl commands and what follows each: nothing, state options, a number, or a file.
enum class TCtlArguments { None, State, Number, File, Fault };

// Arguments says which general branch of ParseCtl accepts the words after the command. Options
// that belong to one command, such as --restamp, are matched there by the command's name.
struct TCtlCommandRule {
    std::string_view Name;
    TCtlArguments Arguments;
};

// ParseCtl also lists these names in the text of two messages, which do not follow the table by
// themselves.
constexpr std::array CtlCommands{
    TCtlCommandRule{"get", TCtlArguments::None},     TCtlCommandRule{"set", TCtlArguments::State},
    TCtlCommandRule{"pause", TCtlArguments::None},   TCtlCommandRule{"resume", TCtlArguments::None},
    TCtlCommandRule{"rate", TCtlArguments::Number},  TCtlCommandRule{"route", TCtlArguments::File},
    TCtlCommandRule{"replay", TCtlArguments::File},  TCtlCommandRule{"stop", TCtlArguments::None},
    TCtlCommandRule{"subscribe", TCtlArguments::None},
    TCtlCommandRule{"fault", TCtlArguments::Fault},
};

// Reads "ctl [--port P | --control-tcp E] COMMAND [OPTIONS]"; state options are checked for their form
// here, their ranges by the receiver.
TCtlRequest ParseCtl(const std::vector<std::string>& arguments) {
    // Works through the words once, with `command` as its state. --port and --control-tcp are
    // recognised before and after the command; the first other word must be the command, and from
    // then on its row decides what is accepted. What is missing can be judged only after the last
    // word, so those tests follow the loop.
    TCtlRequest request;
    const TCtlCommandRule* command = nullptr;
    TCommandLine scratch;  // the state options read, only to check their form
    // Word 0 is "ctl" itself.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        // Takes the text after "=" or else the next word, which moves `index` on, so it may be
        // called only once for an option. The next word is taken whatever it looks like, and a
        // negative number therefore needs no special form.
        const auto value = [&]() -> std::string_view {
            if (equals != std::string_view::npos) {
                return argument.substr(equals + 1);
            }
            if (index + 1 >= arguments.size()) {
                throw TUsageError(std::string(name) + " needs a value");
            }
            return arguments[++index];
        };
        // Refuses "--loop=yes" before setting anything; SetFlag then refuses a repeated flag.
        const auto flag = [&](bool& slot) {
            if (equals != std::string_view::npos) {
                throw TUsageError(std::string(name) + " takes no value");
            }
            SetFlag(slot, name);
        };
        if (name == "--port") {
            const std::string_view port = value();
            const std::optional<TCommPort> found = PortNamed(port);
            if (!found) {
                Malformed(name, port, "one of COM5, COM6, COM7, COM8, COM9");
            }
            SetOnce(request.Port, name, *found);
        } else if (name == "--control-tcp") {
            SetOnce(request.Tcp, name, ReadEndpoint(name, value(), ParseListenEndpoint));
        } else if (command == nullptr) {
            // Compares the whole word and not just the part before "=", so "get=1" is an unknown
            // command.
            const auto found = std::find_if(CtlCommands.begin(), CtlCommands.end(),
                                            [&](const TCtlCommandRule& c) { return c.Name == argument; });
            if (found == CtlCommands.end()) {
                throw TUsageError("ctl: unknown command " + Echo(argument) +
                                  " (get, set, pause, resume, rate, route, replay, stop, subscribe, fault)");
            }
            // Points into the constant table, so it stays valid for the rest of the function.
            command = &*found;
            request.Command = std::string(command->Name);
        } else if (command->Arguments == TCtlArguments::State && name.starts_with(OptionDashes) &&
                   StateFieldNamed(name.substr(OptionDashes.size())) != nullptr) {
            // The state table is searched by the name without its dashes, and the request carries
            // that same name.
            const TStateFieldRule* option = StateFieldNamed(name.substr(OptionDashes.size()));
            // A flag has no text of its own, but the request needs one for each field, so "true"
            // is sent.
            std::string text = "true";
            if (option->ValueForm.empty()) {
                if (equals != std::string_view::npos) {
                    throw TUsageError(std::string(name) + " takes no value");
                }
            } else {
                text = std::string(value());
            }
            // Reading into `scratch` makes a badly formed value fail here, before anything is
            // sent. What goes into the request is the text, not the value that was read.
            option->Read(scratch.Run.State, name, text);
            request.Fields.emplace_back(std::string(name.substr(OptionDashes.size())), text);
        } else if (command->Arguments == TCtlArguments::Number && !request.Rate && !argument.starts_with("--")) {
            request.Rate = RealValue("rate", argument);
        } else if (command->Arguments == TCtlArguments::Fault && request.Fault.empty() && !argument.starts_with("--")) {
            // Kept as text and examined after the loop.
            request.Fault = std::string(argument);
        } else if (command->Arguments == TCtlArguments::File && request.File.empty() && !argument.starts_with("--")) {
            request.File = std::string(argument);
        } else if (command->Name == "route" && name == "--format") {
            const std::string_view format = value();
            if (!RouteFormatNamed(format)) {
                Malformed(name, format, "gpx, kml, geojson or csv");
            }
            request.Format = std::string(format);
        } else if (command->Arguments == TCtlArguments::File && name == "--loop") {
            flag(request.Loop);
        } else if (command->Name == "replay" && name == "--restamp") {
            flag(request.Restamp);
        } else if (command->Name == "subscribe" && name == "--count") {
            const std::string_view count = value();
            SetOnce(request.Count, name,
                    WholeValue(name, count, 1, std::numeric_limits<std::int64_t>::max(), "a whole number from 1 up"));
        } else {
            // Reached by extra words, by unknown options and by options that belong to another
            // command, such as --restamp after route.
            throw TUsageError("ctl " + request.Command + ": unexpected " + Echo(argument) + " (see --help)");
        }
    }
    // Reached when nothing but --port or --control-tcp followed "ctl". It has to come before the
    // tests below, which use `command` without asking.
    if (command == nullptr) {
        throw TUsageError("ctl needs a command: get, set, pause, resume, rate, route, replay, stop, subscribe or fault");
    }
    if (request.Port && request.Tcp) {
        throw TUsageError("--port and --control-tcp exclude each other");
    }
    if (command->Arguments == TCtlArguments::State && request.Fields.empty()) {
        throw TUsageError("ctl set needs at least one state option (see --help)");
    }
    // The fields were read one at a time, so this pair shows up only in `scratch`.
    // CheckCombination has the same rule, but ctl does not pass through it.
    if (scratch.Run.State.SpeedKmh && scratch.Run.State.SpeedKnots) {
        throw TUsageError("--speed-kmh and --speed-knots exclude each other");
    }
    if (command->Arguments == TCtlArguments::Number && !request.Rate) {
        throw TUsageError("ctl rate needs the rate, a number such as 2 or 0.5");
    }
    if (command->Arguments == TCtlArguments::File && request.File.empty()) {
        throw TUsageError("ctl " + request.Command + " needs a FILE");
    }
    if (command->Arguments == TCtlArguments::Fault) {
        if (request.Fault.empty()) {
            throw TUsageError("ctl fault needs a fault such as outage,duration=30 (see --fault in --help)");
        }
        // Parsed only to have mistakes reported here; the result is dropped and the request keeps
        // the text.
        try {
            faults::ParseFaultText(request.Fault, "ctl fault");
        } catch (const faults::TFaultError& error) {
            throw TUsageError(error.what());
        }
    }
    return request;
}

constexpr std::string_view ProgramName = "norvgps";
constexpr std::string_view Summary = "a GPS receiver simulator without a window";

// Requests that take the place of a command. Those with help are documented under their synopsis;
// the hidden ones are for the build (the manual page and the completion script come from here).
struct TWholeLineRequest {
    std::string_view Name;
    // Empty when there is no short form.
    std::string_view ShortName;
    TCommand Command;
    std::string_view Synopsis;
    std::string_view Help;
    // Keeps the name out of the completion script. The help and the manual go by an empty Help
    // instead.
    bool Hidden = false;
};

// The bare word "help" has no text of its own because the synopsis of --help already shows it; it
// is not hidden, so completion still offers it.
constexpr std::array WholeLineRequests{
    TWholeLineRequest{"--help", "-h", TCommand::Help, "--help | -h | help", "Shows the commands and their options."},
    TWholeLineRequest{"help", "", TCommand::Help, "", ""},
    TWholeLineRequest{"--version", "-V", TCommand::Version, "--version | -V", "Prints the version."},
    TWholeLineRequest{"--man", "", TCommand::ManPage, "", "", true},
    TWholeLineRequest{"--bash-completion", "", TCommand::BashCompletion, "", "", true},
};

// The bare word "help" is left out on purpose: it counts as a request only in first place, and
// later on the line it may be an ordinary value.
bool IsHelpRequest(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// True for an argument that names an option (with or without "=VALUE") or asks for help.
bool IsOptionName(std::string_view argument) {
    // Any option in the table counts, even one the current command does not accept. "--port=COM6"
    // is cut at "=" and found, while "-5" is no option and can therefore be a negative value.
    return IsHelpRequest(argument) || (argument.starts_with("--") && FindOption(argument.substr(0, argument.find('='))));
}

std::string OptionHead(const TOptionRule& option) {
    std::string head(option.Name);
    if (!option.ValueForm.empty()) {
        head += " " + std::string(option.ValueForm);
    }
    return head;
}

// The values an option takes from a fixed list, for completion.
std::vector<std::string_view> ValueChoices(const TOptionRule& option) {
    std::vector<std::string_view> choices;
    // These two take their choices from the tables of ports and receivers, because their ValueForm
    // does not list them separated by bars.
    if (option.Name == "--port") {
        for (const TPortChoice& port : PortChoices) {
            choices.push_back(port.Name);
        }
    } else if (option.Name == "--receiver") {
        for (const receiver::TReceiverProfile& profile : receiver::Receivers()) {
            choices.push_back(profile.Name);
        }
    } else if (option.ValueForm.find('|') != std::string_view::npos && option.ValueForm.find(' ') == std::string_view::npos &&
               option.ValueForm.find('{') == std::string_view::npos) {
        std::string_view rest = option.ValueForm;  // "E|W"
        // Cuts off one choice per turn: "E|W" gives "E" and leaves "W", where no bar is found, so
        // the whole rest is added and the loop ends.
        for (std::size_t bar = rest.find('|'); ; bar = rest.find('|')) {
            choices.push_back(rest.substr(0, bar));
            if (bar == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(bar + 1);
        }
    }
    // Empty when no fixed list is known; the completion script then looks for other ways to
    // complete the value.
    return choices;
}

// The pointers lead into the table of Options(), which lives as long as the program.
struct TOptionSection {
    std::string Title;
    std::vector<const TOptionRule*> Options;
};

// The options grouped as --help and the manual list them: the state, each command's own,
// and any option shared some other way.
std::vector<TOptionSection> OptionSections() {
    const std::pair<unsigned, std::string_view> titled[] = {
        {ForState, "STATE (render and send; an option left out keeps the simulator's default of 0, N, E)"},
        {ForScenario, "SCENARIO (render and send; times are simulated, paced on the wall clock by send only)"},
        {ForRender, "render"},
        {ForSend, "send"},
    };
    std::vector<TOptionSection> sections;
    for (const auto& [mask, title] : titled) {
        sections.push_back({std::string(title), {}});
        for (const TOptionRule& option : Options()) {
            // Equality, not a shared bit: a state option carries the bits of both render and send,
            // and testing for a shared bit would list it under those two as well.
            if (option.Commands == mask) {
                sections.back().Options.push_back(&option);
            }
        }
    }
    TOptionSection other{"Other options", {}};
    for (const TOptionRule& option : Options()) {
        // Catches any combination of bits that has no title above, so that an option added with a
        // new one still appears in the help.
        if (std::none_of(std::begin(titled), std::end(titled), [&](const auto& t) { return t.first == option.Commands; })) {
            other.Options.push_back(&option);
        }
    }
    if (!other.Options.empty()) {
        sections.push_back(std::move(other));
    }
    return sections;
}

// Paragraphs after the options, in --help and in the manual.
constexpr std::array<std::string_view, 3> Notes{
    "Numbers are written with \".\" whatever the locale; OPTION=VALUE works as well as OPTION VALUE.",
    "send prints \"Port: <name>\", \"Link: <path>\" and \"Device: <path>\" once the port is open, and "
    "\"Sent <N> bursts.\" when it stops; a burst that cannot be sent is reported on standard error.",
    "With --tcp and --udp it also prints \"TCP: <address>:<port>\" and \"UDP: <address>:<port>\" lines; "
    "a TCP client that falls too far behind in reading is disconnected; network failures are reported "
    "on standard error without stopping the bursts.",
};

constexpr std::string_view ExitStatusText =
    "Exit status: 0 done; 1 the port or a burst failed, the port was refused, or the TCP address "
    "cannot be listened on (the reason on standard error); 2 bad input, refused before anything is "
    "sent (one line on standard error).";

// `text` safe as roff body text: backslashes doubled, hyphens of options kept as minus signs, and
// a line that would start with "." or "'" protected.
std::string Roff(std::string_view text) {
    std::string result;
    for (const char c : text) {
        if (c == '\\') {
            result += "\\e";
        } else if (c == '-') {
            result += "\\-";
        } else {
            result += c;
        }
    }
    // Only the beginning is examined, so `text` has to be a single line. The inserted escape has
    // no width; it merely keeps roff from taking the first character as the start of a request.
    if (!result.empty() && (result.front() == '.' || result.front() == '\'')) {
        result.insert(0, "\\&");
    }
    return result;
}

} // namespace

// Returns a line that is ready to run, or throws TUsageError. If a scenario file is named, the
// result is not finished: the caller has to read the file and pass it to ApplyScenarioFile. A
// default TCommandLine is what is returned when help is asked for after a command.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    // Has to come first, because the tests below read the first word.
    if (arguments.empty()) {
        throw TUsageError("a command is needed: render, send or ports (see --help)");
    }
    // Asked for in place of a command, these ignore whatever follows.
    for (const TWholeLineRequest& request : WholeLineRequests) {
        // The test for an empty short name is needed: without it an empty first word would match
        // the requests that have none.
        if (arguments.front() == request.Name || (!request.ShortName.empty() && arguments.front() == request.ShortName)) {
            line.Command = request.Command;
            return line;
        }
    }
    const TCommandRule* command = FindCommand(arguments.front());
    if (command == nullptr) {
        throw TUsageError("unknown command " + Echo(arguments.front()) + " (see --help)");
    }
    line.Command = command->Command;
    if (line.Command == TCommand::Ctl) {
        // Looks at every word after "ctl" before parsing, so help is shown even if the rest of the
        // line is wrong.
        if (std::any_of(arguments.begin() + 1, arguments.end(), IsHelpRequest)) {
            return TCommandLine{};
        }
        line.Ctl = ParseCtl(arguments);
        return line;
    }

    // A --help among the options wins over values that are wrong, but never over a line that
    // cannot be read: an unknown option, or a --help taken as another option's value.
    bool help = false;
    // Holds the first refused value while reading goes on. `render --every x --help` shows the
    // help, and `render --every x --bogus` complains about --bogus, since an unknown option is
    // thrown at once.
    std::optional<TUsageError> refusedValue;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (IsHelpRequest(argument)) {
            help = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        // Without "=" the position is npos, and the whole word is the name.
        const std::string_view name = argument.substr(0, equals);
        const TOptionRule* option = FindOption(name);
        // An option of the other command is refused like an unknown one. For `render --port COM5`
        // the masks are 2 for the option and 5 for the command, which share no bit.
        if (option == nullptr || (option->Commands & command->Mask) == 0) {
            if (!argument.starts_with("-")) {
                throw TUsageError("unexpected argument " + Echo(argument));
            }
            throw TUsageError("unknown option " + Escaped(name) + " for " + std::string(command->Name) + " (see --help)");
        }
        const bool optionalValue = option->ValueForm.starts_with('[');
        const bool hasNext = index + 1 < arguments.size();
        std::string_view value;
        // A flag refuses "=" even with nothing after it.
        if (option->ValueForm.empty()) {
            if (equals != std::string_view::npos) {
                throw TUsageError(std::string(name) + " takes no value");
            }
        } else if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
            // An empty value is how a bare --log reaches its row, so "--log=" has to be refused
            // here or it would pass as that. For a required value the empty text goes on to the
            // option's own reader.
            if (value.empty() && optionalValue) {
                throw TUsageError(std::string(name) + "= needs a value: " + std::string(option->ValueForm));
            }
        } else if (optionalValue) {
            // The next word is taken only if it has no leading dash, so `--log --share` logs to
            // the default file. A path that begins with a dash has to be joined with "=".
            if (hasNext && !arguments[index + 1].starts_with("-")) {
                value = arguments[++index];
            }
        } else if (hasNext && !IsOptionName(arguments[index + 1])) {
            value = arguments[++index];
        } else {
            throw TUsageError(std::string(name) + " needs a value: " + std::string(option->ValueForm));
        }
        // Recorded as typed, with its dashes and without the value; ApplyScenarioFile compares
        // against this form.
        line.Given.emplace_back(name);
        try {
            ApplyOption(*option, line, name, value);
        } catch (const TUsageError& error) {
            // Later refusals are dropped, so the user is told about the leftmost mistake.
            if (!refusedValue) {
                refusedValue = error;
            }
        }
    }
    if (help) {
        // Must come before the refused value is thrown, or a wrong value would hide the help that
        // was asked for.
        return TCommandLine{};
    }
    if (refusedValue) {
        throw *refusedValue;
    }
    // With a scenario file the checks have to wait: `--count 5` is refused by itself, but is right
    // if the file says how often to send.
    if (!line.Scenario) {
        CheckCombination(line);
        line.Warnings = CheckDescription(line.Run);
    }
    return line;
}

void ApplyScenarioFile(TCommandLine& line, const TRunDescription& file) {
    // Merges the two descriptions, with the members given on the command line replacing those of
    // the file, and marks whether the command is send. CheckCombination has to follow, since two
    // sources that are each in order can still exclude each other, such as a --route option and a
    // replay in the file.
    line.Run = Overridden(file, line.Run, line.Command == TCommand::Send);
    CheckCombination(line);
    // A field the command line gave is named as typed; one from the file by its member there.
    line.Warnings = CheckDescription(line.Run, [&line](std::string_view field) {
        // Gives the name with its dashes, the form in which ParseCommandLine recorded it.
        const std::string option = OptionNameOf(field);
        if (std::find(line.Given.begin(), line.Given.end(), option) != line.Given.end() || !line.Scenario) {
            return option;
        }
        const TStateFieldRule* rule = StateFieldNamed(field);
        // Leads the user to the right place in the file. A field without a rule in the state table
        // gets a plain path: field "x" of run.json becomes "run.json's /x".
        return *line.Scenario + "'s " + (rule != nullptr ? rule->FilePointer() : "/" + std::string(field));
    });
}

// Joins the tables in a fixed order: commands, other requests, options by section, notes and exit
// status. Wrapped ends its text with a line break, so none is added after it.
std::string HelpText() {
    std::ostringstream text;
    text << ProgramName << ": " << Summary << ".\n\nUsage:\n";
    for (const TCommandRule& command : Commands) {
        text << "  norvgps " << command.Synopsis << "\n" << Wrapped(command.Help, HelpIndent);
    }
    for (const TWholeLineRequest& request : WholeLineRequests) {
        // Requests without help text are left out: the bare "help", which the synopsis of --help
        // covers, and the hidden ones.
        if (!request.Help.empty()) {
            text << "  norvgps " << request.Synopsis << "\n" << Wrapped(request.Help, HelpIndent);
        }
    }
    for (const TOptionSection& section : OptionSections()) {
        text << "\n" << section.Title << ":\n";
        for (const TOptionRule* option : section.Options) {
            text << "  " << OptionHead(*option) << "\n" << Wrapped(option->Help, HelpIndent);
        }
    }
    for (const std::string_view paragraph : Notes) {
        text << "\n" << Wrapped(paragraph, 0);
    }
    text << "\n" << Wrapped(ExitStatusText, 0);
    return text.str();
}

std::string VersionText() { return std::string(ProgramName) + " " + NORVGPS_VERSION + "\n"; }

// Writes roff source from the tables used by HelpText. Roff breaks the lines itself, so nothing
// goes through Wrapped, but text from the tables has to pass through Roff, or its dashes and
// backslashes would be misread.
std::string ManPageText() {
    std::ostringstream page;
    page << ".\\\" Made by norvgps --man from the table behind norvgps --help.\n"
         << ".TH NORVGPS 1 \"\" \"" << ProgramName << " " << NORVGPS_VERSION << "\" \"User Commands\"\n"
         << ".SH NAME\n" << ProgramName << " \\- " << Summary << "\n.SH SYNOPSIS\n";
    for (const TCommandRule& command : Commands) {
        // The .br ends the line; without it roff would run the synopses together into one
        // paragraph.
        page << ".B norvgps\n" << Roff(command.Synopsis) << "\n.br\n";
    }
    for (const TWholeLineRequest& request : WholeLineRequests) {
        if (!request.Help.empty()) {
            page << ".B norvgps\n" << Roff(request.Synopsis) << "\n.br\n";
        }
    }
    page << ".SH DESCRIPTION\n";
    for (const TCommandRule& command : Commands) {
        // .TP takes the next line as the tag and what follows as its indented text, so the line
        // breaks here are part of the format.
        page << ".TP\n.B " << command.Name << "\n" << Roff(command.Help) << "\n";
    }
    for (const TWholeLineRequest& request : WholeLineRequests) {
        if (!request.Help.empty()) {
            page << ".TP\n.B " << Roff(request.Synopsis) << "\n" << Roff(request.Help) << "\n";
        }
    }
    page << ".SH OPTIONS\n";
    for (const TOptionSection& section : OptionSections()) {
        page << ".SS " << Roff(section.Title) << "\n";
        for (const TOptionRule* option : section.Options) {
            page << ".TP\n.B " << Roff(OptionHead(*option)) << "\n" << Roff(option->Help) << "\n";
        }
    }
    page << ".SH NOTES\n";
    for (const std::string_view paragraph : Notes) {
        page << ".PP\n" << Roff(paragraph) << "\n";
    }
    page << ".SH EXIT STATUS\n" << Roff(ExitStatusText) << "\n"
         << ".SH SEE ALSO\n.BR NorvGPSDemo (1),\n.BR gpsd (8)\n";
    return page.str();
}

// The script works in three steps: the first word is completed from commands and requests, a word
// after an option that needs a value from that option's choices, and any other word from the
// options of the command. Names are put between single quotes as they are, so no name or choice in
// the tables may contain one.
std::string BashCompletionText() {
    std::ostringstream script;
    script << "# bash completion for norvgps, made by norvgps --bash-completion from the table behind --help.\n"
              "_norvgps() {\n"
              "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} options=\n"
              "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
              "        COMPREPLY=($(compgen -W '";
    for (const TCommandRule& command : Commands) {
        script << command.Name << " ";
    }
    for (const TWholeLineRequest& request : WholeLineRequests) {
        if (!request.Hidden) {
            script << request.Name << " ";
        }
    }
    script << "' -- \"$cur\"))\n"
              "        return\n"
              "    fi\n"
              "    case $prev in\n";
    // Covers the options of both commands at once, because the case in the script looks at the
    // previous word and not at the command.
    for (const TOptionRule& option : Options()) {
        if (option.ValueForm.empty() || option.ValueForm.starts_with('[')) {
            continue;  // a flag, or a value that must be joined with "=": the next word is an option
        }
        script << "        " << option.Name << ") ";
        const std::vector<std::string_view> choices = ValueChoices(option);
        // Fixed choices come first, then file names for a FILE or PATH, which also covers the
        // "FILE.json" of --scenario.
        if (!choices.empty()) {
            script << "COMPREPLY=($(compgen -W '";
            for (const std::string_view choice : choices) {
                script << choice << " ";
            }
            script << "' -- \"$cur\"))";
        } else if (option.ValueForm.find("FILE") != std::string_view::npos ||
                   option.ValueForm.find("PATH") != std::string_view::npos) {
            script << "COMPREPLY=($(compgen -f -- \"$cur\"))";
        } else {
            // Gives no suggestions of its own. The "-o default" at the end of the script then lets
            // readline fall back to its file names.
            script << "COMPREPLY=()";
        }
        // The return keeps the option names further down from being offered where a value is
        // expected.
        script << "; return ;;\n";
    }
    script << "    esac\n"
              "    case ${COMP_WORDS[1]} in\n";
    for (const TCommandRule& command : Commands) {
        // --help is written directly because it is not in the option table. For commands with a
        // mask of 0 it is the only entry.
        script << "        " << command.Name << ") options='--help";
        for (const TOptionRule& option : Options()) {
            // A shared bit is enough here, unlike in OptionSections: the state options are to be
            // offered after render as well as after send.
            if ((option.Commands & command.Mask) != 0) {
                script << " " << option.Name;
            }
        }
        script << "' ;;\n";
    }
    // If the first word is no known command, `options` is still empty and nothing is suggested
    // from it.
    script << "    esac\n"
              "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
              "}\n"
              "complete -o default -F _norvgps norvgps\n";
    return script.str();
}

} // namespace norvgps::cli
