// Standard NMEA 0183 renderings of a receiver's report: profile 2.3 (one talker per system, mode
// indicators) and profile 4.11 (navigational status, system and signal IDs, GN talker). Both use
// UTC, the standard ZDA and no empty line between bursts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ReceiverReport.h"
#include "nmea/Written.h"

namespace norvgps::receiver {

enum class TNmeaProfile : std::uint8_t { Nmea23, Nmea411 };

// The sentences a burst can carry (nmea/Written.h).
using TSentenceKind = nmea::ESentenceKind;
using nmea::BitOf;

// Decimals of a receiver's number fields; a width is the least count of integer digits.
struct TFieldDecimals {
    std::uint8_t Time = 2;
    // Of the minutes of latitude and longitude, 4 to 7.
    std::uint8_t Minutes = 4;
    std::uint8_t Speed = 1;
    std::uint8_t Course = 1;
    std::uint8_t Dop = 1;
    std::uint8_t Altitude = 1;
    std::uint8_t AltitudeWidth = 1;
    std::uint8_t Geoid = 1;
    // GST's and GBS's errors in metres.
    std::uint8_t Error = 3;
};

// A system's signals in GSV (and GSA where it repeats per signal): the NMEA signal IDs in the
// order written; 0 ends the list, unless it is the first, which some receivers write as 0.
using TSignalIds = std::array<std::uint8_t, 2>;

// How one receiver writes its bursts: which fields (those of a profile), the sentences in their
// order, decimals, signals and the small habits that tell receivers apart. It writes every
// sentence of its order that only a profile has (GNS, GST, GBS) whatever the switches say.
struct TNmeaLayout {
    TNmeaProfile Fields = TNmeaProfile::Nmea411;
    std::span<const TSentenceKind> Order;
    TFieldDecimals Decimals;
    // Indexed by TGnss.
    std::array<TSignalIds, 4> Signals{};
    // How many of each system's signals GSV lists; GSA repeats per signal when GsaPerSignal.
    std::uint8_t SignalCount = 1;
    bool GsaPerSignal = false;
    // GSV lists every system's first signal, then every system's second; otherwise a system's
    // signals follow each other.
    bool SignalMajor = false;
    // BeiDou under BD (as before NMEA 4.11) rather than GB.
    bool OlderBeiDouTalker = false;
    // GSV's last page keeps four satellite blocks, the missing ones empty.
    bool PadGsv = false;
    // RMC's variation and VTG's magnetic course stay empty.
    bool NoMagnetic = false;
    // The course stays empty while the receiver stands still.
    bool NoCourseAtRest = false;
    // ZDA's local zone stays empty.
    bool NoZone = false;
    // Fixed sentences after each burst, without "$", checksum and line end.
    std::span<const std::string_view> Closing;
};

// Which sentences a burst carries, one bit (BitOf) per kind: at first the original burst's, as the
// simulator's switches; those only a profile writes (GNS, GST, GBS) only when asked for.
struct TSentenceSet {
    std::uint16_t Bits = nmea::OriginalSentenceBits;

    constexpr bool Has(TSentenceKind kind) const { return (Bits & BitOf(kind)) != 0; }
    constexpr void Set(TSentenceKind kind, bool on)
    {
        Bits = static_cast<std::uint16_t>(on ? Bits | BitOf(kind) : Bits & ~BitOf(kind));
    }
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
    // A receiver's own layout; none: the profile's standard one.
    const TNmeaLayout* Layout = nullptr;
    // Bits (1 << TSentenceKind) of the sentences the receiver's configured rates leave out of this
    // burst, whatever the switches and the layout say.
    std::uint16_t Resting = 0;
};


// Sentences stay within this many characters, "$" and CR LF included.
inline constexpr std::size_t MaxSentenceLength = 82;

// Appends the burst of `report` to `out`: ZDA, GGA, GNS, GLL, VTG, RMC, GST, GBS, one GSA per
// system, then each system's GSV sentences listing its satellites in view four at a time; every
// line ends in CR LF. The fix kind decides GGA's quality, the mode indicators and the status
// letters (receiver/FixKind.h). GST gives the noise fault's one-sigma errors, or the kind's
// nominal ones without it; GBS gives them only under a noise fault, and the satellite a fault took
// away, with the probability 0 of missing it, only under a satellites fault. A receiver's layout
// gives its own order, decimals and signals in place of these.
void RenderBurst(const TReceiverReport& report, const TProfileOptions& options, std::string& out);
std::string RenderBurst(const TReceiverReport& report, const TProfileOptions& options);

// The satellite sentences (each system's GSA and GSV) of the bursts written through it: while the
// satellites, the dilutions, the fix and the form stay as they were, they are copied from the last
// burst instead of written anew, byte for byte the same.
struct TSatelliteSentences {
    // What the kept sentences were written from; Valid is false until the first burst.
    bool Valid = false;
    TNmeaProfile Profile = TNmeaProfile::Nmea411;
    const TNmeaLayout* Layout = nullptr;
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
