// One description of a run, whoever gives it: the command line and a scenario file are read into
// this one type, and the one builder (run/RunBuilder.h) turns it into what the player plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faults/FaultParse.h"
#include "port/InputFile.h"
#include "port/Network.h"
#include "model/SimTime.h"
#include "player/Player.h"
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

// A route or a log: a file, or content given inline under a name of its own.
struct TRunInput {
    // The file; for inline content, the name messages give it ("trip.json#/route").
    std::string Name;
    // The content given inline; nothing: read the file Name.
    std::optional<std::string> Content;
};

struct TRunTime {
    // A single burst's clock reading (render).
    std::optional<TDateTime> Time;
    std::optional<TStartTime> Start;
    std::optional<double> Rate;
    std::optional<TSimMillis> Duration;
    std::optional<double> EverySeconds;
    std::optional<std::int64_t> Count;
};

// Where send's bursts go besides standard output; front ends without these outputs ignore them.
struct TRunOutputs {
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

struct TRunDescription {
    // The receiver's state, sentences, profile and sky.
    TStateOptions State;
    TRunTime Time;
    // What moves the receiver: at most one of dead reckoning, a route and a log.
    bool Move = false;
    std::optional<TRunInput> Route;
    std::optional<TRunInput> Replay;
    bool Loop = false;
    bool Restamp = false;
    std::optional<std::uint64_t> Seed;
    TRunOutputs Outputs;
    faults::TFaultTimeline Faults;
};

// `base` with every member `given` gives in its place: the state field by field; a route, a log or
// dead reckoning in `given` replaces all three of `base` (with its loop and restamp); `given`'s
// faults replace the whole list; the outputs only when `outputs` (a front end without them keeps
// only the fault log).
TRunDescription Overridden(TRunDescription base, const TRunDescription& given, bool outputs);

// The run with the profile its faults need: faults on the fix, the position, the dilutions or the
// satellites show only in a burst written from the receiver's report, so without a profile chosen
// such a run is written in NMEA 2.3.
TRunDescription WithReportProfile(TRunDescription run);

// The simulated time between bursts the description asks for.
TSimMillis EveryOf(const TRunDescription& run);

// Whether the description asks for a run of bursts on the simulated clock (rather than a single
// burst of the clock now or at Time).
bool IsTimedRun(const TRunDescription& run);

// The player's options: every, count, duration, rate, restamp and seed; the start is the run's
// reading, or `now` (the instant the clock shows at the first burst) without one. A run with
// neither every, a duration, a route nor a log plays a single burst.
TPlayerOptions PlayerOptionsOf(const TRunDescription& run, TSimMillis now);

// An opener that serves the run's inline route and log under their names and opens every other
// path with `files`.
TInputFileOpener InlineInputOpener(const TRunDescription& run, TInputFileOpener files);

} // namespace norvgps
