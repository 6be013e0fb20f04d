/*
 * Carries control commands to the player and publishes the receiver's state and bursts. Submit
 * prepares a command on the calling thread, the host carries it to the player's thread, and Apply
 * runs it there through ApplyToPlayer and then refreshes the state. Bursts come in through OnBurst
 * or OnSentBurst, which count them, refresh the state and then tell the listener. State() hands
 * out a copy of the last JSON built, guarded by a mutex, so a reader does not touch the player.
 * The burst count and last time have no lock and belong to the player's thread.
 */
#include "run/RunControl.h"

#include "run/Line.h"

#include "run/PortListener.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "control/Protocol.h"
#include "faults/FaultStage.h"
#include "run/RunBuilder.h"
#include "run/StateFields.h"
#include "scenario/InputError.h"
#include "scenario/NmeaLog.h"
#include "units/Units.h"

namespace norvgps {
namespace {

// A double, so that quotients keep their fraction: 1500 ms is shown as 1.5 s.
constexpr double MillisPerSecondDouble = static_cast<double>(MillisPerSecond);

// Names an inline route or log in the player's messages.
constexpr std::string_view InlineRouteName = "route";
constexpr std::string_view InlineReplayName = "replay";

// What an inline route is called in messages: "route", or "route (gpx)" when its format was named.
std::string InlineRouteLabel(const control::TRouteCommand& route) {
    return route.Format.empty() ? std::string(InlineRouteName) : std::string(InlineRouteName) + " (" + route.Format + ")";
}

// Route, replay and stop on the player; a file that does not read changes nothing.
control::TOutcome LoadScenario(TPlayerControl& player, const TPreparedCommand& prepared) {
    // A refusal found by Prepare is answered here, before the player is touched.
    if (!prepared.Refusal.empty()) {
        return {prepared.Refusal};
    }
    try {
        if (const auto* route = std::get_if<control::TRouteCommand>(&prepared.Command)) {
            // A receiver on its way enters the route at the speed it had.
            const TPlayerState now = player.Get();
            // A receiver that has sent no burst, is paused, or stands fixed or replays a log
            // enters the route from rest. One moving at 12 m/s enters at 12; the same one paused
            // enters at 0.
            const bool moving = now.Bursts > 0 && !now.Paused &&
                                (now.Scenario == TScenarioKind::Move || now.Scenario == TScenarioKind::Route);
            const TRouteDriving driving{now.Dynamics, moving ? now.Truth.SpeedMetresPerSecond : 0.0};
            // The route is built in full before Load runs, so a throw from BuildRoute leaves the
            // player's scenario in place. The points are copied, since `prepared` is const.
            Load(player, BuildRoute(prepared.RoutePoints, InlineRouteLabel(*route), player.StateTruth(), route->Loop,
                                    SetSpeedHint, driving));
        } else if (const auto* replay = std::get_if<control::TReplayCommand>(&prepared.Command)) {
            Load(player, BuildReplayText(replay->Content, std::string(InlineReplayName), player.Get().Every, replay->Restamp,
                                         replay->Loop));
        } else {
            // Reached by whatever command neither ApplyToPlayer nor the tests above picked out, so
            // a new command type without its own branch would stop the scenario.
            player.StopScenario();
        }
    } catch (const TInputError& error) {
        return {error.what()};
    }
    return {};
}

} // namespace

// `state` is overwritten before its values are checked, so a caller may use it only when the
// returned text is empty.
std::string TSetReader::Read(const control::TSetCommand& set, bool strictNow, TStateOptions& state) const {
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
    // Set before the check, so the values are judged under the strictness the state will carry.
    // With strictNow true, a set that holds only a latitude stays strict, while one with strict
    // given as false does not.
    state.Strict = strict.value_or(strictNow);
    const std::vector<std::string> refusals = StateRefusals(state);
    return refusals.empty() ? std::string() : refusals.front();
}

std::vector<control::TStateField> StateFieldsOfOptions() {
    std::vector<control::TStateField> fields;
    for (const auto& [name, flag] : StateOptionNames()) {
        fields.push_back({name, flag ? control::TFieldKind::Flag : control::TFieldKind::Value});
    }
    return fields;
}

nlohmann::json StateOf(const TNorvGPSSimulator& simulator, const receiver::TSkyOptions& sky, const TPlayerState& player,
                       unsigned baud) {
    return ShownStateFields(TShownState{simulator, sky, player, baud});
}

namespace {

std::string_view KindName(TScenarioKind kind) {
    switch (kind) {
    case TScenarioKind::Move:
        return "move";
    case TScenarioKind::Route:
        return "route";
    case TScenarioKind::Replay:
        return "replay";
    case TScenarioKind::Fixed:
        break;
    }
    // Outside the switch, so that Fixed and a value outside the enumeration both get a name.
    return "fixed";
}

} // namespace

nlohmann::json ScenarioOf(const TPlayerState& player) {
    nlohmann::json scenario = {
        {"kind", KindName(player.Scenario)},
        {"seconds", static_cast<double>(player.ScenarioAt) / MillisPerSecondDouble},
        {"length", player.Length ? nlohmann::json(static_cast<double>(*player.Length) / MillisPerSecondDouble) : nlohmann::json()},
    };
    // Before the first burst the position members are left out, not shown as zeros.
    if (player.Bursts > 0) {
        const TTruth& truth = player.Truth;
        scenario.update({
            {"lat", truth.Latitude},
            {"lon", truth.Longitude},
            {"altitude", truth.Altitude},
            {"speed-kmh", units::MetresPerSecondToKmh(truth.SpeedMetresPerSecond)},
            {"course", truth.CourseDegrees},
        });
    }
    return scenario;
}

control::TOutcome AddFault(TPlayerControl& player, faults::TFaultEngine& engine, const nlohmann::json& members,
                           bool reportRendered) {
    const faults::TRunningFault added = faults::AddRunningFault(player, engine, members, reportRendered);
    if (!added.Refusal.empty()) {
        return {added.Refusal};
    }
    const auto seconds = [](TSimMillis millis) { return static_cast<double>(millis) / MillisPerSecondDouble; };
    // An empty first member means success, and the second holds the answer. A fault from 2000 to
    // 5500 ms is answered with start 2.0 and end 5.5.
    return {{}, {{"start", seconds(added.Start)}, {"end", seconds(added.End)}}};
}

TPreparedCommand Prepare(control::TCommand command) {
    TPreparedCommand prepared{std::move(command), {}, {}};
    // Looks into prepared.Command, because `command` has been moved from.
    if (const auto* route = std::get_if<control::TRouteCommand>(&prepared.Command)) {
        try {
            prepared.RoutePoints = ReadRouteContent(route->Content, route->Format, InlineRouteLabel(*route));
        } catch (const TInputError& error) {
            prepared.Refusal = error.what();
        } catch (const std::exception& error) {
            // Other exceptions become a refusal too, so the command still travels to the player's
            // thread and its sender gets an answer instead of a throw from Submit.
            prepared.Refusal = std::string("the command failed: ") + error.what();
        }
    }
    return prepared;
}

control::TOutcome ApplyToPlayer(TPlayerControl& player, const TPreparedCommand& prepared, const TSetReader& reader,
                                bool strictNow, const TFaultHandler& faults) {
    const control::TCommand& command = prepared.Command;
    if (const auto* set = std::get_if<control::TSetCommand>(&command)) {
        TStateOptions state;
        // A set passes two gates: the reader checks the text and the values, then the player may
        // still refuse the state. Either way the first refusal is the answer.
        if (std::string refusal = reader.Read(*set, strictNow, state); !refusal.empty()) {
            return {std::move(refusal)};
        }
        if (std::vector<std::string> refusals = player.SetState(state); !refusals.empty()) {
            return {std::move(refusals.front())};
        }
        return {};
    }
    if (std::holds_alternative<control::TPauseCommand>(command)) {
        player.Pause();
        return {};
    }
    if (std::holds_alternative<control::TResumeCommand>(command)) {
        player.Resume();
        return {};
    }
    if (const auto* rate = std::get_if<control::TRateCommand>(&command)) {
        try {
            player.SetRate(rate->Rate);
        } catch (const std::invalid_argument& error) {
            return {error.what()};
        }
        return {{}, {{"rate", rate->Rate}}};
    }
    if (const auto* fault = std::get_if<control::TFaultCommand>(&command)) {
        // The test is needed because calling an empty std::function throws.
        return faults ? faults(player, fault->Members) : control::TOutcome{"this receiver takes no faults"};
    }
    // Route, replay and stop are left for this.
    return LoadScenario(player, prepared);
}

// Carries each command to a player that runs on a thread of its own.
class TRunControl::TPosting final : public TRunHost {
public:
    TPosting(TPlayer& player, const TReceiverRenderer& renderer) : FPlayer(player), FRenderer(renderer) {}

    // The prepared command goes unnamed because `apply` already holds it.
    void Carry(std::shared_ptr<const TPreparedCommand>, std::function<control::TOutcome(TPlayerControl&)> apply,
               std::function<void(control::TOutcome)> done) override {
        // Both functions are moved into the posted command, which runs after Carry has returned.
        // `done` is called on the player's thread, straight after `apply`.
        FPlayer.Post([apply = std::move(apply), done = std::move(done)](TPlayerControl& player) { done(apply(player)); });
    }
    TPlayerState Snapshot() const override { return FPlayer.Snapshot(); }
    const TReceiverRenderer& Renderer() const override { return FRenderer; }

private:
    TPlayer& FPlayer;
    const TReceiverRenderer& FRenderer;
};

// FHost refers to *FPosting, so FPosting must stay declared before FHost in the class: members are
// initialised in declaration order.
TRunControl::TRunControl(TPlayer& player, const TNorvGPSSimulator& simulator, const TReceiverRenderer& renderer,
                         std::string portName, std::function<std::size_t()> networkReaders)
    : FPosting(std::make_unique<TPosting>(player, renderer)), FPlayer(&player), FHost(*FPosting), FSimulator(simulator),
      FPortName(std::move(portName)), FNetworkReaders(std::move(networkReaders)) {
    const TPlayerState state = player.Snapshot();
    // The player may have sent bursts before this object existed, so their count and last time are
    // taken over. A start of 10000 ms with 3000 ms since gives 13000.
    FBursts = state.Bursts;
    if (state.Bursts > 0) {
        FLastTime = state.Start + state.SinceStart;
    }
    Refresh(state);
    // Comes last, so that the first burst heard finds the object complete.
    player.AddObserver(this);
}

TRunControl::TRunControl(TRunHost& host, const TNorvGPSSimulator& simulator, std::string portName)
    : FHost(host), FSimulator(simulator), FPortName(std::move(portName)) {
    Refresh(FHost.Snapshot());
}

TRunControl::~TRunControl() {
    // Null when the front end carries the commands itself, as nothing was registered then.
    if (FPlayer != nullptr) {
        FPlayer->RemoveObserver(this);
    }
}

std::vector<control::TStateField> TRunControl::StateFields() const { return StateFieldsOfOptions(); }

nlohmann::json TRunControl::State() const {
    std::lock_guard lock(FMutex);
    return FState;
}

// A route is read here, on the thread that submits it, so that reading it never delays a burst.
void TRunControl::Submit(control::TCommand command, std::function<void(control::TOutcome)> done) {
    // Shared between the host and the function it runs, so the command lives on after Submit
    // returns. The function also keeps `this`, so this object must still exist when the command
    // runs.
    auto carried = std::make_shared<const TPreparedCommand>(Prepare(std::move(command)));
    FHost.Carry(carried, [this, carried](TPlayerControl& player) { return Apply(player, *carried); }, std::move(done));
}

control::TOutcome TRunControl::Apply(TPlayerControl& player, const TPreparedCommand& prepared) {
    control::TOutcome outcome;
    try {
        // Strictness is read from the simulator as the command runs, so a set sees what the
        // commands before it left.
        outcome = ApplyToPlayer(player, prepared, FSetReader, FSimulator.Strict_NMEA(), FFaultHandler);
    } catch (const std::exception& error) {
        outcome = {std::string("the command failed: ") + error.what()};
    }
    // Answered once all is in place, so an answer always comes before the burst that shows it.
    Refresh(player.Get());
    return outcome;
}

// Tell holds the same mutex while it calls the listener. Once this returns, the previous listener
// is no longer being called; calling this from inside a listener would lock the mutex twice on one
// thread.
void TRunControl::SetBurstListener(control::TBurstListener* listener) {
    std::lock_guard lock(FListenerMutex);
    FListener = listener;
}

void TRunControl::OnBurst(const TBurstRecord& record, bool) {
    // Counted whether or not the burst was delivered. The state is refreshed before the listener
    // is told, so a listener that reads State() finds this burst in it.
    ++FBursts;
    FLastTime = record.Time;
    Refresh(FHost.Snapshot());
    // What the burst reports; a replayed epoch's report is what its sentences say.
    TTruth shown = record.Report.Position;
    shown.Time = record.Time;
    Tell(shown, record.Text);
}

void TRunControl::OnSentBurst(std::string_view text, TSimMillis time) {
    ++FBursts;
    FLastTime = time;
    Refresh(FHost.Snapshot());
    TTruth shown;
    for (std::size_t start = 0; start < text.size();) {
        // Without a further newline find gives npos, and min turns that into the end of the text.
        // For "A\r\nB" the first line ends at 2 and loses its \r; the next starts at 3, ends at 4,
        // and start becomes 5, which ends the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            ReadPositionInto(line, shown);
        }
        start = end + 1;
    }
    // Set after the sentences are read, so the caller's clock stands whatever they wrote into
    // `shown`.
    shown.Time = time;
    Tell(shown, text);
}

void TRunControl::Tell(const TTruth& truth, std::string_view text) {
    std::lock_guard lock(FListenerMutex);
    if (FListener != nullptr) {
        FListener->BurstSent(truth, text);
    }
}

void TRunControl::Refresh() { Refresh(FHost.Snapshot()); }

void TRunControl::OnReceiverChanged(const std::string& change) {
    Refresh(FHost.Snapshot());
    // Built before the lock is taken, so the listener mutex is not held while the renderer is
    // read.
    const nlohmann::json receiver = ReceiverStateOf(FHost.Renderer().Listener());
    std::lock_guard lock(FListenerMutex);
    if (FListener != nullptr) {
        FListener->ReceiverChanged(change, receiver);
    }
}

void TRunControl::Refresh(const TPlayerState& player) {
    // The baud in the player's state wins, then the line tally's, then 0: with no baud in the
    // state and 9600 in the tally, 9600 is shown.
    const unsigned baud = LineBaudOf(player.State).value_or(FLineTally != nullptr ? FLineTally->Baud.load() : 0U);
    nlohmann::json state = StateOf(FSimulator, FHost.Renderer().Sky().Options(), player, baud);
    // The port counts as one reader unless no burst has gone out or the last one found none. With
    // two network clients that makes 3 after a burst that was read, and 2 before the first.
    state.update({
        {"port", FPortName},
        {"paused", player.Paused},
        {"rate", player.Rate},
        {"scenario", ScenarioOf(player)},
        {"bursts", FBursts},
        {"readers", (FSimulator.PortControl().LastFate() == TBurstFate::NoReader || FBursts == 0 ? 0 : 1) +
                        (FNetworkReaders ? FNetworkReaders() : 0)},
        {"configuration", ReceiverStateOf(FHost.Renderer().Listener())},
        {"lost-messages", FLineTally != nullptr ? FLineTally->LostMessages.load() : 0U},
        {"lost-bytes", FLineTally != nullptr ? FLineTally->LostBytes.load() : 0U},
    });
    if (FLastTime) {
        state["time"] = control::InstantText(*FLastTime);
    }
    // The JSON is built before locking and moved in under the lock, so State() waits for no more
    // than the move.
    std::lock_guard lock(FMutex);
    FState = std::move(state);
}

} // namespace norvgps
