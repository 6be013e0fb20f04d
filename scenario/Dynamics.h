// How a vehicle may change its motion: the limits on speeding up, slowing down and turning that a
// route without times and a change of course or speed while moving keep to.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace norvgps {

// The gentlest limits a vehicle may have: a loaded tanker still gathers way at about 0.01 m/s² and
// turns at tenths of a degree a second. Below these floors a change of motion would last past any
// run (and, near the smallest doubles, its length overflows and its steps are no numbers at all).
inline constexpr double MinimumSpeedChange = 0.01;  // m/s², acceleration and braking
inline constexpr double MinimumTurnRate = 0.01;     // °/s

struct TDynamics {
    // Metres per second squared, at least MinimumSpeedChange.
    double Acceleration = 0.0;
    double Braking = 0.0;
    // Degrees per second, at least MinimumTurnRate.
    double TurnRate = 0.0;

    bool operator==(const TDynamics&) const = default;
};

// A vehicle by its name, and its limits.
struct TDynamicsPreset {
    std::string_view Name;
    TDynamics Limits;
};

// The named vehicles, in the order help lists them.
std::span<const TDynamicsPreset> DynamicsPresets();

// A named vehicle ("car") or three numbers "ACCELERATION,BRAKING,TURN-RATE" (m/s², m/s², °/s), each
// at least its floor. Throws TValueError for text of neither form and TValueRefusal for a number
// below its floor (scenario/Values.h).
TDynamics ReadDynamics(std::string_view text);

// The name of a preset with these limits, or the three numbers as ReadDynamics reads them.
std::string DynamicsText(const TDynamics& dynamics);

// The signed smallest turn from one course to another, in degrees in (-180, 180].
double TurnBetween(double fromCourse, double toCourse);

} // namespace norvgps
