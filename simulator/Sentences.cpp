// The NMEA 0183 sentences of a burst, written through nmea's sentence writer. Every sentence's
// layout lives in the one table kLayouts below, its fields' places checked against the catalogue.
#include "simulator/NorvGPSSimulator.h"
#include "nmea/Catalogue.h"
#include "nmea/Checksum.h"
#include "nmea/NumberText.h"
#include "nmea/Systems.h"
#include "nmea/Writer.h"
#include "nmea/Written.h"
#include "units/Units.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace norvgps {
namespace {

constexpr int kClockPartWidth = 2;
constexpr int kMillisecondWidth = 3;
constexpr int kMinuteWidth = 2;
constexpr int kMinuteFractionWidth = 4;
constexpr int kFullYearWidth = 4;
// A year whose text is longer than this keeps only its last this-many characters.
constexpr std::size_t kShortYearLength = 2;
constexpr long double kSecondsPerMinute = 60.0L;
// The fraction of a minute is written in ten-thousandths.
constexpr long double kMinuteFractionScale = 10000.0L;
// Room for the text of any int.
constexpr std::size_t kIntegerRoom = 16;
// Room for a burst of nine sentences with short number texts, reserved at once: small enough for
// the allocator's quickest path; a longer burst grows its string as it goes.
constexpr std::size_t kBurstRoom = 1000;

constexpr std::string_view kTalker = nmea::FactsOf(nmea::ESystem::Gps)->Talker;

static_assert(detail::NumberMemoRoom >= nmea::NumberTextRoom, "a kept number text holds any number text");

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

// The values written as number texts; each is formatted at most once per burst.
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
constexpr auto kNumberCount = static_cast<std::size_t>(ENumber::Count);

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
constexpr std::array<TStrictNumber, kNumberCount> kStrictNumbers = {{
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

// The catalogue's name of what each field and number carries, by which their places are checked.
constexpr nmea::EField CatalogueField(EField kind, ENumber number)
{
    constexpr std::array<nmea::EField, kNumberCount> numbers = {
        nmea::EField::SpeedKnots, nmea::EField::SpeedKmh, nmea::EField::Course,   nmea::EField::MagneticCourse,
        nmea::EField::MagneticVariation, nmea::EField::Altitude, nmea::EField::GeoidSeparation, nmea::EField::HDOP,
        nmea::EField::PDOP,       nmea::EField::VDOP,
    };
    switch (kind) {
    case EField::Text: return nmea::EField::Other;
    case EField::Time: return nmea::EField::Time;
    case EField::Date: return nmea::EField::Date;
    case EField::Day: return nmea::EField::Day;
    case EField::Month: return nmea::EField::Month;
    case EField::FullYear: return nmea::EField::Year;
    case EField::Latitude: return nmea::EField::Latitude;
    case EField::LatitudeLetter: return nmea::EField::LatitudeHemisphere;
    case EField::Longitude: return nmea::EField::Longitude;
    case EField::LongitudeLetter: return nmea::EField::LongitudeHemisphere;
    case EField::VariationLetter: return nmea::EField::VariationDirection;
    case EField::Number: return numbers[static_cast<std::size_t>(number)];
    }
    return nmea::EField::Other;
}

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

// A sentence's layout as rendering walks it, worked out at compile time from its fields: its type,
// the fixed texts after it one after another and the runs that cut them.
struct TLayout {
    std::string_view Type;
    std::array<char, kLayoutTextCapacity> Text{};
    std::array<TRun, kLayoutRunCapacity> Runs{};
    std::size_t RunCount = 0;
};

// A layout too long for its capacities (std::array::at throws), or, when `checked`, with a field the
// catalogue puts elsewhere, does not compile.
constexpr TLayout LayoutOf(std::string_view type, std::span<const TField> fields, bool checked = true)
{
    TLayout layout;
    layout.Type = type;
    const nmea::TSentenceType& catalogued = *nmea::FindType(type);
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
    std::size_t place = 0;
    for (const TField& field : fields) {
        ++place;
        put(std::string_view(&nmea::FieldSeparator, 1));
        if (field.Kind == EField::Text) {
            put(field.Text);
        } else {
            if (checked && catalogued.At(CatalogueField(field.Kind, field.Number)) != place) {
                throw std::logic_error("a field sits where the catalogue places it");
            }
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
// The original burst's own ZDA, which the catalogue does not check: the date as RMC writes it
// where the standard has day, month and year.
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
    LayoutOf("RMC", kRmcFields),
    LayoutOf("GGA", kGgaFields),
    LayoutOf("GSA", kGsaFields),
    LayoutOf("VTG", kVtgFields),
    LayoutOf("ZDA", kZdaFields, false),
    LayoutOf("ZDA", kStrictZdaFields),
    LayoutOf("GLL", kGllFields),
    LayoutOf("GSV", kGsv1Fields),
    LayoutOf("GSV", kGsv2Fields),
    LayoutOf("GSV", kGsv3Fields),
}};

// Which layout fills each place of a burst and the sentence whose switch includes it: each of the
// original burst's sentences in the table's order, with every layout of its type (GSV's three
// pages); the standard form's ZDA takes the place of the original one.
struct TBurstPlace {
    nmea::ESentenceKind Kind;
    ESentence Sentence;
};
constexpr std::size_t kBurstPlaces = static_cast<std::size_t>(ESentence::Count) - 1;
constexpr auto kBurstOrder = [] {
    std::array<TBurstPlace, kBurstPlaces> order{};
    std::size_t at = 0;
    for (std::size_t row = 0; row < nmea::OriginalSentenceCount; ++row) {
        for (std::size_t layout = 0; layout < kLayouts.size(); ++layout) {
            if (kLayouts[layout].Type == nmea::WrittenSentences[row].Type && layout != static_cast<std::size_t>(ESentence::StrictZDA)) {
                order.at(at++) = TBurstPlace{nmea::WrittenSentences[row].Kind, static_cast<ESentence>(layout)};
            }
        }
    }
    if (at != order.size()) {
        throw std::logic_error("every layout has its place");
    }
    return order;
}();

constexpr char kLatitudeLetters[] = {'N', 'S'};
constexpr char kLongitudeLetters[] = {'E', 'W'};

// The year as the six-digit date writes it: a text longer than two characters keeps its last two.
long long ReducedYear(int year)
{
    char text[kIntegerRoom];
    const char* last = std::to_chars(text, text + sizeof text, year).ptr;
    if (static_cast<std::size_t>(last - text) <= kShortYearLength) {
        return year;
    }
    long long reduced = 0;
    std::from_chars(last - kShortYearLength, last, reduced);
    return reduced;
}

// Seconds as ten-thousandths of a minute, rounded to nearest with a half going to even: llrint in
// the default rounding mode, which nothing in NorvGPS changes. Unlike floor and a cast, it needs no
// change of the x87 control word, whose stall cost more than the rest of the position fields.
long long MinuteFraction(double seconds)
{
    const long double fraction = static_cast<long double>(seconds) / kSecondsPerMinute * kMinuteFractionScale;
    return std::llrint(fraction);
}

// The standard form's text of `value` (see TStrictNumber) into `text`; empty when it does not fit.
std::string_view StrictText(double value, const TStrictNumber& rule, char (&text)[nmea::NumberTextRoom])
{
    if (!std::isfinite(value)) {
        return {};
    }
    if (rule.Course) {
        value = std::fmod(value, kFullCircleDegrees);
        value = value < 0 ? value + kFullCircleDegrees : value;
    }
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, kStrictFractionDigits);
    if (written.ec != std::errc()) {
        return {};  // far too long for any field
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
    return whole <= static_cast<std::size_t>(rule.WholeDigits) ? digits : std::string_view();
}

// A field's text that several sentences of a burst repeat: written once, copied after.
struct TOnce {
    std::array<char, 16> Text{};
    std::size_t Length = 0;
    bool Held = false;
};

// What one burst writes, read from the state once: the clock's readings, the position's parts and
// the numbers, whose texts are written the first time a sentence needs them and kept in `memo`.
class TBurstWriter {
public:
    TBurstWriter(std::string& out, const TDateTime& time, const TDateTime& date, bool strict,
                 std::span<detail::TNumberMemo, kNumberCount> memo)
        : FWriter(out), FTime(time), FDate(date), FStrict(strict), FMemo(memo)
    {
    }

    // Where the position, the variation and the numbers come from.
    void Take(const TNorvGPSSimulator& simulator)
    {
        FLatitude = {simulator.Latitude_Degree(), simulator.Latitude_Minute(), MinuteFraction(simulator.Latitude_Second())};
        FLongitude = {simulator.Longitude_Degree(), simulator.Longitude_Minute(), MinuteFraction(simulator.Longitude_Second())};
        FLatitudeLetter = kLatitudeLetters[static_cast<std::size_t>(simulator.Latitude_Direction())];
        FLongitudeLetter = kLongitudeLetters[static_cast<std::size_t>(simulator.Longitude_Direction())];
        FVariationLetter = kLongitudeLetters[static_cast<std::size_t>(simulator.Declination())];
        FNumbers = {
            simulator.Speed(),    TNorvGPSSimulator::KnotsToKmh(simulator.Speed()), simulator.Heading(),
            simulator.Magnetic_Heading(), simulator.Magnetic_Variation(), simulator.Altitude(),
            simulator.Geo_Height(), simulator.HDOP(), simulator.PDOP(), simulator.VDOP(),
        };
        if (FStrict) {
            char text[nmea::NumberTextRoom];
            // No speed, no speed in km/h.
            FNoSpeed = StrictText(simulator.Speed(), kStrictNumbers[static_cast<std::size_t>(ENumber::Speed)], text).empty();
        }
    }

    void Sentence(const TLayout& layout)
    {
        FWriter.Begin(kTalker, layout.Type);
        for (std::size_t i = 0; i < layout.RunCount; ++i) {
            const TRun& run = layout.Runs[i];
            FWriter.Put(std::string_view(layout.Text.data() + run.Start, run.Length));
            if (run.Filled) {
                FWriter.Room();
                Field(run);
            }
        }
        FWriter.EndHeld();
    }

    // The sentences written reach the burst's text.
    void Flush() { FWriter.Flush(); }

private:
    // A coordinate as its field writes it: whole degrees, whole minutes, ten-thousandths of a minute.
    struct TCoordinate {
        std::int32_t Degree = 0;
        std::int32_t Minute = 0;
        long long Fraction = 0;
    };

    void Field(const TRun& run)
    {
        switch (run.Kind) {
        case EField::Text: break;
        case EField::Time:
            Once(FTimeText, [&] {
                FWriter.Columns(FTime.Hour, kClockPartWidth);
                FWriter.Columns(FTime.Minute, kClockPartWidth);
                FWriter.Columns(FTime.Second, kClockPartWidth);
                FWriter.Put('.');
                FWriter.Columns(FTime.Millisecond, kMillisecondWidth);
            });
            break;
        case EField::Date:
            Once(FDateText, [&] {
                FWriter.Columns(FDate.Day, kClockPartWidth);
                FWriter.Columns(FDate.Month, kClockPartWidth);
                FWriter.Columns(ReducedYear(FDate.Year), kClockPartWidth);
            });
            break;
        case EField::Day: FWriter.Columns(FDate.Day, kClockPartWidth); break;
        case EField::Month: FWriter.Columns(FDate.Month, kClockPartWidth); break;
        case EField::FullYear: FWriter.Columns(FDate.Year, kFullYearWidth); break;
        case EField::Latitude: Once(FLatitudeText, [&] { Coordinate(FLatitude, nmea::LatitudeDegreeWidth); }); break;
        case EField::LatitudeLetter: FWriter.Put(FLatitudeLetter); break;
        case EField::Longitude: Once(FLongitudeText, [&] { Coordinate(FLongitude, nmea::LongitudeDegreeWidth); }); break;
        case EField::LongitudeLetter: FWriter.Put(FLongitudeLetter); break;
        case EField::VariationLetter: FWriter.Put(FVariationLetter); break;
        case EField::Number: Number(run.Number); break;
        }
    }

    void Coordinate(const TCoordinate& coordinate, int degreeWidth)
    {
        FWriter.Columns(coordinate.Degree, degreeWidth);
        FWriter.Columns(coordinate.Minute, kMinuteWidth);
        FWriter.Put('.');
        FWriter.Columns(coordinate.Fraction, kMinuteFractionWidth);
    }

    template <typename TWrite>
    void Once(TOnce& once, const TWrite& write)
    {
        if (once.Held) {
            FWriter.Put(std::string_view(once.Text.data(), once.Length));
            return;
        }
        const char* const here = FWriter.Here();
        write();
        const std::string_view text = FWriter.Since(here);
        if (text.size() <= once.Text.size()) {
            std::copy(text.begin(), text.end(), once.Text.begin());
            once.Length = text.size();
            once.Held = true;
        }
    }

    void Number(ENumber number)
    {
        if (FStrict && FNoSpeed && number == ENumber::SpeedKmh) {
            return;
        }
        const auto index = static_cast<std::size_t>(number);
        const double value = FNumbers[index];
        const auto bits = std::bit_cast<std::uint64_t>(value);
        detail::TNumberMemo& known = FMemo[index];
        if (known.Filled && known.Bits == bits && known.Strict == FStrict) {
            FWriter.Put(std::string_view(known.Text, known.Length));
            return;
        }
        const char* const here = FWriter.Here();
        if (FStrict) {
            char text[nmea::NumberTextRoom];
            FWriter.Put(StrictText(value, kStrictNumbers[index], text));
        } else {
            FWriter.Number(value);
        }
        const std::string_view made = FWriter.Since(here);
        known.Bits = bits;
        known.Strict = FStrict;
        known.Filled = true;
        known.Length = made.size();
        std::copy(made.begin(), made.end(), known.Text);
    }

    nmea::TSentenceWriter FWriter;
    const TDateTime& FTime;
    const TDateTime& FDate;
    bool FStrict;
    std::span<detail::TNumberMemo, kNumberCount> FMemo;
    TCoordinate FLatitude;
    TCoordinate FLongitude;
    char FLatitudeLetter = kLatitudeLetters[0];
    char FLongitudeLetter = kLongitudeLetters[0];
    char FVariationLetter = kLongitudeLetters[0];
    std::array<double, kNumberCount> FNumbers{};
    bool FNoSpeed = false;
    TOnce FTimeText;
    TOnce FDateText;
    TOnce FLatitudeText;
    TOnce FLongitudeText;
};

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
    return nmea::PadLeft(text, width, fill);
}

std::string TNorvGPSSimulator::CalcChecksum(std::string_view sentence)
{
    const auto digits = nmea::HexDigits(nmea::ChecksumOf(sentence));
    return std::string(digits.data(), digits.size());
}

std::string TNorvGPSSimulator::FixDecimalSeparator(const std::string& text, const std::string& replacement) const
{
    return nmea::ReplaceSeparator(text, FRegional->DecimalSeparator(), replacement);
}

std::string TNorvGPSSimulator::NumberText(double value) const
{
    return nmea::NumberText(value);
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

    // Without a memo to keep them, the number texts are kept for this burst alone.
    std::array<detail::TNumberMemo, kNumberCount> ownMemo;
    std::span<detail::TNumberMemo, kNumberCount> numbers(ownMemo);
    if (memo != nullptr) {
        memo->resize(kNumberCount);
        numbers = std::span<detail::TNumberMemo, kNumberCount>(memo->data(), kNumberCount);
    }

    text.clear();
    text.reserve(kBurstRoom);
    TBurstWriter burst(text, timeReading, dateReading, FStrict_NMEA, numbers);
    burst.Take(*this);
    for (const TBurstPlace& place : kBurstOrder) {
        if (SentenceEnabled(place.Kind)) {
            const ESentence sentence =
                place.Sentence == ESentence::ZDA && FStrict_NMEA ? ESentence::StrictZDA : place.Sentence;
            burst.Sentence(kLayouts[static_cast<std::size_t>(sentence)]);
        }
    }
    burst.Flush();
    if (!FStrict_NMEA) {
        // The burst's closing empty line.
        text.append(nmea::LineEnd);
    }
}

} // namespace norvgps
