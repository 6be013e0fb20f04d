// The one catalogue of NMEA 0183 sentence types: each type's fields in order, so that every reader
// and writer finds a sentence's time, date, position, status, quality and dilutions in one place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace norvgps::nmea {

// What a field of a sentence holds.
enum class EField : std::uint8_t {
    Fixed,               // a letter that never changes: a unit, or what a value is measured against
    Other,               // a field no part of this program reads or writes
    Time,                // hhmmss with optional decimals, UTC
    Date,                // ddmmyy
    Day,                 // dd
    Month,               // mm
    Year,                // yyyy
    ZoneHours,           // local zone, hours
    ZoneMinutes,         // local zone, minutes
    Latitude,            // ddmm.mmmm
    LatitudeHemisphere,  // N or S
    Longitude,           // dddmm.mmmm
    LongitudeHemisphere, // E or W
    Status,              // A valid, V warning
    Mode,                // mode indicator: A autonomous, D differential, N no fix...
    NavStatus,           // S safe, C caution, U unsafe, V not valid
    Quality,             // GGA quality: 0 no fix, 1 GPS fix, 2 differential...
    UsedCount,           // satellites used in the solution
    SelectionMode,       // GSA: M manual, A automatic
    FixMode,             // GSA: 1 no fix, 2 2D, 3 3D
    UsedIds,             // GSA: twelve fields of the IDs of the satellites used, empty when fewer
    PDOP,
    HDOP,
    VDOP,
    SystemId,
    Altitude,            // metres above mean sea level
    GeoidSeparation,     // metres of the geoid above the ellipsoid
    DgpsAge,
    DgpsStation,
    SpeedKnots,
    SpeedKmh,
    Course,              // degrees true
    MagneticCourse,
    MagneticVariation,
    VariationDirection,  // E or W
    PartCount,           // how many sentences the whole takes
    PartNumber,          // this one's place among them, from 1
    InView,              // GSV: satellites in view
    SatelliteBlocks,     // GSV: up to four groups of ID, elevation, azimuth, SNR
    SignalId,
    RangeRms,            // GST: RMS of the standard deviations of the ranges, metres
    SemiMajorSigma,      // GST: one-sigma semi-major axis of the error ellipse, metres
    SemiMinorSigma,      // GST: one-sigma semi-minor axis, metres
    Orientation,         // GST: the semi-major axis's bearing, degrees true
    LatitudeSigma,       // GST: one-sigma error in latitude, metres
    LongitudeSigma,      // GST: one-sigma error in longitude, metres
    AltitudeSigma,       // GST: one-sigma error in altitude, metres
    LatitudeError,       // GBS: expected error in latitude, metres
    LongitudeError,      // GBS: expected error in longitude, metres
    AltitudeError,       // GBS: expected error in altitude, metres
    FailedId,            // GBS: ID of the most likely failed satellite
    MissedProbability,   // GBS: probability of missed detection of that satellite
    Bias,                // GBS: estimate of its range's bias, metres
    BiasSigma,           // GBS: standard deviation of that estimate, metres
    Count,
};

// The version of NMEA 0183 a field came in, for the writers of older forms.
enum class EVersion : std::uint8_t { V2_3, V4_11 };

struct TSlot {
    EField Field = EField::Other;
    // A Fixed field's text.
    std::string_view Text = {};
    EVersion Since = EVersion::V2_3;
    // How many fields it spans; 0 for a list that runs to the end of the sentence or to its last field.
    std::uint8_t Width = 1;
};

inline constexpr std::uint8_t UsedIdSlots = 12;
inline constexpr std::size_t SatelliteBlockFields = 4;
inline constexpr std::size_t SatellitesPerGsv = 4;

struct TSentenceType {
    std::string_view Type;
    std::span<const TSlot> Slots;
    // Where each field kind is (fields counted from the address as 0); 0 when the type has none
    // or it has no fixed place.
    std::array<std::uint8_t, static_cast<std::size_t>(EField::Count)> Places{};

    constexpr std::size_t At(EField field) const { return Places[static_cast<std::size_t>(field)]; }
    constexpr bool Has(EField field) const { return At(field) != 0; }
    // Whether its sentences come in numbered parts (GSV, TXT, AIS).
    constexpr bool Parts() const { return Has(EField::PartNumber); }
};

namespace detail {

constexpr TSlot S(EField field, EVersion since = EVersion::V2_3) { return TSlot{field, {}, since, 1}; }
constexpr TSlot Letter(std::string_view text) { return TSlot{EField::Fixed, text, EVersion::V2_3, 1}; }
constexpr TSlot List(EField field, std::uint8_t width) { return TSlot{field, {}, EVersion::V2_3, width}; }
inline constexpr TSlot O = S(EField::Other);

// $GPGGA,123519.00,4807.0333,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*61
//        1         2         3 4          5 6 7  8   9     10 11 12 13 14
inline constexpr TSlot kGga[] = {
    S(EField::Time), S(EField::Latitude), S(EField::LatitudeHemisphere), S(EField::Longitude),
    S(EField::LongitudeHemisphere), S(EField::Quality), S(EField::UsedCount), S(EField::HDOP),
    S(EField::Altitude), Letter("M"), S(EField::GeoidSeparation), Letter("M"),
    S(EField::DgpsAge), S(EField::DgpsStation),
};
// $GPRMC,123519.00,A,4807.0333,N,01131.0000,E,54.0,84.0,230304,2.5,E,A,S*5F
//        1         2 3         4 5          6 7    8    9      10  11 12 13
inline constexpr TSlot kRmc[] = {
    S(EField::Time), S(EField::Status), S(EField::Latitude), S(EField::LatitudeHemisphere),
    S(EField::Longitude), S(EField::LongitudeHemisphere), S(EField::SpeedKnots), S(EField::Course),
    S(EField::Date), S(EField::MagneticVariation), S(EField::VariationDirection), S(EField::Mode),
    S(EField::NavStatus, EVersion::V4_11),
};
// $GPGLL,4807.0333,N,01131.0000,E,123519.00,A,A*6E
//        1         2 3          4 5         6 7
inline constexpr TSlot kGll[] = {
    S(EField::Latitude), S(EField::LatitudeHemisphere), S(EField::Longitude), S(EField::LongitudeHemisphere),
    S(EField::Time), S(EField::Status), S(EField::Mode),
};
// $GPZDA,123519.00,23,03,2004,00,00*6F
//        1         2  3  4    5  6
inline constexpr TSlot kZda[] = {
    S(EField::Time), S(EField::Day), S(EField::Month), S(EField::Year), S(EField::ZoneHours), S(EField::ZoneMinutes),
};
// $GPVTG,84.0,T,81.5,M,54.0,N,100.0,K,A*13
//        1    2 3    4 5    6 7     8 9
inline constexpr TSlot kVtg[] = {
    S(EField::Course), Letter("T"), S(EField::MagneticCourse), Letter("M"), S(EField::SpeedKnots),
    Letter("N"), S(EField::SpeedKmh), Letter("K"), S(EField::Mode),
};
// $GNGSA,A,3,05,13,15,18,20,24,29,,,,,,1.8,1.0,1.5,1*38
//        1 2 3..14 (twelve satellite IDs)         15  16  17  18
inline constexpr TSlot kGsa[] = {
    S(EField::SelectionMode), S(EField::FixMode), List(EField::UsedIds, UsedIdSlots), S(EField::PDOP),
    S(EField::HDOP), S(EField::VDOP), S(EField::SystemId, EVersion::V4_11),
};
// $GPGSV,2,1,07,05,42,265,45,13,70,054,49,15,29,127,42,18,11,175,35,1*6B
//        1 2 3  then up to four satellites: ID, elevation, azimuth, SNR; then the signal ID
inline constexpr TSlot kGsv[] = {
    S(EField::PartCount), S(EField::PartNumber), S(EField::InView), List(EField::SatelliteBlocks, 0),
    S(EField::SignalId, EVersion::V4_11),
};
// $GNGNS,014035.00,4332.6926,S,17235.4855,E,RR,13,0.9,25.6,11.2,1.0,0023,S*2C
//        1         2         3 4          5 6  7  8   9    10   11  12   13
// Field 6 holds one mode indicator per system: GPS, GLONASS, Galileo, BeiDou.
inline constexpr TSlot kGns[] = {
    S(EField::Time), S(EField::Latitude), S(EField::LatitudeHemisphere), S(EField::Longitude),
    S(EField::LongitudeHemisphere), S(EField::Mode), S(EField::UsedCount), S(EField::HDOP),
    S(EField::Altitude), S(EField::GeoidSeparation), S(EField::DgpsAge), S(EField::DgpsStation),
    S(EField::NavStatus, EVersion::V4_11),
};
// $GPGST,172814.00,0.006,0.023,0.020,273.6,0.023,0.020,0.031*5A
//        1         2     3     4     5     6     7     8
inline constexpr TSlot kGst[] = {
    S(EField::Time), S(EField::RangeRms), S(EField::SemiMajorSigma), S(EField::SemiMinorSigma),
    S(EField::Orientation), S(EField::LatitudeSigma), S(EField::LongitudeSigma), S(EField::AltitudeSigma),
};
// $GPGBS,125027.00,1.2,1.2,1.8,05,0.000,,,1,1*60
//        1         2   3   4   5  6     7 8 9 10
inline constexpr TSlot kGbs[] = {
    S(EField::Time), S(EField::LatitudeError), S(EField::LongitudeError), S(EField::AltitudeError),
    S(EField::FailedId), S(EField::MissedProbability), S(EField::Bias), S(EField::BiasSigma),
    S(EField::SystemId, EVersion::V4_11), S(EField::SignalId, EVersion::V4_11),
};
// Sentences of which only the time of day is read or rewritten. A receiver of another make may
// write GBS with units after its errors ("$GPGBS,125027,23.43,M,13.91,M,34.01,M*07"): only its
// time is read.
// $GPGRS,220320.0,0,-0.8,-0.2,-0.1,-0.2,0.8,0.6,,,,,,,*55
// $GPBWC,220516,5130.02,N,00046.34,W,213.8,T,218.0,M,0004.6,N,EGLM*21
inline constexpr TSlot kTimed[] = {S(EField::Time)};
// $GPTXT,01,01,02,ANTSTATUS=OK*3B
inline constexpr TSlot kTxt[] = {S(EField::PartCount), S(EField::PartNumber), O, O};
// !AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E
inline constexpr TSlot kAis[] = {S(EField::PartCount), S(EField::PartNumber), O, O, O, O};

constexpr TSentenceType Make(std::string_view type, std::span<const TSlot> fields)
{
    TSentenceType made{type, fields, {}};
    std::size_t place = 1;
    for (const TSlot& slot : fields) {
        if (place == 0) {
            break;  // after a list of no fixed length, no field has a fixed place
        }
        auto& at = made.Places[static_cast<std::size_t>(slot.Field)];
        if (at == 0 && slot.Field != EField::Fixed && slot.Field != EField::Other) {
            at = static_cast<std::uint8_t>(place);
        }
        place = slot.Width == 0 ? 0 : place + slot.Width;
    }
    return made;
}

inline constexpr std::array kTypes{
    Make("GGA", kGga), Make("RMC", kRmc), Make("GLL", kGll), Make("ZDA", kZda), Make("VTG", kVtg),
    Make("GSA", kGsa), Make("GSV", kGsv), Make("GNS", kGns), Make("GBS", kGbs), Make("GST", kGst),
    Make("GRS", kTimed), Make("BWC", kTimed), Make("TXT", kTxt), Make("VDM", kAis), Make("VDO", kAis),
};

static_assert(kTypes[0].At(EField::Altitude) == 9 && kTypes[5].At(EField::PDOP) == 15 && kTypes[5].At(EField::SystemId) == 18,
              "places count every field a list spans");

} // namespace detail

// Every type the catalogue holds.
inline constexpr std::span<const TSentenceType> Types() { return detail::kTypes; }

// The type of that name ("GGA"); null for a type the catalogue does not hold.
constexpr const TSentenceType* FindType(std::string_view type)
{
    for (const TSentenceType& entry : detail::kTypes) {
        if (entry.Type == type) {
            return &entry;
        }
    }
    return nullptr;
}

// The type of a sentence, from its address; null for a proprietary sentence or an unknown type.
const TSentenceType* TypeOfSentence(std::string_view sentence);

} // namespace norvgps::nmea
