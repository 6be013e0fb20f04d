// The sentences of a burst: field texts, number texts, checksums and whole bursts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include "SimulatorFakes.h"

namespace norvgps::testing {
namespace {

// The satellite sentences are the same in all bursts compared here, whatever the state or the
// form, so they are written out once with their checksums. Eleven satellites at four to a sentence
// take three sentences: 4 + 4 + 3.
const std::string kGsv1 = "$GPGSV,3,1,11,13,75,063,30,01,45,071,28,16,18,048,33,04,43,224,*74";
const std::string kGsv2 = "$GPGSV,3,2,11,24,43,287,40,27,45,181,,02,28,071,,20,11,125,*76";
const std::string kGsv3 = "$GPGSV,3,3,11,08,16,196,50,10,10,300,,06,09,351,*46";

TDateTime At(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    return TDateTime{year, month, day, hour, minute, second, millisecond};
}

// Puts CR LF after each line, the last one included, so a closing "" in the list becomes a bare CR
// LF: the empty line that ends a burst in the ordinary form.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// Splits a burst into its lines (without CR LF); the closing empty line shows as "".
std::vector<std::string> SplitLines(const std::string& burst)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < burst.size()) {
        const std::size_t end = burst.find("\r\n", at);
        if (end == std::string::npos) {
            // The mark makes an unfinished last line differ from any expected sentence, where the
            // bare text could pass as complete.
            lines.push_back(burst.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(burst.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// 48° 7' 2" N, 11° 31' 0" E, 100 km/h, heading 84, altitude 545, 12:35:19.000 on 23 March 2004.
void SetMunich(TNorvGPSSimulator& sim)
{
    // The hemispheres are left at their defaults, which the expected sentences show as N and E. In
    // the fields 7' 2" becomes 7 + 2/60 = 7.0333 minutes, hence 4807.0333.
    sim.SetLatitude_Degree(48);
    sim.SetLatitude_Minute(7);
    sim.SetLatitude_Second(2);
    sim.SetLongitude_Degree(11);
    sim.SetLongitude_Minute(31);
    sim.SetLongitude_Second(0);
    sim.SetSpeed(TNorvGPSSimulator::KmhToKnots(100));
    sim.SetHeading(84);
    sim.SetAltitude(545);
}

// 33° 51' 54" S, 151° 12' 35" W with every number set.
void SetSydneyWest(TNorvGPSSimulator& sim)
{
    // The seconds turn into fractions of a minute: 51 + 54/60 = 51.9000 and 12 + 35/60 = 12.5833.
    // South and West appear only as letters, never as a minus sign.
    sim.SetLatitude_Degree(33);
    sim.SetLatitude_Minute(51);
    sim.SetLatitude_Second(54);
    sim.SetLatitude_Direction(TLatDirection::South);
    sim.SetLongitude_Degree(151);
    sim.SetLongitude_Minute(12);
    sim.SetLongitude_Second(35);
    sim.SetLongitude_Direction(TLongDirection::West);
    sim.SetSpeed(10);
    sim.SetHeading(359);
    sim.SetMagnetic_Heading(346.5);
    sim.SetMagnetic_Variation(12.5);
    sim.SetDeclination(TLongDirection::West);
    sim.SetHDOP(1.5);
    sim.SetPDOP(2.25);
    sim.SetVDOP(1.75);
    sim.SetAltitude(-12);
    sim.SetGeo_Height(34.2);
}

// The checksums are literals, so a wrong CalcChecksum shows up here. The kGsv strings have to be
// defined above this one, since globals of one source file are initialised in order of definition.
const std::string kMunichBurst = Lines({
    "$GPZDA,123519.000,230304,00,00*5D",
    "$GPGGA,123519.000,4807.0333,N,01131.0000,E,1,4,0,545,M,0,M,,*45",
    "$GPGLL,4807.0333,N,01131.0000,E,123519.000,A,A*5E",
    "$GPVTG,84,T,0,M,53.97,N,100,K,A*08",
    "$GPRMC,123519.000,A,4807.0333,N,01131.0000,E,53.97,84,230304,0,E,A*30",
    "$GPGSA,A,3,13,01,16,,24,,,,,,,,0,0,0*2E",
    kGsv1,
    kGsv2,
    kGsv3,
    "",
});

TEST(Sentences, FirstWorkedExampleByteForByte)
{
    TSimulatorRig rig;
    rig.Clock->Readings = {At(2004, 3, 23, 12, 35, 19, 0)};
    auto sim = rig.Make();
    SetMunich(*sim);
    EXPECT_EQ(sim->RenderBurst(), kMunichBurst);
}

TEST(Sentences, SecondWorkedExampleByteForByte)
{
    TSimulatorRig rig;
    rig.Clock->Readings = {At(2010, 1, 1, 9, 5, 3, 42)};
    auto sim = rig.Make();
    SetSydneyWest(*sim);
    // The three dilutions differ so that a swap would show: $GPGSA lists PDOP, HDOP, VDOP, and
    // $GPGGA repeats the HDOP of 1.5. The km/h in $GPVTG are 10 / 0.5397, cut to 15 significant
    // digits, while the magnetic variation gets its own letter W in $GPRMC.
    EXPECT_EQ(sim->RenderBurst(), Lines({
                                      "$GPZDA,090503.042,010110,00,00*5E",
                                      "$GPGGA,090503.042,3351.9000,S,15112.5833,W,1,4,1.5,-12,M,34.2,M,,*69",
                                      "$GPGLL,3351.9000,S,15112.5833,W,090503.042,A,A*59",
                                      "$GPVTG,359,T,346.5,M,10,N,18.5288123031314,K,A*23",
                                      "$GPRMC,090503.042,A,3351.9000,S,15112.5833,W,10,359,010110,12.5,W,A*1E",
                                      "$GPGSA,A,3,13,01,16,,24,,,,,,,,2.25,1.5,1.75*32",
                                      kGsv1,
                                      kGsv2,
                                      kGsv3,
                                      "",
                                  }));
}

TEST(Sentences, AllZeroStateAtTheEndOf2000)
{
    TSimulatorRig rig;
    rig.Clock->Readings = {At(2000, 12, 31, 0, 0, 0, 0)};
    auto sim = rig.Make();
    const auto lines = SplitLines(sim->RenderBurst());
    // Six single sentences, three $GPGSV and the closing empty line. The check is fatal because
    // the lines below are picked by index.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[4], "$GPRMC,000000.000,A,0000.0000,N,00000.0000,E,0,0,311200,0,E,A*1A");
    EXPECT_EQ(lines[3], "$GPVTG,0,T,0,M,0,N,0,K,A*23");
}

// A comma locale must not leak into any sentence, through the fake or the real settings.
TEST(Sentences, CommaDecimalSeparatorChangesNothing)
{
    TSimulatorRig rig;
    // Has to be set before Make, so that the simulator is built with the comma already in its
    // settings.
    rig.DecimalSeparator = ",";
    rig.Clock->Readings = {At(2004, 3, 23, 12, 35, 19, 0)};
    auto sim = rig.Make();
    SetMunich(*sim);
    EXPECT_EQ(sim->RenderBurst(), kMunichBurst);
    EXPECT_EQ(sim->FixDecimalSeparator("53,97", "."), "53.97");

    std::unique_ptr<TRegionalSettings> german;
    ASSERT_NO_THROW(german = MakeRegionalSettings("de_DE.UTF-8")) << "Debian package locales-all is needed";
    ASSERT_EQ(german->DecimalSeparator(), ",");
    TSimulatorSeams seams;
    // The rig supplies its own regional settings, so a second simulator is put together by hand:
    // the same fakes on the rig's shared state, with only the regional seam replaced by the real
    // German one.
    seams.Port = std::make_unique<TRecordingPort>(rig.Port);
    seams.DeviceMap = std::make_unique<TFakeDeviceMap>(rig.Map);
    seams.Clock = std::make_unique<TSequencedClock>(rig.Clock);
    seams.Regional = std::move(german);
    seams.ErrorReport = std::make_unique<TRecordingErrorReport>(rig.Shown);
    seams.FileSystem = std::make_unique<TRelocatedFileSystem>(rig.ExecutablePath);
    TNorvGPSSimulator withGermanSettings(std::move(seams));
    SetSydneyWest(withGermanSettings);
    const std::string burst = withGermanSettings.RenderBurst();
    // $GPVTG has decimals but no clock field, so the check holds whatever time the shared clock
    // gives. The text and checksum are those of the second worked example.
    EXPECT_NE(burst.find("$GPVTG,359,T,346.5,M,10,N,18.5288123031314,K,A*23"), std::string::npos) << burst;
    EXPECT_EQ(withGermanSettings.NumberText(2.25), "2.25");
    // Every comma is replaced, not just the first, and other characters such as the semicolon
    // stay.
    EXPECT_EQ(withGermanSettings.FixDecimalSeparator("1,5;2,25", "."), "1.5;2.25");
}

struct TNumberCase {
    double Value;
    const char* Text;
};

TEST(Sentences, NumberTexts)
{
    // At most 15 significant digits, with trailing zeros dropped. Plain notation runs from 0.0001
    // up to 999999999999999; beyond that comes an E with neither plus sign nor leading zeros. The
    // choice is made after rounding: 999999999999999.5 rounds up to sixteen digits and so shows as
    // 1E15.
    const TNumberCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {84, "84"},
        {545, "545"},
        {-12, "-12"},
        {53.97, "53.97"},
        {0.0001, "0.0001"},
        {0.00015, "0.00015"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {-2.5e-9, "-2.5E-9"},
        {123456789012345, "123456789012345"},
        {1234567890123456, "1.23456789012346E15"},
        {1e15, "1E15"},
        {999999999999999.5, "1E15"},
        {999999999999999, "999999999999999"},
        {1e16, "1E16"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {-2.0 / 3.0, "-0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {100.0 / 3.0, "33.3333333333333"},
        // The 15th digit is raised by a 16th digit of 5 in the 18-digit text, although
        // the value itself lies below the half (correct rounding would give ...636).
        {1.111653489476365, "1.11165348947637"},
        // Just below 0.0001: the rounding to 15 digits reaches 0.0001, so plain notation.
        {std::nextafter(0.0001, 0.0), "0.0001"},
        {9.99999999999999e-5, "9.99999999999999E-5"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {1e300, "1E300"},
        {123.456, "123.456"},
        {0.0005, "0.0005"},
        {0.1, "0.1"},
        {-1234.5678, "-1234.5678"},
        {34.2, "34.2"},
        {99999999999999.9, "99999999999999.9"},
        {999999999999999.9, "1E15"},
        {12345678.123456, "12345678.123456"},
        {1e-4 * 3, "0.0003"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    TSimulatorRig rig;
    auto sim = rig.Make();
    for (const TNumberCase& c : cases) {
        EXPECT_EQ(sim->NumberText(c.Value), c.Text) << "value " << c.Value;
    }
}

// The number text the rule gives, worked out from printf's 18 significant digits: the 15th digit
// raised by a 16th of 5 or more, trailing zeros dropped, plain notation for exponents -3 to 15.
std::string NumberTextByRule(double value)
{
    // Negative zero compares equal to zero, so it returns here too and never gets a minus sign.
    if (value == 0.0) {
        return "0";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.17e", std::fabs(value));
    // The text has the form d.ddd...e+XX: one digit, the point at index 1, then 17 more digits, 18
    // in all.
    std::string digits = std::string(1, text[0]) + std::string(text + 2, 17);
    int exponent = std::atoi(std::strchr(text, 'e') + 1) + 1;  // value = 0.d1d2... x 10^exponent
    // Only the 16th digit decides; the 17th and 18th are ignored. Because printf has already
    // rounded to 18 digits, the result can differ from rounding the value itself once, and the
    // rule wants exactly that.
    const bool up = digits[15] >= '5';
    digits.resize(15);
    if (up) {
        // Carries the raise leftwards through the nines. If all 15 are nines the number becomes
        // the next power of ten: for 999999999999999.5 the digits become "1" and the exponent goes
        // from 15 to 16, which leaves plain notation and gives 1E15.
        int i = 14;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
            digits[static_cast<std::size_t>(i--)] = '0';
        }
        if (i < 0) {
            digits = "1";
            ++exponent;
        } else {
            ++digits[static_cast<std::size_t>(i)];
        }
    }
    // One digit always stays, so 1e15 is reduced to "1" and not to an empty text.
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    std::string out = value < 0 ? "-" : "";
    const auto count = static_cast<int>(digits.size());
    // The exponent belongs to the form 0.d1d2..., one more than the usual one. For 0.0001 it is
    // -3: "0." plus three zeros plus "1". For 53.97 it is 2, so the point goes after the second
    // digit of 5397. A whole number with fewer digits than the exponent gets its zeros back.
    if (exponent >= -3 && exponent <= 15) {
        if (exponent <= 0) {
            out += "0." + std::string(static_cast<std::size_t>(-exponent), '0') + digits;
        } else if (count <= exponent) {
            out += digits + std::string(static_cast<std::size_t>(exponent - count), '0');
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exponent)) + "." + digits.substr(static_cast<std::size_t>(exponent));
        }
    } else {
        // Here the exponent goes back to the usual form: 1.5e-7 has the digits "15" and exponent
        // -6, which gives 1.5E-7. A single digit takes no point.
        out += digits.substr(0, 1) + (count > 1 ? "." + digits.substr(1) : "") + "E" + std::to_string(exponent - 1);
    }
    return out;
}

// Every path of the number text (short decimals, 15 digits or fewer, the 18-digit rounding, ties
// of binary fractions, the edges of plain notation) against the rule worked out independently.
TEST(Sentences, NumberTextsFollowTheRule)
{
    // The fixed seed repeats the same values on each run with the same library, so a mismatch can
    // be reproduced.
    std::mt19937_64 random(20040323);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    TSimulatorRig rig;
    auto sim = rig.Make();
    int mismatches = 0;
    // The count rises for each mismatch, but only the first ten are printed, so a broken rule does
    // not flood the log with hundreds of thousands of lines.
    const auto check = [&](double value) {
        const std::string expected = NumberTextByRule(value);
        if (sim->NumberText(value) != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "value " << std::setprecision(17) << value << ": " << sim->NumberText(value) << ", the rule gives "
                          << expected;
        }
    };
    for (int i = 0; i < 100000; ++i) {
        // Powers of ten from 1E-8 to 1E17, to reach both sides of the plain range.
        const double magnitude = std::pow(10.0, std::floor(unit(random) * 26.0) - 8.0);
        check(unit(random) * magnitude);
        check(-unit(random) * magnitude);
        check(std::round(unit(random) * 1e9) / 1e6);
        // Multiples of 1/8192 are exact in binary and have up to 13 decimals. With the three
        // digits of 545 that makes 16, and for an odd multiple the last one is a 5: a true tie at
        // the deciding digit.
        check(545.0 + std::floor(unit(random) * 8192.0) / 8192.0);
        check(std::ldexp(std::floor(unit(random) * 1e6), -static_cast<int>(unit(random) * 70.0)));
        // The doubles right next to a power of ten, below it for odd i and above it for even i,
        // where rounding may carry into the next power and change the notation.
        check(std::nextafter(std::pow(10.0, std::floor(unit(random) * 24.0) - 6.0), (i % 2) != 0 ? 0.0 : 1e300));
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Sentences, PadLeft)
{
    struct TCase {
        const char* Text;
        std::int32_t Width;
        const char* Expected;
    };
    // A text longer than the width is cut, and it keeps its left end: "12345" to width 4 gives
    // "1234", and width 0 gives nothing.
    const TCase cases[] = {
        {"7", 2, "07"}, {"42", 3, "042"}, {"12345", 4, "1234"}, {"", 2, "00"}, {"12", 2, "12"}, {"abc", 0, ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TNorvGPSSimulator::PadLeft(c.Text, c.Width, '0'), c.Expected) << c.Text << " to " << c.Width;
    }
    EXPECT_EQ(TNorvGPSSimulator::PadLeft("x", 3, ' '), "  x");
}

TEST(Sentences, CalcChecksum)
{
    EXPECT_EQ(TNorvGPSSimulator::CalcChecksum("$GPGSA,A,3,13,01,16,,24,,,,,,,,0,0,0"), "2E");
    // "$AB": 'A' ^ 'B' = 0x03, written with its leading zero; the "$" never counts.
    EXPECT_EQ(TNorvGPSSimulator::CalcChecksum("$AB"), "03");
    // The first character is skipped whatever it is, not searched for as a "$".
    EXPECT_EQ(TNorvGPSSimulator::CalcChecksum("#AB"), "03");
    // A byte above 127 must count as unsigned; sign extension would spoil the two hex digits.
    EXPECT_EQ(TNorvGPSSimulator::CalcChecksum("$\xff"), "FF");
    EXPECT_EQ(TNorvGPSSimulator::CalcChecksum("$"), "00");
    // Every length and byte position counts, high bytes included.
    std::string text = "$";
    for (int length = 1; length <= 40; ++length) {
        // The product is taken modulo 190 before 0x41 is added, so the bytes lie between 65 and
        // 254 and none is zero. Length 1 adds 65 + 37 = 102, length 2 adds 65 + 74 = 139, already
        // a high byte.
        text.push_back(static_cast<char>(0x41 + length * 37 % 190));
        unsigned sum = 0;
        for (std::size_t i = 1; i < text.size(); ++i) {
            sum ^= static_cast<unsigned char>(text[i]);
        }
        // Room for two hex digits and the terminator; an XOR of bytes never exceeds FF.
        char expected[3];
        std::snprintf(expected, sizeof expected, "%02X", sum);
        EXPECT_EQ(TNorvGPSSimulator::CalcChecksum(text), expected) << "length " << length;
    }
}

TEST(Sentences, SpeedConversions)
{
    EXPECT_EQ(TNorvGPSSimulator::KmhToKnots(100), 53.97);
    EXPECT_EQ(TNorvGPSSimulator::KnotsToKmh(TNorvGPSSimulator::KmhToKnots(100)), 100.0);
    EXPECT_EQ(TNorvGPSSimulator::KmhToKnots(0), 0.0);
    // The factor is 0.5397 held in extended precision, the product rounded once.
    EXPECT_EQ(TNorvGPSSimulator::KmhToKnots(1), static_cast<double>(0.5397L));
    // The division is also done in extended precision and rounded to double once at the end, so
    // the exact comparison holds.
    EXPECT_EQ(TNorvGPSSimulator::KnotsToKmh(10), static_cast<double>(10.0L / 0.5397L));
    // Whole km/h values come back in $GPVTG as typed.
    TSimulatorRig rig;
    auto sim = rig.Make();
    // The knots are rounded to a double on the way, which may cost the last bits; the 15 digits of
    // the text must hide that, so that no whole speed turns into a long decimal.
    for (int kmh = 0; kmh <= 1000; ++kmh) {
        EXPECT_EQ(sim->NumberText(TNorvGPSSimulator::KnotsToKmh(TNorvGPSSimulator::KmhToKnots(kmh))),
                  std::to_string(kmh));
    }
}

// Renders the $GPGLL sentence of a state, the shortest one with both position fields.
std::string GllOf(TNorvGPSSimulator& sim)
{
    // With the two sentences ahead of it switched off, $GPGLL comes first in the burst. The
    // switches stay off in the caller's simulator afterwards.
    sim.SetGPZDA_Enabled(false);
    sim.SetGPGGA_Enabled(false);
    // Returned by value, since the vector that front() refers to is gone at the end of the
    // statement.
    return SplitLines(sim.RenderBurst()).front();
}

TEST(Sentences, PositionFractionsOfAMinute)
{
    struct TCase {
        double Second;
        const char* Fraction;
    };
    // The fraction is seconds * 10000 / 60, rounded: 2 gives 333.33 and so 0333, 58 gives 9666.67
    // and so 9667. Exact halves go to the even neighbour, down for 62.5 and up for 187.5.
    const TCase cases[] = {
        {0, "0000"},  {1, "0167"},  {2, "0333"},    {3, "0500"},    {30, "5000"},
        {58, "9667"}, {59, "9833"}, {30.25, "5042"}, {0.375, "0062"}, // exactly 62.5: the even neighbour
        {1.125, "0188"},                                              // exactly 187.5: the even neighbour
    };
    TSimulatorRig rig;
    auto sim = rig.Make();
    for (const TCase& c : cases) {
        sim->SetLatitude_Second(c.Second);
        sim->SetLongitude_Second(c.Second);
        const std::string gll = GllOf(*sim);
        // The first 29 characters end right after the longitude fraction: 12 + 4 for the latitude,
        // 9 + 4 for the longitude.
        EXPECT_EQ(gll.substr(0, 29), std::string("$GPGLL,0000.") + c.Fraction + ",N,00000." + c.Fraction)
            << c.Second << " seconds";
    }
}

TEST(Sentences, PositionPartsAreNotCombined)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    // Each setter checks its own part only, so 90 degrees and 30 minutes are accepted together and
    // written side by side as 9030.0000, without clamping or carry.
    sim->SetLatitude_Degree(90);
    sim->SetLatitude_Minute(30);
    sim->SetLongitude_Degree(180);
    sim->SetLongitude_Minute(59);
    sim->SetLongitude_Second(59);
    sim->SetLongitude_Direction(TLongDirection::West);
    EXPECT_EQ(GllOf(*sim).substr(0, 32), "$GPGLL,9030.0000,N,18059.9833,W,");
}

TEST(Sentences, ClockFields)
{
    struct TCase {
        TDateTime When;
        const char* Time;
        const char* Date;
    };
    const TCase cases[] = {
        {At(2010, 1, 1, 9, 5, 3, 42), "090503.042", "010110"},
        {At(2004, 3, 23, 23, 59, 59, 999), "235959.999", "230304"},
        {At(2000, 12, 31, 0, 0, 0, 7), "000000.007", "311200"},
        {At(1999, 7, 4, 10, 20, 30, 500), "102030.500", "040799"},
        {At(5, 2, 9, 1, 2, 3, 4), "010203.004", "090205"},      // a two-character year stays as it is
        {At(12345, 6, 7, 8, 9, 10, 11), "080910.011", "070645"}, // only the last two characters count
    };
    for (const TCase& c : cases) {
        TSimulatorRig rig;
        rig.Clock->Readings = {c.When};
        auto sim = rig.Make();
        const std::string zda = std::string("$GPZDA,") + c.Time + "," + c.Date + ",00,00";
        // CalcChecksum is tested on its own above, so the expected checksum can come from it and
        // only the clock fields are at stake.
        EXPECT_EQ(SplitLines(sim->RenderBurst()).front(), zda + "*" + TNorvGPSSimulator::CalcChecksum(zda));
    }
}

// The time of day is read first and the date second: just past midnight the two differ.
TEST(Sentences, TimeThenDateInTwoReadings)
{
    TSimulatorRig rig;
    // The sentence joins the time of the first reading with the date of the second, so it shows
    // 23:59:59.999 on the 24th, almost a day ahead of the clock.
    rig.Clock->Readings = {At(2004, 3, 23, 23, 59, 59, 999), At(2004, 3, 24, 0, 0, 0, 1)};
    auto sim = rig.Make();
    const auto lines = SplitLines(sim->RenderBurst());
    EXPECT_EQ(lines[0], "$GPZDA,235959.999,240304,00,00*" +
                            TNorvGPSSimulator::CalcChecksum("$GPZDA,235959.999,240304,00,00"));
    EXPECT_EQ(rig.Clock->Log, (std::vector<std::string>{"local", "local"}));
}

// The checksummed sentence of `body`.
std::string Sentence(const std::string& body)
{
    return body + "*" + TNorvGPSSimulator::CalcChecksum(body);
}

TEST(Sentences, StrictFormUsesUtcStandardZdaTenthsAndNoEmptyLine)
{
    TSimulatorRig rig;
    rig.Clock->Readings = {At(2004, 3, 23, 12, 35, 19, 0), At(2004, 3, 23, 12, 35, 19, 0)};
    auto sim = rig.Make();
    SetMunich(*sim);
    sim->SetStrict_NMEA(true);
    const std::string burst = sim->RenderBurst();
    // Both reads of the burst, time and date, must use UTC; a single local one would mix two zones
    // in one sentence.
    EXPECT_EQ(rig.Clock->Log, (std::vector<std::string>{"utc", "utc"}));
    std::string expected;
    // Compared with the ordinary form, $GPZDA has day, month and four-digit year in separate
    // fields, the numbers have one decimal (53.97 becomes 54.0), and no "" closes the list. The
    // $GPGSV sentences stay as they are.
    for (const std::string& line : {
             Sentence("$GPZDA,123519.000,23,03,2004,00,00"),
             Sentence("$GPGGA,123519.000,4807.0333,N,01131.0000,E,1,4,0.0,545.0,M,0.0,M,,"),
             Sentence("$GPGLL,4807.0333,N,01131.0000,E,123519.000,A,A"),
             Sentence("$GPVTG,84.0,T,0.0,M,54.0,N,100.0,K,A"),
             Sentence("$GPRMC,123519.000,A,4807.0333,N,01131.0000,E,54.0,84.0,230304,0.0,E,A"),
             Sentence("$GPGSA,A,3,13,01,16,,24,,,,,,,,0.0,0.0,0.0"),
             std::string(kGsv1), std::string(kGsv2), std::string(kGsv3)}) {
        expected += line + "\r\n";
    }
    EXPECT_EQ(burst, expected);

    // Switching back gives the ordinary burst byte for byte, so the strict form rounds only the
    // text and leaves the stored values alone. The clock log grows by two local reads.
    sim->SetStrict_NMEA(false);
    EXPECT_EQ(sim->RenderBurst(), kMunichBurst);
    EXPECT_EQ(rig.Clock->Log, (std::vector<std::string>{"utc", "utc", "local", "local"}));
}

// Each number of the standard form to a tenth, as receivers write it, and every sentence within
// the standard's 82 characters (CR LF included) whatever the values; a value too wide for its
// field leaves it empty rather than stretching the sentence.
TEST(Sentences, StrictNumbersAreTenthsAndSentencesStayWithin82Characters)
{
    struct TCase {
        const char* Name;
        double Speed, Heading, MagneticHeading, MagneticVariation, Altitude, GeoHeight, Hdop, Pdop, Vdop;
        const char* Rmc;  // fields 7 to 11: speed, course, date, variation, its letter
        const char* Vtg;  // all fields
        const char* Gga;  // fields 8 to 12: HDOP, altitude, M, geoid height, M
    };
    const double longest = -1e6 / 3.0;
    // Rounding follows the exact binary value: 0.25 is a true tie and goes to the even 0.2, while
    // 0.15 lies just below the half and gives 0.1. A course of 359.96 becomes 0.0 instead of
    // 360.0, and -0.04 loses its minus sign. The limits differ by field: a variation of -999.94
    // fits but 1000 does not. An infinite value empties its field as well, and the unit letter
    // after an empty field stays.
    const TCase cases[] = {
        {"long decimals", 53.970000000000006, 84.123456789, 359.96, 1.23456789012345, 545.678901234, 47.123456789,
         0.91234567, 1.6543210987, 1.2345678901, "54.0,84.1,230304,1.2,E", "84.1,T,0.0,M,54.0,N,100.0,K,A",
         "0.9,545.7,M,47.1,M"},
        {"ties and negative zero", 0.25, 0.05, 359.94, -0.04, -0.05, 0.35, 0.15, 0.45, 99.94,
         "0.2,0.1,230304,0.0,E", "0.1,T,359.9,M,0.2,N,0.5,K,A", "0.1,-0.1,M,0.3,M"},
        {"widest values that fit", -9999.94, 359.0, -0.01, -999.94, -99999.94, -9999.94, -99.94, -99.94, -99.94,
         "-9999.9,359.0,230304,-999.9,E", "359.0,T,0.0,M,-9999.9,N,-18528.7,K,A",
         "-99.9,-99999.9,M,-9999.9,M"},
        {"too wide for the fields", 99999.0, 0.0, std::numeric_limits<double>::infinity(), 1000.0, longest, 1e5, 100.0, 1e20,
         std::numeric_limits<double>::quiet_NaN(), ",0.0,230304,,E", "0.0,T,,M,,N,,K,A", ",,M,,M"},
    };
    for (const TCase& c : cases) {
        TSimulatorRig rig;
        rig.Clock->Readings = {At(2004, 3, 23, 12, 35, 19, 0)};
        auto sim = rig.Make();
        SetMunich(*sim);
        sim->SetStrict_NMEA(true);
        // These overwrite only the numbers of SetMunich; its position stays, which is why the
        // expected $GPRMC and $GPGGA can share one fixed beginning.
        sim->SetSpeed(c.Speed);
        sim->SetHeading(c.Heading);
        sim->SetMagnetic_Heading(c.MagneticHeading);
        sim->SetMagnetic_Variation(c.MagneticVariation);
        sim->SetAltitude(c.Altitude);
        sim->SetGeo_Height(c.GeoHeight);
        sim->SetHDOP(c.Hdop);
        sim->SetPDOP(c.Pdop);
        sim->SetVDOP(c.Vdop);
        const std::string burst = sim->RenderBurst();
        const auto lines = SplitLines(burst);
        for (const std::string& line : lines) {
            // SplitLines took off the CR LF, so 2 is added back. For $GPGSA, the sentence that
            // carries PDOP and VDOP, this length is all that is checked here.
            EXPECT_LE(line.size() + 2, 82u) << c.Name << ": " << line;
        }
        const auto find = [&](const std::string& id) {
            for (const std::string& line : lines) {
                if (line.starts_with(id)) {
                    return line;
                }
            }
            // A sentence that is not in the burst gives an empty text, so the comparison below
            // fails instead of passing unnoticed.
            return std::string();
        };
        EXPECT_EQ(find("$GPRMC"), Sentence(std::string("$GPRMC,123519.000,A,4807.0333,N,01131.0000,E,") + c.Rmc + ",A"))
            << c.Name;
        EXPECT_EQ(find("$GPVTG"), Sentence(std::string("$GPVTG,") + c.Vtg)) << c.Name;
        EXPECT_EQ(find("$GPGGA"),
                  Sentence(std::string("$GPGGA,123519.000,4807.0333,N,01131.0000,E,1,4,") + c.Gga + ",,")) << c.Name;
    }
}

TEST(Sentences, StrictFormWithNoSentenceIsEmpty)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    sim->SetStrict_NMEA(true);
    sim->SetGPZDA_Enabled(false);
    sim->SetGPGGA_Enabled(false);
    sim->SetGPGLL_Enabled(false);
    sim->SetGPVTG_Enabled(false);
    sim->SetGPRMC_Enabled(false);
    sim->SetGPGSA_Enabled(false);
    sim->SetGPGSV_Enabled(false);
    // The $GPGSV switch covers all three of its sentences, and the strict form adds no closing
    // empty line, so not even a CR LF is left.
    EXPECT_EQ(sim->RenderBurst(), "");
}

} // namespace
} // namespace norvgps::testing
