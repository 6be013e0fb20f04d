// The one builder of what moves the receiver in a run: routes, logs and dead reckoning, with one
// set of rules for every front end (render, send, the window, the benchmarks, the control
// channel's route and replay). Everything is read and checked before a player sees it, so a
// refusal changes nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Truth.h"
#include "player/Player.h"
#include "player/ReceiverRenderer.h"
#include "port/InputFile.h"
#include "run/RunDescription.h"
#include "scenario/Dynamics.h"
#include "scenario/NmeaLog.h"
#include "scenario/RouteFile.h"
#include "scenario/Scenario.h"

namespace norvgps {

// What moves the receiver, ready for a player; empty (Fixed) when nothing does.
struct TRunScenario {
    TScenarioKind Kind = TScenarioKind::Fixed;
    // Dead reckoning or a route.
    std::unique_ptr<TScenario> Scenario;
    // A log.
    std::unique_ptr<TNmeaLogReader> Replay;
    // The route or the log starts over at its end.
    bool Loop = false;
    // A log's time and date fields are rewritten to the simulated clock.
    bool Restamp = false;
    // How long the scenario lasts; nothing when it never ends (a log, dead reckoning, a loop).
    std::optional<TSimMillis> Length;

    // A route's points, for a front end that draws them (the route's own, not a copy); empty
    // otherwise, and once the scenario has been handed to a player.
    const std::vector<TRoutePoint>& Points() const;
};

// How a front end tells its user to give a route without times a speed, in the refusal of one
// that has none ("give --speed-kmh or --speed-knots above 0").
struct TRouteSpeedHint {
    std::string_view Text;
};
inline constexpr TRouteSpeedHint OptionSpeedHint{"give --speed-kmh or --speed-knots above 0"};
inline constexpr TRouteSpeedHint SetSpeedHint{"set a speed above 0 first"};

// How a route without times is driven: within these limits (nothing: at its speed from the first
// point to the last, turning at once), leaving its first point at the entry speed (the speed the
// receiver had when the route was loaded; 0 from rest).
struct TRouteDriving {
    std::optional<TDynamics> Dynamics;
    double EntrySpeed = 0.0;
};

// A route from its points, where `here` (the state's fixed point) gives the speed of a route
// without times and the altitude where points have none. A single point without a time goes
// nowhere, whatever the speed; several need a speed above 0. Throws TInputError naming `name`.
TRunScenario BuildRoute(std::vector<TRoutePoint> points, const std::string& name, const TTruth& here, bool loop,
                        TRouteSpeedHint hint, const TRouteDriving& driving = {});

// The points of a route file's text in `format` (a name from RouteFormatNames; empty: the content
// tells), as the control channel sends it; needs no player, so it is read before the player takes
// the route. Throws TInputError.
std::vector<TRoutePoint> ReadRouteContent(const std::string& text, std::string_view format, const std::string& name);

// A route from a file's text in `format`, as ReadRouteContent reads it. Throws TInputError.
TRunScenario BuildRouteText(const std::string& text, std::string_view format, const std::string& name,
                            const TTruth& here, bool loop, TRouteSpeedHint hint, const TRouteDriving& driving = {});

// A log from its text; `every` paces a log without times. Throws TInputError.
TRunScenario BuildReplayText(const std::string& text, const std::string& name, TSimMillis every, bool restamp, bool loop);

// How a front end has routes built: how it asks for a speed, and whether a route that would end at
// its first burst (a single point without a count or a duration) is refused, as the command line
// does, or played (the window, whose play then stands at the point).
struct TRouteRules {
    TRouteSpeedHint Hint = OptionSpeedHint;
    bool RefuseInstant = true;
};

// What the run describes moving the receiver, its files (and inline content) read with `opener`,
// from `here`: the state's fixed point with the run's own state given in its place. Throws
// TInputError, before anything is sent.
TRunScenario BuildRunScenario(const TRunDescription& run, const TTruth& here, const TInputFileOpener& opener,
                              const TRouteRules& rules = {});

// The renderer of a run's bursts around `simulator` (which holds the rest of the state): the sky,
// the profile and the dilutions `state` asks for, its ephemeris read with `opener`; `clock` as for
// TReceiverRenderer. Throws TInputError naming the file when the ephemeris cannot be used, and
// when a fix kind or a sentence asks for a profile the state does not give.
std::unique_ptr<TReceiverRenderer> BuildRenderer(TNorvGPSSimulator& simulator, TPlayerClock* clock,
                                                 const TStateOptions& state, const TInputFileOpener& opener);

// `here` with the position, course, speed and altitude that `state` gives in their place.
TTruth StartOf(TTruth here, const TStateOptions& state);

// Hands the scenario to the player, from its next burst on (before the first, or inside a command).
void Load(TPlayerControl& player, TRunScenario scenario);

} // namespace norvgps
