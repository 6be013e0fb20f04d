// Reading broadcast ephemerides: RINEX 2 and 3 navigation files, and the refusals of bad files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sky/Rinex.h"

namespace norvgps::testing {
namespace {

using sky::ReadNavigation;
using sky::TEphemerides;
using sky::TEphemerisError;

// Read falls back to this list. It has static storage, so the span taken from it stays valid after
// the call.
constexpr TGnss kGps[] = {TGnss::GPS};
constexpr TGnss kAll[] = {TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou};

// The head of brdc0010.22n: its header and the first records of PRN 1 and PRN 11 (unhealthy).
const std::string kVersion2Header =
    "     2              NAVIGATION DATA                         RINEX VERSION / TYPE\n"
    "CCRINEXN V1.6.0 UX  CDDIS               02-JAN-22 18:31     PGM / RUN BY / DATE \n"
    "    0.279396772385D-08 0.799360577730D-14   147456     2191 DELTA-UTC: A0,A1,T,W\n"
    "    18                                                      LEAP SECONDS        \n"
    "                                                            END OF HEADER       \n";
const std::string kPrn1 =
    " 1 22  1  1  0  0  0.0 0.469126738608D-03-0.100044417195D-10 0.000000000000D+00\n"
    "    0.390000000000D+02-0.141125000000D+03 0.398838041777D-08-0.624294238235D+00\n"
    "   -0.736303627491D-05 0.112181392033D-01 0.469572842121D-05 0.515367499542D+04\n"
    "    0.518400000000D+06-0.316649675369D-07-0.103661124009D+01 0.195577740669D-06\n"
    "    0.986418769490D+00 0.299750000000D+03 0.884087601569D+00-0.813355308085D-08\n"
    "   -0.377872882780D-09 0.100000000000D+01 0.219000000000D+04 0.000000000000D+00\n"
    "    0.200000000000D+01 0.000000000000D+00 0.512227416039D-08 0.390000000000D+02\n"
    "    0.511218000000D+06 0.400000000000D+01 0.000000000000D+00 0.000000000000D+00\n";
// The second value of the sixth orbit line is the health, 63 here against 0 for PRN 1. Any value
// but zero is meant to read as unhealthy.
const std::string kPrn11Unhealthy =
    "11 22  1  1  0  0  0.0-0.647393986583D-03-0.113686837722D-11 0.000000000000D+00\n"
    "    0.410000000000D+02-0.142718750000D+03 0.455626121514D-08-0.453245129719D+00\n"
    "   -0.748783349991D-05 0.206388905644D-01 0.423192977905D-05 0.515366817474D+04\n"
    "    0.518400000000D+06-0.258907675743D-06-0.112496293255D+01 0.122934579849D-06\n"
    "    0.964744088915D+00 0.303625000000D+03-0.146476911829D+01-0.868964767299D-08\n"
    "   -0.262153776900D-09 0.100000000000D+01 0.219000000000D+04 0.000000000000D+00\n"
    "    0.200000000000D+01 0.630000000000D+02-0.176951289177D-07 0.410000000000D+02\n"
    "    0.512376000000D+06 0.000000000000D+00\n";

// GPS week 2190 began on 2021-12-26; PRN 1's elements refer to 518400 s into it.
constexpr double kPrn1Reference = 2190 * sky::SecondsPerWeek + 518400.0;

// Parses text held in memory, so no test needs a file on disk. A refusal leaves here as the
// reader's exception.
TEphemerides Read(const std::string& text, std::span<const TGnss> systems = kGps)
{
    std::istringstream in(text);
    // The name is only a label for messages; the refusal cases expect it as the prefix "nav.rnx:"
    // before the line number.
    return ReadNavigation(in, "nav.rnx", systems);
}

// A RINEX 3 record: the satellite and epoch, then seven orbit lines of `orbit` (28 values).
std::string Version3Record(const std::string& satellite, const std::string& epoch, const std::vector<double>& orbit)
{
    // "%19.12E" fills exactly 19 characters for a two-digit exponent: sign or blank, digit, point,
    // 12 digits, E, sign and two digits. The 32 bytes leave room for the terminating null.
    char number[32];
    std::string text = satellite + " " + epoch;
    // The three clock values share the line with the epoch. They are zero because no test here
    // looks at the clock.
    for (int k = 0; k < 3; ++k) {
        std::snprintf(number, sizeof number, "%19.12E", 0.0);
        text += number;
    }
    text += "\n";
    for (std::size_t line = 0; line < 7; ++line) {
        // Orbit lines are indented by four blanks in version 3, by three in version 2. The values
        // have no separator, so the columns alone tell them apart.
        text += "    ";
        for (std::size_t k = 0; k < 4; ++k) {
            // The index runs from 0 to 27 and is not checked, so `orbit` must hold at least 28
            // values.
            std::snprintf(number, sizeof number, "%19.12E", orbit[line * 4 + k]);
            text += number;
        }
        text += "\n";
    }
    return text;
}

// The orbit values of a medium Earth orbit: reference `toe` seconds into week `week`, health `health`.
std::vector<double> MediumOrbit(double toe, double week, double health)
{
    // The order is that of the file, four values to a line: `toe` at index 8, `week` at 18,
    // `health` at 21, the sending time at 24. The square root of the semi-major axis, 5440, gives
    // 5440 * 5440 = 29,593,600 m. The fit interval at index 25 is zero, so the reader has to
    // supply one itself.
    return {1, 10, 4e-9, 0.5,  1e-6, 0.01, 1e-6, 5440.0, toe, 1e-8, 1.0, 1e-8, 0.97, 200, 0.3, -8e-9,
            1e-10, 0, week, 0,  2, health, 0, 0, toe - 30, 0, 0, 0};
}

const std::string kVersion3Header =
    "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
    "    17    17  1929     7                                    LEAP SECONDS        \n"
    "                                                            END OF HEADER       \n";

TEST(RinexTest, Version2RecordsCarryTheirElementsReferenceTimeFitAndHealth)
{
    const TEphemerides ephemerides = Read(kVersion2Header + kPrn1 + kPrn11Unhealthy);
    // Comes from the LEAP SECONDS header line, not from a record.
    EXPECT_EQ(ephemerides.LeapSeconds, 18);
    // ASSERT rather than EXPECT, because the lines below index the records and must not run on a
    // shorter list.
    ASSERT_EQ(ephemerides.Records.size(), 2u);
    const sky::TKeplerOrbit& prn1 = ephemerides.Records[0];
    EXPECT_EQ(prn1.System, TGnss::GPS);
    EXPECT_EQ(prn1.Number, 1);
    EXPECT_TRUE(prn1.Healthy);
    EXPECT_DOUBLE_EQ(prn1.ReferenceGpsSeconds, kPrn1Reference);
    EXPECT_DOUBLE_EQ(prn1.ReferenceSecondsOfWeek, 518400.0);
    // The last orbit line gives the fit interval in hours, 4 for this record.
    EXPECT_DOUBLE_EQ(prn1.FitSeconds, 4 * 3600.0);
    EXPECT_DOUBLE_EQ(prn1.Crs, -141.125);
    EXPECT_DOUBLE_EQ(prn1.MeanMotionDifference, 0.398838041777e-08);
    EXPECT_DOUBLE_EQ(prn1.MeanAnomaly, -0.624294238235);
    EXPECT_DOUBLE_EQ(prn1.Eccentricity, 0.112181392033e-01);
    EXPECT_DOUBLE_EQ(prn1.SqrtA, 0.515367499542e+04);
    EXPECT_DOUBLE_EQ(prn1.NodeLongitude, -0.103661124009e+01);
    EXPECT_DOUBLE_EQ(prn1.Inclination, 0.986418769490);
    EXPECT_DOUBLE_EQ(prn1.ArgumentOfPerigee, 0.884087601569);
    EXPECT_DOUBLE_EQ(prn1.NodeRate, -0.813355308085e-08);
    EXPECT_DOUBLE_EQ(prn1.InclinationRate, -0.377872882780e-09);
    EXPECT_DOUBLE_EQ(prn1.Cis, 0.195577740669e-06);
    // The second record's last line is cut after its two values, as many files write it.
    EXPECT_EQ(ephemerides.Records[1].Number, 11);
    // An unhealthy satellite is still returned, only flagged; leaving it out is up to the caller.
    EXPECT_FALSE(ephemerides.Records[1].Healthy);
}

TEST(RinexTest, Version3KeepsTheChosenSystemsAndCountsEachInItsOwnTime)
{
    // The same instant, 2022-01-01T00:00:00 GPS time, in each system's week and seconds:
    // BeiDou time runs 14 s behind, its weeks count from GPS week 1356.
    const std::string glonass = "R01 2022 01 01 00 15 00-1.0D-04 0.0D+00 5.0D+05\n"
                                "     1.0D+04 1.0D+00 0.0D+00 0.0D+00\n"
                                "     1.0D+04 1.0D+00 0.0D+00 1.0D+00\n"
                                "     1.0D+04 1.0D+00 0.0D+00 0.0D+00\n";
    // BeiDou counts 834 + 1356 = 2190 weeks and 518386 + 14 = 518400 s, which is the GPS instant
    // of the other records. The GLONASS record has three orbit lines instead of seven, so the
    // reader must step over it by its own length to find E11.
    const std::string text = kVersion3Header + Version3Record("G05", "2022 01 01 00 00 00", MediumOrbit(518400, 2190, 0)) +
                             glonass + Version3Record("E11", "2022 01 01 00 00 00", MediumOrbit(518400, 2190, 0)) +
                             Version3Record("C23", "2021 12 31 23 59 46", MediumOrbit(518386, 834, 0)) +
                             Version3Record("E12", "2022 01 01 00 00 00", MediumOrbit(518400, 2190, 1)) +
                             Version3Record("C01", "2021 12 31 23 59 46", MediumOrbit(518386, 834, 0));
    const TEphemerides all = Read(text, kAll);
    EXPECT_EQ(all.LeapSeconds, 17);
    // Six records go in and five come out: GLONASS yields none although kAll asks for it, and its
    // absence is not an error.
    ASSERT_EQ(all.Records.size(), 5u);
    const std::pair<TGnss, int> expected[] = {
        {TGnss::GPS, 5}, {TGnss::Galileo, 11}, {TGnss::BeiDou, 23}, {TGnss::Galileo, 12}, {TGnss::BeiDou, 1}};
    // Records keep the order of the file, so they can be compared by position.
    for (std::size_t k = 0; k < all.Records.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(all.Records[k].System, expected[k].first);
        EXPECT_EQ(all.Records[k].Number, expected[k].second);
        EXPECT_DOUBLE_EQ(all.Records[k].ReferenceGpsSeconds, kPrn1Reference);
    }
    // The seconds of the week stay in BeiDou's own time, without the 14 s, while
    // ReferenceGpsSeconds is converted.
    EXPECT_DOUBLE_EQ(all.Records[2].ReferenceSecondsOfWeek, 518386.0);
    EXPECT_DOUBLE_EQ(all.Records[1].FitSeconds, 4 * 3600.0);
    // Both fit intervals are written as zero, so these are defaults by system: four hours for
    // Galileo, two for BeiDou.
    EXPECT_DOUBLE_EQ(all.Records[2].FitSeconds, 2 * 3600.0);
    EXPECT_FALSE(all.Records[3].Healthy);
    EXPECT_FALSE(all.Records[2].Geostationary);
    // C23 and C01 are written with the same epoch and orbit values, so the flag can only come from
    // the satellite number.
    EXPECT_TRUE(all.Records[4].Geostationary);

    const TGnss galileo[] = {TGnss::Galileo};
    const TEphemerides some = Read(text, galileo);
    // E11 and E12: the filter goes by system and keeps the unhealthy one.
    ASSERT_EQ(some.Records.size(), 2u);
    EXPECT_EQ(some.Records[0].Number, 11);
}

TEST(RinexTest, AReferenceWeekOffByOneIsSettledByTheClockEpoch)
{
    // Elements sent just before a week's end refer to the next week's first seconds; some
    // files write the week of transmission.
    const std::string text =
        kVersion3Header + Version3Record("G07", "2022 01 01 23 59 44", MediumOrbit(0, 2190, 0));
    const TEphemerides read = Read(text);
    ASSERT_EQ(read.Records.size(), 1u);
    // The epoch is 518400 + 86384 = 604784 s into week 2190. A reference at second 0 of that week
    // would lie 604784 s before it, at second 0 of week 2191 only 16 s after it, so the nearer
    // week wins.
    EXPECT_DOUBLE_EQ(read.Records[0].ReferenceGpsSeconds, 2191 * sky::SecondsPerWeek);
}

TEST(RinexTest, BadFilesAreRefusedWithFileLineAndReason)
{
    std::string badNumber = kVersion2Header + kPrn1;
    // The replacements here keep the length of the text they replace. Otherwise the following
    // columns would shift and the file could be refused for another reason than the one under
    // test.
    badNumber.replace(badNumber.find("0.515367499542D+04"), 18, "0.51536749954QD+04");
    std::string badEpoch = kVersion2Header + kPrn1;
    badEpoch.replace(badEpoch.find(" 1 22  1  1"), 11, " 1 22 13  1");
    std::string notAnEllipse = kVersion2Header + kPrn1;
    // Makes the eccentricity 1.12; an ellipse needs a value below 1.
    notAnEllipse.replace(notAnEllipse.find("0.112181392033D-01"), 18, "0.112181392033D+01");
    std::string tinyOrbit = kVersion2Header + kPrn1;
    // A readable double, but its square, about 1e-401, underflows to zero; the square of the huge
    // value below overflows to infinity. Neither is a bad number, so the orbit's size itself has
    // to be checked.
    tinyOrbit.replace(tinyOrbit.find(" 0.515367499542D+04"), 19, " 0.51536749954D-200");
    std::string hugeOrbit = kVersion2Header + kPrn1;
    hugeOrbit.replace(hugeOrbit.find(" 0.515367499542D+04"), 19, " 0.51536749954D+200");
    const std::string cutShort = kVersion2Header + kPrn1.substr(0, kPrn1.find("   -0.377872882780D-09"));
    const std::string glonassNavigation =
        "     2.10           G: GLONASS NAV DATA                     RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER       \n";
    const std::string observation =
        "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n";
    const std::string version4 =
        "     4.00           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n";
    const TGnss galileo[] = {TGnss::Galileo};
    const TGnss gpsAndBeiDou[] = {TGnss::GPS, TGnss::BeiDou};
    // Systems only views its array, so the arrays above must outlive the table. Faults in a single
    // value are reported at its line, such as 8 for the bad number, but faults of the orbit as a
    // whole at the record's last line, 13.
    const struct {
        const char* Name;
        std::string Text;
        std::span<const TGnss> Systems;
        std::string Expected;
    } cases[] = {
        {"empty", "", kGps, "nav.rnx:0: not a RINEX file (no RINEX VERSION / TYPE line first)"},
        {"text", "latitude,longitude\n48.1,11.5\n", kGps, "nav.rnx:1: not a RINEX file (no RINEX VERSION / TYPE line first)"},
        {"observation file", observation, kGps, "nav.rnx:1: not a RINEX navigation file (the file type is not N)"},
        {"GLONASS file", glonassNavigation, kGps, "nav.rnx:1: not a RINEX navigation file (the file type is not N)"},
        {"version 4", version4, kGps, "nav.rnx:1: RINEX version 4.00 is not read (versions 2 and 3 are)"},
        {"no end of header", kVersion2Header.substr(0, kVersion2Header.find("    18")), kGps,
         "nav.rnx:3: the header has no END OF HEADER line"},
        {"bad number", badNumber, kGps, "nav.rnx:8: bad number '0.51536749954QD+04' for the broadcast orbit parameter"},
        {"bad epoch", badEpoch, kGps, "nav.rnx:6: bad epoch of the record"},
        {"not an ellipse", notAnEllipse, kGps, "nav.rnx:13: the orbit is not an ellipse"},
        // Orbits whose elevations came out as the smallest 64-bit integer.
        {"orbit inside the Earth", tinyOrbit, kGps, "nav.rnx:13: the orbit is no satellite's"},
        {"orbit far past any satellite", hugeOrbit, kGps, "nav.rnx:13: the orbit is no satellite's"},
        {"cut short", cutShort, kGps, "nav.rnx:10: the record ends early"},
        {"header only", kVersion2Header, kGps, "nav.rnx:5: no usable record for GPS"},
        {"other system", kVersion2Header + kPrn1, galileo, "nav.rnx:13: no usable record for Galileo"},
        {"one system missing",
         kVersion3Header + Version3Record("G05", "2022 01 01 00 00 00", MediumOrbit(518400, 2190, 0)), gpsAndBeiDou,
         "nav.rnx:11: no usable record for BeiDou"},
        {"orbit line where a record starts", kVersion3Header + "    1.0D+00\n", kGps,
         "nav.rnx:4: a record must start with its satellite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            Read(c.Text, c.Systems);
            // Reached only if no exception was thrown; the loop then goes on with the next case.
            ADD_FAILURE() << "accepted";
        } catch (const TEphemerisError& error) {
            // Compares only the beginning, so a message may carry more detail after the expected
            // text. The full message is printed on a mismatch.
            EXPECT_EQ(std::string(error.what()).substr(0, c.Expected.size()), c.Expected) << error.what();
        }
    }
}

} // namespace
} // namespace norvgps::testing
