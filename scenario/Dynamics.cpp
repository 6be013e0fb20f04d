/*
 * Turns a vehicle's motion limits from text into TDynamics and back, and measures the turn between
 * two courses. One table of presets serves both directions: ReadDynamics looks for a name in it
 * before trying three comma-separated numbers, and DynamicsText looks for equal limits before it
 * writes numbers. No state is kept between calls.
 */
#include "scenario/Dynamics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "scenario/Values.h"
#include "units/Angles.h"

namespace norvgps {
namespace {

constexpr char NumberSeparator = ',';
constexpr std::size_t DynamicsNumbers = 3;

// A walker; a road car (0 to 100 km/h in 11 s, firm braking, 20 °/s); a motor boat that turns at
// 5 °/s and slows mostly by drag; an airliner in a standard rate turn (3 °/s).
constexpr std::array Presets{
    TDynamicsPreset{"pedestrian", {0.5, 1.0, 90.0}},
    TDynamicsPreset{"car", {2.5, 6.0, 20.0}},
    TDynamicsPreset{"boat", {0.3, 0.2, 5.0}},
    TDynamicsPreset{"aircraft", {2.0, 2.5, 3.0}},
};

// ReadDynamics returns a preset as it stands, ahead of its own floor check, so the table is
// checked at compile time instead; a preset below a floor does not build.
static_assert(std::all_of(Presets.begin(), Presets.end(),
                          [](const TDynamicsPreset& p) {
                              return p.Limits.Acceleration >= MinimumSpeedChange && p.Limits.Braking >= MinimumSpeedChange &&
                                     p.Limits.TurnRate >= MinimumTurnRate;
                          }),
              "every vehicle keeps to the floors");

} // namespace

std::span<const TDynamicsPreset> DynamicsPresets() { return Presets; }

TDynamics ReadDynamics(std::string_view text) {
    for (const TDynamicsPreset& preset : DynamicsPresets()) {
        if (text == preset.Name) {
            return preset.Limits;
        }
    }
    std::vector<double> numbers;
    std::size_t start = 0;
    for (;;) {
        // "1,2," gives three parts, the last one empty: start may equal the length of the text,
        // which substr allows.
        const std::size_t comma = text.find(NumberSeparator, start);
        const std::string_view part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        try {
            numbers.push_back(ReadNumber(part));
        } catch (const TValueError&) {
            throw TValueError("pedestrian, car, boat, aircraft or ACCELERATION,BRAKING,TURN-RATE");
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (numbers.size() != DynamicsNumbers) {
        throw TValueError("pedestrian, car, boat, aircraft or ACCELERATION,BRAKING,TURN-RATE");
    }
    // Written as a negated "all at least" so that a NaN, for which every comparison is false,
    // would be refused too.
    if (!(numbers[0] >= MinimumSpeedChange && numbers[1] >= MinimumSpeedChange && numbers[2] >= MinimumTurnRate)) {
        throw TValueRefusal(": acceleration and braking must be at least 0.01 metres per second squared, and the turn rate "
                            "at least 0.01 degrees a second");
    }
    return TDynamics{numbers[0], numbers[1], numbers[2]};
}

std::string DynamicsText(const TDynamics& dynamics) {
    for (const TDynamicsPreset& preset : DynamicsPresets()) {
        // Exact equality of all three numbers; limits that differ from a preset in the last bit
        // are written as numbers.
        if (preset.Limits == dynamics) {
            return std::string(preset.Name);
        }
    }
    const auto number = [](double value) {
        // to_string gives six decimals: 2.5 goes from "2.500000" to "2.5", and 90 from "90.000000"
        // through "90." to "90". Further decimals are rounded away, but a limit at its floor still
        // reads back as 0.01.
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.ends_with('.')) {
            text.pop_back();
        }
        return text;
    };
    return number(dynamics.Acceleration) + NumberSeparator + number(dynamics.Braking) + NumberSeparator +
           number(dynamics.TurnRate);
}

double TurnBetween(double fromCourse, double toCourse) {
    // From 350 to 10 the difference is -340 and the remainder 20, a right turn. From 270 to 90 it
    // is -180, which the next step turns into 180, so a half turn has one sign.
    double turn = std::remainder(toCourse - fromCourse, units::FullTurnDegrees);
    if (turn <= -units::HalfTurnDegrees) {
        turn += units::FullTurnDegrees;
    }
    return turn;
}

} // namespace norvgps
