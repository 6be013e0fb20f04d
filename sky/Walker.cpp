#include "sky/Walker.h"

#include <array>
#include <cmath>
#include <numbers>

namespace norvgps::sky {
namespace {

// A Walker delta pattern T/P/F: T satellites in P equally spaced planes, neighbouring planes
// phased by F * 360°/T.
struct TWalkerPattern {
    int Satellites;
    int Planes;
    int Phasing;
    double SemiMajorAxisMetres;
    double InclinationDegrees;
};

// Indexed by TGnss.
constexpr std::array<TWalkerPattern, 4> kPatterns = {{
    {24, 6, 2, 26'559'700.0, 55.0},  // GPS
    {24, 3, 1, 25'508'200.0, 64.8},  // GLONASS
    {24, 3, 1, 29'599'800.0, 56.0},  // Galileo
    {24, 3, 1, 27'906'100.0, 55.0},  // BeiDou
}};

// The J2000 epoch, 2000-01-01T12:00:00 TT, on the GPS time scale (TT - GPS = 51.184 s).
constexpr TDateTime kJ2000OnGpsScale{2000, 1, 1, 11, 59, 8, 816};

constexpr double kFullTurn = 2.0 * std::numbers::pi;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

} // namespace

std::vector<TKeplerOrbit> WalkerConstellation(TGnss system)
{
    const TWalkerPattern& pattern = kPatterns[static_cast<std::size_t>(system)];
    const int perPlane = pattern.Satellites / pattern.Planes;
    const double reference = GpsSecondsOfSystemTime(TGnss::GPS, kJ2000OnGpsScale);
    std::vector<TKeplerOrbit> orbits;
    orbits.reserve(static_cast<std::size_t>(pattern.Satellites));
    for (int plane = 0; plane < pattern.Planes; ++plane) {
        for (int slot = 0; slot < perPlane; ++slot) {
            TKeplerOrbit orbit;
            orbit.System = system;
            orbit.Number = plane * perPlane + slot + 1;
            orbit.ReferenceGpsSeconds = reference;
            // The node is counted in the Earth-fixed frame of the epoch itself.
            orbit.ReferenceSecondsOfWeek = 0.0;
            orbit.SqrtA = std::sqrt(pattern.SemiMajorAxisMetres);
            orbit.Inclination = pattern.InclinationDegrees * kRadiansPerDegree;
            orbit.NodeLongitude = kFullTurn * plane / pattern.Planes;
            orbit.MeanAnomaly = kFullTurn * slot / perPlane + kFullTurn * pattern.Phasing * plane / pattern.Satellites;
            orbits.push_back(orbit);
        }
    }
    return orbits;
}

} // namespace norvgps::sky
