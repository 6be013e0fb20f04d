// Standard NMEA 0183 renderings of a receiver's report: profile 2.3 (one talker per system, mode
// indicators) and profile 4.11 (navigational status, system and signal IDs, GN talker). Both use
// UTC, the standard ZDA and no empty line between bursts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/ReceiverReport.h"

namespace norvgps::receiver {

enum class TNmeaProfile : std::uint8_t { Nmea23, Nmea411 };

// Which sentences a burst carries, as the simulator's sentence switches.
struct TSentenceSet {
    bool ZDA = true;
    bool GGA = true;
    bool GLL = true;
    bool VTG = true;
    bool RMC = true;
    bool GSA = true;
    bool GSV = true;
    // Written only when asked for: position with a mode per system, error statistics, and
    // satellite fault detection.
    bool GNS = false;
    bool GST = false;
    bool GBS = false;
};

struct TProfileOptions {
    TNmeaProfile Profile = TNmeaProfile::Nmea411;
    // The systems the receiver tracks, in the order their GSA and GSV sentences come; with more
    // than one, GGA, GLL, RMC, VTG and ZDA (and GSA) take the GN talker.
    std::vector<TGnss> Systems{TGnss::GPS};
    // VTG's magnetic course, in degrees.
    double MagneticHeading = 0.0;
    // RMC's magnetic variation in degrees, east unless VariationWest.
    double MagneticVariation = 0.0;
    bool VariationWest = false;
    // GGA's geoid separation, in metres.
    double GeoHeight = 0.0;
    TSentenceSet Sentences;
};

// Sentences stay within this many characters, "$" and CR LF included.
inline constexpr std::size_t MaxSentenceLength = 82;

// Appends the burst of `report` to `out`: ZDA, GGA, GNS, GLL, VTG, RMC, GST, GBS, one GSA per
// system, then each system's GSV sentences listing its satellites in view four at a time; every
// line ends in CR LF. The fix kind decides GGA's quality, the mode indicators and the status
// letters (receiver/FixKind.h). GST gives the noise fault's one-sigma errors, or the kind's
// nominal ones without it; GBS gives them only under a noise fault, and the satellite a fault took
// away, with the probability 0 of missing it, only under a satellites fault.
void RenderBurst(const TReceiverReport& report, const TProfileOptions& options, std::string& out);
std::string RenderBurst(const TReceiverReport& report, const TProfileOptions& options);

// The satellite sentences (each system's GSA and GSV) of the bursts written through it: while the
// satellites, the dilutions, the fix and the form stay as they were, they are copied from the last
// burst instead of written anew, byte for byte the same.
struct TSatelliteSentences {
    // What the kept sentences were written from; Valid is false until the first burst.
    bool Valid = false;
    TNmeaProfile Profile = TNmeaProfile::Nmea411;
    std::vector<TGnss> Systems;
    TFixMode Fix = TFixMode::None;
    double PDOP = 0.0;
    double HDOP = 0.0;
    double VDOP = 0.0;
    std::vector<TSatellite> Satellites;
    // The sentences themselves, each held once written; the text keeps its room between bursts.
    struct TKept {
        std::string Text;
        bool Held = false;
    };
    TKept Gsa;
    TKept Gsv;
};
void RenderBurst(const TReceiverReport& report, const TProfileOptions& options, TSatelliteSentences& kept, std::string& out);

// The NMEA satellite ID of a satellite in a profile (GLONASS slots as 65-96).
int SatelliteId(TNmeaProfile profile, TGnss system, int number);
// The satellite's ID in the GN GSA of profile 2.3 with several systems, where the ranges tell the
// systems apart (GPS 1-32, GLONASS 65-96, BeiDou 201-263, Galileo 301-336); a number outside its
// range keeps its own ID.
int ExtendedSatelliteId(TGnss system, int number);

} // namespace norvgps::receiver
