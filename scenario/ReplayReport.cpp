#include "scenario/ReplayReport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "scenario/NmeaLog.h"

namespace norvgps {
namespace {

constexpr char FieldSeparator = ',';
constexpr char ChecksumMark = '*';
constexpr std::size_t TalkerLength = 2;
constexpr std::size_t AddressLength = 5;
// More fields than any sentence read here has (GSV: 4 + 4 blocks of 4 + a signal ID).
constexpr std::size_t MostFields = 24;
constexpr int UsedIdFields = 12;
constexpr int SatelliteBlockFields = 4;
constexpr double LowestElevation = -90.0;
constexpr double HighestElevation = 90.0;
constexpr double FullCircle = 360.0;
constexpr double HighestSnr = 99.0;
constexpr double NoSignal = -1.0;

// What a field of a sentence tells.
enum class EField : std::uint8_t {
    Quality,      // GGA: 0 no fix, anything else a fix
    Altitude,     // GGA: metres above mean sea level; given only with a 3D fix
    Status,       // RMC, GLL: A valid, V warning
    FixMode,      // GSA: 1 no fix, 2 2D, 3 3D
    UsedIds,      // GSA: twelve fields of satellite IDs used in the fix, empty when fewer
    PDOP,
    HDOP,
    VDOP,
    SystemId,     // GSA (NMEA 4.11): 1 GPS, 2 GLONASS, 3 Galileo, 4 BeiDou, 5 QZSS
    Satellites,   // GSV: blocks of ID, elevation, azimuth, SNR to the end (then a signal ID in 4.11)
};

struct TFieldRead {
    std::string_view Formatter;
    EField Field;
    int Index;  // field number after the address
};

// Every field read, by sentence.
constexpr std::array FieldsRead{
    // $GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
    //        1         2        3 4         5 6 7  8   9     10 11  12 13 14
    TFieldRead{"GGA", EField::Quality, 6},
    TFieldRead{"GGA", EField::HDOP, 8},
    TFieldRead{"GGA", EField::Altitude, 9},
    // $GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
    //        1         2 3        4 5         6 7     8     9      10    11
    TFieldRead{"RMC", EField::Status, 2},
    // $GPGLL,4916.45,N,12311.12,W,225444,A,A*5C
    //        1       2 3        4 5      6 7
    TFieldRead{"GLL", EField::Status, 6},
    // $GNGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1,1*39
    //        1 2 3 .. 14              15  16  17  18
    TFieldRead{"GSA", EField::FixMode, 2},
    TFieldRead{"GSA", EField::UsedIds, 3},
    TFieldRead{"GSA", EField::PDOP, 15},
    TFieldRead{"GSA", EField::HDOP, 16},
    TFieldRead{"GSA", EField::VDOP, 17},
    TFieldRead{"GSA", EField::SystemId, 18},
    // $GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74
    //        1 2 3  4  5  6   7  8 ...
    TFieldRead{"GSV", EField::Satellites, 4},
};

// Where the satellite IDs of a sentence come from: one system's talker, or the combined GN.
enum class ESource : std::uint8_t { Gps, Glonass, Galileo, BeiDou, Qzss, Combined };

struct TTalker {
    std::string_view Talker;
    ESource Source;
};

constexpr std::array Talkers{
    TTalker{"GP", ESource::Gps},     TTalker{"GL", ESource::Glonass}, TTalker{"GA", ESource::Galileo},
    TTalker{"GB", ESource::BeiDou},  TTalker{"BD", ESource::BeiDou},  TTalker{"GQ", ESource::Qzss},
    TTalker{"GN", ESource::Combined},
};

// GSA's system ID (NMEA 4.11), counted from 1.
constexpr std::array SystemIds{ESource::Gps, ESource::Glonass, ESource::Galileo, ESource::BeiDou, ESource::Qzss};

// The satellite IDs each source uses, and the system and number they stand for
// (number = ID - First + FirstNumber).
struct TIdRange {
    ESource Source;
    int First;
    int Last;
    TGnss System;
    int FirstNumber;
};

constexpr std::array IdRanges{
    TIdRange{ESource::Gps, 1, 32, TGnss::GPS, 1},
    TIdRange{ESource::Gps, 33, 64, TGnss::GPS, 120},      // SBAS, PRN 120-151
    TIdRange{ESource::Gps, 65, 96, TGnss::GLONASS, 1},    // GLONASS under GP, as older receivers list it
    TIdRange{ESource::Gps, 193, 202, TGnss::GPS, 193},    // QZSS
    TIdRange{ESource::Glonass, 65, 96, TGnss::GLONASS, 1},
    TIdRange{ESource::Glonass, 1, 32, TGnss::GLONASS, 1}, // slots, as some receivers give them
    TIdRange{ESource::Galileo, 1, 36, TGnss::Galileo, 1},
    TIdRange{ESource::Galileo, 301, 336, TGnss::Galileo, 1},
    TIdRange{ESource::BeiDou, 1, 63, TGnss::BeiDou, 1},
    TIdRange{ESource::BeiDou, 201, 263, TGnss::BeiDou, 1},
    TIdRange{ESource::BeiDou, 401, 463, TGnss::BeiDou, 1},
    TIdRange{ESource::Qzss, 1, 10, TGnss::GPS, 193},
    TIdRange{ESource::Qzss, 193, 202, TGnss::GPS, 193},
    TIdRange{ESource::Combined, 1, 32, TGnss::GPS, 1},
    TIdRange{ESource::Combined, 33, 64, TGnss::GPS, 120},
    TIdRange{ESource::Combined, 65, 96, TGnss::GLONASS, 1},
    TIdRange{ESource::Combined, 193, 202, TGnss::GPS, 193},
    TIdRange{ESource::Combined, 201, 263, TGnss::BeiDou, 1},
    TIdRange{ESource::Combined, 301, 336, TGnss::Galileo, 1},
    TIdRange{ESource::Combined, 401, 463, TGnss::BeiDou, 1},
};

struct TSatelliteKey {
    TGnss System;
    int Number;
    bool operator==(const TSatelliteKey&) const = default;
};

// A sentence split into its fields (0: the address), without its checksum.
struct TFields {
    std::array<std::string_view, MostFields> Values;
    std::size_t Count = 0;

    std::string_view operator[](int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < Count ? Values[static_cast<std::size_t>(index)]
                                                                     : std::string_view();
    }
};

TFields Split(std::string_view sentence) {
    TFields fields;
    std::string_view body = sentence.substr(1, sentence.find(ChecksumMark) - 1);
    while (fields.Count < MostFields) {
        const std::size_t comma = body.find(FieldSeparator);
        fields.Values[fields.Count++] = body.substr(0, comma);
        if (comma == std::string_view::npos) {
            break;
        }
        body.remove_prefix(comma + 1);
    }
    return fields;
}

int IndexOf(std::string_view formatter, EField field) {
    for (const TFieldRead& read : FieldsRead) {
        if (read.Formatter == formatter && read.Field == field) {
            return read.Index;
        }
    }
    return -1;
}

template <typename T>
std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<ESource> SourceOfTalker(std::string_view talker) {
    for (const TTalker& entry : Talkers) {
        if (entry.Talker == talker) {
            return entry.Source;
        }
    }
    return std::nullopt;
}

std::optional<TSatelliteKey> SatelliteOf(ESource source, std::string_view idField) {
    const auto id = Number<int>(idField);
    if (!id) {
        return std::nullopt;
    }
    for (const TIdRange& range : IdRanges) {
        if (range.Source == source && *id >= range.First && *id <= range.Last) {
            return TSatelliteKey{range.System, *id - range.First + range.FirstNumber};
        }
    }
    return std::nullopt;
}

TSatellite* Find(std::vector<TSatellite>& satellites, TSatelliteKey key) {
    const auto found = std::find_if(satellites.begin(), satellites.end(), [key](const TSatellite& satellite) {
        return satellite.System == key.System && satellite.Number == key.Number;
    });
    return found == satellites.end() ? nullptr : &*found;
}

// What the sentences of one epoch said, before it is merged into the report.
struct TEpochReading {
    std::optional<TFixMode> GsaMode;
    std::optional<bool> GgaFix;
    bool GgaAltitude = false;
    std::optional<bool> StatusValid;
    std::optional<double> PDOP;
    std::optional<double> HDOP;
    std::optional<double> GgaHDOP;
    std::optional<double> VDOP;
    bool AnyGsa = false;
    std::vector<TSatelliteKey> Used;
    bool AnyGsv = false;
    std::vector<TSatellite> InView;
};

void SetIfGiven(std::optional<double>& target, std::string_view field) {
    if (const auto value = Number<double>(field); value && *value >= 0.0) {
        target = value;
    }
}

void ReadGga(const TFields& fields, TEpochReading& epoch) {
    if (const auto quality = Number<int>(fields[IndexOf("GGA", EField::Quality)])) {
        epoch.GgaFix = *quality != 0;
    }
    epoch.GgaAltitude = Number<double>(fields[IndexOf("GGA", EField::Altitude)]).has_value();
    SetIfGiven(epoch.GgaHDOP, fields[IndexOf("GGA", EField::HDOP)]);
}

void ReadStatus(const TFields& fields, std::string_view formatter, TEpochReading& epoch) {
    const std::string_view status = fields[IndexOf(formatter, EField::Status)];
    if (status == "A" || status == "V") {
        // Either sentence saying its data are not valid is enough.
        epoch.StatusValid = status == "A" && epoch.StatusValid.value_or(true);
    }
}

void ReadGsa(const TFields& fields, ESource talker, TEpochReading& epoch) {
    epoch.AnyGsa = true;
    if (const auto mode = Number<int>(fields[IndexOf("GSA", EField::FixMode)])) {
        constexpr std::array modes{TFixMode::None, TFixMode::Fix2D, TFixMode::Fix3D};
        if (*mode >= 1 && *mode <= static_cast<int>(modes.size())) {
            const TFixMode read = modes[static_cast<std::size_t>(*mode - 1)];
            // One GSA per system: the best of them is the receiver's fix.
            epoch.GsaMode = epoch.GsaMode ? std::max(*epoch.GsaMode, read) : read;
        }
    }
    ESource source = talker;
    if (const auto system = Number<int>(fields[IndexOf("GSA", EField::SystemId)]);
        system && *system >= 1 && *system <= static_cast<int>(SystemIds.size())) {
        source = SystemIds[static_cast<std::size_t>(*system - 1)];
    }
    const int firstId = IndexOf("GSA", EField::UsedIds);
    for (int index = firstId; index < firstId + UsedIdFields; ++index) {
        if (const auto key = SatelliteOf(source, fields[index])) {
            epoch.Used.push_back(*key);
        }
    }
    SetIfGiven(epoch.PDOP, fields[IndexOf("GSA", EField::PDOP)]);
    SetIfGiven(epoch.HDOP, fields[IndexOf("GSA", EField::HDOP)]);
    SetIfGiven(epoch.VDOP, fields[IndexOf("GSA", EField::VDOP)]);
}

void ReadGsv(const TFields& fields, ESource talker, TEpochReading& epoch) {
    epoch.AnyGsv = true;
    const auto count = static_cast<int>(fields.Count);
    for (int at = IndexOf("GSV", EField::Satellites); at + SatelliteBlockFields <= count; at += SatelliteBlockFields) {
        const auto key = SatelliteOf(talker, fields[at]);
        const auto elevation = Number<double>(fields[at + 1]);
        const auto azimuth = Number<double>(fields[at + 2]);
        if (!key || !elevation || !azimuth || *elevation < LowestElevation || *elevation > HighestElevation ||
            *azimuth < 0.0 || *azimuth > FullCircle) {
            continue;
        }
        const auto snr = Number<double>(fields[at + 3]);
        const double signal = snr && *snr >= 0.0 && *snr <= HighestSnr ? *snr : NoSignal;
        if (TSatellite* known = Find(epoch.InView, *key)) {
            // Listed again for another signal: the strongest one tells how well it is tracked.
            known->SnrDbHz = std::max(known->SnrDbHz, signal);
            continue;
        }
        TSatellite satellite;
        satellite.System = key->System;
        satellite.Number = key->Number;
        satellite.ElevationDegrees = *elevation;
        satellite.AzimuthDegrees = *azimuth == FullCircle ? 0.0 : *azimuth;
        satellite.SnrDbHz = signal;
        epoch.InView.push_back(satellite);
    }
}

std::optional<TFixMode> FixOf(const TEpochReading& epoch) {
    if (epoch.GgaFix == false || epoch.StatusValid == false) {
        return TFixMode::None;
    }
    if (epoch.GsaMode) {
        return epoch.GsaMode;
    }
    if (epoch.GgaFix || epoch.StatusValid) {
        return epoch.GgaAltitude ? TFixMode::Fix3D : TFixMode::Fix2D;
    }
    return std::nullopt;
}

} // namespace

void ReadReplayReport(const std::vector<std::string>& lines, TReceiverReport& report) {
    TEpochReading epoch;
    for (const std::string& line : lines) {
        if (ClassifyLine(line) != TLineKind::Sentence || !ChecksumMatches(line)) {
            continue;
        }
        const TFields fields = Split(line);
        const std::string_view address = fields[0];
        if (address.size() != AddressLength) {
            continue;
        }
        const auto talker = SourceOfTalker(address.substr(0, TalkerLength));
        if (!talker) {
            continue;
        }
        const std::string_view formatter = address.substr(TalkerLength);
        if (formatter == "GGA") {
            ReadGga(fields, epoch);
        } else if (formatter == "RMC" || formatter == "GLL") {
            ReadStatus(fields, formatter, epoch);
        } else if (formatter == "GSA") {
            ReadGsa(fields, *talker, epoch);
        } else if (formatter == "GSV") {
            ReadGsv(fields, *talker, epoch);
        }
    }

    if (const auto fix = FixOf(epoch)) {
        report.Fix = *fix;
    }
    report.PDOP = epoch.PDOP.value_or(report.PDOP);
    // GSA's HDOP is the one that goes with its PDOP and VDOP; GGA's is the fallback.
    report.HDOP = epoch.HDOP.value_or(epoch.GgaHDOP.value_or(report.HDOP));
    report.VDOP = epoch.VDOP.value_or(report.VDOP);
    if (epoch.AnyGsv) {
        // Satellites still in view keep whether the fix used them until a GSA says otherwise.
        for (TSatellite& satellite : epoch.InView) {
            if (const TSatellite* before = Find(report.Satellites, {satellite.System, satellite.Number})) {
                satellite.Used = before->Used;
            }
        }
        report.Satellites.swap(epoch.InView);
    }
    if (epoch.AnyGsa) {
        for (TSatellite& satellite : report.Satellites) {
            satellite.Used = std::find(epoch.Used.begin(), epoch.Used.end(),
                                       TSatelliteKey{satellite.System, satellite.Number}) != epoch.Used.end();
        }
    }
}

} // namespace norvgps
