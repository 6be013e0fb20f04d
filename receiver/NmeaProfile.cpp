// The sentences of both profiles. Every sentence's layout lives in the table of its profile
// (kProfiles below) and every system's talker and IDs in kSystems; the renderer only walks them.
#include "receiver/NmeaProfile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "model/SimTime.h"
#include "units/Units.h"

namespace norvgps::receiver {
namespace {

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

// A sentence is written into a buffer on the stack and reaches the caller's string in one append;
// each field first makes sure of room for its longest text, so that no field checks per character.
constexpr std::size_t kSentenceRoom = 1024;
// The longest text of one field: a list (twelve IDs, or four satellites of four numbers) or a
// number in fixed notation, whose largest double has 309 integer digits.
constexpr std::size_t kFieldRoom = 400;
static_assert(kSentenceRoom >= 2 * kFieldRoom, "a sentence's buffer holds its start and a whole field");
// The text of any long long, its sign included.
constexpr std::size_t kIntegerRoom = 24;
// Scaled values below this are exact integers whose quotient by the scale still reads back to
// the same decimals, so they are written digit by digit; larger ones go through std::to_chars.
constexpr double kExactScaledLimit = static_cast<double>(std::int64_t{1} << 50);
constexpr std::array<double, 4> kPowersOfTen = {1.0, 10.0, 100.0, 1000.0};
constexpr unsigned long long kDecimalBase = 10;
// The digits of the largest unsigned long long.
constexpr int kLongestUnsigned = 20;
constexpr unsigned long long kHundred = kDecimalBase * kDecimalBase;
// "00" to "99", each number's two digits at twice its index.
constexpr auto kDigitPairs = [] {
    std::array<char, 2 * kHundred> pairs{};
    for (unsigned long long n = 0; n < kHundred; ++n) {
        pairs[2 * n] = static_cast<char>('0' + n / kDecimalBase);
        pairs[2 * n + 1] = static_cast<char>('0' + n % kDecimalBase);
    }
    return pairs;
}();
constexpr unsigned kBitsPerByte = 8;
constexpr std::uint64_t kByteMask = 0xFF;

double Wrapped(double degrees)
{
    // fmod returns a value already in [0, 360) unchanged, so only the others need it.
    if (degrees >= 0.0 && degrees < kFullCircleDegrees) {
        return degrees;
    }
    const double wrapped = std::fmod(degrees, kFullCircleDegrees);
    return wrapped < 0.0 ? wrapped + kFullCircleDegrees : wrapped;
}

// The text of one sentence, "$" to CR LF, its checksum taken from the characters as they leave
// the buffer.
class TSentenceText {
public:
    explicit TSentenceText(std::string& out) : FOut(out) {}

    void Begin(std::string_view talker, std::string_view formatter)
    {
        FEnd = FText;
        FSum = 0;
        Put('$');
        // The "$" is outside the checksum.
        FSummed = FEnd;
        Put(talker);
        Put(formatter);
    }

    // Makes room for one field, handing what is written so far to the caller's string if needed.
    void Room()
    {
        if (static_cast<std::size_t>(FText + kSentenceRoom - FEnd) < kFieldRoom) {
            Flush();
        }
    }

    void End()
    {
        Sum();
        Put(kChecksumMark);
        Put(kHexDigits[(FSum >> kNibbleBits) & kNibbleMask]);
        Put(kHexDigits[FSum & kNibbleMask]);
        Put(kLineEnd);
        Flush();
    }

    void Put(char c) { *FEnd++ = c; }
    // The texts put are a few characters each, for which a loop beats a call to memcpy.
    void Put(std::string_view text)
    {
        for (const char c : text) {
            *FEnd++ = c;
        }
    }

    // `value` in decimal, zero-padded on the left to `width` characters; a negative value's
    // zeros go before its sign, as they always have.
    void Padded(long long value, int width)
    {
        if (value < 0) {
            char digits[kIntegerRoom];
            const char* const end = std::to_chars(digits, digits + kIntegerRoom, value).ptr;
            for (auto length = end - digits; length < width; ++length) {
                Put('0');
            }
            Put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
            return;
        }
        // The digits are written from the last one back, two at a time, straight into place.
        auto rest = static_cast<unsigned long long>(value);
        int length = 1;
        for (unsigned long long bound = kDecimalBase; rest >= bound && length < kLongestUnsigned; bound *= kDecimalBase) {
            ++length;
        }
        char* const end = FEnd + std::max(length, width);
        char* digit = end;
        while (rest >= kHundred) {
            const char* pair = kDigitPairs.data() + 2 * (rest % kHundred);
            rest /= kHundred;
            *--digit = pair[1];
            *--digit = pair[0];
        }
        if (rest >= kDecimalBase) {
            const char* pair = kDigitPairs.data() + 2 * rest;
            *--digit = pair[1];
            *--digit = pair[0];
        } else {
            *--digit = static_cast<char>('0' + rest);
        }
        while (digit != FEnd) {
            *--digit = '0';
        }
        FEnd = end;
    }

    // `value` rounded to `decimals` (at most three) in fixed notation, never "-0.0".
    void Fixed(double value, int decimals)
    {
        const double scale = kPowersOfTen[static_cast<std::size_t>(decimals)];
        const double scaled = std::round(value * scale);
        if (std::abs(scaled) < kExactScaledLimit) {
            auto units = static_cast<long long>(scaled);
            if (units < 0) {
                Put('-');
                units = -units;
            }
            const auto whole = static_cast<long long>(kPowersOfTen[static_cast<std::size_t>(decimals)]);
            Padded(units / whole, 1);
            if (decimals > 0) {
                Put('.');
                Padded(units % whole, decimals);
            }
            return;
        }
        // A NaN, an infinity or a value too large to be an exact count of the last decimal.
        double rounded = scaled / scale;
        if (rounded == 0.0) {
            rounded = 0.0;
        }
        FEnd = std::to_chars(FEnd, FEnd + kFieldRoom, rounded, std::chars_format::fixed, decimals).ptr;
    }

    // ddmm.mmmm or dddmm.mmmm of the magnitude of `degrees`, rounded to the last digit.
    void Angle(double degrees, int degreeWidth)
    {
        const long long units = std::llround(std::abs(degrees) * kMinutesPerDegree * kMinuteScale);
        const long long perDegree = static_cast<long long>(kMinutesPerDegree) * kMinuteScale;
        Padded(units / perDegree, degreeWidth);
        Padded((units % perDegree) / kMinuteScale, kTwoDigits);
        Put('.');
        Padded(units % kMinuteScale, kMinuteFractionWidth);
    }

    // A direction in [0, 360) as its rounded text: 359.96 is written 0.0, never 360.0.
    void Direction(double degrees)
    {
        const double scale = kPowersOfTen[kMotionDecimals];
        Fixed(Wrapped(std::round(Wrapped(degrees) * scale) / scale), kMotionDecimals);
    }

private:
    void Sum()
    {
        // Eight characters at a time: the exclusive or of the words, folded to one byte, is the
        // exclusive or of their characters.
        const char* c = FSummed;
        std::uint64_t words = 0;
        for (; FEnd - c >= static_cast<std::ptrdiff_t>(sizeof words); c += sizeof words) {
            std::uint64_t word = 0;
            std::memcpy(&word, c, sizeof word);
            words ^= word;
        }
        for (unsigned half = sizeof words * kBitsPerByte / 2; half >= kBitsPerByte; half /= 2) {
            words ^= words >> half;
        }
        unsigned sum = FSum ^ static_cast<unsigned>(words & kByteMask);
        for (; c < FEnd; ++c) {
            sum ^= static_cast<unsigned char>(*c);
        }
        FSum = sum;
        FSummed = FEnd;
    }

    void Flush()
    {
        Sum();
        FOut.append(FText, static_cast<std::size_t>(FEnd - FText));
        FEnd = FText;
        FSummed = FText;
    }

    std::string& FOut;
    char FText[kSentenceRoom];
    char* FEnd = FText;
    const char* FSummed = FText;
    unsigned FSum = 0;
};

// One burst's rendering: the report, its calendar reading, and the system and page of the
// GSA or GSV sentence being written.
class TRenderer {
public:
    TRenderer(const TReceiverReport& report, const TProfileOptions& options, std::string& out)
        : FReport(report), FOptions(options), FProfile(ProfileOf(options.Profile)), FText(out),
          FCalendar(CalendarOf(report.Position.Time)), FFix(report.Fix != TFixMode::None),
          FCombined(options.Systems.size() > 1)
    {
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
        FInView = static_cast<std::size_t>(std::count_if(FReport.Satellites.begin(), FReport.Satellites.end(),
                                                         [this](const TSatellite& s) { return s.System == FSystem; }));
        FPages = (FInView + kSatellitesPerGsv - 1) / kSatellitesPerGsv;
        for (FPage = 0; FPage < FPages; ++FPage) {
            Sentence(Facts().Talker, layout);
        }
    }

    void Sentence(std::string_view talker, const TLayout& layout)
    {
        FText.Begin(talker, layout.Formatter);
        for (const TField& field : layout.Fields) {
            FText.Room();
            Field(field);
        }
        FText.End();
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
        FText.Put(kSeparator);
        switch (field.Kind) {
        case EField::Text: FText.Put(field.Text); break;
        case EField::Time:
            FText.Padded(FCalendar.Hour, kTwoDigits);
            FText.Padded(FCalendar.Minute, kTwoDigits);
            FText.Padded(FCalendar.Second, kTwoDigits);
            FText.Put('.');
            FText.Padded(FCalendar.Millisecond / kMillisPerHundredth, kTwoDigits);
            break;
        case EField::Date:
            FText.Padded(FCalendar.Day, kTwoDigits);
            FText.Padded(FCalendar.Month, kTwoDigits);
            FText.Padded(FCalendar.Year % kShortYearModulus, kTwoDigits);
            break;
        case EField::Day: FText.Padded(FCalendar.Day, kTwoDigits); break;
        case EField::Month: FText.Padded(FCalendar.Month, kTwoDigits); break;
        case EField::Year: FText.Padded(FCalendar.Year, kYearWidth); break;
        case EField::Status: FText.Put(FFix ? 'A' : 'V'); break;
        case EField::Mode: FText.Put(FFix ? 'A' : 'N'); break;
        case EField::NavStatus: FText.Put(FFix ? 'S' : 'V'); break;
        case EField::Quality: FText.Put(FFix ? '1' : '0'); break;
        case EField::FixMode: FText.Put(FReport.Fix == TFixMode::Fix3D ? '3' : FReport.Fix == TFixMode::Fix2D ? '2' : '1'); break;
        case EField::UsedCount: FText.Padded(UsedCount(), kTwoDigits); break;
        case EField::SystemId: FText.Put(Facts().SystemId); break;
        case EField::SignalId: FText.Put(Facts().SignalId); break;
        case EField::SentenceCount: FText.Padded(static_cast<long long>(FPages), 1); break;
        case EField::SentenceNumber: FText.Padded(static_cast<long long>(FPage + 1), 1); break;
        case EField::InView: FText.Padded(static_cast<long long>(FInView), kTwoDigits); break;
        default:
            // The rest describe the fix and stay empty without one.
            if (FFix) {
                FixField(field.Kind, FReport.Position);
            }
            break;
        }
    }

    void FixField(EField kind, const TTruth& at)
    {
        switch (kind) {
        case EField::Latitude: FText.Angle(at.Latitude, kLatitudeDegreeWidth); break;
        case EField::LatitudeLetter: FText.Put(at.Latitude < 0.0 ? 'S' : 'N'); break;
        case EField::Longitude: FText.Angle(at.Longitude, kLongitudeDegreeWidth); break;
        case EField::LongitudeLetter: FText.Put(at.Longitude < 0.0 ? 'W' : 'E'); break;
        case EField::PDOP: FText.Fixed(std::min(FReport.PDOP, kLargestDop), kDopDecimals); break;
        case EField::HDOP: FText.Fixed(std::min(FReport.HDOP, kLargestDop), kDopDecimals); break;
        case EField::VDOP: FText.Fixed(std::min(FReport.VDOP, kLargestDop), kDopDecimals); break;
        case EField::Altitude: FText.Fixed(at.Altitude, kHeightDecimals); break;
        case EField::GeoHeight: FText.Fixed(FOptions.GeoHeight, kHeightDecimals); break;
        case EField::SpeedKnots: FText.Fixed(at.SpeedMetresPerSecond * units::KnotsPerMetrePerSecond, kMotionDecimals); break;
        case EField::SpeedKmh: FText.Fixed(units::MetresPerSecondToKmh(at.SpeedMetresPerSecond), kMotionDecimals); break;
        case EField::Course: FText.Direction(at.CourseDegrees); break;
        case EField::MagneticCourse: FText.Direction(FOptions.MagneticHeading); break;
        case EField::MagneticVariation: FText.Fixed(std::abs(FOptions.MagneticVariation), kMotionDecimals); break;
        case EField::VariationLetter: FText.Put(FOptions.VariationWest ? 'W' : 'E'); break;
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
                FText.Put(kSeparator);
                FText.Padded(SatelliteId(FOptions.Profile, satellite.System, satellite.Number), kTwoDigits);
                ++written;
            }
        }
        for (; written < kGsaSlots; ++written) {
            FText.Put(kSeparator);
        }
    }

    // The page's satellites: the system's in view, from the page's first, up to four.
    void SatelliteBlocks()
    {
        std::size_t skipped = 0;
        std::size_t written = 0;
        const std::size_t first = FPage * kSatellitesPerGsv;
        for (const TSatellite& satellite : FReport.Satellites) {
            if (satellite.System != FSystem || skipped++ < first) {
                continue;
            }
            if (written++ == kSatellitesPerGsv) {
                break;
            }
            FText.Put(kSeparator);
            FText.Padded(SatelliteId(FOptions.Profile, satellite.System, satellite.Number), kTwoDigits);
            FText.Put(kSeparator);
            FText.Padded(std::lround(std::clamp(satellite.ElevationDegrees, -90.0, 90.0)), kTwoDigits);
            FText.Put(kSeparator);
            FText.Padded(std::lround(Wrapped(satellite.AzimuthDegrees)) % static_cast<long>(kFullCircleDegrees), kThreeDigits);
            FText.Put(kSeparator);
            if (satellite.SnrDbHz >= 0.0) {
                FText.Padded(std::min<long>(std::lround(satellite.SnrDbHz), kLargestSnr), kTwoDigits);
            }
        }
    }

    const TReceiverReport& FReport;
    const TProfileOptions& FOptions;
    const TProfile& FProfile;
    TSentenceText FText;
    TDateTime FCalendar;
    bool FFix;
    bool FCombined;
    TGnss FSystem = TGnss::GPS;
    std::size_t FInView = 0;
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
