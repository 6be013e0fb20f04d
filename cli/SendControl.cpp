/*
 * Applies control commands to a sending simulator between bursts and keeps a snapshot of its state
 * for whoever asks. Submit queues a command with its callback; BeforeBurst applies the queue in
 * order, moves the simulator along its track, renews the snapshot and then runs the callbacks.
 * Route, replay and stop also go to the attached player first, and wait in the queue until its
 * outcome is there. SendBurst hands each burst to the listener together with the simulator's
 * position and motion. FMutex guards the queue, the snapshot and the post function; FListenerMutex
 * guards the listener.
 */
#include "SendControl.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "InputError.h"
#include "Movement.h"
#include "NullPort.h"
#include "Protocol.h"

namespace norvgps::cli {
namespace {

constexpr double KmhPerMetrePerSecond = 3.6;

// Keeps what a simulator refuses, for a set to answer with the simulator's own message.
class TRefusalRecord final : public TErrorReport {
public:
    explicit TRefusalRecord(std::vector<std::string>& messages) : FMessages(messages) {}
    void ShowError(const std::string& text) override { FMessages.push_back(text); }

private:
    std::vector<std::string>& FMessages;
};

// The sentence switches as the simulator reads them, in the order of SentenceNames().
constexpr std::array<bool (TNorvGPSSimulator::*)() const, 7> SentenceSwitches{
    &TNorvGPSSimulator::GPZDA_Enabled, &TNorvGPSSimulator::GPGGA_Enabled, &TNorvGPSSimulator::GPGLL_Enabled,
    &TNorvGPSSimulator::GPVTG_Enabled, &TNorvGPSSimulator::GPRMC_Enabled, &TNorvGPSSimulator::GPGSA_Enabled,
    &TNorvGPSSimulator::GPGSV_Enabled,
};

// Joins the names of the enabled sentences with commas; none enabled gives an empty string. Names
// and switches are paired by index alone, so a change of order in one needs the same change in the
// other.
std::string SentenceList(const TNorvGPSSimulator& simulator) {
    const std::vector<std::string_view> names = SentenceNames();
    std::string list;
    for (std::size_t index = 0; index < names.size() && index < SentenceSwitches.size(); ++index) {
        if ((simulator.*SentenceSwitches[index])()) {
            list += (list.empty() ? "" : ",") + std::string(names[index]);
        }
    }
    return list;
}

// Names an inline route or log in the player's messages.
constexpr std::string_view InlineRouteName = "route";
constexpr std::string_view InlineReplayName = "replay";

// These commands need the player as well as the simulator, so Submit posts them to it before they
// are queued.
bool IsScenarioCommand(const control::TCommand& command) {
    return std::holds_alternative<control::TRouteCommand>(command) ||
           std::holds_alternative<control::TReplayCommand>(command) ||
           std::holds_alternative<control::TStopCommand>(command);
}

// The player's half of route, replay and stop; a file that does not read changes nothing.
control::TOutcome LoadScenario(TPlayerControl& player, const control::TCommand& command) {
    // Only TInputError becomes a refusal here; other exceptions pass through to whoever runs the
    // posted function.
    try {
        if (const auto* route = std::get_if<control::TRouteCommand>(&command)) {
            const std::string name = route->Format.empty() ? std::string(InlineRouteName)
                                                           : std::string(InlineRouteName) + " (" + route->Format + ")";
            player.LoadRoute(route->Content, name, route->Loop);
        } else if (const auto* replay = std::get_if<control::TReplayCommand>(&command)) {
            player.LoadReplay(replay->Content, std::string(InlineReplayName), replay->Restamp, replay->Loop);
        } else {
            player.StopScenario();
        }
    } catch (const TInputError& error) {
        return {error.what()};
    }
    return {};
}

} // namespace

// Anchor comes before Snapshot, which reads the track time that Anchor sets. The simulator keeps a
// pointer to this object as an output until the destructor detaches it, so the simulator must
// outlive it.
TSendControl::TSendControl(TNorvGPSSimulator& simulator, bool moving, std::string portName,
                           std::function<std::size_t()> networkReaders)
    : FSimulator(simulator), FPortName(std::move(portName)), FNetworkReaders(std::move(networkReaders)), FMoving(moving) {
    Anchor();
    FState = Snapshot();
    FSimulator.AttachOutput(this);
}

TSendControl::~TSendControl() { FSimulator.DetachOutput(this); }

// Builds a scratch simulator on a null port and an empty device map, so trying out a set opens no
// real port. Its error report holds a reference to FRefusals, which ties the scratch simulator to
// this very object.
TSetReader::TSetReader() {
    TSimulatorSeams seams;
    seams.Port = MakeNullPort();
    seams.DeviceMap = MakeEmptySerialDeviceMap();
    seams.ErrorReport = std::make_unique<TRefusalRecord>(FRefusals);
    FScratch = std::make_unique<TNorvGPSSimulator>(std::move(seams));
}

// Answers an empty string when the set is acceptable, otherwise the first refusal. If the fields
// do not parse, `state` is left as it was.
std::string TSetReader::Read(const control::TSetCommand& set, bool strictNow, TStateOptions& state) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<bool> strict;
    for (const control::TFieldValue& field : set.Fields) {
        fields.emplace_back(field.Name, field.Text);
        if (field.Name == "strict") {
            strict = field.Text == "true";
        }
    }
    try {
        state = ReadStateOptions(fields);
    } catch (const TUsageError& error) {
        return error.what();
    }
    // A set that does not name strict keeps the mode in force, passed as strictNow, instead of
    // falling back to a default.
    state.Strict = strict.value_or(strictNow);
    // Every setter checks its value alone, so a simulator of its own tells the refusals.
    FRefusals.clear();
    ApplyState(*FScratch, state);
    return FRefusals.empty() ? std::string() : FRefusals.front();
}

std::vector<control::TStateField> StateFieldsOfOptions() {
    std::vector<control::TStateField> fields;
    for (const auto& [name, flag] : StateOptionNames()) {
        fields.push_back({name, flag ? control::TFieldKind::Flag : control::TFieldKind::Value});
    }
    return fields;
}

nlohmann::json StateOf(const TNorvGPSSimulator& s) {
    const TTrackPoint where = TrackPointOf(s);
    return {
        {"lat", where.Latitude},
        {"lon", where.Longitude},
        {"heading", s.Heading()},
        {"speed-kmh", TNorvGPSSimulator::KnotsToKmh(s.Speed())},
        {"speed-knots", s.Speed()},
        {"altitude", s.Altitude()},
        {"mag-heading", s.Magnetic_Heading()},
        {"mag-variation", s.Magnetic_Variation()},
        {"declination", s.Declination() == TLongDirection::East ? "E" : "W"},
        {"pdop", s.PDOP()},
        {"hdop", s.HDOP()},
        {"vdop", s.VDOP()},
        {"geo-height", s.Geo_Height()},
        {"sentences", SentenceList(s)},
        {"strict", s.Strict_NMEA()},
    };
}

std::vector<control::TStateField> TSendControl::StateFields() const { return StateFieldsOfOptions(); }

// Answers a copy of the last snapshot and never reads the simulator itself, so a caller on another
// thread does not meet it halfway through a change.
nlohmann::json TSendControl::State() const {
    std::lock_guard lock(FMutex);
    return FState;
}

// Nothing is applied here: the command waits for the next BeforeBurst, which also calls `done`.
// Without a player attached, a scenario command is queued with no Loaded slot and goes to Apply.
void TSendControl::Submit(control::TCommand command, std::function<void(control::TOutcome)> done) {
    std::lock_guard lock(FMutex);
    TQueued queued{std::move(command), std::move(done), nullptr};
    if (IsScenarioCommand(queued.Command) && FPost) {
        // Posted before it is queued, so the loop never finds it queued with the player unaware.
        queued.Loaded = std::make_shared<std::optional<control::TOutcome>>();
        // The closure owns its own copy of the command and shares the result slot, because
        // `queued` is moved into the queue right after this and the player may run the closure
        // later.
        FPost([loaded = queued.Loaded, scenario = queued.Command](TPlayerControl& player) {
            *loaded = LoadScenario(player, scenario);
        });
    }
    FQueue.push_back(std::move(queued));
}

// An empty function detaches the player: later route and replay commands are then refused in
// Apply, while stop still ends the track.
void TSendControl::AttachPlayer(std::function<void(std::function<void(TPlayerControl&)>)> post) {
    std::lock_guard lock(FMutex);
    FPost = std::move(post);
}

// SendBurst holds the same mutex while it calls the listener, so once this returns the former
// listener is no longer in use and may be destroyed.
void TSendControl::SetBurstListener(control::TBurstListener* listener) {
    std::lock_guard lock(FListenerMutex);
    FListener = listener;
}

// Starts the track afresh from where the simulator is now, with its present speed and heading and
// zero track seconds.
void TSendControl::Anchor() {
    FOrigin = TrackPointOf(FSimulator);
    FMetresPerSecond = KnotsToMetresPerSecond(FSimulator.Speed());
    FTrackAtAnchor = 0.0;
    FElapsedAnchor = FElapsed;
}

// Track time runs at FRate times real time since the anchor and stands still while paused. With 10
// track seconds at the anchor, a rate of 2 and 5 s elapsed since, the answer is 10 + 5 * 2 = 20.
double TSendControl::TrackSeconds(std::chrono::nanoseconds elapsed) const {
    if (FPaused) {
        return FTrackAtAnchor;
    }
    return FTrackAtAnchor + std::chrono::duration<double>(elapsed - FElapsedAnchor).count() * FRate;
}

// Banks the track time so far, and must run before FPaused or FRate changes, since TrackSeconds
// applies the present values to the whole span since the anchor. After 5 s at rate 2 it banks 10;
// changing to rate 1 without it would throw the track back to 5. On resume it also drops the time
// spent paused.
void TSendControl::Rebase() {
    FTrackAtAnchor = TrackSeconds(FElapsed);
    FElapsedAnchor = FElapsed;
}

// The elapsed time is stored first because every command below, and the track itself, measures
// from it.
void TSendControl::BeforeBurst(std::chrono::nanoseconds elapsed, TSimMillis now) {
    FElapsed = elapsed;
    FLastBurst = now;
    std::vector<TQueued> queue;
    {
        std::lock_guard lock(FMutex);
        queue.swap(FQueue);
        // A scenario command the player has not yet taken waits, and what follows it too, so that
        // commands keep their order.
        const auto waiting = std::find_if(queue.begin(), queue.end(),
                                          [](const TQueued& entry) { return entry.Loaded && !entry.Loaded->has_value(); });
        // For a queue of set, route, set with the route still loading, only the first set runs
        // now; the other two go back to the front of FQueue, still under the lock, so newer
        // commands land behind them.
        FQueue.insert(FQueue.begin(), std::make_move_iterator(waiting), std::make_move_iterator(queue.end()));
        queue.erase(waiting, queue.end());
    }
    std::vector<control::TOutcome> outcomes;
    for (const TQueued& entry : queue) {
        // A command that throws still yields an outcome, which keeps outcomes and queue entries
        // paired by index for the answers below.
        try {
            outcomes.push_back(entry.Loaded ? ApplyLoaded(entry.Command, **entry.Loaded) : Apply(entry.Command));
        } catch (const std::exception& error) {
            outcomes.push_back({std::string("the command failed: ") + error.what()});
        }
    }
    // At zero track seconds, as right after a set has anchored anew, the simulator already stands
    // at the origin, so the values just set are left exactly as they are.
    if (FMoving && TrackSeconds(FElapsed) > 0.0) {
        PlaceOnTrack(FSimulator, FEllipsoid.Advance(FOrigin, FMetresPerSecond * TrackSeconds(FElapsed)));
    }
    {
        std::lock_guard lock(FMutex);
        FState = Snapshot();
    }
    // Answered once all is in place, so an answer always comes before the burst that shows it.
    for (std::size_t index = 0; index < queue.size(); ++index) {
        // Called with FMutex released, so a callback may itself call State or Submit.
        queue[index].Done(std::move(outcomes[index]));
    }
}

control::TOutcome TSendControl::Apply(const control::TCommand& command) {
    if (const auto* set = std::get_if<control::TSetCommand>(&command)) {
        return ApplySet(*set);
    }
    if (std::holds_alternative<control::TPauseCommand>(command)) {
        Rebase();
        FPaused = true;
        return {};
    }
    if (std::holds_alternative<control::TResumeCommand>(command)) {
        Rebase();
        FPaused = false;
        return {};
    }
    if (const auto* rate = std::get_if<control::TRateCommand>(&command)) {
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too. The message spells out the bounds and must follow the constants.
        if (!(rate->Rate >= MinimumRate && rate->Rate <= MaximumRate)) {
            return {"the rate must be between 0.01 and 10000"};
        }
        Rebase();
        FRate = rate->Rate;
        return {{}, {{"rate", FRate}}};
    }
    if (std::holds_alternative<control::TStopCommand>(command)) {
        // Moves the receiver to where the track is at this moment before ending it; otherwise it
        // would stay at the point of the previous burst.
        if (FMoving) {
            PlaceOnTrack(FSimulator, FEllipsoid.Advance(FOrigin, FMetresPerSecond * TrackSeconds(FElapsed)));
        }
        FMoving = false;
        FScenarioKind.clear();
        return {};
    }
    // Reached by a route or replay that was queued while no player was attached.
    return {"the receiver plays no more routes or logs: it has stopped sending"};
}

// Finishes a scenario command the player has already dealt with. A refused one returns before
// anything changes, so a running --move track carries on.
control::TOutcome TSendControl::ApplyLoaded(const control::TCommand& command, const control::TOutcome& loaded) {
    if (!loaded.Refusal.empty()) {
        return loaded;
    }
    if (std::holds_alternative<control::TStopCommand>(command)) {
        return Apply(command);
    }
    // The player's scenario moves the receiver now, not the --move track.
    FMoving = false;
    FScenarioKind = std::holds_alternative<control::TRouteCommand>(command) ? "route" : "replay";
    return loaded;
}

control::TOutcome TSendControl::ApplySet(const control::TSetCommand& set) {
    TStateOptions state;
    // The set is tried on the scratch simulator first, so a refused one leaves the real simulator
    // untouched instead of half changed.
    if (std::string refusal = FSetReader.Read(set, FSimulator.Strict_NMEA(), state); !refusal.empty()) {
        return {std::move(refusal)};
    }
    if (FReceiver != nullptr) {
        if (std::vector<std::string> refusals = FReceiver->ApplySky(state); !refusals.empty()) {
            return {std::move(refusals.front())};
        }
    }
    // Anchor below takes the present position as its origin and resets the track time, so skipping
    // this step would lose the distance covered since the last burst.
    if (FMoving && TrackSeconds(FElapsed) > 0.0) {
        // Where the track has got to is where the set starts from.
        PlaceOnTrack(FSimulator, FEllipsoid.Advance(FOrigin, FMetresPerSecond * TrackSeconds(FElapsed)));
    }
    ApplyState(FSimulator, state);
    Anchor();
    return {};
}

// Bursts are counted with or without a listener. As the function is noexcept, an exception from
// the listener would end the program.
void TSendControl::SendBurst(std::string_view burst) noexcept {
    ++FBursts;
    std::lock_guard lock(FListenerMutex);
    if (FListener == nullptr) {
        return;
    }
    TTruth truth;
    truth.Time = FLastBurst.value_or(0);
    const TTrackPoint where = TrackPointOf(FSimulator);
    truth.Latitude = where.Latitude;
    truth.Longitude = where.Longitude;
    truth.Altitude = FSimulator.Altitude();
    // In km/h as the burst gives it, which converts with the simulator's own factor.
    truth.SpeedMetresPerSecond = TNorvGPSSimulator::KnotsToKmh(FSimulator.Speed()) / KmhPerMetrePerSecond;
    truth.CourseDegrees = FSimulator.Heading();
    FListener->BurstSent(truth, burst);
}

// Keeps the bare pointer without owning it; null leaves the sky fields out of the state. The
// snapshot is renewed at once, so State shows the change without waiting for a burst.
void TSendControl::SetReceiver(TReceiverRenderer* receiver) {
    FReceiver = receiver;
    std::lock_guard lock(FMutex);
    FState = Snapshot();
}

nlohmann::json TSendControl::Snapshot() const {
    const TNorvGPSSimulator& s = FSimulator;
    nlohmann::json state = StateOf(s);
    // A loaded route or log takes precedence in the scenario kind; otherwise it is "move" or
    // "fixed". The seconds count the --move track only and are 0 for the other kinds. The port
    // adds at most one reader, and none before the first burst, when there is no fate to judge by;
    // network readers are added to that.
    state.update({
        {"port", FPortName},
        {"paused", FPaused},
        {"rate", FRate},
        {"scenario", {{"kind", !FScenarioKind.empty() ? FScenarioKind : FMoving ? "move" : "fixed"}, {"seconds", FMoving ? TrackSeconds(FElapsed) : 0.0}}},
        {"bursts", FBursts},
        {"readers", (s.PortControl().LastFate() == TBurstFate::NoReader || FBursts == 0 ? 0 : 1) +
                        (FNetworkReaders ? FNetworkReaders() : 0)},
    });
    // The time is absent until the first BeforeBurst has set it.
    if (FLastBurst) {
        state["time"] = control::InstantText(*FLastBurst);
    }
    if (FReceiver != nullptr) {
        const receiver::TSkyOptions& sky = FReceiver->Sky().Options();
        state.update({
            {"sky", receiver::NameOf(sky.Sky)},
            {"gnss", receiver::SystemsText(sky.Systems)},
            {"mask", sky.MaskDegrees},
            {"ephemeris", sky.EphemerisFile},
            {"nmea", sky.Profile ? std::string(receiver::NameOf(*sky.Profile)) : std::string()},
        });
    }
    return state;
}

} // namespace norvgps::cli
