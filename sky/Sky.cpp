/*
 * Turns orbit records into the satellites a receiver would see from a given place and instant, and
 * decides whether their geometry gives a fix. Records are grouped into one track per satellite and
 * kept in time order, so the record nearest to an instant can be found by binary search. Its
 * position becomes look angles and a signal, and the highest healthy satellites of each system are
 * marked as used. Those feed a least-squares matrix whose inverse yields the dilutions. Noise is a
 * separate step that must follow the observation, because observing rebuilds the satellite list.
 */
#include "sky/Sky.h"
#include "sky/Walker.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/Geodesy.h"
#include "units/Angles.h"

namespace norvgps::sky {
namespace {

using units::Degrees;
using units::FullTurnDegrees;
using units::Radians;
using units::RightAngleDegrees;
// East, north, up, then one clock column for each of the four systems.
constexpr std::size_t kPositionUnknowns = 3;
// Four systems at once give 3 + 4 = 7 unknowns. Matrices have this fixed size, and with fewer
// systems just their upper left block is filled and inverted.
constexpr std::size_t kMaxUnknowns = kPositionUnknowns + 4;
constexpr std::size_t kMinimumSatellites = 4;
// A pivot this small relative to the matrix means the geometry fixes no position.
constexpr double kSingularPivot = 1e-10;
constexpr double kLowestSnr = 0.0;
constexpr double kHighestSnr = 99.0;

// The receiver's place in the Earth-fixed frame, with its own east, north and up.
struct TStation {
    TEarthFixed Place;

    TStation(double latitude, double longitude, double height) : Place(latitude, longitude, height) {}

    // The look angles of `satellite`; below `lowest` degrees of elevation the azimuth is left at 0.
    TLookAngles Look(const TEcef& satellite, double lowest = -RightAngleDegrees) const
    {
        const double dx = satellite.X - Place.X;
        const double dy = satellite.Y - Place.Y;
        const double dz = satellite.Z - Place.Z;
        const auto [east, north, up] = Place.ToLocal(dx, dy, dz);
        TLookAngles angles;
        angles.RangeMetres = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Rounding can push the ratio slightly past 1 for a satellite straight overhead, where
        // asin would give NaN; the clamp prevents that.
        angles.ElevationDegrees = Degrees(std::asin(std::clamp(up / angles.RangeMetres, -1.0, 1.0)));
        // Saves the arctangent for satellites the caller will drop. A NaN elevation fails this
        // comparison and is returned as NaN, which Observe then rejects.
        if (angles.ElevationDegrees < lowest) {
            return angles;
        }
        // East comes first so that the angle runs clockwise from north: due east gives 90, due
        // west gives -90 and becomes 270 below.
        double azimuth = Degrees(std::atan2(east, north));
        if (azimuth < 0.0) {
            azimuth += FullTurnDegrees;
        }
        // A tiny negative angle such as -1e-15 rounds to exactly 360 once the full turn is added,
        // so it is folded to 0 to keep the range half open.
        angles.AzimuthDegrees = azimuth >= FullTurnDegrees ? 0.0 : azimuth;
        return angles;
    }
};

// Inverts the symmetric positive matrix `a` of size n in place by Gauss-Jordan elimination with
// partial pivoting; false when it is singular.
bool Invert(std::array<std::array<double, kMaxUnknowns>, kMaxUnknowns>& a, std::size_t n)
{
    // Starts as the identity and receives every row operation applied to `a`; once `a` is reduced
    // to the identity, this holds the inverse.
    std::array<std::array<double, kMaxUnknowns>, kMaxUnknowns> inverse{};
    double scale = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        inverse[i][i] = 1.0;
        // The diagonal is enough to measure the matrix, since a symmetric positive matrix has its
        // largest magnitude there.
        scale = std::max(scale, std::abs(a[i][i]));
    }
    for (std::size_t column = 0; column < n; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < n; ++row) {
            if (std::abs(a[row][column]) > std::abs(a[pivot][column])) {
                pivot = row;
            }
        }
        // The test is relative, so it doesn't depend on the matrix's overall size, and `<=` also
        // rejects an all-zero matrix. On this return `a` is left partly reduced, and the caller
        // must not read it.
        if (std::abs(a[pivot][column]) <= kSingularPivot * scale) {
            return false;
        }
        std::swap(a[pivot], a[column]);
        std::swap(inverse[pivot], inverse[column]);
        // Copied first because the loop overwrites this element with 1 partway through.
        const double divisor = a[column][column];
        for (std::size_t k = 0; k < n; ++k) {
            a[column][k] /= divisor;
            inverse[column][k] /= divisor;
        }
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed.
        for (std::size_t row = 0; row < n; ++row) {
            if (row == column || a[row][column] == 0.0) {
                continue;
            }
            const double factor = a[row][column];
            for (std::size_t k = 0; k < n; ++k) {
                a[row][k] -= factor * a[column][k];
                inverse[row][k] -= factor * inverse[column][k];
            }
        }
    }
    a = inverse;
    return true;
}

// The orbit of a track to use at `gpsSeconds`: the record whose reference time is nearest, on
// its full elements within its fit interval and as an almanac outside it.
std::pair<const TKeplerOrbit*, TPropagation> RecordFor(const std::vector<TKeplerOrbit>& records, double gpsSeconds)
{
    // Needs records sorted by reference time and at least one of them; AddTracks ensures both.
    auto after = std::lower_bound(records.begin(), records.end(), gpsSeconds,
                                  [](const TKeplerOrbit& orbit, double t) { return orbit.ReferenceGpsSeconds < t; });
    auto nearest = after;
    // The end test comes first so that `after` isn't dereferenced past the last record. With
    // records at 7200 and 14400, instant 10000 takes the earlier (2800 against 4400), while the
    // midpoint 10800 takes the later because the comparison is strict.
    if (after == records.end() ||
        (after != records.begin() && gpsSeconds - std::prev(after)->ReferenceGpsSeconds < after->ReferenceGpsSeconds - gpsSeconds)) {
        nearest = std::prev(after);
    }
    // The fit interval is centred on the reference time: 14400 seconds reach 7200 to either side,
    // ends included.
    const bool within = std::abs(gpsSeconds - nearest->ReferenceGpsSeconds) <= nearest->FitSeconds / 2.0;
    // The pointer refers into the caller's vector and holds only while that vector is unchanged.
    return {&*nearest, within ? TPropagation::Ephemeris : TPropagation::Almanac};
}

} // namespace

TLookAngles LookAngles(double latitude, double longitude, double height, const TEcef& satellite)
{
    return TStation(latitude, longitude, height).Look(satellite);
}

double SignalDbHz(double elevationDegrees, double maskDegrees)
{
    const double sinMask = std::sin(Radians(maskDegrees));
    // A mask of 90 degrees would divide by zero, so it yields the zenith signal. With a mask of 5,
    // elevation 30 gives (0.5 - 0.087) / 0.913 = 0.452, hence 25 + 25 * 0.452 = 36.3 dB-Hz.
    const double rise = sinMask >= 1.0 ? 1.0 : (std::sin(Radians(elevationDegrees)) - sinMask) / (1.0 - sinMask);
    return MaskSnrDbHz + (ZenithSnrDbHz - MaskSnrDbHz) * std::clamp(rise, 0.0, 1.0);
}

TDilution DilutionOf(std::span<const TSatellite> satellites)
{
    // One clock column per system that has a used satellite, in the order of TGnss.
    std::array<std::size_t, 4> clockColumn{};
    std::array<bool, 4> present{};
    std::size_t used = 0;
    for (const TSatellite& satellite : satellites) {
        if (satellite.Used) {
            present[static_cast<std::size_t>(satellite.System)] = true;
            ++used;
        }
    }
    std::size_t unknowns = kPositionUnknowns;
    for (std::size_t system = 0; system < present.size(); ++system) {
        if (present[system]) {
            // Absent systems get no column, since an empty one would make the matrix singular. Two
            // systems present take columns 3 and 4, making five unknowns.
            clockColumn[system] = unknowns++;
        }
    }
    TDilution dilution;
    // Four satellites suffice within one system, but four spread over two systems fall short of
    // the five unknowns.
    if (used < kMinimumSatellites || used < unknowns) {
        return dilution;
    }
    std::array<std::array<double, kMaxUnknowns>, kMaxUnknowns> normal{};
    for (const TSatellite& satellite : satellites) {
        if (!satellite.Used) {
            continue;
        }
        const double elevation = Radians(satellite.ElevationDegrees);
        const double azimuth = Radians(satellite.AzimuthDegrees);
        std::array<double, kMaxUnknowns> row{};
        // The signs are those of the range's change as the receiver moves: a step towards the
        // satellite shortens it.
        row[0] = -std::cos(elevation) * std::sin(azimuth);
        row[1] = -std::cos(elevation) * std::cos(azimuth);
        row[2] = -std::sin(elevation);
        row[clockColumn[static_cast<std::size_t>(satellite.System)]] = 1.0;
        for (std::size_t i = 0; i < unknowns; ++i) {
            for (std::size_t j = 0; j < unknowns; ++j) {
                // Summing the outer products builds G^T G directly, without storing G.
                normal[i][j] += row[i] * row[j];
            }
        }
    }
    if (!Invert(normal, unknowns)) {
        return dilution;
    }
    // For example, diagonal terms 0.5, 0.5 and 3 give HDOP 1, VDOP 1.73 and PDOP 2. The clock
    // terms are left out.
    const double east = normal[0][0];
    const double north = normal[1][1];
    const double up = normal[2][2];
    dilution.Solvable = true;
    dilution.HDOP = std::sqrt(east + north);
    dilution.VDOP = std::sqrt(up);
    dilution.PDOP = std::sqrt(east + north + up);
    return dilution;
}

TOrbitSky TOrbitSky::Nominal(std::span<const TGnss> systems)
{
    TOrbitSky sky;
    // Must be set before AddTracks, which sorts the tracks by their system's place in this list.
    sky.FSystems.assign(systems.begin(), systems.end());
    for (TGnss system : systems) {
        sky.AddTracks(WalkerConstellation(system));
    }
    return sky;
}

TOrbitSky TOrbitSky::FromEphemerides(const TEphemerides& ephemerides, std::span<const TGnss> systems)
{
    TOrbitSky sky;
    sky.FSystems.assign(systems.begin(), systems.end());
    sky.FLeapSeconds = ephemerides.LeapSeconds;
    std::vector<TKeplerOrbit> records;
    for (const TKeplerOrbit& record : ephemerides.Records) {
        if (std::find(systems.begin(), systems.end(), record.System) != systems.end()) {
            records.push_back(record);
        }
    }
    sky.AddTracks(std::move(records));
    // Added after the records, yet AddTracks sorts the whole list again, so GLONASS still lands
    // where `systems` puts it.
    if (std::find(systems.begin(), systems.end(), TGnss::GLONASS) != systems.end()) {
        sky.AddTracks(WalkerConstellation(TGnss::GLONASS));
    }
    return sky;
}

void TOrbitSky::AddTracks(std::vector<TKeplerOrbit> records)
{
    for (TKeplerOrbit& record : records) {
        auto track = std::find_if(FTracks.begin(), FTracks.end(), [&](const TTrack& t) {
            return t.System == record.System && t.Number == record.Number;
        });
        if (track == FTracks.end()) {
            FTracks.push_back(TTrack{record.System, record.Number, {}});
            // push_back may move the tracks, so the iterator has to be taken again.
            track = std::prev(FTracks.end());
        }
        track->Records.push_back(record);
    }
    const auto rank = [this](TGnss system) {
        return std::find(FSystems.begin(), FSystems.end(), system) - FSystems.begin();
    };
    std::sort(FTracks.begin(), FTracks.end(), [&](const TTrack& a, const TTrack& b) {
        return std::pair(rank(a.System), a.Number) < std::pair(rank(b.System), b.Number);
    });
    for (TTrack& track : FTracks) {
        // RecordFor's binary search relies on this order. The stable sort keeps records with equal
        // reference times in the order they were added.
        std::stable_sort(track.Records.begin(), track.Records.end(), [](const TKeplerOrbit& a, const TKeplerOrbit& b) {
            return a.ReferenceGpsSeconds < b.ReferenceGpsSeconds;
        });
    }
}

// Applies neither mask nor health filter; unhealthy satellites are included with their flag. `out`
// is emptied first, so a caller can reuse one vector.
void TOrbitSky::Place(TSimMillis utc, std::vector<TPlaced>& out) const
{
    out.clear();
    const double gpsSeconds = GpsSecondsOf(utc, FLeapSeconds);
    for (const TTrack& track : FTracks) {
        const auto [orbit, propagation] = RecordFor(track.Records, gpsSeconds);
        out.push_back(TPlaced{track.System, track.Number, orbit->Healthy, PositionAt(*orbit, gpsSeconds, propagation)});
    }
}

void AddSignalNoise(TReceiverReport& report, std::mt19937_64& random)
{
    std::normal_distribution<double> spread(0.0, SnrNoiseDbHz);
    for (TSatellite& satellite : report.Satellites) {
        // A negative signal is left as it is and takes no draw. Draws follow the list's order, so
        // one satellite more or less changes the noise of those after it, even with the same seed.
        if (satellite.SnrDbHz >= 0.0) {
            satellite.SnrDbHz = std::clamp(satellite.SnrDbHz + spread(random), kLowestSnr, kHighestSnr);
        }
    }
}

void TOrbitSky::Observe(const TTruth& truth, double maskDegrees, TReceiverReport& report) const
{
    report.Position = truth;
    report.Satellites.clear();
    const TStation station(truth.Latitude, truth.Longitude, truth.Altitude);
    const double gpsSeconds = GpsSecondsOf(truth.Time, FLeapSeconds);
    // Healthy satellites of each system in view, by index into report.Satellites.
    std::array<std::vector<std::size_t>, 4> candidates;
    for (const TTrack& track : FTracks) {
        const auto [orbit, propagation] = RecordFor(track.Records, gpsSeconds);
        const TLookAngles angles = station.Look(PositionAt(*orbit, gpsSeconds, propagation), maskDegrees);
        // Also false for an orbit whose numbers give no position at all: such a satellite is never in view.
        if (!(angles.ElevationDegrees >= maskDegrees)) {
            continue;
        }
        TSatellite satellite;
        satellite.System = track.System;
        satellite.Number = track.Number;
        satellite.ElevationDegrees = angles.ElevationDegrees;
        satellite.AzimuthDegrees = angles.AzimuthDegrees;
        satellite.SnrDbHz = SignalDbHz(angles.ElevationDegrees, maskDegrees);
        if (orbit->Healthy) {
            // The index is the list's size before the push below, so this must come first. Indices
            // stay valid when the list grows, which pointers would not.
            candidates[static_cast<std::size_t>(track.System)].push_back(report.Satellites.size());
        }
        report.Satellites.push_back(satellite);
    }
    for (std::vector<std::size_t>& indices : candidates) {
        const std::size_t used = std::min(indices.size(), MaxUsedPerSystem);
        // Only the indices are sorted, leaving the report in track order. With 14 healthy
        // satellites in a system, the 12 highest are used and the other two stay listed as in
        // view.
        std::partial_sort(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(used), indices.end(),
                          [&](std::size_t a, std::size_t b) {
                              return report.Satellites[a].ElevationDegrees > report.Satellites[b].ElevationDegrees;
                          });
        for (std::size_t k = 0; k < used; ++k) {
            report.Satellites[indices[k]].Used = true;
        }
    }
    // Must follow the marking above, because DilutionOf counts just the satellites flagged as
    // used.
    const TDilution dilution = DilutionOf(report.Satellites);
    report.Fix = dilution.Solvable ? TFixMode::Fix3D : TFixMode::None;
    report.PDOP = dilution.PDOP;
    report.HDOP = dilution.HDOP;
    report.VDOP = dilution.VDOP;
    if (!dilution.Solvable) {
        // Without a fix no satellite may count as used; the satellites in view and their signals
        // remain in the report.
        for (TSatellite& satellite : report.Satellites) {
            satellite.Used = false;
        }
    }
}

} // namespace norvgps::sky
