// The sentences of both profiles. Each sentence's fields come from the NMEA catalogue, those of
// later versions left out of 2.3; each system's talker and IDs from the NMEA system table. The
// renderer only walks them.
#include "receiver/NmeaProfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/SimTime.h"
#include "receiver/FixKind.h"
#include "nmea/Catalogue.h"
#include "nmea/Systems.h"
#include "nmea/Writer.h"
#include "units/Units.h"

namespace norvgps::receiver {
namespace {

using nmea::EField;

constexpr int kTwoDigits = 2;
constexpr int kThreeDigits = 3;
constexpr int kYearWidth = 4;
constexpr int kShortYearModulus = 100;
constexpr int kMillisPerHundredth = 10;
// Decimals of the number fields.
constexpr int kDopDecimals = 1;
constexpr int kMotionDecimals = 1;
constexpr int kHeightDecimals = 1;
// Dilutions beyond this are written as it, keeping GSA within its length.
constexpr double kLargestDop = 99.9;
constexpr double kFullCircleDegrees = 360.0;
constexpr int kLargestSnr = 99;
// What the profiles write for the fields they fill the same way whatever the report: the local
// zone of ZDA (UTC) and the selection mode of GSA (automatic).
constexpr std::string_view kZoneOffset = "00";
constexpr std::string_view kAutomaticSelection = "A";

// Decimals of the error statistics, and the largest value their fields take, which keeps GST
// within its length.
constexpr int kErrorDecimals = 3;
constexpr double kLargestError = 9999.999;
constexpr int kOrientationDecimals = 1;
// GST's ellipse points north when the north error is the larger, east otherwise.
constexpr double kEastDegrees = 90.0;
constexpr int kStationDigits = 4;
constexpr int kAgeDecimals = 1;
// GNS gives at least the GPS and GLONASS modes, as receivers of one system write "AN".
constexpr std::size_t kShortestModeList = 2;
// GBS's probability of missing a satellite the fault took away: it is certain to be seen.
constexpr double kMissedProbability = 0.0;

enum class ESentence : std::uint8_t { ZDA, GGA, GLL, VTG, RMC, GSA, GSV, GNS, GST, GBS, Count };

constexpr std::array<const nmea::TSentenceType*, static_cast<std::size_t>(ESentence::Count)> kTypes = {
    nmea::FindType("ZDA"), nmea::FindType("GGA"), nmea::FindType("GLL"), nmea::FindType("VTG"),
    nmea::FindType("RMC"), nmea::FindType("GSA"), nmea::FindType("GSV"), nmea::FindType("GNS"),
    nmea::FindType("GST"), nmea::FindType("GBS"),
};
static_assert(std::find(kTypes.begin(), kTypes.end(), nullptr) == kTypes.end(), "every sentence is in the catalogue");

// The NMEA system of each TGnss.
constexpr std::array kSystemOf = {nmea::ESystem::Gps, nmea::ESystem::Glonass, nmea::ESystem::Galileo, nmea::ESystem::BeiDou};
static_assert(kSystemOf.size() == static_cast<std::size_t>(TGnss::BeiDou) + 1, "every system has its NMEA system");

nmea::ESystem NmeaSystem(TGnss system)
{
    return kSystemOf[static_cast<std::size_t>(system)];
}

// A system's talker and IDs in a profile, taken from the NMEA system table when this compiles.
struct TProfileSystem {
    std::string_view Talker;
    int SystemId;
    int SignalId;
};
using TProfileSystems = std::array<TProfileSystem, kSystemOf.size()>;

// 4.11 uses the talkers of 4.11 (GB for BeiDou), 2.3 the ones receivers used before (BD).
constexpr TProfileSystems SystemsOf(bool newTalkers)
{
    TProfileSystems systems{};
    for (std::size_t i = 0; i < kSystemOf.size(); ++i) {
        const nmea::TSystemFacts& facts = *nmea::FactsOf(kSystemOf[i]);
        systems[i] = {newTalkers ? facts.Talker : facts.OlderTalker, facts.SystemId, facts.L1SignalId};
    }
    return systems;
}

constexpr std::string_view kCombinedTalker = nmea::FactsOf(nmea::ESystem::Combined)->Talker;

// Each profile's version of NMEA 0183 and its systems, indexed by TGnss.
struct TProfile {
    nmea::EVersion Version;
    TProfileSystems Systems;
};
constexpr std::array<TProfile, 2> kProfiles = {{
    {nmea::EVersion::V2_3, SystemsOf(false)},
    {nmea::EVersion::V4_11, SystemsOf(true)},
}};

// The order of a burst and the switch that includes each sentence.
struct TBurstPlace {
    bool TSentenceSet::*Enabled;
    ESentence Sentence;
};
constexpr TBurstPlace kBurstOrder[] = {
    {&TSentenceSet::ZDA, ESentence::ZDA}, {&TSentenceSet::GGA, ESentence::GGA}, {&TSentenceSet::GNS, ESentence::GNS},
    {&TSentenceSet::GLL, ESentence::GLL}, {&TSentenceSet::VTG, ESentence::VTG}, {&TSentenceSet::RMC, ESentence::RMC},
    {&TSentenceSet::GST, ESentence::GST}, {&TSentenceSet::GBS, ESentence::GBS}, {&TSentenceSet::GSA, ESentence::GSA},
    {&TSentenceSet::GSV, ESentence::GSV},
};

const TProfile& ProfileOf(TNmeaProfile profile)
{
    return kProfiles[static_cast<std::size_t>(profile)];
}

// One burst's rendering: the report, its calendar reading, and the system and page of the
// GSA or GSV sentence being written.
class TRenderer {
public:
    TRenderer(const TReceiverReport& report, const TProfileOptions& options, std::string& out, TSatelliteSentences* kept = nullptr)
        : FReport(report), FOptions(options), FProfile(ProfileOf(options.Profile)), FOut(out), FKept(kept), FText(out),
          FCalendar(CalendarOf(report.Position.Time)), FFix(report.Fix != TFixMode::None), FKind(FactsOf(report.Kind)),
          FSpread(SpreadOf(report, FKind)),
          FCombined(options.Systems.size() > 1), FExtendedIds(FCombined && options.Profile == TNmeaProfile::Nmea23)
    {
    }

    void Burst()
    {
        for (const TBurstPlace& place : kBurstOrder) {
            if (!(FOptions.Sentences.*place.Enabled)) {
                continue;
            }
            const nmea::TSentenceType& type = *kTypes[static_cast<std::size_t>(place.Sentence)];
            if (place.Sentence == ESentence::GSA) {
                Kept(FKept ? &FKept->Gsa : nullptr, [&] {
                    for (TGnss system : FOptions.Systems) {
                        FSystem = system;
                        Sentence(FCombined ? kCombinedTalker : Talker(FSystem), type);
                    }
                });
            } else if (place.Sentence == ESentence::GSV) {
                Kept(FKept ? &FKept->Gsv : nullptr, [&] {
                    for (TGnss system : FOptions.Systems) {
                        FSystem = system;
                        SystemPages(type);
                    }
                });
            } else {
                Sentence(FCombined || FOptions.Systems.empty() ? kCombinedTalker : Talker(FOptions.Systems.front()), type);
            }
        }
    }

private:
    // A field's text that several sentences of a burst repeat: written once, copied after.
    struct TOnce {
        std::array<char, 16> Text{};
        std::size_t Length = 0;
        bool Held = false;
    };
    template <typename TWrite>
    void Once(TOnce& once, const TWrite& write)
    {
        if (once.Held) {
            FText.Put(std::string_view(once.Text.data(), once.Length));
            return;
        }
        const char* const here = FText.Here();
        write();
        const std::string_view text = FText.Since(here);
        if (text.size() <= once.Text.size()) {
            std::copy(text.begin(), text.end(), once.Text.begin());
            once.Length = text.size();
            once.Held = true;
        }
    }

    // Writes the sentences `write` writes, or copies them from `kept` when it holds them for this
    // burst's satellites; a sentence is whole in FOut once written.
    template <typename TWrite>
    void Kept(TSatelliteSentences::TKept* kept, const TWrite& write)
    {
        if (kept == nullptr) {
            write();
            return;
        }
        if (kept->Held) {
            FOut.append(kept->Text);
            return;
        }
        const std::size_t start = FOut.size();
        write();
        kept->Text.assign(FOut, start);
        kept->Held = true;
    }

    const TProfileSystem& Facts(TGnss system) const { return FProfile.Systems[static_cast<std::size_t>(system)]; }
    std::string_view Talker(TGnss system) const { return Facts(system).Talker; }

    void SystemPages(const nmea::TSentenceType& type)
    {
        FInView = static_cast<std::size_t>(std::count_if(FReport.Satellites.begin(), FReport.Satellites.end(),
                                                         [this](const TSatellite& s) { return s.System == FSystem; }));
        FPages = (FInView + nmea::SatellitesPerGsv - 1) / nmea::SatellitesPerGsv;
        for (FPage = 0; FPage < FPages; ++FPage) {
            Sentence(Talker(FSystem), type);
        }
    }

    // GST's errors: the noise fault's, or the kind's nominal ones.
    static std::optional<TErrorSpread> SpreadOf(const TReceiverReport& report, const TFixKindFacts& kind)
    {
        if (report.NoiseSpread) {
            return report.NoiseSpread;
        }
        if (!kind.NominalSigmaMetres) {
            return std::nullopt;
        }
        const double sigma = *kind.NominalSigmaMetres;
        return TErrorSpread{sigma, sigma, sigma * NominalVerticalRatio};
    }

    void Sentence(std::string_view talker, const nmea::TSentenceType& type)
    {
        FType = &type;
        FText.Begin(talker, type.Type);
        for (const nmea::TSlot& slot : type.Slots) {
            if (slot.Since > FProfile.Version) {
                continue;
            }
            FText.Room();
            Field(slot);
        }
        FText.End();
    }

    void Field(const nmea::TSlot& slot)
    {
        // The field lists expand to several fields and write their own separators.
        if (slot.Field == EField::UsedIds) {
            UsedIds();
            return;
        }
        if (slot.Field == EField::SatelliteBlocks) {
            SatelliteBlocks();
            return;
        }
        FText.Put(nmea::FieldSeparator);
        switch (slot.Field) {
        case EField::Fixed: FText.Put(slot.Text); break;
        case EField::ZoneHours:
        case EField::ZoneMinutes: FText.Put(kZoneOffset); break;
        case EField::SelectionMode: FText.Put(kAutomaticSelection); break;
        case EField::Other: break;
        case EField::Time:
            Once(FTimeText, [this] {
                FText.Padded(FCalendar.Hour, kTwoDigits);
                FText.Padded(FCalendar.Minute, kTwoDigits);
                FText.Padded(FCalendar.Second, kTwoDigits);
                FText.Put('.');
                FText.Padded(FCalendar.Millisecond / kMillisPerHundredth, kTwoDigits);
            });
            break;
        case EField::Date:
            Once(FDateText, [this] {
                FText.Padded(FCalendar.Day, kTwoDigits);
                FText.Padded(FCalendar.Month, kTwoDigits);
                FText.Padded(FCalendar.Year % kShortYearModulus, kTwoDigits);
            });
            break;
        case EField::Day: FText.Padded(FCalendar.Day, kTwoDigits); break;
        case EField::Month: FText.Padded(FCalendar.Month, kTwoDigits); break;
        case EField::Year: FText.Padded(FCalendar.Year, kYearWidth); break;
        case EField::Status: FText.Put(FFix ? 'A' : 'V'); break;
        case EField::Mode: Modes(); break;
        case EField::NavStatus: FText.Put(FFix ? FKind.NavStatus : 'V'); break;
        case EField::Quality: FText.Put(FFix ? FKind.Quality : '0'); break;
        case EField::FixMode: FText.Put(FReport.Fix == TFixMode::Fix3D ? '3' : FReport.Fix == TFixMode::Fix2D ? '2' : '1'); break;
        case EField::UsedCount: FText.Padded(UsedCount(), kTwoDigits); break;
        case EField::SystemId:
        case EField::SignalId: Signal(slot.Field); break;
        case EField::PartCount: FText.Padded(static_cast<long long>(FPages), 1); break;
        case EField::PartNumber: FText.Padded(static_cast<long long>(FPage + 1), 1); break;
        case EField::InView: FText.Padded(static_cast<long long>(FInView), kTwoDigits); break;
        default:
            // The rest describe the fix and stay empty without one.
            if (FFix) {
                FixField(slot.Field, FReport.Position);
            }
            break;
        }
    }

    void FixField(EField kind, const TTruth& at)
    {
        switch (kind) {
        case EField::Latitude: Once(FLatitudeText, [&] { FText.Angle(at.Latitude, nmea::LatitudeDegreeWidth); }); break;
        case EField::LatitudeHemisphere: FText.Put(at.Latitude < 0.0 ? 'S' : 'N'); break;
        case EField::Longitude: Once(FLongitudeText, [&] { FText.Angle(at.Longitude, nmea::LongitudeDegreeWidth); }); break;
        case EField::LongitudeHemisphere: FText.Put(at.Longitude < 0.0 ? 'W' : 'E'); break;
        case EField::PDOP: FText.Fixed(std::min(FReport.PDOP, kLargestDop), kDopDecimals); break;
        case EField::HDOP: FText.Fixed(std::min(FReport.HDOP, kLargestDop), kDopDecimals); break;
        case EField::VDOP: FText.Fixed(std::min(FReport.VDOP, kLargestDop), kDopDecimals); break;
        case EField::Altitude:
            // A 2D fix has no height of its own, and readers take an altitude as a 3D fix.
            if (FReport.Fix == TFixMode::Fix3D) {
                FText.Fixed(at.Altitude, kHeightDecimals);
            }
            break;
        case EField::GeoidSeparation: FText.Fixed(FOptions.GeoHeight, kHeightDecimals); break;
        case EField::SpeedKnots:
            Once(FSpeedKnotsText, [&] { FText.Fixed(at.SpeedMetresPerSecond * units::KnotsPerMetrePerSecond, kMotionDecimals); });
            break;
        case EField::SpeedKmh: FText.Fixed(units::MetresPerSecondToKmh(at.SpeedMetresPerSecond), kMotionDecimals); break;
        case EField::Course: Once(FCourseText, [&] { FText.Direction(at.CourseDegrees); }); break;
        case EField::MagneticCourse: FText.Direction(FOptions.MagneticHeading); break;
        case EField::MagneticVariation: FText.Fixed(std::abs(FOptions.MagneticVariation), kMotionDecimals); break;
        case EField::VariationDirection: FText.Put(FOptions.VariationWest ? 'W' : 'E'); break;
        case EField::DgpsAge:
            if (FKind.Differential) {
                FText.Fixed(FReport.CorrectionAgeSeconds, kAgeDecimals);
            }
            break;
        case EField::DgpsStation:
            if (FKind.Differential) {
                FText.Padded(FReport.ReferenceStation, kStationDigits);
            }
            break;
        default: Statistics(kind); break;
        }
    }

    // A system's IDs; GBS names the system of the satellite it singles out, or none.
    void Signal(EField kind)
    {
        TGnss system = FSystem;
        if (FType == kTypes[static_cast<std::size_t>(ESentence::GBS)]) {
            if (!FFix || !FReport.FailedSatellite) {
                return;
            }
            system = FReport.FailedSatellite->System;
        }
        FText.Padded(kind == EField::SystemId ? Facts(system).SystemId : Facts(system).SignalId, 1);
    }

    // The mode indicator of the fix kind; GNS gives one per system, N for a system without a
    // satellite in the fix.
    void Modes()
    {
        if (FType != kTypes[static_cast<std::size_t>(ESentence::GNS)]) {
            FText.Put(FFix ? FKind.Mode : 'N');
            return;
        }
        std::size_t count = kShortestModeList;
        for (TGnss system : FOptions.Systems) {
            count = std::max(count, static_cast<std::size_t>(system) + 1);
        }
        for (std::size_t place = 0; place < count; ++place) {
            const bool used = FFix && std::any_of(FReport.Satellites.begin(), FReport.Satellites.end(), [place](const TSatellite& s) {
                                  return s.Used && static_cast<std::size_t>(s.System) == place;
                              });
            FText.Put(used ? FKind.Mode : 'N');
        }
    }

    void Error(double metres) { FText.Fixed(std::clamp(metres, 0.0, kLargestError), kErrorDecimals); }

    // GST's and GBS's fields.
    void Statistics(EField kind)
    {
        const TErrorSpread* spread = FSpread ? &*FSpread : nullptr;
        const TErrorSpread* noise = FReport.NoiseSpread ? &*FReport.NoiseSpread : nullptr;
        const TSatellite* failed = FReport.FailedSatellite ? &*FReport.FailedSatellite : nullptr;
        switch (kind) {
        case EField::RangeRms:
            if (spread != nullptr) {
                Error(std::sqrt((spread->North * spread->North + spread->East * spread->East + spread->Up * spread->Up) / 3.0));
            }
            break;
        case EField::SemiMajorSigma:
            if (spread != nullptr) {
                Error(std::max(spread->North, spread->East));
            }
            break;
        case EField::SemiMinorSigma:
            if (spread != nullptr) {
                Error(std::min(spread->North, spread->East));
            }
            break;
        case EField::Orientation:
            if (spread != nullptr) {
                FText.Fixed(spread->North >= spread->East ? 0.0 : kEastDegrees, kOrientationDecimals);
            }
            break;
        case EField::LatitudeSigma:
            if (spread != nullptr) {
                Error(spread->North);
            }
            break;
        case EField::LongitudeSigma:
            if (spread != nullptr) {
                Error(spread->East);
            }
            break;
        case EField::AltitudeSigma:
            if (spread != nullptr) {
                Error(spread->Up);
            }
            break;
        case EField::LatitudeError:
            if (noise != nullptr) {
                Error(noise->North);
            }
            break;
        case EField::LongitudeError:
            if (noise != nullptr) {
                Error(noise->East);
            }
            break;
        case EField::AltitudeError:
            if (noise != nullptr) {
                Error(noise->Up);
            }
            break;
        case EField::FailedId:
            if (failed != nullptr) {
                FText.Padded(UsedId(*failed), kTwoDigits);
            }
            break;
        case EField::MissedProbability:
            if (failed != nullptr) {
                FText.Fixed(kMissedProbability, kErrorDecimals);
            }
            break;
        default: break;
        }
    }

    // 2.3's GSA has no system ID: with several systems under GN each used satellite takes its ID from
    // its system's range there (BeiDou 201-263, Galileo 301-336); GSV's own talker tells the system.
    int UsedId(const TSatellite& satellite) const
    {
        return FExtendedIds ? ExtendedSatelliteId(satellite.System, satellite.Number)
                            : SatelliteId(FOptions.Profile, satellite.System, satellite.Number);
    }

    long long UsedCount() const
    {
        return std::count_if(FReport.Satellites.begin(), FReport.Satellites.end(), [](const TSatellite& s) { return s.Used; });
    }

    void UsedIds()
    {
        std::size_t written = 0;
        for (const TSatellite& satellite : FReport.Satellites) {
            if (written == nmea::UsedIdSlots) {
                break;
            }
            if (satellite.Used && satellite.System == FSystem) {
                FText.Put(nmea::FieldSeparator);
                FText.Padded(UsedId(satellite), kTwoDigits);
                ++written;
            }
        }
        for (; written < nmea::UsedIdSlots; ++written) {
            FText.Put(nmea::FieldSeparator);
        }
    }

    // The page's satellites: the system's in view, from the page's first, up to four.
    void SatelliteBlocks()
    {
        std::size_t skipped = 0;
        std::size_t written = 0;
        const std::size_t first = FPage * nmea::SatellitesPerGsv;
        for (const TSatellite& satellite : FReport.Satellites) {
            if (satellite.System != FSystem || skipped++ < first) {
                continue;
            }
            if (written++ == nmea::SatellitesPerGsv) {
                break;
            }
            FText.Put(nmea::FieldSeparator);
            FText.Padded(SatelliteId(FOptions.Profile, satellite.System, satellite.Number), kTwoDigits);
            FText.Put(nmea::FieldSeparator);
            FText.Padded(std::lround(std::clamp(satellite.ElevationDegrees, -90.0, 90.0)), kTwoDigits);
            FText.Put(nmea::FieldSeparator);
            FText.Padded(std::lround(nmea::WrappedDegrees(satellite.AzimuthDegrees)) % static_cast<long>(kFullCircleDegrees), kThreeDigits);
            FText.Put(nmea::FieldSeparator);
            if (satellite.SnrDbHz >= 0.0) {
                FText.Padded(std::min<long>(std::lround(satellite.SnrDbHz), kLargestSnr), kTwoDigits);
            }
        }
    }

    const TReceiverReport& FReport;
    const TProfileOptions& FOptions;
    const TProfile& FProfile;
    std::string& FOut;
    TSatelliteSentences* FKept;
    nmea::TSentenceWriter FText;
    TDateTime FCalendar;
    bool FFix;
    const TFixKindFacts& FKind;
    std::optional<TErrorSpread> FSpread;
    const nmea::TSentenceType* FType = nullptr;
    bool FCombined;
    bool FExtendedIds;
    TGnss FSystem = TGnss::GPS;
    std::size_t FInView = 0;
    std::size_t FPages = 0;
    std::size_t FPage = 0;
    TOnce FTimeText;
    TOnce FDateText;
    TOnce FLatitudeText;
    TOnce FLongitudeText;
    TOnce FSpeedKnotsText;
    TOnce FCourseText;
};

} // namespace

int SatelliteId(TNmeaProfile /*profile*/, TGnss system, int number)
{
    return nmea::IdOfSatellite(NmeaSystem(system), number);
}

int ExtendedSatelliteId(TGnss system, int number)
{
    return nmea::IdUnderTalker(nmea::ESystem::Combined, NmeaSystem(system), number)
        .value_or(nmea::IdOfSatellite(NmeaSystem(system), number));
}

void RenderBurst(const TReceiverReport& report, const TProfileOptions& options, std::string& out)
{
    TRenderer(report, options, out).Burst();
}

namespace {

bool SameSatellite(const TSatellite& a, const TSatellite& b)
{
    return a.System == b.System && a.Number == b.Number && a.ElevationDegrees == b.ElevationDegrees &&
           a.AzimuthDegrees == b.AzimuthDegrees && a.SnrDbHz == b.SnrDbHz && a.Used == b.Used;
}

// Whether `kept` was written from what GSA and GSV write of this report in this form.
bool Holds(const TSatelliteSentences& kept, const TReceiverReport& report, const TProfileOptions& options)
{
    return kept.Valid && kept.Profile == options.Profile && kept.Systems == options.Systems && kept.Fix == report.Fix &&
           kept.PDOP == report.PDOP && kept.HDOP == report.HDOP && kept.VDOP == report.VDOP &&
           std::equal(kept.Satellites.begin(), kept.Satellites.end(), report.Satellites.begin(), report.Satellites.end(),
                      SameSatellite);
}

} // namespace

void RenderBurst(const TReceiverReport& report, const TProfileOptions& options, TSatelliteSentences& kept, std::string& out)
{
    if (!Holds(kept, report, options)) {
        kept.Valid = true;
        kept.Profile = options.Profile;
        kept.Systems = options.Systems;
        kept.Fix = report.Fix;
        kept.PDOP = report.PDOP;
        kept.HDOP = report.HDOP;
        kept.VDOP = report.VDOP;
        kept.Satellites = report.Satellites;
        kept.Gsa.Held = false;
        kept.Gsv.Held = false;
    }
    TRenderer(report, options, out, &kept).Burst();
}

std::string RenderBurst(const TReceiverReport& report, const TProfileOptions& options)
{
    std::string out;
    RenderBurst(report, options, out);
    return out;
}

} // namespace norvgps::receiver
