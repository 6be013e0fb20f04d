// What the control channel steers: the receiver of a running front end (send, the window),
// seen through the commands it takes between bursts, its state and its bursts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Truth.h"

namespace norvgps::control {

// How a state field's value is written in a `set`.
enum class TFieldKind {
    Value,  // a JSON number or string, handed on as the text of the command-line option
    Flag,   // true or false
};

// A field of the state as `set` takes it: the command-line option's name without its dashes.
struct TStateField {
    std::string Name;
    TFieldKind Kind = TFieldKind::Value;
};

// One field of a `set`: its name and its value as the command line would give it ("48.1", "true").
struct TFieldValue {
    std::string Name;
    std::string Text;

    bool operator==(const TFieldValue&) const = default;
};

// The commands that change the receiver; each is applied between two bursts, whole or not at all.
struct TSetCommand {
    std::vector<TFieldValue> Fields;
};
struct TPauseCommand {};
struct TResumeCommand {};
struct TRateCommand {
    double Rate = 1.0;
};
// A route file's content; Format is "gpx", "kml", "geojson" or "csv", empty to tell from the content.
struct TRouteCommand {
    std::string Content;
    std::string Format;
    bool Loop = false;
};
// An NMEA log's content.
struct TReplayCommand {
    std::string Content;
    bool Restamp = false;
    bool Loop = false;
};
struct TStopCommand {};
// A fault to add to the timeline: the members of a fault object ("kind", "duration", ...); one
// without a "start" starts now.
struct TFaultCommand {
    nlohmann::json Members;
};

using TCommand = std::variant<TSetCommand, TPauseCommand, TResumeCommand, TRateCommand, TRouteCommand, TReplayCommand,
                              TStopCommand, TFaultCommand>;

// How a command ended: Refusal empty when it was applied; Detail adds members to the answer.
struct TOutcome {
    std::string Refusal;
    nlohmann::json Detail = nlohmann::json::object();
};

// Told of every burst the receiver sends.
class TBurstListener {
public:
    virtual ~TBurstListener() = default;
    // `truth` is what the burst reports; must return quickly and never throw.
    virtual void BurstSent(const TTruth& truth, std::string_view text) noexcept = 0;
    // A reader's command changed the receiver's configuration (`receiver` as get shows it) as
    // `change` says; must return quickly and never throw.
    virtual void ReceiverChanged(std::string_view /*change*/, const nlohmann::json& /*receiver*/) noexcept {}
};

class TControlTarget {
public:
    virtual ~TControlTarget() = default;
    // The fields `set` accepts.
    virtual std::vector<TStateField> StateFields() const = 0;
    // The whole state now, as a JSON object of members; from any thread, without waiting for a burst.
    virtual nlohmann::json State() const = 0;
    // Queues `command` to be applied before the next burst; `done` is called once, from any
    // thread, after it was applied or refused. From any thread.
    virtual void Submit(TCommand command, std::function<void(TOutcome)> done) = 0;
    // Where bursts are told from now on; nullptr stops telling. Returns once no call to the
    // listener it replaces is in progress.
    virtual void SetBurstListener(TBurstListener* listener) = 0;
};

} // namespace norvgps::control
