#include "sky/Walker.h"

#include <array>
#include <cmath>
#include <span>

#include "units/Angles.h"
#include "units/Time.h"

namespace norvgps::sky {
namespace {

using units::FullTurnDegrees;
using units::Radians;

// The instant a layout's angles hold at, and the frame its nodes are counted in.
struct TEpoch {
    TDateTime Reading;
    // GPS time less the reading's time scale, in seconds.
    int GpsAheadSeconds;
    // Right ascensions (counted from the vernal equinox) rather than longitudes of the Earth-fixed frame.
    bool InertialNodes;
};

// The J2000 epoch, 2000-01-01T12:00:00 TT, read on the GPS time scale (TT - GPS = 51.184 s).
constexpr TEpoch kJ2000{{2000, 1, 1, 11, 59, 8, 816}, 0, false};
// The reference epoch of the baseline GPS constellation, 1993-07-01T00:00:00 UTC (GPS - UTC = 9 s).
constexpr TEpoch kGpsBaselineEpoch{{1993, 7, 1, 0, 0, 0, 0}, 9, true};

// A semi-major axis of 0 stands for the geosynchronous one under the system's constants.
constexpr double kGeosynchronous = 0.0;

// One orbital slot: its satellite's number, the ascending node of its plane and its argument of
// latitude at the layout's epoch, in degrees.
struct TSlot {
    int Number = 0;
    double NodeDegrees = 0.0;
    double LatitudeArgumentDegrees = 0.0;
};

// The baseline 24-slot GPS constellation (plane right ascensions 60° apart), slots A1-A4 to F1-F4
// numbered 1 to 24 in that order.
constexpr std::array<TSlot, 24> kGpsSlots = {{
    {1, 272.847, 268.126}, {2, 272.847, 161.786}, {3, 272.847, 11.676}, {4, 272.847, 41.806},
    {5, 332.847, 80.956},  {6, 332.847, 173.336}, {7, 332.847, 309.976}, {8, 332.847, 204.376},
    {9, 32.847, 111.876},  {10, 32.847, 11.796},  {11, 32.847, 339.666}, {12, 32.847, 241.556},
    {13, 92.847, 135.226}, {14, 92.847, 265.446}, {15, 92.847, 35.156},  {16, 92.847, 167.356},
    {17, 152.847, 197.046}, {18, 152.847, 302.596}, {19, 152.847, 66.066}, {20, 152.847, 333.686},
    {21, 212.847, 238.886}, {22, 212.847, 345.226}, {23, 212.847, 105.206}, {24, 212.847, 135.346},
}};

// A Walker delta pattern T/P/F: T satellites in P planes whose nodes are 360°/P apart from
// `node`, 360°P/T apart within a plane from `phase`, neighbouring planes phased by F * 360°/T;
// numbered plane by plane in the order of `numbers`.
template <std::size_t T>
constexpr std::array<TSlot, T> WalkerSlots(int planes, int phasing, double node, double phase, const std::array<int, T>& numbers)
{
    const int perPlane = static_cast<int>(T) / planes;
    std::array<TSlot, T> slots{};
    for (int plane = 0; plane < planes; ++plane) {
        for (int slot = 0; slot < perPlane; ++slot) {
            const auto k = static_cast<std::size_t>(plane * perPlane + slot);
            slots[k] = {numbers[k], node + FullTurnDegrees * plane / planes,
                        phase + FullTurnDegrees * slot / perPlane + FullTurnDegrees * phasing * plane / static_cast<double>(T)};
        }
    }
    return slots;
}

template <std::size_t T>
constexpr std::array<int, T> NumbersFrom(int first)
{
    std::array<int, T> numbers{};
    for (std::size_t k = 0; k < T; ++k) {
        numbers[k] = first + static_cast<int>(k);
    }
    return numbers;
}

// GLONASS: slots 1-8 in plane 1, 9-16 in plane 2, 17-24 in plane 3, 45° apart within a plane and
// neighbouring planes shifted by 15°.
constexpr auto kGlonassSlots = WalkerSlots<24>(3, 1, 0.0, 0.0, NumbersFrom<24>(1));
// Galileo: planes A, B and C, numbered 1 to 24; its nodes lie between GLONASS's and BeiDou's.
constexpr auto kGalileoSlots = WalkerSlots<24>(3, 1, 40.0, 5.0, NumbersFrom<24>(1));
// BeiDou's medium orbits, C09-C32 plane by plane: gpsd (3.22) takes BeiDou IDs above 32 for SBAS
// satellites, so the nominal sky keeps below them.
constexpr auto kBeiDouMediumSlots = WalkerSlots<24>(3, 1, 80.0, 10.0, NumbersFrom<24>(9));
// BeiDou's inclined geosynchronous orbits C06-C08: nodes 120° apart, phased so that each figure
// of eight crosses the equator at 118°E.
constexpr std::array<TSlot, 3> kBeiDouInclinedSlots = {{{6, 118.0, 0.0}, {7, 238.0, 240.0}, {8, 358.0, 120.0}}};
// BeiDou's geostationary satellites over their longitudes (east).
constexpr std::array<TSlot, 5> kBeiDouStationarySlots = {{
    {1, 140.0, 0.0}, {2, 80.0, 0.0}, {3, 110.5, 0.0}, {4, 160.0, 0.0}, {5, 58.75, 0.0},
}};

// Slots that share a size, a tilt and an epoch.
struct TGroup {
    TGnss System;
    double SemiMajorAxisMetres;
    double InclinationDegrees;
    TEpoch Epoch;
    std::span<const TSlot> Slots;
};

constexpr std::array kGroups = {
    TGroup{TGnss::GPS, 26'559'700.0, 55.0, kGpsBaselineEpoch, kGpsSlots},
    TGroup{TGnss::GLONASS, 25'508'200.0, 64.8, kJ2000, kGlonassSlots},
    TGroup{TGnss::Galileo, 29'599'800.0, 56.0, kJ2000, kGalileoSlots},
    TGroup{TGnss::BeiDou, 27'906'100.0, 55.0, kJ2000, kBeiDouMediumSlots},
    TGroup{TGnss::BeiDou, kGeosynchronous, 55.0, kJ2000, kBeiDouInclinedSlots},
    TGroup{TGnss::BeiDou, kGeosynchronous, 0.0, kJ2000, kBeiDouStationarySlots},
};

// Greenwich mean sidereal time in degrees at the universal time `ut` (IAU 1982, UT1 taken as UTC).
double GreenwichSiderealDegrees(const TDateTime& ut)
{
    constexpr double kJ2000UnixSeconds = 946728000.0;
    constexpr double kDaysPerCentury = 36525.0;
    const double days = (static_cast<double>(InstantOf(ut)) / static_cast<double>(MillisPerSecond) - kJ2000UnixSeconds) /
                        static_cast<double>(units::SecondsPerDay);
    const double centuries = days / kDaysPerCentury;
    const double degrees = 280.46061837 + 360.98564736629 * days + 0.000387933 * centuries * centuries -
                           centuries * centuries * centuries / 38710000.0;
    return std::fmod(degrees, FullTurnDegrees);
}

} // namespace

std::vector<TKeplerOrbit> WalkerConstellation(TGnss system)
{
    std::vector<TKeplerOrbit> orbits;
    for (const TGroup& group : kGroups) {
        if (group.System != system) {
            continue;
        }
        const double reference = GpsSecondsOf(InstantOf(group.Epoch.Reading), group.Epoch.GpsAheadSeconds);
        // Nodes are carried in the Earth-fixed frame of the epoch itself.
        const double sidereal = group.Epoch.InertialNodes ? GreenwichSiderealDegrees(group.Epoch.Reading) : 0.0;
        const double semiMajorAxis =
            group.SemiMajorAxisMetres == kGeosynchronous ? GeosynchronousSemiMajorAxis(system) : group.SemiMajorAxisMetres;
        for (const TSlot& slot : group.Slots) {
            TKeplerOrbit orbit;
            orbit.System = system;
            orbit.Number = slot.Number;
            orbit.ReferenceGpsSeconds = reference;
            orbit.ReferenceSecondsOfWeek = 0.0;
            orbit.SqrtA = std::sqrt(semiMajorAxis);
            orbit.Inclination = Radians(group.InclinationDegrees);
            orbit.NodeLongitude = Radians(std::remainder(slot.NodeDegrees - sidereal, FullTurnDegrees));
            orbit.MeanAnomaly = Radians(std::remainder(slot.LatitudeArgumentDegrees, FullTurnDegrees));
            orbits.push_back(orbit);
        }
    }
    return orbits;
}

} // namespace norvgps::sky
