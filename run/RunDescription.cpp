/*
 * Lays one description of a run over another and turns the result into the player's options.
 * PlayerOptionsOf fills in the defaults and refuses a run that leaves the calendar, so a caller
 * gets either usable options or an exception. The functions share no state: each works from the
 * description it is handed. InlineInputOpener lets inline content be opened by name as a file is.
 */
#include "run/RunDescription.h"

#include <cmath>
#include <utility>

#include "model/Calendar.h"

namespace norvgps {
namespace {

// Refuses a run that would date a burst outside the calendar: a count or a duration that reaches
// past the end of year 9999, or a clock fault that moves the date out.
void CheckCalendar(const TRunDescription& run, const TPlayerOptions& options) {
    // Counted from the start, so that no product of a count and an interval can overflow.
    const TSimMillis room = CalendarEndInstant - options.Start;
    // The last burst falls (Count - 1) * Every after the start and must come before the calendar's
    // end. With 10 ms of room and 3 ms between bursts, 9 / 3 allows 3 intervals: a count of 4 ends
    // at 9 ms and passes, a count of 5 would reach 12 ms.
    const bool countCrosses = options.Count && options.Every > 0 && *options.Count - 1 > (room - 1) / options.Every;
    const bool durationCrosses = options.Duration && *options.Duration > room;
    // With both limits given, one that stays inside the calendar is enough. A run with neither
    // limit passes here.
    const bool crosses = options.Count && options.Duration ? countCrosses && durationCrosses : countCrosses || durationCrosses;
    if (crosses) {
        throw TInputError("the run would go on past the end of year 9999, where the receiver's calendar ends; "
                          "start earlier or make the run shorter");
    }
    run.Faults.CheckCalendar(options.Start);
}

} // namespace

TRunDescription Overridden(TRunDescription base, const TRunDescription& given, bool outputs) {
    MergeState(base.State, given.State);
    const auto fill = [](auto& into, const auto& from) {
        if (from) {
            into = from;
        }
    };
    fill(base.Time.Time, given.Time.Time);
    fill(base.Time.Start, given.Time.Start);
    fill(base.Time.Rate, given.Time.Rate);
    fill(base.Time.Duration, given.Time.Duration);
    fill(base.Time.EverySeconds, given.Time.EverySeconds);
    fill(base.Time.Count, given.Time.Count);
    fill(base.Seed, given.Seed);
    fill(base.Outputs.FaultLog, given.Outputs.FaultLog);
    if (given.Move || given.Route || given.Replay) {
        base.Move = given.Move;
        base.Route = given.Route;
        base.Replay = given.Replay;
        base.Loop = given.Loop;
        base.Restamp = given.Restamp;
    } else {
        // Without a new mover the flags are joined, so `given` can switch them on but not off.
        base.Loop = base.Loop || given.Loop;
        base.Restamp = base.Restamp || given.Restamp;
    }
    if (!given.Faults.Faults().empty()) {
        base.Faults = given.Faults;
    }
    // The fault log was merged above, so it outlives the other outputs dropped here.
    if (!outputs) {
        TRunOutputs kept;
        kept.FaultLog = std::move(base.Outputs.FaultLog);
        base.Outputs = std::move(kept);
        return base;
    }
    TRunOutputs& into = base.Outputs;
    const TRunOutputs& from = given.Outputs;
    fill(into.Port, from.Port);
    fill(into.Tcp, from.Tcp);
    fill(into.TcpMaxClients, from.TcpMaxClients);
    fill(into.ControlTcp, from.ControlTcp);
    if (!from.Udp.empty()) {
        into.Udp = from.Udp;
    }
    into.UdpBroadcast = into.UdpBroadcast || from.UdpBroadcast;
    into.NoPort = into.NoPort || from.NoPort;
    into.Share = into.Share || from.Share;
    into.WaitReader = into.WaitReader || from.WaitReader;
    // The path is replaced even when `from` names none, so a path from `base` does not stick to
    // the new request.
    if (from.Log) {
        into.Log = true;
        into.LogPath = from.LogPath;
    }
    return base;
}

TRunDescription WithReportProfile(TRunDescription run) {
    if (run.Faults.NeedsReportRendering() && !run.State.Nmea && !run.State.Receiver) {
        run.State.Nmea = receiver::TNmeaProfile::Nmea23;
    }
    return run;
}

TSimMillis EveryOf(const TRunDescription& run) {
    const double seconds = run.Time.EverySeconds.value_or(DefaultScenarioEverySeconds);
    // Rounds, since a product just under a whole millisecond would otherwise lose one.
    return static_cast<TSimMillis>(std::llround(seconds * static_cast<double>(MillisPerSecond)));
}

bool IsTimedRun(const TRunDescription& run) {
    const TRunTime& time = run.Time;
    return time.EverySeconds || run.Move || run.Route || run.Replay || time.Start || time.Duration || time.Count;
}

TPlayerOptions PlayerOptionsOf(const TRunDescription& run, TSimMillis now) {
    TPlayerOptions options;
    const bool file = run.Route || run.Replay;
    options.Every = EveryOf(run);
    options.Count = run.Time.Count;
    // Every already holds its default by now, so the test asks what the run itself gave. A start
    // or Move alone still plays one burst.
    if (!run.Time.EverySeconds && !file && !run.Time.Duration && !run.Time.Count) {
        options.Count = 1;
    }
    options.Duration = run.Time.Duration;
    options.Rate = run.Time.Rate.value_or(1.0);
    options.Restamp = run.Restamp;
    options.Seed = run.Seed.value_or(DefaultSeed);
    options.Dynamics = run.State.Dynamics;
    options.Start = run.Time.Start ? InstantOf(run.Time.Start->Reading) : now;
    // Has to follow the assignments above: it reads Start, Every, Count and Duration.
    CheckCalendar(run, options);
    return options;
}

TInputFileOpener InlineInputOpener(const TRunDescription& run, TInputFileOpener files) {
    std::vector<TRunInput> given;
    for (const auto& input : {run.Route, run.Replay}) {
        if (input && input->Content) {
            given.push_back(*input);
        }
    }
    // The opener owns copies of the inline inputs, so it may outlive `run`, and the same name can
    // be opened again.
    return [given = std::move(given), files = std::move(files)](const std::string& path) {
        for (const TRunInput& input : given) {
            if (input.Name == path) {
                return MakeMemoryInputFile(*input.Content);
            }
        }
        return files(path);
    };
}

} // namespace norvgps
