// The sky a receiver sees: satellites placed from orbits, seen from a position on the WGS84
// ellipsoid at an instant, and the fix their geometry allows.
#pragma once

#include <random>
#include <span>
#include <vector>

#include "sky/Orbit.h"
#include "model/ReceiverReport.h"
#include "sky/Rinex.h"

namespace norvgps::sky {

// Elevation mask in degrees when none is chosen.
inline constexpr double DefaultMaskDegrees = 5.0;
// The fix uses at most this many satellites of each system, the highest first.
inline constexpr std::size_t MaxUsedPerSystem = 12;
// Carrier-to-noise density at the mask and at the zenith, in dB-Hz.
inline constexpr double MaskSnrDbHz = 25.0;
inline constexpr double ZenithSnrDbHz = 50.0;
// Spread of the signal noise drawn when a random generator is given, in dB-Hz.
inline constexpr double SnrNoiseDbHz = 1.0;

// Where one satellite stands as seen from the receiver.
struct TLookAngles {
    double ElevationDegrees = 0.0;
    double AzimuthDegrees = 0.0;  // [0, 360), clockwise from true north
    double RangeMetres = 0.0;
};

// Azimuth, elevation and range of the Earth-fixed point `satellite` from the geodetic position
// (`latitude`, `longitude` in degrees, `height` in metres above the WGS84 ellipsoid).
TLookAngles LookAngles(double latitude, double longitude, double height, const TEcef& satellite);

// The signal of a satellite at `elevation` above a mask of `mask` degrees, without noise:
// MaskSnrDbHz + (ZenithSnrDbHz - MaskSnrDbHz) * (sin elevation - sin mask) / (1 - sin mask),
// rising fast just above the mask and levelling off towards the zenith as an antenna's gain does.
double SignalDbHz(double elevationDegrees, double maskDegrees);

// Dilutions of precision of satellites in view.
struct TDilution {
    bool Solvable = false;
    double PDOP = 0.0;
    double HDOP = 0.0;
    double VDOP = 0.0;
};

// The dilutions of precision of the used satellites of `satellites`: the diagonal of (G^T G)^-1,
// G holding for each a unit line of sight (east, north, up) and a clock column for its system.
// Not solvable with fewer than 4 satellites, or fewer than 3 plus one per system, or when they
// are degenerate.
TDilution DilutionOf(std::span<const TSatellite> satellites);

// Gaussian noise of SnrNoiseDbHz on every signal of `report`, drawn from `random` (the player's
// one generator, used only when the user gave a seed), kept within 0 to 99 dB-Hz.
void AddSignalNoise(TReceiverReport& report, std::mt19937_64& random);

// Satellites of several systems on Keplerian orbits: broadcast ephemerides, nominal
// constellations, or both.
class TOrbitSky {
public:
    // The nominal Walker constellations of `systems`.
    static TOrbitSky Nominal(std::span<const TGnss> systems);
    // The broadcast ephemerides for GPS, Galileo and BeiDou; GLONASS, whose broadcast orbits
    // are not Keplerian, from its nominal constellation.
    static TOrbitSky FromEphemerides(const TEphemerides& ephemerides, std::span<const TGnss> systems);

    // Fills `report` with the sky over `truth` (height taken as above the ellipsoid; the
    // geoid's tens of metres move the angles by less than a thousandth of a degree): every
    // satellite at or above `maskDegrees` in the order of `systems` then number, the used ones,
    // dilutions and fix. Signals follow SignalDbHz without noise.
    void Observe(const TTruth& truth, double maskDegrees, TReceiverReport& report) const;

    // The Earth-fixed position of every satellite at `utc`, with its system and number.
    struct TPlaced {
        TGnss System;
        int Number;
        bool Healthy;
        TEcef Position;
    };
    void Place(TSimMillis utc, std::vector<TPlaced>& out) const;

    int LeapSeconds() const { return FLeapSeconds; }

private:
    // One satellite's records ordered by reference time.
    struct TTrack {
        TGnss System;
        int Number;
        std::vector<TKeplerOrbit> Records;
    };
    void AddTracks(std::vector<TKeplerOrbit> records);

    std::vector<TGnss> FSystems;
    std::vector<TTrack> FTracks;
    int FLeapSeconds = DefaultLeapSeconds;
};

} // namespace norvgps::sky
