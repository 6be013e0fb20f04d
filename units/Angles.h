// Angles: the turn in degrees, its parts, and degrees against radians. Every layer converts
// through these; none writes a factor of its own.
#pragma once

#include <numbers>

namespace norvgps::units {

inline constexpr double FullTurnDegrees = 360.0;
inline constexpr double HalfTurnDegrees = 180.0;
inline constexpr double RightAngleDegrees = 90.0;
// Minutes and seconds of arc.
inline constexpr double MinutesPerDegree = 60.0;
inline constexpr double SecondsPerArcMinute = 60.0;
inline constexpr double SecondsPerDegree = MinutesPerDegree * SecondsPerArcMinute;

inline constexpr double RadiansPerDegree = std::numbers::pi / HalfTurnDegrees;
inline constexpr double DegreesPerRadian = HalfTurnDegrees / std::numbers::pi;

constexpr double Radians(double degrees) { return degrees * RadiansPerDegree; }
constexpr double Degrees(double radians) { return radians * DegreesPerRadian; }

} // namespace norvgps::units
