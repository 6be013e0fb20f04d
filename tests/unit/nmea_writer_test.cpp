// The sentence writer: real sentences written field by field come out byte for byte, numbers and
// angles in NMEA's forms, and the running checksum holds across a sentence longer than its buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "nmea/Checksum.h"
#include "nmea/Fields.h"
#include "nmea/NumberText.h"
#include "nmea/Writer.h"

namespace norvgps::nmea {
namespace {

// `sentence` written again through the writer from its address and field texts.
std::string Rewritten(std::string_view sentence)
{
    const TAddress address = AddressOf(sentence);
    std::string out;
    TSentenceWriter writer(out);
    // The start character comes from the sentence itself, so the AIVDM line keeps its '!' and the
    // others their '$'.
    writer.Begin(address.Talker, address.Type, sentence.front());
    TFieldSplitter fields(sentence);
    std::string_view field;
    // Begin has already written the address, so the splitter's first field, that same address, is
    // read and dropped; otherwise "GPGGA" would come out twice.
    fields.Next(field);
    while (fields.Next(field)) {
        writer.Room();
        writer.Put(FieldSeparator);
        writer.Put(field);
    }
    // End works out the star and the two digits from what was put and adds the line end, so a
    // match with the input tests the running checksum and not a copied one.
    writer.End();
    return out;
}

TEST(NmeaWriter, WritesRealSentencesByteForByte)
{
    const std::string_view sentences[] = {
        "$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72",
        "$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B",
        "$GNGSA,A,1,,,,,,,,,,,,,,,*00",
        "$GPGSV,3,1,11,02,60,319,36,05,77,132,38,11,29,052,29,12,46,186,46*74",
        "!AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E",
    };
    for (const std::string_view sentence : sentences) {
        EXPECT_EQ(Rewritten(sentence), std::string(sentence) + "\r\n");
    }
}

// Padded treats its width as a minimum, so 123 at width 2 stays whole, while Columns cuts to the
// width. Both count the minus sign as a character and put the zeros before it: -5 at width 3 is
// "0-5". Number keeps 15 significant digits and writes negative zero as "0".
TEST(NmeaWriter, WritesNumbersInNmeaForms)
{
    struct TCase {
        std::function<void(TSentenceWriter&)> Write;
        std::string_view Text;
    };
    // Fixed rounds halves away from zero and drops the sign of a result that rounds to zero. Angle
    // drops the sign and turns the fraction into minutes: 48.1172 is 48 degrees and 0.1172 * 60 =
    // 7.0320 minutes, "4807.0320". For 0.99999999 the minutes, 59.9999994, round up to 60 and must
    // carry into the degrees, "0100.0000". Direction wraps into one turn and again after rounding:
    // 359.96 rounds to 360.0 and becomes "0.0".
    const TCase cases[] = {
        {[](TSentenceWriter& w) { w.Padded(7, 2); }, "07"},
        {[](TSentenceWriter& w) { w.Padded(123, 2); }, "123"},
        {[](TSentenceWriter& w) { w.Padded(0, 3); }, "000"},
        {[](TSentenceWriter& w) { w.Padded(-5, 3); }, "0-5"},
        {[](TSentenceWriter& w) { w.Padded(std::numeric_limits<long long>::max(), 1); }, "9223372036854775807"},
        {[](TSentenceWriter& w) { w.Fixed(2.25, 1); }, "2.3"},
        {[](TSentenceWriter& w) { w.Fixed(-0.04, 1); }, "0.0"},
        {[](TSentenceWriter& w) { w.Fixed(-12.375, 2); }, "-12.38"},
        {[](TSentenceWriter& w) { w.Fixed(545.0, 0); }, "545"},
        {[](TSentenceWriter& w) { w.Fixed(1e20, 1); }, "100000000000000000000.0"},
        {[](TSentenceWriter& w) { w.Fixed(std::nan(""), 1); }, "nan"},
        {[](TSentenceWriter& w) { w.Angle(48.1172, LatitudeDegreeWidth); }, "4807.0320"},
        {[](TSentenceWriter& w) { w.Angle(-11.5166666667, LongitudeDegreeWidth); }, "01131.0000"},
        {[](TSentenceWriter& w) { w.Angle(0.99999999, LatitudeDegreeWidth); }, "0100.0000"},
        {[](TSentenceWriter& w) { w.Direction(84.0); }, "84.0"},
        {[](TSentenceWriter& w) { w.Direction(359.96); }, "0.0"},
        {[](TSentenceWriter& w) { w.Direction(-90.0); }, "270.0"},
        {[](TSentenceWriter& w) { w.Direction(720.25); }, "0.3"},
        // The original burst's forms: exactly `width` characters, a longer text cut to its first ones.
        {[](TSentenceWriter& w) { w.Columns(7, 2); }, "07"},
        {[](TSentenceWriter& w) { w.Columns(10000, 4); }, "1000"},
        {[](TSentenceWriter& w) { w.Columns(12345, 3); }, "123"},
        {[](TSentenceWriter& w) { w.Columns(-5, 3); }, "0-5"},
        {[](TSentenceWriter& w) { w.Columns(-123, 2); }, "-1"},
        {[](TSentenceWriter& w) { w.Columns(42, 0); }, ""},
        {[](TSentenceWriter& w) { w.Columns(std::numeric_limits<long long>::max(), 19); }, "9223372036854775807"},
        {[](TSentenceWriter& w) { w.Number(53.97); }, "53.97"},
        {[](TSentenceWriter& w) { w.Number(-2.0 / 3.0); }, "-0.666666666666667"},
        {[](TSentenceWriter& w) { w.Number(1.5e-7); }, "1.5E-7"},
        {[](TSentenceWriter& w) { w.Number(-0.0); }, "0"},
    };
    for (const TCase& c : cases) {
        std::string out;
        TSentenceWriter writer(out);
        writer.Begin("GP", "TXT");
        writer.Put(FieldSeparator);
        c.Write(writer);
        writer.End();
        // Cuts the field out of its sentence: "$GPTXT," is 7 characters in front, the star, two
        // digits and line end are 5 behind. For "07" the sentence has 14 characters, which leaves
        // 14 - 7 - 5 = 2.
        const std::string_view written = std::string_view(out).substr(7, out.size() - 7 - 5);
        EXPECT_EQ(written, c.Text);
        EXPECT_TRUE(ChecksumMatches(std::string_view(out).substr(0, out.size() - 2))) << out;
    }
}

TEST(NmeaWriter, RoundsHalfAwayFromZeroExactlyAsTheMathsLibrary)
{
    const double largest = std::numeric_limits<double>::max();
    // The largest double below a half: adding 0.5 to it gives exactly 1.0 in double arithmetic, so
    // rounding by "add a half and take the floor" would answer 1 where 0 is right.
    const double justBelowHalf = std::nextafter(0.5, 0.0);
    // 4503599627370496 is 2^52, from where doubles have no fraction left; the values ending in .5
    // just below it are the largest that still hold a half.
    const double edges[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, justBelowHalf, -justBelowHalf,
                            std::nextafter(1.5, 1.0), 4503599627370495.5, -4503599627370495.5, 4503599627370496.0,
                            9007199254740993.0, 1e300, -1e300, largest, std::numeric_limits<double>::infinity()};
    for (const double value : edges) {
        const double rounded = Rounded(value);
        EXPECT_EQ(rounded, std::round(value)) << value;
        // The equality above takes -0.0 and 0.0 as the same, so the sign bit is compared on its
        // own; -0.5 moved slightly towards zero must round to -0.0.
        EXPECT_EQ(std::signbit(rounded), std::signbit(std::round(value))) << value;
    }
    // NaN equals nothing, itself included, so it can't go through the loop of edges.
    EXPECT_TRUE(std::isnan(Rounded(std::nan(""))));
    // Scaled fields as the bursts write them: speeds, heights and minutes of arc at their scales.
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> spread(-2e9, 2e9);
    // Even values of i divide by powers of two up to 2^22, which spreads the sizes from billions
    // down to hundreds and below. The fixed seed repeats the same values on each run.
    for (int i = 0; i < 200000; ++i) {
        // Every other value is a half, where the two ways of rounding could part.
        const double value = i % 2 == 0 ? spread(random) / static_cast<double>(1 << (i % 24)) : std::floor(spread(random)) + 0.5;
        ASSERT_EQ(Rounded(value), std::round(value)) << value;
    }
}

TEST(NmeaWriter, KeepsTheChecksumAcrossALongSentenceAndManySentences)
{
    // Far longer than the writer's buffer, so that it hands the text over in several pieces.
    std::string out;
    TSentenceWriter writer(out);
    writer.Begin("GP", "TXT");
    std::string expected = "$GPTXT";
    for (int i = 0; i < 400; ++i) {
        writer.Room();
        writer.Put(FieldSeparator);
        writer.Fixed(i * 1.5, 1);
        // Builds the same text with whole numbers, apart from the rounding under test: for i = 3,
        // 45 / 10 gives 4 and the odd i adds ".5", which is 3 * 1.5.
        expected += ',' + std::to_string(i * 15 / 10) + (i % 2 == 0 ? ".0" : ".5");
    }
    writer.End();
    // A second sentence on the same writer shows that Begin starts the checksum again, since its
    // digits would otherwise carry on from the long one.
    writer.Begin("GN", "ZDA");
    writer.Put(",00");
    writer.End();
    // The checksum has to be taken before the star is appended, while `expected` holds just the
    // sentence's start and fields.
    const auto digits = HexDigits(ChecksumOf(expected));
    expected += '*' + std::string(digits.data(), digits.size()) + "\r\n";
    ASSERT_GT(expected.size(), 2000U);
    EXPECT_EQ(out, expected + "$GNZDA,00*7A\r\n");
}

TEST(NmeaWriter, HeldSentencesReachTheStringTogetherAndADroppedOneLeavesThemWhole)
{
    std::string out;
    TSentenceWriter writer(out);
    writer.Begin("GP", "ZDA");
    writer.Put(",00");
    writer.EndHeld();
    EXPECT_EQ(out, "");
    writer.Begin("GP", "GGA");
    writer.Put(",dropped");  // begun again before its end: gone, the held one stays
    writer.Begin("GN", "ZDA");
    writer.Put(",00");
    writer.EndHeld();
    // Enough held sentences to fill the buffer: Room hands them over whole, checksums kept.
    const auto line = [](const std::string& body) {
        const auto digits = HexDigits(XorOf(body));
        return "$" + body + "*" + std::string(digits.data(), digits.size()) + "\r\n";
    };
    std::string expected = line("GPZDA,00") + line("GNZDA,00");
    for (int i = 0; i < 100; ++i) {
        writer.Begin("GP", "TXT");
        // Room comes after Begin, so the buffer may be handed over while a sentence is open; the
        // open one's checksum must still come out right.
        writer.Room();
        writer.Put(",");
        writer.Padded(i, 3);
        writer.EndHeld();
        expected += line("GPTXT," + std::string(i < 10 ? "00" : "0") + std::to_string(i));
    }
    // The held text comes to 2 * 14 + 100 * 15 = 1528 characters. Part of it must have gone out
    // through Room and part must still wait, or the test would show nothing about a full buffer.
    EXPECT_GT(out.size(), 0U);
    EXPECT_LT(out.size(), expected.size());
    writer.Flush();
    EXPECT_EQ(out, expected);
}

TEST(NmeaTexts, PadLeftAndSeparatorReplacement)
{
    struct TPadCase {
        std::string_view Text;
        int Width;
        std::string_view Padded;
    };
    // A text longer than the width loses its last characters, and a width of zero or less gives an
    // empty text.
    const TPadCase pads[] = {
        {"7", 2, "07"}, {"42", 3, "042"}, {"12345", 4, "1234"}, {"", 2, "00"}, {"12", 2, "12"}, {"abc", 0, ""}, {"abc", -1, ""},
    };
    for (const TPadCase& c : pads) {
        EXPECT_EQ(PadLeft(c.Text, c.Width, '0'), c.Padded) << c.Text << " to " << c.Width;
    }
    EXPECT_EQ(PadLeft("x", 3, ' '), "  x");

    struct TSeparatorCase {
        std::string_view Text;
        std::string_view Separator;
        std::string_view Replaced;
    };
    // Each occurrence is replaced, and an empty separator leaves the text as it is. In "1ab2a" the
    // closing "a" is half a separator and stays.
    const TSeparatorCase separators[] = {
        {"53,97", ",", "53.97"}, {"1,5;2,25", ",", "1.5;2.25"}, {"53.97", "", "53.97"},
        // A separator of several characters is replaced only where it stands whole.
        {"1\u00a05 2\u00a0", "\u00a0", "1.5 2."}, {"1ab2a", "ab", "1.2a"},
    };
    for (const TSeparatorCase& c : separators) {
        EXPECT_EQ(ReplaceSeparator(c.Text, c.Separator, "."), c.Replaced) << c.Text;
    }
    EXPECT_EQ(NumberText(2.25), "2.25");
}

} // namespace
} // namespace norvgps::nmea
