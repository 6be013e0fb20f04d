// Recorded NMEA logs: what counts as a sentence, epochs by time field, the counts a replay
// reports, and the rewriting of times and dates with their checksums.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

#include "nmea/Checksum.h"
#include "scenario/NmeaLog.h"
#include "simulator/NorvGPSSimulator.h"

namespace norvgps {
namespace {

using ::testing::ElementsAre;

// The text is captured by value, so the opener stays usable after the caller's string is gone.
// Each call returns a new in-memory file over the whole text. Only "log.nmea" exists here: another
// path throws ENOENT, which the test of refused files relies on.
TInputFileOpener OneFile(const std::string& text) {
    return [text](const std::string& path) -> std::unique_ptr<TInputFile> {
        if (path != "log.nmea") {
            throw std::system_error(ENOENT, std::generic_category(), "cannot open " + path);
        }
        return MakeMemoryInputFile(text);
    };
}

// A sentence with its correct checksum.
std::string S(const std::string& body) { return body + "*" + TNorvGPSSimulator::CalcChecksum(body); }

// Drains the reader, so its counts are those of the whole log afterwards. One TEpoch is handed to
// Next again and again, and a copy is kept after each successful call.
std::vector<TEpoch> AllEpochs(TNmeaLogReader& reader) {
    std::vector<TEpoch> epochs;
    TEpoch epoch;
    while (reader.Next(epoch)) {
        epochs.push_back(epoch);
    }
    return epochs;
}

TEST(NmeaLine, IsASentenceACommentOrNeither) {
    struct TCase {
        std::string Line;
        TLineKind Kind;
    };
    // A sentence is known by its form, not by whether its checksum is right. No checksum at all is
    // accepted, but after a star there must be two hex digits: "*zz" and "*4" both fail.
    // Lower-case letters are refused in the address but allowed in the data, as the AIVDM payload
    // shows. The long case is one character over MaximumSentenceLength, because the dollar sign
    // comes on top of the A's.
    const TCase cases[] = {
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", TLineKind::Sentence},
        {"$GNRMC,,V,,,,,,,,,,N*4D", TLineKind::Sentence},
        {"$PGRME,15.0,M,45.0,M,25.0,M*1C", TLineKind::Sentence},
        {"!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*23", TLineKind::Sentence},
        {"$GPGSA,A,3,,,,,,,,,,,,,2.5,1.3,2.1", TLineKind::Sentence},  // no checksum at all
        {"$GPGGA,1*zz", TLineKind::NotASentence},
        {"$GPGGA,1*4", TLineKind::NotASentence},
        {"$GP", TLineKind::NotASentence},
        {"$gpgga,1*00", TLineKind::NotASentence},
        {"GPGGA,123519*00", TLineKind::NotASentence},
        {"$GPGGA,tab\there*00", TLineKind::NotASentence},
        {"2024-05-01 12:00:00 $GPGGA,1", TLineKind::NotASentence},
        {"$" + std::string(MaximumSentenceLength, 'A'), TLineKind::NotASentence},
        {"# a comment", TLineKind::Comment},
        {"", TLineKind::Comment},
        {"   ", TLineKind::Comment},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ClassifyLine(c.Line), c.Kind) << c.Line;
    }
    EXPECT_TRUE(nmea::ChecksumMatches("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"));
    EXPECT_TRUE(nmea::ChecksumMatches(S("!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0")));
    EXPECT_FALSE(nmea::ChecksumMatches("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48"));
    // Nothing to compare counts as a match, so sentences without a checksum never add to the bad
    // ones.
    EXPECT_TRUE(nmea::ChecksumMatches("$GPGGA,1"));
    // Hex digits match in either case. The XOR over "gpgga,1" is 6B, so the line built here ends
    // in "*6b"; a body whose checksum had no letter in its second digit would not test this.
    EXPECT_TRUE(nmea::ChecksumMatches("$gpgga,1*" + TNorvGPSSimulator::CalcChecksum("$gpgga,1").substr(0, 1) +
                                static_cast<char>(std::tolower(TNorvGPSSimulator::CalcChecksum("$gpgga,1")[1]))));
}

TEST(NmeaLine, TimeFieldsAreFoundByKind) {
    // The result is milliseconds since midnight: 23:59:59.25 is 86399 s and 250 ms, hence
    // 86399250. The talker does not matter, only the three-letter kind that follows it.
    EXPECT_EQ(SentenceTimeOfDay("$GNGGA,235959.25,,,,,0,,,,,,,,*00"), 86399250);
    EXPECT_EQ(SentenceTimeOfDay("$GLRMC,000001,V,,,,,,,,,,N*00"), 1000);
    // GLL carries its time in the fifth field, after the position, while GGA, RMC and ZDA have it
    // in the first.
    EXPECT_EQ(SentenceTimeOfDay("$GAGLL,4916.45,N,12311.12,W,225444.5,A*00"), 82484500);
    EXPECT_EQ(SentenceTimeOfDay("$GBZDA,201530.00,04,07,2002,00,00*00"), 72930000);
    EXPECT_EQ(SentenceTimeOfDay("$GPGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1*00"), std::nullopt);
    EXPECT_EQ(SentenceTimeOfDay("$PGRMZ,246,f,3*1B"), std::nullopt);
    EXPECT_EQ(SentenceTimeOfDay("$GPGGA,,,,,,0,,,,,,,,*00"), std::nullopt);
    // Four digits are too few for hhmmss, so the result is no time at all instead of a partly read
    // one.
    EXPECT_EQ(SentenceTimeOfDay("$GPGGA,2599,,*00"), std::nullopt);
}

TEST(NmeaLine, RestampRewritesTimeAndDateAndTheChecksum) {
    const TDateTime reading{2031, 12, 9, 7, 5, 3, 456};
    // The new time keeps as many decimals as the old one had. With 456 ms, two decimals give .45,
    // cut and not rounded to .46; four give .4560, and none gives 070503 alone. RMC's date is
    // ddmmyy, so 9 December 2031 becomes 091231.
    EXPECT_EQ(RestampSentence(S("$GNRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A"), reading),
              S("$GNRMC,070503.45,A,4807.038,N,01131.000,E,022.4,084.4,091231,003.1,W,A"));
    // ZDA spreads the date over day, month and a four-digit year; the two zone fields behind them
    // stay as they were.
    EXPECT_EQ(RestampSentence(S("$GPZDA,201530,04,07,2002,00,00"), reading), S("$GPZDA,070503,09,12,2031,00,00"));
    EXPECT_EQ(RestampSentence(S("$GPGLL,4916.45,N,12311.12,W,225444.1234,A"), reading),
              S("$GPGLL,4916.45,N,12311.12,W,070503.4560,A"));
    // An empty time stays empty; a kind without time is not touched; no checksum, none added.
    EXPECT_EQ(RestampSentence(S("$GPGGA,,,,,,0,,,,,,,,"), reading), S("$GPGGA,,,,,,0,,,,,,,,"));
    EXPECT_EQ(RestampSentence("$GPGSV,1,1,00*79", reading), "$GPGSV,1,1,00*79");
    EXPECT_EQ(RestampSentence("$GPGGA,123519,1", reading), "$GPGGA,070503,1");
    // A wrong checksum stays wrong by as much as it was.
    const std::string good = S("$GPGGA,123519,1");
    std::string bad = good;
    // Changes only the low hex digit, and always to a different one. Here 6A becomes 60.
    bad.back() = bad.back() == '0' ? '1' : '0';
    const std::string restamped = RestampSentence(bad, reading);
    EXPECT_FALSE(nmea::ChecksumMatches(restamped));
    // All but the last character must equal the correctly restamped sentence. The right checksum
    // of the new text is 66, so the result has to begin with 6 and still not be 66.
    EXPECT_EQ(restamped.substr(0, restamped.size() - 1), S("$GPGGA,070503,1").substr(0, restamped.size() - 1));
}

TEST(NmeaLogReader, GroupsEpochsByTimeAndCountsWhatItMet) {
    const std::string bad = "$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*00";
    // Mixes both line endings with a comment, an empty line and noise. The GSA stands before the
    // first time in the log, so it has to wait for the epoch that the GGA after it dates.
    const std::string log = "# recorded on the A9\n" + S("$GPGSA,A,3,04,,,,,,,,,,,,2.5,1.3,2.1") + "\r\n" + bad + "\r\n" +
                            S("$GLGSV,1,1,01,65,10,100,30") + "\r\n\r\nnoise from the serial line\r\n" +
                            S("$GAGGA,120000.50,4807.039,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") + "\n" +
                            S("$PGRME,15.0,M,45.0,M,25.0,M") + "\n" + S("$GBRMC,120002.00,A,4807.040,N,01131.000,E,1,2,010524,,") +
                            "\n" + S("!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0") + "\n";
    TNmeaLogReader reader(OneFile(log), "log.nmea", 1000);
    const std::vector<TEpoch> epochs = AllEpochs(reader);
    ASSERT_EQ(epochs.size(), 3U);
    EXPECT_EQ(epochs[0].Offset, 0);
    // The sentence with the wrong checksum still gives the epoch its time and is passed on
    // unchanged. Lines come without their CR and LF.
    EXPECT_EQ(epochs[0].Lines, (std::vector<std::string>{S("$GPGSA,A,3,04,,,,,,,,,,,,2.5,1.3,2.1"), bad, S("$GLGSV,1,1,01,65,10,100,30")}));
    EXPECT_EQ(epochs[1].Offset, 500);
    EXPECT_EQ(epochs[1].Lines.size(), 2U);
    // Offsets count from the first time in the log: 12:00:02.00 less 12:00:00.00 is 2000. The
    // interval of 1000 given to the reader plays no part in a timed log.
    EXPECT_EQ(epochs[2].Offset, 2000);
    EXPECT_EQ(epochs[2].Lines.back(), S("!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0"));
    EXPECT_TRUE(reader.Timed());
    EXPECT_EQ(reader.Counts().Epochs, 3U);
    EXPECT_EQ(reader.Counts().Sentences, 7U);
    EXPECT_EQ(reader.Counts().BadChecksums, 1U);
    // Only the noise line counts as skipped; the comment and the empty line do not.
    EXPECT_EQ(reader.Counts().Skipped, 1U);

    // A run that stops after the first epoch counts its sentences, not the one read ahead.
    TNmeaLogReader first(OneFile(log), "log.nmea", 1000);
    TEpoch epoch;
    ASSERT_TRUE(first.Next(epoch));
    EXPECT_EQ(first.Counts().Sentences, 3U);
    EXPECT_EQ(first.Counts().BadChecksums, 1U);
}

TEST(NmeaLogReader, MidnightGoesOnAndASmallStepBackLeavesAtOnce) {
    const std::string log = S("$GPGGA,235959.00,,,,,0,,,,,,,,") + "\n" + S("$GPGGA,000001.00,,,,,0,,,,,,,,") + "\n" +
                            S("$GPGGA,000000.00,,,,,0,,,,,,,,") + "\n" + S("$GPGGA,000004.00,,,,,0,,,,,,,,") + "\n";
    TNmeaLogReader reader(OneFile(log), "log.nmea", 1000);
    std::vector<TSimMillis> offsets;
    for (const TEpoch& epoch : AllEpochs(reader)) {
        offsets.push_back(epoch.Offset);
    }
    // From 23:59:59 to 00:00:01 is 2 s across midnight. The step back to 00:00:00 is not taken for
    // almost a whole day but leaves at the same 2000. The last offset is measured from the latest
    // time reached, 00:00:01, so 00:00:04 comes at 2000 + 3000 = 5000; measured from the step back
    // it would be 6000.
    EXPECT_THAT(offsets, ElementsAre(0, 2000, 2000, 5000));
}

TEST(NmeaLogReader, ALogWithoutTimesIsCutWhereAKindComesAgainAndPlaysAtTheInterval) {
    // The second GSA opens the second epoch and the last GSV the third. Part 2 of 2 directly after
    // part 1 does not count as a kind that comes again, so the first epoch holds four lines.
    const std::string log = S("$GPGSA,A,1") + "\n" + S("$GPGSV,2,1,05") + "\n" + S("$GPGSV,2,2,05") + "\n" + S("$GPVTG,1") + "\n" +
                            S("$GPGSA,A,2") + "\n" + S("$GPGSV,1,1,05") + "\n" + S("$GPGSV,1,1,05") + "\n";
    TNmeaLogReader reader(OneFile(log), "log.nmea", 250);
    const std::vector<TEpoch> epochs = AllEpochs(reader);
    ASSERT_EQ(epochs.size(), 3U);
    EXPECT_EQ(epochs[0].Lines.size(), 4U);
    EXPECT_EQ(epochs[1].Lines.size(), 2U);
    EXPECT_EQ(epochs[2].Offset, 500);
    EXPECT_FALSE(reader.Timed());
    // Started over, the offsets go on from where they were.
    reader.Restart();
    TEpoch epoch;
    ASSERT_TRUE(reader.Next(epoch));
    // The epoch before left at 500, and one interval of 250 follows it even across the restart.
    // The epoch count goes on as well, from 3 to 4.
    EXPECT_EQ(epoch.Offset, 750);
    EXPECT_EQ(reader.Counts().Epochs, 4U);
}

// A run of sentences without a new time (or, untimed, without a kind that comes again) is cut at
// the epoch's size; the rest leaves at the same offset, and what follows keeps its own time.
TEST(NmeaLogReader, AnEpochBeyondItsSizeIsCutAndTheRestLeavesAtOnce) {
    const std::size_t total = 2 * MaximumEpochSentences + 10;
    std::string timed = S("$GPGGA,120000.00,,,,,0,,,,,,,,") + "\n";
    std::string untimed;
    // Starts at 1 because the GGA already is the first timed sentence, which makes the timed run
    // exactly total long. The untimed run is one short until the first closing GSA joins it.
    for (std::size_t index = 1; index < total; ++index) {
        timed += S("$GPGSV,9,2,05") + "\n";
        // GSV parts after the first never open an epoch of their own.
        untimed += S("$GPGSV,9," + std::to_string(index % 8 + 2) + ",05") + "\n";
    }
    timed += S("$GPGGA,120001.00,,,,,0,,,,,,,,") + "\n";
    // The first GSA fills up the last piece of the run, and the second, being a kind that comes
    // again, opens the epoch of one sentence at the next interval.
    untimed += S("$GPGSA,A,1") + "\n" + S("$GPGSA,A,1") + "\n";
    struct TCase {
        const char* Name;
        // A reference, so both logs must be complete and outlive the cases.
        const std::string& Log;
        std::vector<std::size_t> Sizes;
        std::vector<TSimMillis> Offsets;
    };
    const TCase cases[] = {
        {"timed", timed, {MaximumEpochSentences, MaximumEpochSentences, 10, 1}, {0, 0, 0, 1000}},
        {"untimed", untimed, {MaximumEpochSentences, MaximumEpochSentences, 10, 1}, {0, 0, 0, 250}},
    };
    for (const TCase& c : cases) {
        TNmeaLogReader reader(OneFile(c.Log), "log.nmea", 250);
        std::vector<std::size_t> sizes;
        std::vector<TSimMillis> offsets;
        for (const TEpoch& epoch : AllEpochs(reader)) {
            sizes.push_back(epoch.Lines.size());
            offsets.push_back(epoch.Offset);
        }
        EXPECT_EQ(sizes, c.Sizes) << c.Name;
        EXPECT_EQ(offsets, c.Offsets) << c.Name;
        // The run plus the one sentence after it: cutting neither loses a sentence nor counts one
        // twice.
        EXPECT_EQ(reader.Counts().Sentences, total + 1) << c.Name;
    }
}

TEST(NmeaLogReader, RefusesFilesThatAreNoLogBeforeReadingOn) {
    // Only constructs the reader and never calls Next, so a refusal has to come out of the
    // constructor itself.
    const auto refusal = [](const std::string& text) {
        try {
            TNmeaLogReader reader(OneFile(text), "log.nmea", 1000);
        } catch (const TInputError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refusal("lat,lon\n1,2\n"), "log.nmea: not an NMEA log: no sentence in it");
    EXPECT_EQ(refusal(""), "log.nmea: not an NMEA log: no sentence in it");
    // The explicit length of 11 keeps the NUL and the byte after it; without it the string would
    // end at the NUL and hold just a valid sentence. Binary data is refused even though a sentence
    // comes first.
    EXPECT_EQ(refusal(std::string("$GPGGA,1\n\0\x01", 11)), "log.nmea: not an NMEA log: binary data");
    try {
        // The opener's std::system_error has to reach the caller as a TInputError that names the
        // path.
        TNmeaLogReader reader(OneFile(""), "other.nmea", 1000);
        FAIL();
    } catch (const TInputError& error) {
        EXPECT_STREQ(error.what(), "other.nmea: not found");
    }
}

TEST(NmeaLogReader, AnOverlongLineIsSkippedWithoutHoldingIt) {
    // The long line has the form of a sentence without a checksum, so its length alone rules it
    // out. The sentence after it must come through whole, with nothing left over from the skipped
    // line.
    const std::string log = S("$GPGGA,000001.00") + "\n$GPTXT," + std::string(5'000'000, 'x') + "\n" + S("$GPGGA,000002.00") + "\n";
    TNmeaLogReader reader(OneFile(log), "log.nmea", 1000);
    const std::vector<TEpoch> epochs = AllEpochs(reader);
    ASSERT_EQ(epochs.size(), 2U);
    EXPECT_EQ(epochs[1].Lines, std::vector<std::string>{S("$GPGGA,000002.00")});
    EXPECT_EQ(reader.Counts().Skipped, 1U);
}

TEST(NmeaLine, PositionsComeFromGgaRmcAndGll) {
    TTruth truth;
    ASSERT_TRUE(ReadPositionInto("$GPRMC,123519,A,4807.038,S,01131.000,W,022.4,084.4,230394,003.1,W*6A", truth));
    // Positions are ddmm.mmm, so 4807.038 is 48 degrees and 7.038 minutes, about 48.1173; S and W
    // make the value negative.
    EXPECT_NEAR(truth.Latitude, -(48 + 7.038 / 60), 1e-12);
    EXPECT_NEAR(truth.Longitude, -(11 + 31.0 / 60), 1e-12);
    // RMC gives knots: 22.4 * 1852 / 3600 is about 11.52 m/s.
    EXPECT_NEAR(truth.SpeedMetresPerSecond, 22.4 * 1852 / 3600, 1e-12);
    EXPECT_EQ(truth.CourseDegrees, 84.4);
    // The checksum 47 belongs to the same text with the talker GP, so reading a position does not
    // depend on a matching checksum.
    ASSERT_TRUE(ReadPositionInto("$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", truth));
    EXPECT_EQ(truth.Altitude, 545.4);
    EXPECT_FALSE(ReadPositionInto("$GPGGA,123519,,,,,0,,,,,,,,*47", truth));
    EXPECT_FALSE(ReadPositionInto("$GPGSA,A,3*00", truth));
}

} // namespace
} // namespace norvgps
