// A scenario file: one JSON document holding what a front end can be told (the receiver's state,
// its sentences and profile, a route or a log to replay, the simulated time, the sky, the outputs)
// and a timeline of faults. Every front end reads it the same way and gets the same state struct
// the command line fills; the file's schema is docs/scenario.schema.json.
//
//   {"state": {"lat": "48:07:02N", "lon": 11.5167, "speed-kmh": 80, "strict": true},
//    "move": true, "time": {"every": 1, "count": 60}, "seed": 7,
//    "faults": [{"kind": "outage", "start": 20, "duration": 15}]}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faults/FaultParse.h"
#include "scenario/InputError.h"
#include "port/InputFile.h"
#include "port/Network.h"
#include "simulator/NorvGPSSimulator.h"
#include "player/Player.h"
#include "model/SimTime.h"
#include "scenario/StateOptions.h"
#include "scenario/Values.h"

namespace norvgps {

// Bounds of the time between bursts, in seconds.
inline constexpr double MinimumEverySeconds = 0.1;
inline constexpr double MaximumEverySeconds = 3600.0;
// The time between bursts of a route or a log that does not say, in seconds.
inline constexpr double DefaultScenarioEverySeconds = 1.0;
// The most TCP clients served at once.
inline constexpr std::size_t MaximumTcpClients = 65536;
// The largest scenario file read; routes and logs of any size belong in files of their own.
inline constexpr std::uint64_t MaximumScenarioFileBytes = 4ULL * 1024 * 1024;

// A member of a scenario file that cannot be used: what() is "FILE: /json/pointer: reason" (the
// pointer left out when the reason concerns the whole document).
class TScenarioFileError : public TInputError {
public:
    TScenarioFileError(const std::string& file, std::string pointer, std::string reason);
    std::string Pointer;
    std::string Reason;
};

// A route or a log, named by a file or given inline in the scenario file.
struct TScenarioInput {
    // The file, relative names taken from the scenario file's directory; for inline content, the
    // name messages give it ("trip.json#/route").
    std::string Name;
    // The content given inline (a GeoJSON object for a route, the lines of a log); nothing: read Name.
    std::optional<std::string> Content;
};

struct TScenarioTime {
    // A single burst's clock reading (render).
    std::optional<TDateTime> Time;
    std::optional<TStartTime> Start;
    std::optional<double> Rate;
    std::optional<TSimMillis> Duration;
    std::optional<double> EverySeconds;
    std::optional<std::int64_t> Count;
};

// Where send's bursts go besides standard output; front ends without these outputs ignore them.
struct TScenarioOutputs {
    std::optional<TCommPort> Port;
    std::optional<TEndpoint> Tcp;
    std::optional<std::size_t> TcpMaxClients;
    std::vector<TEndpoint> Udp;
    bool UdpBroadcast = false;
    bool NoPort = false;
    // Appends the bursts to the log; LogPath, when given, names it.
    bool Log = false;
    std::optional<std::string> LogPath;
    bool Share = false;
    bool WaitReader = false;
    std::optional<TEndpoint> ControlTcp;
    // Where every fault applied is written, one JSON line each.
    std::optional<std::string> FaultLog;
};

struct TScenarioFile {
    // The receiver's state, sentences, profile and sky, as every front end fills it.
    TStateOptions State;
    TScenarioTime Time;
    // Dead reckoning along the heading at the speed.
    bool Move = false;
    std::optional<TScenarioInput> Route;
    std::optional<TScenarioInput> Replay;
    bool Loop = false;
    bool Restamp = false;
    std::optional<std::uint64_t> Seed;
    TScenarioOutputs Outputs;
    faults::TFaultTimeline Faults;
};

// Reads the scenario document `text`; `path` names the file in messages and is where relative
// file names start from. Throws TScenarioFileError naming the JSON pointer of the first bad member.
TScenarioFile ParseScenarioFile(std::string_view text, const std::string& path);

// Reads the scenario file at `path` (at most MaximumScenarioFileBytes); throws TInputError when it
// cannot be read, TScenarioFileError when a member is bad.
TScenarioFile ReadScenarioFile(const TInputFileOpener& opener, const std::string& path);

// An opener that serves the file's inline route and log under their names and opens every other
// path with `files`.
TInputFileOpener InlineInputOpener(const TScenarioFile& scenario, TInputFileOpener files);

// The player's options the file gives: every, count, duration, rate, restamp and seed; the start
// is the file's reading, or `now` (the instant the clock shows at the first burst) without one.
// A file with neither every, a duration, a route nor a log plays a single burst.
TPlayerOptions PlayerOptionsOf(const TScenarioFile& scenario, TSimMillis now);

} // namespace norvgps
