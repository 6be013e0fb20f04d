/*
 * Turns a route, a log or a run's description into a TRunScenario, hands it to a player, and
 * builds the renderer of a run. Route text or a route file becomes points, which BuildRoute makes
 * into a scenario with its speed and length; a log becomes a reader. Load is the one step here
 * that touches a player, so building must have finished before it. Exceptions caught here from the
 * scenario and sky classes leave as TInputError.
 */
#include "run/RunBuilder.h"

#include <stdexcept>
#include <utility>

#include "model/Echo.h"
#include "model/Geodesy.h"
#include "scenario/InputError.h"
#include "scenario/Route.h"

namespace norvgps {
namespace {

// A single point goes nowhere: any speed serves to make it a route.
constexpr double StandingSpeed = 1.0;

TRunScenario Replay(std::unique_ptr<TNmeaLogReader> reader, bool restamp, bool loop) {
    TRunScenario scenario;
    scenario.Kind = TScenarioKind::Replay;
    scenario.Replay = std::move(reader);
    scenario.Restamp = restamp;
    scenario.Loop = loop;
    return scenario;
}

} // namespace

TRunScenario BuildRoute(std::vector<TRoutePoint> points, const std::string& name, const TTruth& here, bool loop,
                        TRouteSpeedHint hint, const TRouteDriving& driving) {
    // Must come first: front() below is undefined on an empty vector.
    if (points.empty()) {
        throw TInputError(name + ": empty route: the file has nothing in it");
    }
    TRouteOptions options;
    options.Altitude = here.Altitude;
    options.Loop = loop;
    // The first point alone decides whether the route has times; if it has one, the speed in
    // `here` is not used. Without times, one point is accepted even with `here` at 0 m/s, while
    // two points are then refused with the hint.
    if (!points.front().Time) {
        if (points.size() == 1) {
            options.SpeedMetresPerSecond = StandingSpeed;
        } else if (here.SpeedMetresPerSecond > 0.0) {
            options.SpeedMetresPerSecond = here.SpeedMetresPerSecond;
        } else {
            throw TInputError(name + ": the route has no times: " + std::string(hint.Text));
        }
    }
    TRunScenario scenario;
    scenario.Kind = TScenarioKind::Route;
    scenario.Loop = loop;
    try {
        // An untimed route of several points has had its speed set above, so the dereference
        // holds. Limits given for a timed route or a single point have no effect.
        if (driving.Dynamics && !points.front().Time && points.size() > 1) {
            scenario.Scenario = std::make_unique<TDrivenRoute>(std::move(points), *options.SpeedMetresPerSecond,
                                                               driving.EntrySpeed, options.Altitude, loop, *driving.Dynamics);
        } else {
            scenario.Scenario = std::make_unique<TRouteScenario>(std::move(points), options);
        }
    } catch (const std::invalid_argument& refusal) {
        throw TInputError(name + ": " + refusal.what());
    }
    scenario.Length = scenario.Scenario->Length();
    return scenario;
}

const std::vector<TRoutePoint>& TRunScenario::Points() const {
    // Static, so the returned reference outlives the call. It also answers once the pointer was
    // moved out, when Kind may still say Route.
    static const std::vector<TRoutePoint> none;
    // Only BuildRoute makes a route: a TRouteScenario, or a TDrivenRoute for one driven within limits.
    if (Kind != TScenarioKind::Route || !Scenario) {
        return none;
    }
    if (const auto* driven = dynamic_cast<const TDrivenRoute*>(Scenario.get())) {
        return driven->Points();
    }
    // An unchecked cast: a further route class would need its own test above.
    return static_cast<const TRouteScenario&>(*Scenario).Points();
}

std::vector<TRoutePoint> ReadRouteContent(const std::string& text, std::string_view format, const std::string& name) {
    std::optional<TRouteFormat> chosen;
    if (!format.empty()) {
        chosen = RouteFormatNamed(format);
        if (!chosen) {
            throw TInputError(name + ": unknown route format " + Echo(format) + ": gpx, kml, geojson or csv");
        }
    }
    return ReadRouteText(text, name, chosen);
}

TRunScenario BuildRouteText(const std::string& text, std::string_view format, const std::string& name,
                            const TTruth& here, bool loop, TRouteSpeedHint hint, const TRouteDriving& driving) {
    return BuildRoute(ReadRouteContent(text, format, name), name, here, loop, hint, driving);
}

TRunScenario BuildReplayText(const std::string& text, const std::string& name, TSimMillis every, bool restamp, bool loop) {
    const TInputFileOpener opener = [&text](const std::string&) { return MakeMemoryInputFile(text); };
    return Replay(std::make_unique<TNmeaLogReader>(opener, name, every), restamp, loop);
}

TRunScenario BuildRunScenario(const TRunDescription& run, const TTruth& here, const TInputFileOpener& opener,
                              const TRouteRules& rules) {
    // Route goes before replay and replay before move, so a run that gives several gets the first.
    // The 0.0 makes the route start from rest.
    if (run.Route) {
        const std::string& name = run.Route->Name;
        TRunScenario route =
            BuildRoute(ReadRouteFile(opener, name), name, here, run.Loop, rules.Hint, TRouteDriving{run.State.Dynamics, 0.0});
        const bool bounded = run.Time.Duration || run.Time.Count;
        // An unset Length compares unequal to zero, so a route without an end is not refused here.
        if (rules.RefuseInstant && route.Length == TSimMillis{0} && !bounded) {
            throw TInputError(name + ": a route of a single point needs --duration");
        }
        return route;
    }
    if (run.Replay) {
        return Replay(std::make_unique<TNmeaLogReader>(opener, run.Replay->Name, EveryOf(run)), run.Restamp, run.Loop);
    }
    // Without a move this is returned as Fixed with both pointers null, and Load then does
    // nothing.
    TRunScenario scenario;
    if (run.Move) {
        scenario.Kind = TScenarioKind::Move;
        scenario.Scenario = std::make_unique<TDeadReckoning>(TTrackPoint{here.Latitude, here.Longitude, here.CourseDegrees},
                                                             here.SpeedMetresPerSecond, here.Altitude);
    }
    return scenario;
}

std::unique_ptr<TReceiverRenderer> BuildRenderer(TNorvGPSSimulator& simulator, TPlayerClock* clock,
                                                 const TStateOptions& state, const TInputFileOpener& opener) {
    // Optional because the receiver is built inside the try but used after it.
    std::optional<receiver::TSkyReceiver> sky;
    try {
        sky.emplace(SkyOptionsOf(state), opener);
    } catch (const TInputError&) {
        throw;
    } catch (const std::runtime_error& error) {
        // An ephemeris that is no RINEX, or a file the system refuses.
        throw TInputError(error.what());
    } catch (const std::invalid_argument& error) {
        throw TInputError(error.what());
    }
    auto renderer = std::make_unique<TReceiverRenderer>(simulator, clock, std::move(*sky), GivenDilutionOf(state), opener);
    // Reports the first refusal; the throw also destroys the renderer, so no half-configured one
    // gets out.
    if (const std::vector<std::string> refusals = renderer->ApplyProfileSentences(state); !refusals.empty()) {
        throw TInputError(refusals.front());
    }
    return renderer;
}

// What counts is whether a field was given, not its value: a heading of 0 replaces a course of 90,
// and no heading keeps the 90.
TTruth StartOf(TTruth here, const TStateOptions& state) {
    if (state.Latitude) {
        here.Latitude = DegreesOf(*state.Latitude);
    }
    if (state.Longitude) {
        here.Longitude = DegreesOf(*state.Longitude);
    }
    if (state.Heading) {
        here.CourseDegrees = *state.Heading;
    }
    if (const std::optional<double> speed = SpeedMetresPerSecondOf(state)) {
        here.SpeedMetresPerSecond = *speed;
    }
    if (state.Altitude) {
        here.Altitude = *state.Altitude;
    }
    return here;
}

// An empty scenario leaves the player as it is rather than stopping what it plays. Loop is passed
// on for a log here; a route already took it in BuildRoute.
void Load(TPlayerControl& player, TRunScenario scenario) {
    if (scenario.Replay) {
        player.SetReplay(std::move(scenario.Replay), scenario.Loop, scenario.Restamp);
    } else if (scenario.Scenario) {
        player.SetScenario(std::move(scenario.Scenario), scenario.Kind);
    }
}

} // namespace norvgps
