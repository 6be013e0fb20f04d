/*
 * Compares the fields of a described run with one another, and either throws at the first
 * contradiction or collects warnings as text. The helpers work out which given fields a replay
 * cannot use, which field chose a burst layout of its own, and how a wanted sentence list divides
 * against the receiver's layout. CheckDescription tests the profile and the replay before it
 * gathers warnings, but the sentence list can still be refused after that, and the warnings are
 * then lost with the throw. Messages name fields through the caller's namer, while the exception
 * also keeps the plain field name.
 */
#include "run/DescriptionCheck.h"

#include <algorithm>
#include <array>
#include <optional>

#include "receiver/Receivers.h"

namespace norvgps {
namespace {

// The state fields `state` gives that a replay cannot use: they shape the motion or the fix the
// receiver reports, and a replayed log's sentences go out as they were recorded.
std::vector<std::string_view> ReplayDecided(const TStateOptions& state) {
    const std::pair<bool, std::string_view> fields[] = {
        {state.Dynamics.has_value(), "dynamics"},
        {state.Fix.has_value(), "fix"},
        {state.DgpsAge.has_value(), "dgps-age"},
        {state.DgpsStation.has_value(), "dgps-station"},
    };
    std::vector<std::string_view> given;
    for (const auto& [isGiven, name] : fields) {
        if (isGiven) {
            given.push_back(name);
        }
    }
    return given;
}

// What writes the bursts in a layout of its own rather than the simulator's: the receiver, the
// profile or a sky from orbits, by the field that chose it; nothing for the simulator's own burst.
std::optional<std::pair<std::string_view, std::string>> OwnLayout(const TStateOptions& state) {
    // The order of these tests decides which field a warning names: a receiver given together with
    // a profile is reported as the receiver.
    if (state.Receiver) {
        return std::pair<std::string_view, std::string>{"receiver", std::string((*state.Receiver)->Name)};
    }
    if (state.Nmea) {
        return std::pair<std::string_view, std::string>{"nmea", std::string(receiver::NameOf(*state.Nmea))};
    }
    if (state.Sky == receiver::TSkySource::Orbits) {
        return std::pair<std::string_view, std::string>{"sky", "orbits"};
    }
    return std::nullopt;
}

// The sentences of the list that `chosen` never writes, and those it writes, by name.
struct TSentenceSplit {
    std::vector<std::string_view> Never;
    std::vector<std::string_view> Written;
};

TSentenceSplit SplitSentences(const std::vector<bool>& sentences, const receiver::TReceiverProfile& chosen) {
    TSentenceSplit split;
    const std::vector<std::string_view> names = SentenceNames();
    // SentenceNames() lists the sentences in the order of TSentenceKind.
    for (std::size_t index = 0; index < names.size() && index < sentences.size(); ++index) {
        if (!sentences[index]) {
            continue;
        }
        const auto kind = static_cast<receiver::TSentenceKind>(index);
        // The chosen receiver must have a layout; CheckDescription tests for one before it calls.
        const std::span<const receiver::TSentenceKind> order = chosen.Layout->Order;
        (std::find(order.begin(), order.end(), kind) == order.end() ? split.Never : split.Written).push_back(names[index]);
    }
    return split;
}

std::string Joined(const std::vector<std::string_view>& names, std::string_view separator) {
    std::string joined;
    for (const std::string_view name : names) {
        joined += (joined.empty() ? "" : std::string(separator)) + std::string(name);
    }
    return joined;
}

std::string WrittenBy(const receiver::TReceiverProfile& chosen) {
    std::vector<std::string_view> written;
    const std::vector<std::string_view> names = SentenceNames();
    for (const receiver::TSentenceKind kind : chosen.Layout->Order) {
        // The kind's number is its index in `names`, so SentenceNames() must have an entry for
        // each kind that a layout orders.
        written.push_back(names[static_cast<std::size_t>(kind)]);
    }
    return Joined(written, ", ");
}

} // namespace

std::string OptionNameOf(std::string_view field) { return "--" + std::string(field); }

// The base is initialised before the members, so its text is built from `reason` while the string
// is still whole; only then does the member take it over.
TDescriptionRefusal::TDescriptionRefusal(std::string field, std::string_view shownName, std::string reason)
    : TUsageError(std::string(shownName) + " " + reason), Field(std::move(field)), Reason(std::move(reason)) {}

std::vector<std::string> CheckDescription(const TRunDescription& run, const TFieldNamer& named) {
    const TStateOptions& state = run.State;
    const auto refuse = [&named](std::string_view field, std::string reason) {
        // Throws, so a check that calls `refuse` ends the whole function. The string from
        // named(field) is a temporary that lives until the exception is built, which is as long as
        // the view of it is needed.
        throw TDescriptionRefusal(std::string(field), named(field), std::move(reason));
    };
    if (state.Receiver && state.Nmea && (*state.Receiver)->Profile != *state.Nmea) {
        const receiver::TReceiverProfile& chosen = **state.Receiver;
        refuse("nmea", std::string(receiver::NameOf(*state.Nmea)) + " contradicts " + named("receiver") + " " +
                           std::string(chosen.Name) + ", which writes NMEA " + std::string(chosen.NmeaVersion) +
                           " (the fields of " + named("nmea") + " " + std::string(receiver::NameOf(chosen.Profile)) + ")");
    }
    if (run.Replay) {
        // Ends at the first field, because refuse throws: with dynamics and fix both given, the
        // refusal is for dynamics.
        for (const std::string_view field : ReplayDecided(state)) {
            refuse(field, "has no effect on " + named("replay") + ": the log's sentences go out as they were recorded");
        }
    }
    std::vector<std::string> warnings;
    if (const auto layout = OwnLayout(state); layout && state.Strict.value_or(false)) {
        warnings.push_back(named("strict") + " has no effect with " + named(layout->first) + " " + layout->second +
                           ": its sentences keep their own form and lengths, and may pass 82 characters");
    }
    if (state.Sentences && state.Receiver && (*state.Receiver)->Layout != nullptr && !run.Replay) {
        const receiver::TReceiverProfile& chosen = **state.Receiver;
        const TSentenceSplit split = SplitSentences(*state.Sentences, chosen);
        // With two wanted sentences of which the layout has one, the run goes on with a warning;
        // with neither, it is refused. A list with nothing chosen leaves both halves empty and
        // passes without a word.
        if (!split.Never.empty()) {
            const std::string never = named("receiver") + " " + std::string(chosen.Name) + " never writes " +
                                      Joined(split.Never, ", ") + " (it writes " + WrittenBy(chosen) + ")";
            if (split.Written.empty()) {
                refuse("sentences", Joined(split.Never, ",") + ": " + never + ", so the bursts would be empty");
            }
            warnings.push_back(named("sentences") + ": " + never + "; the bursts carry " + Joined(split.Written, ", "));
        }
    }
    return warnings;
}

} // namespace norvgps
