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
#include "nmea/Writer.h"

namespace norvgps::nmea {
namespace {

// `sentence` written again through the writer from its address and field texts.
std::string Rewritten(std::string_view sentence)
{
    const TAddress address = AddressOf(sentence);
    std::string out;
    TSentenceWriter writer(out);
    writer.Begin(address.Talker, address.Type, sentence.front());
    TFieldSplitter fields(sentence);
    std::string_view field;
    fields.Next(field);
    while (fields.Next(field)) {
        writer.Room();
        writer.Put(FieldSeparator);
        writer.Put(field);
    }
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

TEST(NmeaWriter, WritesNumbersInNmeaForms)
{
    struct TCase {
        std::function<void(TSentenceWriter&)> Write;
        std::string_view Text;
    };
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
    };
    for (const TCase& c : cases) {
        std::string out;
        TSentenceWriter writer(out);
        writer.Begin("GP", "TXT");
        writer.Put(FieldSeparator);
        c.Write(writer);
        writer.End();
        const std::string_view written = std::string_view(out).substr(7, out.size() - 7 - 5);
        EXPECT_EQ(written, c.Text);
        EXPECT_TRUE(ChecksumMatches(std::string_view(out).substr(0, out.size() - 2))) << out;
    }
}

TEST(NmeaWriter, RoundsHalfAwayFromZeroExactlyAsTheMathsLibrary)
{
    const double largest = std::numeric_limits<double>::max();
    const double justBelowHalf = std::nextafter(0.5, 0.0);
    const double edges[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, justBelowHalf, -justBelowHalf,
                            std::nextafter(1.5, 1.0), 4503599627370495.5, -4503599627370495.5, 4503599627370496.0,
                            9007199254740993.0, 1e300, -1e300, largest, std::numeric_limits<double>::infinity()};
    for (const double value : edges) {
        const double rounded = Rounded(value);
        EXPECT_EQ(rounded, std::round(value)) << value;
        EXPECT_EQ(std::signbit(rounded), std::signbit(std::round(value))) << value;
    }
    EXPECT_TRUE(std::isnan(Rounded(std::nan(""))));
    // Scaled fields as the bursts write them: speeds, heights and minutes of arc at their scales.
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> spread(-2e9, 2e9);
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
        expected += ',' + std::to_string(i * 15 / 10) + (i % 2 == 0 ? ".0" : ".5");
    }
    writer.End();
    writer.Begin("GN", "ZDA");
    writer.Put(",00");
    writer.End();
    const auto digits = HexDigits(ChecksumOf(expected));
    expected += '*' + std::string(digits.data(), digits.size()) + "\r\n";
    ASSERT_GT(expected.size(), 2000U);
    EXPECT_EQ(out, expected + "$GNZDA,00*7A\r\n");
}

} // namespace
} // namespace norvgps::nmea
