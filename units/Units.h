// Speed and length units with their exact factors, and the one inexact factor of the original
// burst. Every layer converts through these; none writes a factor of its own.
#pragma once

#include "units/Time.h"

namespace norvgps::units {

// The international nautical mile in metres; a knot is one of them an hour.
inline constexpr double MetresPerNauticalMile = 1852.0;
inline constexpr double MetresPerKilometre = 1000.0;

inline constexpr double KmhPerMetrePerSecond = SecondsPerHour / MetresPerKilometre;
inline constexpr double KnotsPerMetrePerSecond = SecondsPerHour / MetresPerNauticalMile;
inline constexpr double KnotsPerKmh = MetresPerKilometre / MetresPerNauticalMile;

// Knots in one km/h as the original burst has always converted its speed entry (not 1/1.852),
// held in extended precision: used by that burst and its km/h field only, nowhere else.
inline constexpr long double LegacyKnotsPerKmh = 0.5397L;

constexpr double KmhToMetresPerSecond(double kmh) { return kmh / KmhPerMetrePerSecond; }
constexpr double MetresPerSecondToKmh(double metresPerSecond) { return metresPerSecond * KmhPerMetrePerSecond; }
constexpr double KnotsToMetresPerSecond(double knots) { return knots * MetresPerNauticalMile / SecondsPerHour; }
constexpr double MetresPerSecondToKnots(double metresPerSecond) { return metresPerSecond * SecondsPerHour / MetresPerNauticalMile; }

// The original burst's conversions, byte for byte what it has always written.
constexpr double LegacyKmhToKnots(double kmh) { return static_cast<double>(static_cast<long double>(kmh) * LegacyKnotsPerKmh); }
constexpr double LegacyKnotsToKmh(double knots) { return static_cast<double>(static_cast<long double>(knots) / LegacyKnotsPerKmh); }

} // namespace norvgps::units
