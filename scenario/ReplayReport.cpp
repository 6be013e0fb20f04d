/*
 * Turns the sentences of one epoch into changes to a receiver report. Each line that passes the
 * checks on form, checksum and address is split into fields and handed to the reader for its type,
 * which writes only into a TEpochReading. The report is changed after the last line has been read,
 * so its fix can rest on several sentences whatever their order. In that merge the satellite list
 * is replaced first and the used marks are set second.
 */
#include "scenario/ReplayReport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nmea/Catalogue.h"
#include "nmea/Checksum.h"
#include "nmea/Fields.h"
#include "nmea/Systems.h"
#include "scenario/NmeaLog.h"
#include "units/Angles.h"

namespace norvgps {
namespace {

using nmea::EField;

// Two letters of talker and three of type, as in GPGGA.
constexpr std::size_t AddressLength = 5;
// More fields than any sentence read here has (GSV: 4 + 4 blocks of 4 + a signal ID).
constexpr std::size_t MostFields = 24;
constexpr double LowestElevation = -90.0;
constexpr double HighestElevation = 90.0;
constexpr double HighestSnr = 99.0;
// Lies below every accepted reading, so std::max prefers a real one, even 0.
constexpr double NoSignal = -1.0;

using TFields = nmea::TFields<MostFields>;

// A number alone is not unique: GPS 5 and Galileo 5 are different satellites.
struct TSatelliteKey {
    TGnss System;
    int Number;
    bool operator==(const TSatelliteKey&) const = default;
};

// The report's system of an NMEA system: QZSS and SBAS satellites count as GPS, under their PRNs.
constexpr std::array<std::optional<TGnss>, static_cast<std::size_t>(nmea::ESystem::Combined) + 1> ReportSystems{
    TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou, TGnss::GPS, TGnss::GPS, std::nullopt,
};

// The whole field has to be the number: "12" gives 12, while "", "12x", a leading space or a value
// too large for T gives nothing. An int is not read from "1.0" either, as parsing stops at the
// point.
template <typename T>
std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// An empty ID field gives nothing, which is how the callers pass over unused slots.
std::optional<TSatelliteKey> SatelliteOf(nmea::ESystem talker, std::string_view idField) {
    const auto id = Number<int>(idField);
    if (!id) {
        return std::nullopt;
    }
    const auto satellite = nmea::SatelliteOfId(talker, *id);
    if (!satellite) {
        return std::nullopt;
    }
    // The index is the enum's value, so ReportSystems must keep the order of nmea::ESystem.
    const auto system = ReportSystems[static_cast<std::size_t>(satellite->System)];
    if (!system) {
        return std::nullopt;
    }
    return TSatelliteKey{*system, satellite->Number};
}

// The pointer goes into the vector and holds only until the vector grows or is destroyed.
TSatellite* Find(std::vector<TSatellite>& satellites, TSatelliteKey key) {
    const auto found = std::find_if(satellites.begin(), satellites.end(), [key](const TSatellite& satellite) {
        return satellite.System == key.System && satellite.Number == key.Number;
    });
    return found == satellites.end() ? nullptr : &*found;
}

// What the sentences of one epoch said, before it is merged into the report.
struct TEpochReading {
    std::optional<TFixMode> GsaMode;
    // Empty means no GGA gave a quality, which FixOf treats differently from false.
    std::optional<bool> GgaFix;
    bool GgaAltitude = false;
    std::optional<bool> StatusValid;
    std::optional<double> PDOP;
    std::optional<double> HDOP;
    // Kept apart from HDOP so that the choice between them does not depend on which sentence came
    // first.
    std::optional<double> GgaHDOP;
    std::optional<double> VDOP;
    // True with an empty Used is a statement too: it clears the used mark of every satellite in
    // the report.
    bool AnyGsa = false;
    std::vector<TSatelliteKey> Used;
    bool AnyGsv = false;
    std::vector<TSatellite> InView;
};

// An empty, malformed or negative field leaves the target as it was, so a value from an earlier
// sentence of the epoch stands.
void SetIfGiven(std::optional<double>& target, std::string_view field) {
    if (const auto value = Number<double>(field); value && *value >= 0.0) {
        target = value;
    }
}

void ReadGga(const TFields& fields, const nmea::TSentenceType& type, TEpochReading& epoch) {
    if (const auto quality = Number<int>(fields[type.At(EField::Quality)])) {
        epoch.GgaFix = *quality != 0;
    }
    epoch.GgaAltitude = Number<double>(fields[type.At(EField::Altitude)]).has_value();
    SetIfGiven(epoch.GgaHDOP, fields[type.At(EField::HDOP)]);
}

void ReadStatus(const TFields& fields, const nmea::TSentenceType& type, TEpochReading& epoch) {
    const std::string_view status = fields[type.At(EField::Status)];
    // Another status, or an empty one, leaves the verdict alone. "A" then "V" gives false, and so
    // does "V" then "A", because the stored false is carried through value_or.
    if (status == "A" || status == "V") {
        // Either sentence saying its data are not valid is enough.
        epoch.StatusValid = status == "A" && epoch.StatusValid.value_or(true);
    }
}

// Runs once per GSA of the epoch: the used satellites add up over the calls, while for each
// dilution the last one given wins.
void ReadGsa(const TFields& fields, const nmea::TSentenceType& type, nmea::ESystem talker, TEpochReading& epoch) {
    epoch.AnyGsa = true;
    if (const auto mode = Number<int>(fields[type.At(EField::FixMode)])) {
        constexpr std::array modes{TFixMode::None, TFixMode::Fix2D, TFixMode::Fix3D};
        if (*mode >= 1 && *mode <= static_cast<int>(modes.size())) {
            // Modes 1, 2 and 3 become None, Fix2D and Fix3D; the range check above keeps the index
            // inside the array.
            const TFixMode read = modes[static_cast<std::size_t>(*mode - 1)];
            // One GSA per system: the best of them is the receiver's fix.
            epoch.GsaMode = epoch.GsaMode ? std::max(*epoch.GsaMode, read) : read;
        }
    }
    // A known system ID in the sentence outranks the talker, which stands when the field is empty
    // or its ID unknown.
    nmea::ESystem source = talker;
    if (const auto id = Number<int>(fields[type.At(EField::SystemId)])) {
        source = nmea::SystemOfId(*id).value_or(talker);
    }
    const std::size_t firstId = type.At(EField::UsedIds);
    for (std::size_t index = firstId; index < firstId + nmea::UsedIdSlots; ++index) {
        if (const auto key = SatelliteOf(source, fields[index])) {
            epoch.Used.push_back(*key);
        }
    }
    SetIfGiven(epoch.PDOP, fields[type.At(EField::PDOP)]);
    SetIfGiven(epoch.HDOP, fields[type.At(EField::HDOP)]);
    SetIfGiven(epoch.VDOP, fields[type.At(EField::VDOP)]);
}

void ReadGsv(const TFields& fields, const nmea::TSentenceType& type, nmea::ESystem talker, TEpochReading& epoch) {
    epoch.AnyGsv = true;
    const std::size_t count = fields.Count();
    // Only whole blocks are read. With 4 leading fields, 4 blocks of 4 and a signal ID there are
    // 21 fields: the last block starts at 16, and 20 + 4 > 21 ends the loop before the signal ID
    // is taken for a satellite.
    for (std::size_t at = type.At(EField::SatelliteBlocks); at + nmea::SatelliteBlockFields <= count;
         at += nmea::SatelliteBlockFields) {
        const auto key = SatelliteOf(talker, fields[at]);
        const auto elevation = Number<double>(fields[at + 1]);
        const auto azimuth = Number<double>(fields[at + 2]);
        if (!key || !elevation || !azimuth || *elevation < LowestElevation || *elevation > HighestElevation ||
            *azimuth < 0.0 || *azimuth > units::FullTurnDegrees) {
            continue;
        }
        const auto snr = Number<double>(fields[at + 3]);
        // A missing or out-of-range signal does not drop the satellite; it stays in view with
        // NoSignal.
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
        // 360 is folded to 0 so that north has one value.
        satellite.AzimuthDegrees = *azimuth == units::FullTurnDegrees ? 0.0 : *azimuth;
        satellite.SnrDbHz = signal;
        epoch.InView.push_back(satellite);
    }
}

// A denial outranks everything, even a GSA that claims 3D. An empty optional does not equal false,
// so a sentence that was absent denies nothing.
std::optional<TFixMode> FixOf(const TEpochReading& epoch) {
    if (epoch.GgaFix == false || epoch.StatusValid == false) {
        return TFixMode::None;
    }
    if (epoch.GsaMode) {
        return epoch.GsaMode;
    }
    // A verdict still set here is true, since false has returned above; asking whether it is set
    // is enough.
    if (epoch.GgaFix || epoch.StatusValid) {
        return epoch.GgaAltitude ? TFixMode::Fix3D : TFixMode::Fix2D;
    }
    // Nothing was said about the fix, so the report keeps the one it has.
    return std::nullopt;
}

} // namespace

void ReadReplayReport(const std::vector<std::string>& lines, TReceiverReport& report) {
    TEpochReading epoch;
    for (const std::string& line : lines) {
        if (ClassifyLine(line) != TLineKind::Sentence || !nmea::ChecksumMatches(line)) {
            continue;
        }
        const nmea::TAddress address = nmea::AddressOf(line);
        // The length is checked before the talker and type are looked up; proprietary sentences
        // are left out even when their address has five characters.
        if (address.Text.size() != AddressLength || address.Proprietary) {
            continue;
        }
        const auto talker = nmea::SystemOfTalker(address.Talker);
        const nmea::TSentenceType* type = nmea::FindType(address.Type);
        if (!talker || type == nullptr) {
            continue;
        }
        const TFields fields(line);
        if (type->Type == "GGA") {
            ReadGga(fields, *type, epoch);
        } else if (type->Type == "RMC" || type->Type == "GLL") {
            ReadStatus(fields, *type, epoch);
        } else if (type->Type == "GSA") {
            ReadGsa(fields, *type, *talker, epoch);
        } else if (type->Type == "GSV") {
            ReadGsv(fields, *type, *talker, epoch);
        }
    }

    if (const auto fix = FixOf(epoch)) {
        report.Fix = *fix;
    }
    // Falling back on the report's own value is what carries a dilution over from earlier epochs.
    report.PDOP = epoch.PDOP.value_or(report.PDOP);
    // GSA's HDOP is the one that goes with its PDOP and VDOP; GGA's is the fallback.
    report.HDOP = epoch.HDOP.value_or(epoch.GgaHDOP.value_or(report.HDOP));
    report.VDOP = epoch.VDOP.value_or(report.VDOP);
    if (epoch.AnyGsv) {
        // Satellites still in view keep whether the fix used them until a GSA says otherwise.
        for (TSatellite& satellite : epoch.InView) {
            // Looks in the old list, so this has to happen before the swap.
            if (const TSatellite* before = Find(report.Satellites, {satellite.System, satellite.Number})) {
                satellite.Used = before->Used;
            }
        }
        report.Satellites.swap(epoch.InView);
    }
    // Comes after the swap so that the marks land on the new list. In an epoch without GSV the
    // list of an earlier epoch is marked afresh.
    if (epoch.AnyGsa) {
        for (TSatellite& satellite : report.Satellites) {
            satellite.Used = std::find(epoch.Used.begin(), epoch.Used.end(),
                                       TSatelliteKey{satellite.System, satellite.Number}) != epoch.Used.end();
        }
    }
}

} // namespace norvgps
