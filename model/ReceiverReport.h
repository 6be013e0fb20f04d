// What a receiver reports at one instant: its fix, the satellites it sees and the quality of the
// fix. The sky fills it from orbits, faults change it, the NMEA profiles render it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/Truth.h"

namespace norvgps {

// The satellite systems, in the order of their NMEA 4.11 system IDs (1 GPS, 2 GLONASS,
// 3 Galileo, 4 BeiDou).
enum class TGnss : std::uint8_t { GPS, GLONASS, Galileo, BeiDou };

struct TSatellite {
    TGnss System = TGnss::GPS;
    // The system's own satellite number: GPS PRN 1-32, GLONASS slot 1-24, Galileo 1-36, BeiDou 1-63.
    // Each profile maps it to its NMEA satellite ID.
    int Number = 0;
    double ElevationDegrees = 0.0;
    double AzimuthDegrees = 0.0;  // [0, 360)
    // Carrier-to-noise density in dB-Hz; negative when the satellite is in view but not tracked.
    double SnrDbHz = -1.0;
    // Whether the fix uses it.
    bool Used = false;
};

enum class TFixMode : std::uint8_t { None, Fix2D, Fix3D };

// How the receiver came by its position; receiver/FixKind.h names each and says how NMEA writes it.
enum class TFixKind : std::uint8_t { Gps, Dgps, RtkFloat, RtkFixed, DeadReckoning, Manual, Simulator };

// One-sigma errors of the reported position along north, east and up, in metres.
struct TErrorSpread {
    double North = 0.0;
    double East = 0.0;
    double Up = 0.0;
};

struct TReceiverReport {
    // The reported position and motion; with Fix == None the position fields are left empty.
    TTruth Position;
    TFixMode Fix = TFixMode::Fix3D;
    double PDOP = 0.0;
    double HDOP = 0.0;
    double VDOP = 0.0;
    // Every satellite in view, in the order GSV lists them.
    std::vector<TSatellite> Satellites;
    TFixKind Kind = TFixKind::Gps;
    // The age of the differential corrections and the station sending them, for the kinds that use them.
    double CorrectionAgeSeconds = 0.0;
    int ReferenceStation = 0;
    // The spread of the position error a noise fault puts in; nothing without one.
    std::optional<TErrorSpread> NoiseSpread;
    // The satellite a fault took away, as fault detection would single it out; nothing without one.
    std::optional<TSatellite> FailedSatellite;
};

} // namespace norvgps
