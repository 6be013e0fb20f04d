// The one checksum: real receivers' sentences, the "*hh" field read in every form, and the
// word-at-a-time exclusive or at every length and byte position.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "nmea/Checksum.h"

namespace norvgps::nmea {
namespace {

static_assert(ChecksumOf("$GPGSA,A,3,13,01,16,,24,,,,,,,,0,0,0") == 0x2E, "the checksum is worked out at compile time");

// Sentences as real receivers sent them, each with its right checksum.
constexpr std::string_view kCaptured[] = {
    "$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72",
    "$GPGST,112257.00,0.387,317.719,3.872,1.791,317.563,10.659,180.746*61",
    "$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B",
    "$GPGSV,3,1,11,02,60,319,36,05,77,132,38,11,29,052,29,12,46,186,46*74",
    "$GNGSA,A,1,,,,,,,,,,,,,,,*00",
    "$GBGSV,2,2,05,209,07,033,*62",
    "$GPZDA,081411.000,26,05,2014,,*5D",
    "$PSRFEPE,053229.438,V,,,,,*23",
    "!AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E",
};

TEST(NmeaChecksum, RealSentencesCarryTheChecksumWorkedOut)
{
    for (const std::string_view sentence : kCaptured) {
        SCOPED_TRACE(sentence);
        const auto digits = HexDigits(ChecksumOf(sentence));
        EXPECT_EQ(std::string_view(digits.data(), digits.size()), sentence.substr(sentence.size() - 2));
        EXPECT_TRUE(ChecksumMatches(sentence));
        // One character changed anywhere the checksum covers is caught.
        for (std::size_t at = 1; at < sentence.find('*'); ++at) {
            std::string changed(sentence);
            changed[at] = changed[at] == 'Z' ? 'Y' : 'Z';
            EXPECT_FALSE(ChecksumMatches(changed)) << "changed at " << at;
        }
    }
}

TEST(NmeaChecksum, ReadsTheGivenChecksumInEveryForm)
{
    struct TCase {
        std::string_view Sentence;
        EChecksumState State;
        unsigned Value;
        bool Matches;
    };
    const TCase cases[] = {
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A*70", EChecksumState::Given, 0x70, true},
        {"$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6b", EChecksumState::Given, 0x6B, true},
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A*71", EChecksumState::Given, 0x71, false},
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A", EChecksumState::Absent, 0, true},
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A*7", EChecksumState::Absent, 0, true},
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A*G0", EChecksumState::Invalid, 0, false},
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A*7X", EChecksumState::Invalid, 0, false},
        {"", EChecksumState::Absent, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sentence);
        const TGivenChecksum given = GivenChecksum(c.Sentence);
        EXPECT_EQ(given.State, c.State);
        EXPECT_EQ(given.Value, c.Value);
        EXPECT_EQ(ChecksumMatches(c.Sentence), c.Matches);
    }
}

TEST(NmeaChecksum, CoversOnlyWhatLiesBetweenStartMarkAndStar)
{
    EXPECT_EQ(ChecksummedPart("$GPGGA,1*47"), "GPGGA,1");
    EXPECT_EQ(ChecksummedPart("!AIVDM,1"), "AIVDM,1");
    EXPECT_EQ(ChecksummedPart("$"), "");
    EXPECT_EQ(ChecksummedPart(""), "");
    EXPECT_EQ(ChecksumOf("$AB*FF,junk"), 'A' ^ 'B');
}

TEST(NmeaChecksum, EveryByteCountsAtEveryLengthAndPlace)
{
    // A run of one character XORs to it at an odd length and to nothing at an even one; one other
    // character anywhere in the run must show, whichever eight-byte word or tail it falls in.
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string run(length, 'A');
        const unsigned runSum = length % 2 == 1 ? 'A' : 0;
        EXPECT_EQ(XorOf(run), runSum) << "length " << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string text = run;
            text[at] = '\xC3';
            EXPECT_EQ(XorOf(text), runSum ^ 'A' ^ 0xC3U) << "length " << length << ", at " << at;
        }
    }
}

TEST(NmeaChecksum, HexDigitsAreTwoUpperCaseDigits)
{
    const struct {
        unsigned Sum;
        std::string_view Digits;
    } cases[] = {{0x00, "00"}, {0x0A, "0A"}, {0x3E, "3E"}, {0xFF, "FF"}};
    for (const auto& c : cases) {
        const auto digits = HexDigits(c.Sum);
        EXPECT_EQ(std::string_view(digits.data(), digits.size()), c.Digits);
    }
}

} // namespace
} // namespace norvgps::nmea
