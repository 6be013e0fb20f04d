// The sentences of both profiles. Every sentence's layout lives in the table of its profile
// (kProfiles below) and every system's talker and IDs in kSystems; the renderer only walks them.
#include "NmeaProfile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>

#include "SimTime.h"

namespace norvgps::receiver {
namespace {

constexpr double kKnotsPerMetrePerSecond = 3600.0 / 1852.0;
constexpr double kKmhPerMetrePerSecond = 3.6;
constexpr double kMinutesPerDegree = 60.0;
// Latitude and longitude are written to ten-thousandths of a minute.
constexpr long long kMinuteScale = 10000;
constexpr int kMinuteFractionWidth = 4;
constexpr int kLatitudeDegreeWidth = 2;
constexpr int kLongitudeDegreeWidth = 3;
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

// GSA lists this many satellite IDs; GSV carries this many satellites per sentence.
constexpr std::size_t kGsaSlots = 12;
constexpr std::size_t kSatellitesPerGsv = 4;

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kSeparator = ',';
constexpr char kChecksumMark = '*';
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0F;
constexpr std::string_view kCombinedTalker = "GN";

// Each system's place in a profile: its talker, the offset from its own number to its NMEA
// satellite ID, and (4.11) its system ID and the signal ID of the L1/E1/B1 signal the receiver tracks.
struct TSystemFacts {
    std::string_view Talker;
    int IdOffset;
    std::string_view SystemId;
    std::string_view SignalId;
};

// What a field of a sentence carries.
enum class EField : std::uint8_t {
    Text,
    Time,              // hhmmss.ss
    Date,              // ddmmyy
    Day,               // dd
    Month,             // mm
    Year,              // yyyy
    Latitude,          // ddmm.mmmm
    LatitudeLetter,    // N or S
    Longitude,         // dddmm.mmmm
    LongitudeLetter,   // E or W
    Status,            // A valid, V not
    Mode,              // A autonomous, N no fix
    NavStatus,         // S safe, V not valid
    Quality,           // 1 fix, 0 none
    UsedCount,         // nn
    FixMode,           // 3 for a 3D fix, 2 for 2D, 1 none
    PDOP,
    HDOP,
    VDOP,
    Altitude,
    GeoHeight,
    SpeedKnots,
    SpeedKmh,
    Course,
    MagneticCourse,
    MagneticVariation,
    VariationLetter,
    UsedIds,           // twelve fields: the used satellites of the sentence's system, then empty
    SentenceCount,     // GSV: how many sentences the system's list takes
    SentenceNumber,    // GSV: this one's place among them
    InView,            // GSV: the system's satellites in view
    SatelliteBlocks,   // GSV: up to four groups of ID, elevation, azimuth, SNR
    SystemId,
    SignalId,
};

struct TField {
    EField Kind = EField::Text;
    std::string_view Text = {};
};
constexpr TField F(EField kind) { return TField{kind, {}}; }
constexpr TField T(std::string_view text) { return TField{EField::Text, text}; }

enum class ESentence : std::uint8_t { ZDA, GGA, GLL, VTG, RMC, GSA, GSV, Count };

struct TLayout {
    std::string_view Formatter;
    std::span<const TField> Fields;
};

// $GPZDA,123519.00,23,03,2004,00,00*6F
//        1         2  3  4    5  6
constexpr TField kZda[] = {F(EField::Time), F(EField::Day), F(EField::Month), F(EField::Year), T("00"), T("00")};
// $GPGGA,123519.00,4807.0333,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*61
//        1         2         3 4          5 6 7  8   9     10 11 12 13 14
constexpr TField kGga[] = {
    F(EField::Time),    F(EField::Latitude), F(EField::LatitudeLetter), F(EField::Longitude),
    F(EField::LongitudeLetter), F(EField::Quality), F(EField::UsedCount), F(EField::HDOP),
    F(EField::Altitude), T("M"),             F(EField::GeoHeight),      T("M"),
    T(""),               T(""),
};
// $GPGLL,4807.0333,N,01131.0000,E,123519.00,A,A*6E
//        1         2 3          4 5         6 7
constexpr TField kGll[] = {
    F(EField::Latitude), F(EField::LatitudeLetter), F(EField::Longitude), F(EField::LongitudeLetter),
    F(EField::Time),     F(EField::Status),         F(EField::Mode),
};
// $GPVTG,84.0,T,81.5,M,54.0,N,100.0,K,A*13
//        1    2 3    4 5    6 7     8 9
constexpr TField kVtg[] = {
    F(EField::Course),     T("T"), F(EField::MagneticCourse), T("M"), F(EField::SpeedKnots),
    T("N"),                F(EField::SpeedKmh), T("K"),       F(EField::Mode),
};
// $GPRMC,123519.00,A,4807.0333,N,01131.0000,E,54.0,84.0,230304,2.5,E,A*3E
//        1         2 3         4 5          6 7    8    9      10  11 12
constexpr TField kRmc23[] = {
    F(EField::Time),      F(EField::Status),          F(EField::Latitude),   F(EField::LatitudeLetter),
    F(EField::Longitude), F(EField::LongitudeLetter), F(EField::SpeedKnots), F(EField::Course),
    F(EField::Date),      F(EField::MagneticVariation), F(EField::VariationLetter), F(EField::Mode),
};
// $GNRMC,123519.00,A,4807.0333,N,01131.0000,E,54.0,84.0,230304,2.5,E,A,S*5F
//        1         2 3         4 5          6 7    8    9      10  11 12 13
constexpr TField kRmc411[] = {
    F(EField::Time),      F(EField::Status),          F(EField::Latitude),   F(EField::LatitudeLetter),
    F(EField::Longitude), F(EField::LongitudeLetter), F(EField::SpeedKnots), F(EField::Course),
    F(EField::Date),      F(EField::MagneticVariation), F(EField::VariationLetter), F(EField::Mode),
    F(EField::NavStatus),
};
// $GPGSA,A,3,05,13,15,18,20,24,29,,,,,,1.8,1.0,1.5*3B
//        1 2 3..14 (twelve satellite IDs)         15  16  17
constexpr TField kGsa23[] = {
    T("A"), F(EField::FixMode), F(EField::UsedIds), F(EField::PDOP), F(EField::HDOP), F(EField::VDOP),
};
// $GNGSA,A,3,05,13,15,18,20,24,29,,,,,,1.8,1.0,1.5,1*38
//        1 2 3..14 (twelve satellite IDs)         15  16  17  18 (system ID)
constexpr TField kGsa411[] = {
    T("A"),          F(EField::FixMode), F(EField::UsedIds), F(EField::PDOP),
    F(EField::HDOP), F(EField::VDOP),    F(EField::SystemId),
};
// $GPGSV,2,1,07,05,42,265,45,13,70,054,49,15,29,127,42,18,11,175,35*76
//        1 2 3  then up to four satellites: 4 ID, 5 elevation, 6 azimuth, 7 SNR, ...
constexpr TField kGsv23[] = {
    F(EField::SentenceCount), F(EField::SentenceNumber), F(EField::InView), F(EField::SatelliteBlocks),
};
// $GPGSV,2,1,07,05,42,265,45,13,70,054,49,15,29,127,42,18,11,175,35,1*6B
//        1 2 3  then up to four satellites of four fields, then the signal ID
constexpr TField kGsv411[] = {
    F(EField::SentenceCount), F(EField::SentenceNumber), F(EField::InView), F(EField::SatelliteBlocks),
    F(EField::SignalId),
};

using TLayouts = std::array<TLayout, static_cast<std::size_t>(ESentence::Count)>;
struct TProfile {
    TLayouts Layouts;
    std::array<TSystemFacts, 4> Systems;  // indexed by TGnss
};

constexpr std::array<TProfile, 2> kProfiles = {{
    {   // 2.3
        {{{"ZDA", kZda}, {"GGA", kGga}, {"GLL", kGll}, {"VTG", kVtg}, {"RMC", kRmc23}, {"GSA", kGsa23},
          {"GSV", kGsv23}}},
        {{{"GP", 0, "", ""}, {"GL", 64, "", ""}, {"GA", 0, "", ""}, {"BD", 0, "", ""}}},
    },
    {   // 4.11
        {{{"ZDA", kZda}, {"GGA", kGga}, {"GLL", kGll}, {"VTG", kVtg}, {"RMC", kRmc411}, {"GSA", kGsa411},
          {"GSV", kGsv411}}},
        {{{"GP", 0, "1", "1"}, {"GL", 64, "2", "1"}, {"GA", 0, "3", "7"}, {"GB", 0, "4", "1"}}},
    },
}};

// The order of a burst and the switch that includes each sentence.
struct TBurstPlace {
    bool TSentenceSet::*Enabled;
    ESentence Sentence;
};
constexpr TBurstPlace kBurstOrder[] = {
    {&TSentenceSet::ZDA, ESentence::ZDA}, {&TSentenceSet::GGA, ESentence::GGA}, {&TSentenceSet::GLL, ESentence::GLL},
    {&TSentenceSet::VTG, ESentence::VTG}, {&TSentenceSet::RMC, ESentence::RMC}, {&TSentenceSet::GSA, ESentence::GSA},
    {&TSentenceSet::GSV, ESentence::GSV},
};

const TProfile& ProfileOf(TNmeaProfile profile)
{
    return kProfiles[static_cast<std::size_t>(profile)];
}

void AppendPadded(std::string& out, long long value, int width)
{
    char digits[24];
    const auto length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    // A pointer and a count, not a range: the range form goes through the general replace, which
    // costs a third of a burst's rendering.
    if (length < static_cast<std::size_t>(width)) {
        out.append(static_cast<std::size_t>(width) - length, '0');
    }
    out.append(digits, length);
}

void AppendFixed(std::string& out, double value, int decimals)
{
    char text[48];
    // Rounded away from -0.0, which would print a sign for a value that rounds to zero.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0) {
        rounded = 0.0;
    }
    const auto result = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, decimals);
    out.append(text, static_cast<std::size_t>(result.ptr - text));
}

// ddmm.mmmm or dddmm.mmmm of the magnitude of `degrees`, rounded to the last digit.
void AppendAngle(std::string& out, double degrees, int degreeWidth)
{
    const long long units = std::llround(std::abs(degrees) * kMinutesPerDegree * kMinuteScale);
    const long long perDegree = static_cast<long long>(kMinutesPerDegree) * kMinuteScale;
    AppendPadded(out, units / perDegree, degreeWidth);
    AppendPadded(out, (units % perDegree) / kMinuteScale, kTwoDigits);
    out += '.';
    AppendPadded(out, units % kMinuteScale, kMinuteFractionWidth);
}

double Wrapped(double degrees)
{
    double wrapped = std::fmod(degrees, kFullCircleDegrees);
    return wrapped < 0.0 ? wrapped + kFullCircleDegrees : wrapped;
}

// A direction in [0, 360) as its rounded text: 359.96 is written 0.0, never 360.0.
void AppendDirection(std::string& out, double degrees)
{
    const double scale = std::pow(10.0, kMotionDecimals);
    AppendFixed(out, Wrapped(std::round(Wrapped(degrees) * scale) / scale), kMotionDecimals);
}

// One burst's rendering: the report, its calendar reading, and the system and page of the
// GSA or GSV sentence being written.
class TRenderer {
public:
    TRenderer(const TReceiverReport& report, const TProfileOptions& options, std::string& out)
        : FReport(report), FOptions(options), FProfile(ProfileOf(options.Profile)), FOut(out),
          FCalendar(CalendarOf(report.Position.Time)), FFix(report.Fix != TFixMode::None)
    {
        FCombined = options.Systems.size() > 1;
    }

    void Burst()
    {
        for (const TBurstPlace& place : kBurstOrder) {
            if (!(FOptions.Sentences.*place.Enabled)) {
                continue;
            }
            const TLayout& layout = FProfile.Layouts[static_cast<std::size_t>(place.Sentence)];
            if (place.Sentence == ESentence::GSA) {
                for (TGnss system : FOptions.Systems) {
                    FSystem = system;
                    Sentence(FCombined ? kCombinedTalker : Facts().Talker, layout);
                }
            } else if (place.Sentence == ESentence::GSV) {
                for (TGnss system : FOptions.Systems) {
                    FSystem = system;
                    SystemPages(layout);
                }
            } else {
                Sentence(FCombined || FOptions.Systems.empty() ? kCombinedTalker : ProfileFacts(FOptions.Systems.front()).Talker,
                         layout);
            }
        }
    }

private:
    const TSystemFacts& ProfileFacts(TGnss system) const { return FProfile.Systems[static_cast<std::size_t>(system)]; }
    const TSystemFacts& Facts() const { return ProfileFacts(FSystem); }

    void SystemPages(const TLayout& layout)
    {
        FInView.clear();
        for (const TSatellite& satellite : FReport.Satellites) {
            if (satellite.System == FSystem) {
                FInView.push_back(&satellite);
            }
        }
        if (FInView.empty()) {
            return;
        }
        FPages = (FInView.size() + kSatellitesPerGsv - 1) / kSatellitesPerGsv;
        for (FPage = 0; FPage < FPages; ++FPage) {
            Sentence(Facts().Talker, layout);
        }
    }

    void Sentence(std::string_view talker, const TLayout& layout)
    {
        const std::size_t start = FOut.size();
        FOut += '$';
        FOut += talker;
        FOut += layout.Formatter;
        for (const TField& field : layout.Fields) {
            Field(field);
        }
        unsigned sum = 0;
        for (std::size_t i = start + 1; i < FOut.size(); ++i) {
            sum ^= static_cast<unsigned char>(FOut[i]);
        }
        FOut += kChecksumMark;
        FOut += kHexDigits[(sum >> kNibbleBits) & kNibbleMask];
        FOut += kHexDigits[sum & kNibbleMask];
        FOut += kLineEnd;
    }

    void Field(const TField& field)
    {
        // The field lists expand to several fields and write their own separators.
        if (field.Kind == EField::UsedIds) {
            UsedIds();
            return;
        }
        if (field.Kind == EField::SatelliteBlocks) {
            SatelliteBlocks();
            return;
        }
        FOut += kSeparator;
        const TTruth& at = FReport.Position;
        switch (field.Kind) {
        case EField::Text: FOut += field.Text; break;
        case EField::Time:
            AppendPadded(FOut, FCalendar.Hour, kTwoDigits);
            AppendPadded(FOut, FCalendar.Minute, kTwoDigits);
            AppendPadded(FOut, FCalendar.Second, kTwoDigits);
            FOut += '.';
            AppendPadded(FOut, FCalendar.Millisecond / kMillisPerHundredth, kTwoDigits);
            break;
        case EField::Date:
            AppendPadded(FOut, FCalendar.Day, kTwoDigits);
            AppendPadded(FOut, FCalendar.Month, kTwoDigits);
            AppendPadded(FOut, FCalendar.Year % kShortYearModulus, kTwoDigits);
            break;
        case EField::Day: AppendPadded(FOut, FCalendar.Day, kTwoDigits); break;
        case EField::Month: AppendPadded(FOut, FCalendar.Month, kTwoDigits); break;
        case EField::Year: AppendPadded(FOut, FCalendar.Year, kYearWidth); break;
        case EField::Status: FOut += FFix ? 'A' : 'V'; break;
        case EField::Mode: FOut += FFix ? 'A' : 'N'; break;
        case EField::NavStatus: FOut += FFix ? 'S' : 'V'; break;
        case EField::Quality: FOut += FFix ? '1' : '0'; break;
        case EField::FixMode: FOut += FReport.Fix == TFixMode::Fix3D ? '3' : FReport.Fix == TFixMode::Fix2D ? '2' : '1'; break;
        case EField::UsedCount: AppendPadded(FOut, UsedCount(), kTwoDigits); break;
        case EField::SystemId: FOut += Facts().SystemId; break;
        case EField::SignalId: FOut += Facts().SignalId; break;
        case EField::SentenceCount: AppendPadded(FOut, static_cast<long long>(FPages), 1); break;
        case EField::SentenceNumber: AppendPadded(FOut, static_cast<long long>(FPage + 1), 1); break;
        case EField::InView: AppendPadded(FOut, static_cast<long long>(FInView.size()), kTwoDigits); break;
        default:
            // The rest describe the fix and stay empty without one.
            if (FFix) {
                FixField(field.Kind, at);
            }
            break;
        }
    }

    void FixField(EField kind, const TTruth& at)
    {
        switch (kind) {
        case EField::Latitude: AppendAngle(FOut, at.Latitude, kLatitudeDegreeWidth); break;
        case EField::LatitudeLetter: FOut += at.Latitude < 0.0 ? 'S' : 'N'; break;
        case EField::Longitude: AppendAngle(FOut, at.Longitude, kLongitudeDegreeWidth); break;
        case EField::LongitudeLetter: FOut += at.Longitude < 0.0 ? 'W' : 'E'; break;
        case EField::PDOP: AppendFixed(FOut, std::min(FReport.PDOP, kLargestDop), kDopDecimals); break;
        case EField::HDOP: AppendFixed(FOut, std::min(FReport.HDOP, kLargestDop), kDopDecimals); break;
        case EField::VDOP: AppendFixed(FOut, std::min(FReport.VDOP, kLargestDop), kDopDecimals); break;
        case EField::Altitude: AppendFixed(FOut, at.Altitude, kHeightDecimals); break;
        case EField::GeoHeight: AppendFixed(FOut, FOptions.GeoHeight, kHeightDecimals); break;
        case EField::SpeedKnots: AppendFixed(FOut, at.SpeedMetresPerSecond * kKnotsPerMetrePerSecond, kMotionDecimals); break;
        case EField::SpeedKmh: AppendFixed(FOut, at.SpeedMetresPerSecond * kKmhPerMetrePerSecond, kMotionDecimals); break;
        case EField::Course: AppendDirection(FOut, at.CourseDegrees); break;
        case EField::MagneticCourse: AppendDirection(FOut, FOptions.MagneticHeading); break;
        case EField::MagneticVariation: AppendFixed(FOut, std::abs(FOptions.MagneticVariation), kMotionDecimals); break;
        case EField::VariationLetter: FOut += FOptions.VariationWest ? 'W' : 'E'; break;
        default: break;
        }
    }

    long long UsedCount() const
    {
        return std::count_if(FReport.Satellites.begin(), FReport.Satellites.end(), [](const TSatellite& s) { return s.Used; });
    }

    void UsedIds()
    {
        std::size_t written = 0;
        for (const TSatellite& satellite : FReport.Satellites) {
            if (written == kGsaSlots) {
                break;
            }
            if (satellite.Used && satellite.System == FSystem) {
                FOut += kSeparator;
                AppendPadded(FOut, SatelliteId(FOptions.Profile, satellite.System, satellite.Number), kTwoDigits);
                ++written;
            }
        }
        for (; written < kGsaSlots; ++written) {
            FOut += kSeparator;
        }
    }

    void SatelliteBlocks()
    {
        const std::size_t first = FPage * kSatellitesPerGsv;
        const std::size_t last = std::min(first + kSatellitesPerGsv, FInView.size());
        for (std::size_t k = first; k < last; ++k) {
            const TSatellite& satellite = *FInView[k];
            FOut += kSeparator;
            AppendPadded(FOut, SatelliteId(FOptions.Profile, satellite.System, satellite.Number), kTwoDigits);
            FOut += kSeparator;
            AppendPadded(FOut, std::lround(std::clamp(satellite.ElevationDegrees, -90.0, 90.0)), kTwoDigits);
            FOut += kSeparator;
            AppendPadded(FOut, std::lround(Wrapped(satellite.AzimuthDegrees)) % static_cast<long>(kFullCircleDegrees),
                         kThreeDigits);
            FOut += kSeparator;
            if (satellite.SnrDbHz >= 0.0) {
                AppendPadded(FOut, std::min<long>(std::lround(satellite.SnrDbHz), kLargestSnr), kTwoDigits);
            }
        }
    }

    const TReceiverReport& FReport;
    const TProfileOptions& FOptions;
    const TProfile& FProfile;
    std::string& FOut;
    TDateTime FCalendar;
    bool FFix;
    bool FCombined = false;
    TGnss FSystem = TGnss::GPS;
    std::vector<const TSatellite*> FInView;
    std::size_t FPages = 0;
    std::size_t FPage = 0;
};

} // namespace

int SatelliteId(TNmeaProfile profile, TGnss system, int number)
{
    return number + ProfileOf(profile).Systems[static_cast<std::size_t>(system)].IdOffset;
}

void RenderBurst(const TReceiverReport& report, const TProfileOptions& options, std::string& out)
{
    TRenderer(report, options, out).Burst();
}

std::string RenderBurst(const TReceiverReport& report, const TProfileOptions& options)
{
    std::string out;
    RenderBurst(report, options, out);
    return out;
}

} // namespace norvgps::receiver
