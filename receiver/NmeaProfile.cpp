// The sentences of both profiles and of the receivers' layouts. Each sentence's fields come from the
// NMEA catalogue, those of later versions left out of 2.3; each system's talker and IDs from the
// NMEA system table; order, decimals and signals from the layout. The renderer only walks them.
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
#include "nmea/Written.h"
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
constexpr int kMillisPerTenth = 100;
constexpr int kMillisDigits = 3;
// Dilutions beyond this are written as it, keeping GSA within its length.
constexpr double kLargestDop = 99.9;
constexpr double kFullCircleDegrees = 360.0;
constexpr int kLargestSnr = 99;
// What the profiles write for the fields they fill the same way whatever the report: the local
// zone of ZDA (UTC) and the selection mode of GSA (automatic).
constexpr std::string_view kZoneOffset = "00";
constexpr std::string_view kAutomaticSelection = "A";

// The largest value the error statistics take, which keeps GST within its length.
constexpr double kLargestError = 9999.999;
constexpr int kOrientationDecimals = 1;
// GST's ellipse points north when the north error is the larger, east otherwise.
constexpr double kEastDegrees = 90.0;
constexpr int kStationDigits = 4;
constexpr int kAgeDecimals = 1;
// Decimals of RMC's magnetic variation.
constexpr int kMagneticDecimals = 1;
// GNS gives at least the GPS and GLONASS modes, as receivers of one system write "AN".
constexpr std::size_t kShortestModeList = 2;
// GBS's probability of missing a satellite the fault took away: it is certain to be seen.
constexpr double kMissedProbability = 0.0;
constexpr int kProbabilityDecimals = 3;
// Signal IDs are one hexadecimal digit.
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

using ESentence = TSentenceKind;

// Each kind's type in the catalogue.
constexpr auto kTypes = [] {
    std::array<const nmea::TSentenceType*, nmea::WrittenSentenceCount> types{};
    for (const nmea::TWrittenSentence& row : nmea::WrittenSentences) {
        types[nmea::IndexOf(row.Kind)] = nmea::FindType(row.Type);
    }
    return types;
}();

// The NMEA system of each TGnss.
constexpr std::array kSystemOf = {nmea::ESystem::Gps, nmea::ESystem::Glonass, nmea::ESystem::Galileo, nmea::ESystem::BeiDou};
static_assert(kSystemOf.size() == static_cast<std::size_t>(TGnss::BeiDou) + 1, "every system has its NMEA system");

nmea::ESystem NmeaSystem(TGnss system)
{
    return kSystemOf[static_cast<std::size_t>(system)];
}

// A system's talker and ID, taken from the NMEA system table when this compiles.
struct TProfileSystem {
    std::string_view Talker;
    int SystemId;
};
using TProfileSystems = std::array<TProfileSystem, kSystemOf.size()>;

// The talkers of 4.11 (GB for BeiDou), or the ones receivers used before (BD).
constexpr TProfileSystems SystemsOf(bool newTalkers)
{
    TProfileSystems systems{};
    for (std::size_t i = 0; i < kSystemOf.size(); ++i) {
        const nmea::TSystemFacts& facts = *nmea::FactsOf(kSystemOf[i]);
        systems[i] = {newTalkers ? facts.Talker : facts.OlderTalker, facts.SystemId};
    }
    return systems;
}
constexpr std::array<TProfileSystems, 2> kTalkerSets = {SystemsOf(true), SystemsOf(false)};

constexpr std::string_view kCombinedTalker = nmea::FactsOf(nmea::ESystem::Combined)->Talker;

// Each system's civil L1 signal alone.
constexpr std::array<TSignalIds, kSystemOf.size()> L1Signals()
{
    std::array<TSignalIds, kSystemOf.size()> signals{};
    for (std::size_t i = 0; i < kSystemOf.size(); ++i) {
        signals[i] = {static_cast<std::uint8_t>(nmea::FactsOf(kSystemOf[i])->L1SignalId), 0};
    }
    return signals;
}

// The sentences the simulator's own burst lacks, which stay off unless asked for.
constexpr bool ProfileOnly(TSentenceKind kind)
{
    return !nmea::Written(kind).Original;
}

// The order of a burst of the standard profiles.
constexpr TSentenceKind kStandardOrder[] = {
    ESentence::ZDA, ESentence::GGA, ESentence::GNS, ESentence::GLL, ESentence::VTG,
    ESentence::RMC, ESentence::GST, ESentence::GBS, ESentence::GSA, ESentence::GSV,
};

// The standard profiles: 2.3 with the talkers receivers used before 4.11.
constexpr TNmeaLayout StandardLayout(TNmeaProfile profile)
{
    TNmeaLayout layout;
    layout.Fields = profile;
    layout.Order = kStandardOrder;
    layout.Signals = L1Signals();
    layout.OlderBeiDouTalker = profile == TNmeaProfile::Nmea23;
    return layout;
}
constexpr std::array<TNmeaLayout, 2> kStandardLayouts = {StandardLayout(TNmeaProfile::Nmea23), StandardLayout(TNmeaProfile::Nmea411)};

const TNmeaLayout& LayoutOf(const TProfileOptions& options)
{
    return options.Layout != nullptr ? *options.Layout : kStandardLayouts[static_cast<std::size_t>(options.Profile)];
}

nmea::EVersion VersionOf(TNmeaProfile profile)
{
    return profile == TNmeaProfile::Nmea23 ? nmea::EVersion::V2_3 : nmea::EVersion::V4_11;
}

// One burst's rendering: the report, its calendar reading, and the system and page of the
// GSA or GSV sentence being written.
class TRenderer {
public:
    TRenderer(const TReceiverReport& report, const TProfileOptions& options, std::string& out, TSatelliteSentences* kept = nullptr)
        : FReport(report), FOptions(options), FLayout(LayoutOf(options)), FVersion(VersionOf(FLayout.Fields)),
          FTalkers(kTalkerSets[FLayout.OlderBeiDouTalker ? 1 : 0]), FOut(out), FKept(kept), FText(out),
          FCalendar(CalendarOf(report.Position.Time)), FFix(report.Fix != TFixMode::None), FKind(FactsOf(report.Kind)),
          FSpread(SpreadOf(report, FKind)),
          FCombined(options.Systems.size() > 1), FExtendedIds(FCombined && FLayout.Fields == TNmeaProfile::Nmea23)
    {
    }

    void Burst()
    {
        for (const TSentenceKind kind : FLayout.Order) {
            if ((FOptions.Resting & BitOf(kind)) != 0 ||
                (!FOptions.Sentences.Has(kind) && !(FOptions.Layout != nullptr && ProfileOnly(kind)))) {
                continue;
            }
            const nmea::TSentenceType& type = *kTypes[nmea::IndexOf(kind)];
            if (kind == ESentence::GSA) {
                Kept(FKept ? &FKept->Gsa : nullptr, [&] {
                    for (FSignal = 0; FSignal < (FLayout.GsaPerSignal ? FLayout.SignalCount : 1); ++FSignal) {
                        for (TGnss system : FOptions.Systems) {
                            FSystem = system;
                            if (HasSignal()) {
                                Sentence(FCombined ? kCombinedTalker : Talker(FSystem), type);
                            }
                        }
                    }
                });
            } else if (kind == ESentence::GSV) {
                Kept(FKept ? &FKept->Gsv : nullptr, [&] { Pages(type); });
            } else {
                FSignal = 0;
                Sentence(FCombined || FOptions.Systems.empty() ? kCombinedTalker : Talker(FOptions.Systems.front()), type);
            }
        }
        for (const std::string_view line : FLayout.Closing) {
            // The line is whole but for its start, checksum and end.
            FText.Begin({}, line);
            FText.End();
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

    const TProfileSystem& Facts(TGnss system) const { return FTalkers[static_cast<std::size_t>(system)]; }
    std::string_view Talker(TGnss system) const { return Facts(system).Talker; }
    std::uint8_t SignalOf(TGnss system, std::size_t signal) const
    {
        return FLayout.Signals[static_cast<std::size_t>(system)][signal];
    }
    // Whether the system has the signal FSignal; the first is always there.
    bool HasSignal() const { return FSignal == 0 || SignalOf(FSystem, FSignal) != 0; }

    // Each system's GSV sentences for each of its signals, in the layout's order.
    void Pages(const nmea::TSentenceType& type)
    {
        if (FLayout.SignalCount == 1) {
            FSignal = 0;
            for (TGnss system : FOptions.Systems) {
                FSystem = system;
                SystemPages(type);
            }
            return;
        }
        const auto pages = [&](TGnss system, std::size_t signal) {
            FSystem = system;
            FSignal = signal;
            if (HasSignal()) {
                SystemPages(type);
            }
        };
        if (FLayout.SignalMajor) {
            for (std::size_t signal = 0; signal < FLayout.SignalCount; ++signal) {
                for (TGnss system : FOptions.Systems) {
                    pages(system, signal);
                }
            }
        } else {
            for (TGnss system : FOptions.Systems) {
                for (std::size_t signal = 0; signal < FLayout.SignalCount; ++signal) {
                    pages(system, signal);
                }
            }
        }
    }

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
            if (slot.Since > FVersion) {
                continue;
            }
            FText.Room();
            Field(slot);
        }
        FText.End();
    }

    // Inlined into Sentence, as the writer's hottest loop needs: the layouts' cases grew it past
    // the compiler's own limit, which cost the 4.11 day about a tenth of its speed.
    [[gnu::always_inline]] void Field(const nmea::TSlot& slot)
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
        case EField::ZoneMinutes:
            if (!FLayout.NoZone) {
                FText.Put(kZoneOffset);
            }
            break;
        case EField::SelectionMode: FText.Put(kAutomaticSelection); break;
        case EField::Other: break;
        case EField::Time:
            Once(FTimeText, [this] {
                FText.Padded(FCalendar.Hour, kTwoDigits);
                FText.Padded(FCalendar.Minute, kTwoDigits);
                FText.Padded(FCalendar.Second, kTwoDigits);
                switch (FLayout.Decimals.Time) {
                case 0: break;
                case 1:
                    FText.Put('.');
                    FText.Padded(FCalendar.Millisecond / kMillisPerTenth, 1);
                    break;
                case kTwoDigits:
                    FText.Put('.');
                    FText.Padded(FCalendar.Millisecond / kMillisPerHundredth, kTwoDigits);
                    break;
                default:
                    FText.Put('.');
                    FText.Padded(FCalendar.Millisecond, kMillisDigits);
                    break;
                }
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
        case EField::Latitude:
            Once(FLatitudeText, [&] { FText.Angle(at.Latitude, nmea::LatitudeDegreeWidth, FLayout.Decimals.Minutes); });
            break;
        case EField::LatitudeHemisphere: FText.Put(at.Latitude < 0.0 ? 'S' : 'N'); break;
        case EField::Longitude:
            Once(FLongitudeText, [&] { FText.Angle(at.Longitude, nmea::LongitudeDegreeWidth, FLayout.Decimals.Minutes); });
            break;
        case EField::LongitudeHemisphere: FText.Put(at.Longitude < 0.0 ? 'W' : 'E'); break;
        case EField::PDOP: FText.Fixed(std::min(FReport.PDOP, kLargestDop), FLayout.Decimals.Dop); break;
        case EField::HDOP: FText.Fixed(std::min(FReport.HDOP, kLargestDop), FLayout.Decimals.Dop); break;
        case EField::VDOP: FText.Fixed(std::min(FReport.VDOP, kLargestDop), FLayout.Decimals.Dop); break;
        case EField::Altitude:
            // A 2D fix has no height of its own, and readers take an altitude as a 3D fix.
            if (FReport.Fix == TFixMode::Fix3D) {
                FText.Fixed(at.Altitude, FLayout.Decimals.Altitude, FLayout.Decimals.AltitudeWidth);
            }
            break;
        case EField::GeoidSeparation: FText.Fixed(FOptions.GeoHeight, FLayout.Decimals.Geoid); break;
        case EField::SpeedKnots:
            Once(FSpeedKnotsText, [&] { FText.Fixed(at.SpeedMetresPerSecond * units::KnotsPerMetrePerSecond, FLayout.Decimals.Speed); });
            break;
        case EField::SpeedKmh: FText.Fixed(units::MetresPerSecondToKmh(at.SpeedMetresPerSecond), FLayout.Decimals.Speed); break;
        case EField::Course:
            Once(FCourseText, [&] {
                if (!FLayout.NoCourseAtRest || at.SpeedMetresPerSecond > 0.0) {
                    FText.Direction(at.CourseDegrees, FLayout.Decimals.Course);
                }
            });
            break;
        case EField::MagneticCourse:
            if (!FLayout.NoMagnetic) {
                FText.Direction(FOptions.MagneticHeading, FLayout.Decimals.Course);
            }
            break;
        case EField::MagneticVariation:
            if (!FLayout.NoMagnetic) {
                FText.Fixed(std::abs(FOptions.MagneticVariation), kMagneticDecimals);
            }
            break;
        case EField::VariationDirection:
            if (!FLayout.NoMagnetic) {
                FText.Put(FOptions.VariationWest ? 'W' : 'E');
            }
            break;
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
        std::size_t signal = FSignal;
        if (FType == kTypes[static_cast<std::size_t>(ESentence::GBS)]) {
            if (!FFix || !FReport.FailedSatellite) {
                return;
            }
            system = FReport.FailedSatellite->System;
            signal = 0;
        }
        if (kind == EField::SystemId) {
            FText.Padded(Facts(system).SystemId, 1);
        } else {
            FText.Put(kHexDigits[SignalOf(system, signal) & 0xF]);
        }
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

    void Error(double metres) { FText.Fixed(std::clamp(metres, 0.0, kLargestError), FLayout.Decimals.Error); }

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
                FText.Fixed(kMissedProbability, kProbabilityDecimals);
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
        if (FLayout.PadGsv) {
            for (; written < nmea::SatellitesPerGsv; ++written) {
                for (std::size_t field = 0; field < nmea::SatelliteBlockFields; ++field) {
                    FText.Put(nmea::FieldSeparator);
                }
            }
        }
    }

    const TReceiverReport& FReport;
    const TProfileOptions& FOptions;
    const TNmeaLayout& FLayout;
    nmea::EVersion FVersion;
    const TProfileSystems& FTalkers;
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
    // The place in the system's signals of the GSA or GSV sentence being written.
    std::size_t FSignal = 0;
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
    return kept.Valid && kept.Profile == options.Profile && kept.Layout == options.Layout && kept.Systems == options.Systems && kept.Fix == report.Fix &&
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
        kept.Layout = options.Layout;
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
