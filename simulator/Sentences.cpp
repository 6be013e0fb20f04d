// The NMEA 0183 sentences of a burst, their field texts and the small text operations
// they rest on. Every sentence's layout lives in the one table kLayouts below.
#include "simulator/NorvGPSSimulator.h"
#include "simulator/NumberText.h"
#include "nmea/Checksum.h"
#include "units/Units.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>

namespace norvgps {
namespace {


constexpr char kZeroFill = '0';
constexpr std::int32_t kClockPartWidth = 2;
constexpr std::int32_t kMillisecondWidth = 3;
constexpr std::int32_t kLatitudeDegreeWidth = 2;
constexpr std::int32_t kLongitudeDegreeWidth = 3;
constexpr std::int32_t kMinuteWidth = 2;
constexpr std::int32_t kMinuteFractionWidth = 4;
constexpr std::int32_t kFullYearWidth = 4;
// A year whose text is longer than this keeps only its last this-many characters.
constexpr std::size_t kShortYearLength = 2;
constexpr long double kSecondsPerMinute = 60.0L;
// The fraction of a minute is written in ten-thousandths.
constexpr long double kMinuteFractionScale = 10000.0L;
constexpr long double kHalf = 0.5L;

// Texts up to this length are copied character by character.
constexpr std::size_t kShortCopy = 16;
// Room for one burst of nine sentences with the longest number texts.
constexpr std::size_t kBurstCapacity = 2048;

// What a field of a sentence carries.
enum class EField : std::uint8_t {
    Text,            // the field's fixed text
    Time,            // hhmmss.sss
    Date,            // ddmmyy
    Day,             // dd
    Month,           // mm
    FullYear,        // yyyy
    Latitude,        // ddmm.ffff
    LatitudeLetter,  // N or S
    Longitude,       // dddmm.ffff
    LongitudeLetter, // E or W
    VariationLetter, // E or W
    Number,          // the number text of one value
};

// The values written as number texts; each is formatted once per burst.
enum class ENumber : std::uint8_t {
    Speed,
    SpeedKmh,
    Heading,
    MagneticHeading,
    MagneticVariation,
    Altitude,
    GeoHeight,
    HDOP,
    PDOP,
    VDOP,
    Count,
};

// How the standard form (Strict_NMEA) writes a number: to a tenth, as receivers do, so that
// every sentence keeps within the standard's 82 characters. A value whose tenths text has more
// whole digits than its field allows (or that is not a number) leaves the field empty, NMEA's
// "not available"; a course is first brought into [0, 360).
struct TStrictNumber {
    int WholeDigits;
    bool Course;
};
constexpr int kStrictFractionDigits = 1;
constexpr double kFullCircleDegrees = 360.0;
// Indexed by ENumber; the widths keep the longest RMC, GGA and VTG within 80 characters before CR LF.
constexpr std::array<TStrictNumber, static_cast<std::size_t>(ENumber::Count)> kStrictNumbers = {{
    {4, false},  // Speed, knots: up to 9999.9
    {5, false},  // SpeedKmh: up to 99999.9, and only beside a speed in knots
    {3, true},   // Heading
    {3, true},   // MagneticHeading
    {3, false},  // MagneticVariation
    {5, false},  // Altitude, metres
    {4, false},  // GeoHeight, metres
    {2, false},  // HDOP
    {2, false},  // PDOP
    {2, false},  // VDOP
}};

struct TField {
    EField Kind = EField::Text;
    std::string_view Text = {};
    ENumber Number = ENumber::Count;
};

constexpr TField F(EField kind) { return TField{kind, {}, ENumber::Count}; }
constexpr TField T(std::string_view text) { return TField{EField::Text, text, ENumber::Count}; }
constexpr TField N(ENumber number) { return TField{EField::Number, {}, number}; }

enum class ESentence : std::uint8_t { RMC, GGA, GSA, VTG, ZDA, StrictZDA, GLL, GSV1, GSV2, GSV3, Count };

// Room for the fixed texts of one sentence, and for its runs.
constexpr std::size_t kLayoutTextCapacity = 96;
constexpr std::size_t kLayoutRunCapacity = 16;

// A run of fixed text (separators and fixed fields together) and the field a burst fills in
// after it; a layout's last run has none.
struct TRun {
    std::uint8_t Start = 0;
    std::uint8_t Length = 0;
    bool Filled = false;
    EField Kind = EField::Text;
    ENumber Number = ENumber::Count;
};

// A sentence's layout as rendering walks it, worked out at compile time from its fields: the
// fixed texts one after another and the runs that cut them.
struct TLayout {
    std::array<char, kLayoutTextCapacity> Text{};
    std::array<TRun, kLayoutRunCapacity> Runs{};
    std::size_t RunCount = 0;
};

// A layout too long for its capacities does not compile (std::array::at throws).
constexpr TLayout LayoutOf(std::string_view identifier, std::span<const TField> fields)
{
    TLayout layout;
    std::size_t length = 0;
    std::size_t start = 0;
    const auto put = [&](std::string_view text) {
        for (char c : text) {
            layout.Text.at(length++) = c;
        }
    };
    const auto cut = [&](bool filled, const TField& field) {
        layout.Runs.at(layout.RunCount++) = TRun{static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(length - start),
                                                 filled, field.Kind, field.Number};
        start = length;
    };
    put(identifier);
    for (const TField& field : fields) {
        put(std::string_view(&nmea::FieldSeparator, 1));
        if (field.Kind == EField::Text) {
            put(field.Text);
        } else {
            cut(true, field);
        }
    }
    cut(false, TField{});
    return layout;
}

// $GPRMC,123519.000,A,4807.0333,N,01131.0000,E,53.97,84,230304,0,E,A*30
//        1          2 3         4 5          6 7     8  9      10 11 12
constexpr TField kRmcFields[] = {
    F(EField::Time),      T("A"),           F(EField::Latitude),  F(EField::LatitudeLetter),
    F(EField::Longitude), F(EField::LongitudeLetter), N(ENumber::Speed), N(ENumber::Heading),
    F(EField::Date),      N(ENumber::MagneticVariation), F(EField::VariationLetter), T("A"),
};
// $GPGGA,123519.000,4807.0333,N,01131.0000,E,1,4,0,545,M,0,M,,*45
//        1          2         3 4          5 6 7 8 9   10 11 12 13,14
constexpr TField kGgaFields[] = {
    F(EField::Time),  F(EField::Latitude), F(EField::LatitudeLetter), F(EField::Longitude),
    F(EField::LongitudeLetter), T("1"),    T("4"),                    N(ENumber::HDOP),
    N(ENumber::Altitude),       T("M"),    N(ENumber::GeoHeight),     T("M"),
    T(""),                      T(""),
};
// $GPGSA,A,3,13,01,16,,24,,,,,,,,0,0,0*2E
//        1 2 3  4  5  6 7  8..14 15 16 17
constexpr TField kGsaFields[] = {
    T("A"), T("3"), T("13"), T("01"), T("16"), T(""), T("24"),
    T(""),  T(""),  T(""),   T(""),   T(""),   T(""), T(""),
    N(ENumber::PDOP), N(ENumber::HDOP), N(ENumber::VDOP),
};
// $GPVTG,84,T,0,M,53.97,N,100,K,A*08
//        1  2 3 4 5     6 7   8 9
constexpr TField kVtgFields[] = {
    N(ENumber::Heading), T("T"), N(ENumber::MagneticHeading), T("M"), N(ENumber::Speed),
    T("N"),              N(ENumber::SpeedKmh), T("K"),        T("A"),
};
// $GPZDA,123519.000,230304,00,00*5D
//        1          2      3  4
constexpr TField kZdaFields[] = {F(EField::Time), F(EField::Date), T("00"), T("00")};
// $GPZDA,123519.000,23,03,2004,00,00*xx  (the standard form, with Strict_NMEA)
//        1          2  3  4    5  6
constexpr TField kStrictZdaFields[] = {
    F(EField::Time), F(EField::Day), F(EField::Month), F(EField::FullYear), T("00"), T("00"),
};
// $GPGLL,4807.0333,N,01131.0000,E,123519.000,A,A*5E
//        1         2 3          4 5          6 7
constexpr TField kGllFields[] = {
    F(EField::Latitude),  F(EField::LatitudeLetter), F(EField::Longitude), F(EField::LongitudeLetter),
    F(EField::Time),      T("A"),                    T("A"),
};
// $GPGSV,3,1,11,13,75,063,30,01,45,071,28,16,18,048,33,04,43,224,*74
//        1 2 3  then four satellites of 4 fields each: number, elevation, azimuth, SNR
constexpr TField kGsv1Fields[] = {T("3,1,11,13,75,063,30,01,45,071,28,16,18,048,33,04,43,224,")};
// $GPGSV,3,2,11,24,43,287,40,27,45,181,,02,28,071,,20,11,125,*76
constexpr TField kGsv2Fields[] = {T("3,2,11,24,43,287,40,27,45,181,,02,28,071,,20,11,125,")};
// $GPGSV,3,3,11,08,16,196,50,10,10,300,,06,09,351,*46
constexpr TField kGsv3Fields[] = {T("3,3,11,08,16,196,50,10,10,300,,06,09,351,")};

constexpr std::array<TLayout, static_cast<std::size_t>(ESentence::Count)> kLayouts = {{
    LayoutOf("$GPRMC", kRmcFields),
    LayoutOf("$GPGGA", kGgaFields),
    LayoutOf("$GPGSA", kGsaFields),
    LayoutOf("$GPVTG", kVtgFields),
    LayoutOf("$GPZDA", kZdaFields),
    LayoutOf("$GPZDA", kStrictZdaFields),
    LayoutOf("$GPGLL", kGllFields),
    LayoutOf("$GPGSV", kGsv1Fields),
    LayoutOf("$GPGSV", kGsv2Fields),
    LayoutOf("$GPGSV", kGsv3Fields),
}};

// Which sentence fills each place of a burst, and the flag that includes it.
struct TBurstPlace {
    bool (TNorvGPSSimulator::*Enabled)() const;
    ESentence Sentence;
};
constexpr TBurstPlace kBurstOrder[] = {
    {&TNorvGPSSimulator::GPZDA_Enabled, ESentence::ZDA},
    {&TNorvGPSSimulator::GPGGA_Enabled, ESentence::GGA},
    {&TNorvGPSSimulator::GPGLL_Enabled, ESentence::GLL},
    {&TNorvGPSSimulator::GPVTG_Enabled, ESentence::VTG},
    {&TNorvGPSSimulator::GPRMC_Enabled, ESentence::RMC},
    {&TNorvGPSSimulator::GPGSA_Enabled, ESentence::GSA},
    {&TNorvGPSSimulator::GPGSV_Enabled, ESentence::GSV1},
    {&TNorvGPSSimulator::GPGSV_Enabled, ESentence::GSV2},
    {&TNorvGPSSimulator::GPGSV_Enabled, ESentence::GSV3},
};

constexpr std::string_view kLatitudeLetters[] = {"N", "S"};
constexpr std::string_view kLongitudeLetters[] = {"E", "W"};

// How PadLeft brings a text of `length` characters to `width`: fill characters in front
// when it is shorter, only its first `width` characters when it is longer.
struct TPadding {
    std::size_t Fill;
    std::size_t Kept;
};
constexpr TPadding PadLeftPlan(std::size_t length, std::int32_t width)
{
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    return length >= wanted ? TPadding{0, wanted} : TPadding{wanted - length, length};
}

// A short text built in place: a field text, or a whole burst.
template <std::size_t Capacity>
class TFixedText {
public:
    void Append(std::string_view text)
    {
        if (text.size() > Capacity - FLength) {
            throw std::length_error("burst text too long");
        }
        // The length is settled before the copy: written through a char pointer, the copy could
        // alias it and the compiler would store and reload it for every character.
        char* out = FText + FLength;
        FLength += text.size();
        if (text.size() <= kShortCopy) {
            // Most fields are a few characters: a plain loop beats a call to memcpy.
            for (char c : text) {
                *out++ = c;
            }
        } else {
            std::memcpy(out, text.data(), text.size());
        }
    }
    void Append(char c) { Append(std::string_view(&c, 1)); }
    // The decimal text of `value` as PadLeft with "0" gives it.
    void AppendPadded(long long value, std::int32_t width)
    {
        char digits[detail::kNumberTextCapacity];
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        const TPadding padding = PadLeftPlan(static_cast<std::size_t>(written.ptr - digits), width);
        for (std::size_t i = 0; i < padding.Fill; ++i) {
            Append(kZeroFill);
        }
        Append(std::string_view(digits, padding.Kept));
    }
    void AppendNumber(double value)
    {
        char text[detail::kNumberTextCapacity];
        Append(std::string_view(text, detail::FormatNumberText(value, text)));
    }
    // The standard form's text of `value` (see TStrictNumber); nothing when it does not fit.
    void AppendStrictNumber(double value, const TStrictNumber& rule)
    {
        if (!std::isfinite(value)) {
            return;
        }
        if (rule.Course) {
            value = std::fmod(value, kFullCircleDegrees);
            value = value < 0 ? value + kFullCircleDegrees : value;
        }
        char text[detail::kNumberTextCapacity];
        const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                           kStrictFractionDigits);
        if (written.ec != std::errc()) {
            return;  // far too long for any field
        }
        std::string_view digits(text, static_cast<std::size_t>(written.ptr - text));
        if (rule.Course && digits == "360.0") {
            digits = "0.0";  // a course just below 360 rounds to north
        }
        if (digits == "-0.0") {
            digits = "0.0";
        }
        const std::size_t sign = digits.front() == '-' ? 1 : 0;
        const std::size_t whole = digits.size() - sign - 1 - kStrictFractionDigits;
        if (whole <= static_cast<std::size_t>(rule.WholeDigits)) {
            Append(digits);
        }
    }
    std::size_t Size() const { return FLength; }
    std::string_view View() const { return {FText, FLength}; }

private:
    char FText[Capacity];
    std::size_t FLength = 0;
};

// Room for the longest field text: a time field, or a position field of an unchecked value.
constexpr std::size_t kFieldCapacity = 48;
using TFieldText = TFixedText<kFieldCapacity>;
using TBurstText = TFixedText<kBurstCapacity>;

// The field texts shared by every sentence of one burst.
struct TBurstFields {
    TFieldText Time;
    TFieldText Date;
    TFieldText Day;
    TFieldText Month;
    TFieldText FullYear;
    TFieldText Latitude;
    TFieldText Longitude;
    std::string_view LatitudeLetter;
    std::string_view LongitudeLetter;
    std::string_view VariationLetter;
    std::array<TFieldText, static_cast<std::size_t>(ENumber::Count)> Numbers;
};

// The year as the six-digit date writes it: a text longer than two characters keeps its last two.
long long ReducedYear(int year)
{
    char text[detail::kNumberTextCapacity];
    const char* last = std::to_chars(text, text + sizeof text, year).ptr;
    if (static_cast<std::size_t>(last - text) <= kShortYearLength) {
        return year;
    }
    long long reduced = 0;
    std::from_chars(last - kShortYearLength, last, reduced);
    return reduced;
}

// Seconds as ten-thousandths of a minute, rounded to nearest with a half going to even.
long long MinuteFraction(double seconds)
{
    const long double fraction = static_cast<long double>(seconds) / kSecondsPerMinute * kMinuteFractionScale;
    long double rounded = std::floor(fraction);
    const long double rest = fraction - rounded;
    if (rest > kHalf || (rest == kHalf && std::fmod(rounded, 2.0L) != 0.0L)) {
        rounded += 1.0L;
    }
    return static_cast<long long>(rounded);
}

void BuildPositionField(TFieldText& field, std::int32_t degree, std::int32_t degreeWidth, std::int32_t minute,
                        double second)
{
    field.AppendPadded(degree, degreeWidth);
    field.AppendPadded(minute, kMinuteWidth);
    field.Append('.');
    field.AppendPadded(MinuteFraction(second), kMinuteFractionWidth);
}

std::string_view FieldText(const TRun& field, const TBurstFields& fields)
{
    switch (field.Kind) {
    case EField::Text: return {};
    case EField::Time: return fields.Time.View();
    case EField::Date: return fields.Date.View();
    case EField::Day: return fields.Day.View();
    case EField::Month: return fields.Month.View();
    case EField::FullYear: return fields.FullYear.View();
    case EField::Latitude: return fields.Latitude.View();
    case EField::LatitudeLetter: return fields.LatitudeLetter;
    case EField::Longitude: return fields.Longitude.View();
    case EField::LongitudeLetter: return fields.LongitudeLetter;
    case EField::VariationLetter: return fields.VariationLetter;
    case EField::Number: return fields.Numbers[static_cast<std::size_t>(field.Number)].View();
    }
    return {};
}

void AppendSentence(TBurstText& out, const TLayout& layout, const TBurstFields& fields)
{
    const std::size_t begin = out.Size();
    for (std::size_t i = 0; i < layout.RunCount; ++i) {
        const TRun& run = layout.Runs[i];
        out.Append(std::string_view(layout.Text.data() + run.Start, run.Length));
        if (run.Filled) {
            out.Append(FieldText(run, fields));
        }
    }
    // One pass over the whole sentence, eight bytes at a time, costs less than one per field.
    const auto digits = nmea::HexDigits(nmea::XorOf(out.View().substr(begin + 1)));
    out.Append(nmea::ChecksumMark);
    out.Append(std::string_view(digits.data(), digits.size()));
}

} // namespace

double TNorvGPSSimulator::KmhToKnots(double kmh)
{
    return units::LegacyKmhToKnots(kmh);
}

double TNorvGPSSimulator::KnotsToKmh(double knots)
{
    return units::LegacyKnotsToKmh(knots);
}

std::string TNorvGPSSimulator::PadLeft(const std::string& text, std::int32_t width, char fill)
{
    const TPadding padding = PadLeftPlan(text.size(), width);
    return std::string(padding.Fill, fill) + text.substr(0, padding.Kept);
}

std::string TNorvGPSSimulator::CalcChecksum(std::string_view sentence)
{
    // Everything after the first character, "*" included: what the burst's callers have always had.
    const auto digits = nmea::HexDigits(sentence.empty() ? 0 : nmea::XorOf(sentence.substr(1)));
    return std::string(digits.data(), digits.size());
}

std::string TNorvGPSSimulator::FixDecimalSeparator(const std::string& text, const std::string& replacement) const
{
    const std::string separator = FRegional->DecimalSeparator();
    if (separator.empty()) {
        return text;
    }
    std::string fixed;
    fixed.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, separator.size(), separator) == 0) {
            fixed += replacement;
            at += separator.size();
        } else {
            fixed += text[at++];
        }
    }
    return fixed;
}

std::string TNorvGPSSimulator::NumberText(double value) const
{
    char text[detail::kNumberTextCapacity];
    return std::string(text, detail::FormatNumberText(value, text));
}

std::string TNorvGPSSimulator::RenderBurst() const
{
    std::string text;
    RenderInto(text, nullptr);
    return text;
}

void TNorvGPSSimulator::RenderBurst(std::string& text)
{
    RenderInto(text, &FNumberMemo);
}

void TNorvGPSSimulator::RenderInto(std::string& text, std::vector<detail::TNumberMemo>* memo) const
{
    // The time of day first, then the date in a second reading of the clock.
    const TDateTime timeReading = FStrict_NMEA ? FClock->NowUtc() : FClock->Now();
    const TDateTime dateReading = FStrict_NMEA ? FClock->NowUtc() : FClock->Now();

    TBurstFields fields;
    fields.Time.AppendPadded(timeReading.Hour, kClockPartWidth);
    fields.Time.AppendPadded(timeReading.Minute, kClockPartWidth);
    fields.Time.AppendPadded(timeReading.Second, kClockPartWidth);
    fields.Time.Append('.');
    fields.Time.AppendPadded(timeReading.Millisecond, kMillisecondWidth);
    fields.Day.AppendPadded(dateReading.Day, kClockPartWidth);
    fields.Month.AppendPadded(dateReading.Month, kClockPartWidth);
    fields.Date.Append(fields.Day.View());
    fields.Date.Append(fields.Month.View());
    fields.Date.AppendPadded(ReducedYear(dateReading.Year), kClockPartWidth);
    fields.FullYear.AppendPadded(dateReading.Year, kFullYearWidth);
    BuildPositionField(fields.Latitude, FLatitude_Degree, kLatitudeDegreeWidth, FLatitude_Minute, FLatitude_Second);
    BuildPositionField(fields.Longitude, FLongitude_Degree, kLongitudeDegreeWidth, FLongitude_Minute,
                       FLongitude_Second);
    fields.LatitudeLetter = kLatitudeLetters[static_cast<std::size_t>(FLatitude_Direction)];
    fields.LongitudeLetter = kLongitudeLetters[static_cast<std::size_t>(FLongitude_Direction)];
    fields.VariationLetter = kLongitudeLetters[static_cast<std::size_t>(FDeclination)];

    const std::pair<ENumber, double> numbers[] = {
        {ENumber::Speed, FSpeed},
        {ENumber::SpeedKmh, KnotsToKmh(FSpeed)},
        {ENumber::Heading, FHeading},
        {ENumber::MagneticHeading, FMagnetic_Heading},
        {ENumber::MagneticVariation, FMagnetic_Variation},
        {ENumber::Altitude, FAltitude},
        {ENumber::GeoHeight, FGeo_Height},
        {ENumber::HDOP, FHDOP},
        {ENumber::PDOP, FPDOP},
        {ENumber::VDOP, FVDOP},
    };
    if (memo != nullptr) {
        memo->resize(static_cast<std::size_t>(ENumber::Count));
    }
    for (const auto& [number, value] : numbers) {
        const auto index = static_cast<std::size_t>(number);
        const auto bits = std::bit_cast<std::uint64_t>(value);
        detail::TNumberMemo* known = memo != nullptr ? &(*memo)[index] : nullptr;
        if (known != nullptr && known->Filled && known->Bits == bits && known->Strict == FStrict_NMEA) {
            fields.Numbers[index].Append(std::string_view(known->Text, known->Length));
            continue;
        }
        if (FStrict_NMEA) {
            fields.Numbers[index].AppendStrictNumber(value, kStrictNumbers[index]);
        } else {
            fields.Numbers[index].AppendNumber(value);
        }
        if (known != nullptr) {
            const std::string_view made = fields.Numbers[index].View();
            *known = detail::TNumberMemo{bits, FStrict_NMEA, true, made.size(), {}};
            std::memcpy(known->Text, made.data(), made.size());
        }
    }
    if (FStrict_NMEA && fields.Numbers[static_cast<std::size_t>(ENumber::Speed)].Size() == 0) {
        fields.Numbers[static_cast<std::size_t>(ENumber::SpeedKmh)] = TFieldText();  // no speed, no speed in km/h
    }

    // Every field text is built once above; each enabled sentence is laid out from them
    // in burst order.
    TBurstText burst;
    for (const TBurstPlace& place : kBurstOrder) {
        if (!(this->*place.Enabled)()) {
            continue;
        }
        const ESentence sentence =
            place.Sentence == ESentence::ZDA && FStrict_NMEA ? ESentence::StrictZDA : place.Sentence;
        AppendSentence(burst, kLayouts[static_cast<std::size_t>(sentence)], fields);
        burst.Append(nmea::LineEnd);
    }
    if (!FStrict_NMEA) {
        // The burst's closing empty line.
        burst.Append(nmea::LineEnd);
    }
    text.assign(burst.View());
}

} // namespace norvgps
