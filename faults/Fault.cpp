/*
 * Holds the fixed facts about fault kinds and the noise presets. One table ties each kind to its
 * name and to what it acts on, and the lookups in both directions scan it, so names read and names
 * written cannot drift apart. ClockShift works out how far a fault moves the reported clock.
 */
#include "faults/Fault.h"

#include <array>

namespace norvgps::faults {
namespace {

struct TKindRule {
    TFaultKind Kind;
    std::string_view Name;
    TFaultTarget Target;
};

// Every TFaultKind needs a row here. The target decides where the engine applies the fault, and
// the order of the rows is the order KindNames lists.
constexpr std::array kKinds{
    TKindRule{TFaultKind::Outage, "outage", TFaultTarget::Report},
    TKindRule{TFaultKind::Noise, "noise", TFaultTarget::Report},
    TKindRule{TFaultKind::Jump, "jump", TFaultTarget::Report},
    TKindRule{TFaultKind::Dop, "dop", TFaultTarget::Report},
    TKindRule{TFaultKind::Satellites, "satellites", TFaultTarget::Report},
    TKindRule{TFaultKind::Fix, "fix", TFaultTarget::Report},
    TKindRule{TFaultKind::Checksum, "checksum", TFaultTarget::Lines},
    TKindRule{TFaultKind::Truncate, "truncate", TFaultTarget::Lines},
    TKindRule{TFaultKind::Garble, "garble", TFaultTarget::Lines},
    TKindRule{TFaultKind::Drop, "drop", TFaultTarget::Lines},
    TKindRule{TFaultKind::Duplicate, "duplicate", TFaultTarget::Lines},
    TKindRule{TFaultKind::Split, "split", TFaultTarget::Lines},
    TKindRule{TFaultKind::Overlong, "overlong", TFaultTarget::Lines},
    TKindRule{TFaultKind::Rollover, "rollover", TFaultTarget::Clock},
    TKindRule{TFaultKind::LeapSecond, "leap-second", TFaultTarget::Clock},
    TKindRule{TFaultKind::ClockJump, "clock-jump", TFaultTarget::Clock},
};

const TKindRule& RuleOf(TFaultKind kind) {
    for (const TKindRule& rule : kKinds) {
        if (rule.Kind == kind) {
            return rule;
        }
    }
    // Reached only by a kind without a row, which would then pass for an outage.
    return kKinds.front();
}

// Radius, correlation time, vertical ratio, then the dilutions and the satellites a receiver
// reports in each environment. The more the signal is reflected, the larger and the quicker
// the error; over an hour each preset's errors come within a few percent of its radius.
constexpr std::array kNoisePresets{
    TNoisePreset{"open-sky", TNoiseModel{3.0, 10.0, 1.5, 0.8, 1.2, 10}},
    TNoisePreset{"suburban", TNoiseModel{8.0, 8.0, 1.5, 1.4, 2.1, 8}},
    TNoisePreset{"urban", TNoiseModel{20.0, 5.0, 1.5, 2.5, 3.8, 6}},
    TNoisePreset{"indoor", TNoiseModel{50.0, 3.0, 1.5, 5.0, 7.5, 4}},
};

} // namespace

std::string_view KindName(TFaultKind kind) { return RuleOf(kind).Name; }

TFaultTarget TargetOf(TFaultKind kind) { return RuleOf(kind).Target; }

// The match is exact, case included; an unknown or empty name gives nullopt.
std::optional<TFaultKind> KindNamed(std::string_view name) {
    for (const TKindRule& rule : kKinds) {
        if (rule.Name == name) {
            return rule.Kind;
        }
    }
    return std::nullopt;
}

std::string KindNames() {
    std::string names;
    for (const TKindRule& rule : kKinds) {
        names += (names.empty() ? "" : ", ") + std::string(rule.Name);
    }
    return names;
}

std::span<const TNoisePreset> NoisePresets() { return kNoisePresets; }

// A rollover moves the clock back: 1024 weeks give -7168 days, in milliseconds. A leap second
// falls under 0 although it acts on the clock, because its one second depends on the instant, and
// the engine applies it itself.
TSimMillis TFault::ClockShift() const {
    constexpr TSimMillis DaysPerWeek = 7;
    switch (Kind) {
    case TFaultKind::Rollover: return -static_cast<TSimMillis>(RolloverWeeks) * DaysPerWeek * MillisPerDay;
    case TFaultKind::ClockJump: return ClockOffset;
    default: return 0;
    }
}

} // namespace norvgps::faults
