// The receiver's sky options: their texts, the report of each sky, given dilutions, and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "sky/Rinex.h"
#include "receiver/SkyReceiver.h"
#include "TempDir.h"

namespace norvgps::testing {
namespace {

using namespace receiver;

// Follows the path from option texts to sentences: texts become enum values and system lists,
// options and a file opener make a TSkyReceiver, Report fills a TReceiverReport from a truth and
// the typed dilutions, and Render writes that report out. Munich supplies the truth, and a test
// that needs another time changes its own copy. Ephemeris data arrives through the opener, so a
// test can put a file on disk, a text in memory or a fake stream in its place. TakeDilutions is
// also run alone, on a geometry with whole numbers.
TEST(SkyOptionsTest, TextsReadFromTheirTables)
{
    EXPECT_EQ(SkySourceOf("fixed"), TSkySource::Fixed);
    EXPECT_EQ(SkySourceOf("orbits"), TSkySource::Orbits);
    EXPECT_EQ(ProfileOf("2.3"), TNmeaProfile::Nmea23);
    EXPECT_EQ(ProfileOf("4.11"), TNmeaProfile::Nmea411);
    EXPECT_EQ(SystemsOf("GP"), std::vector<TGnss>{TGnss::GPS});
    // The order typed is kept, not sorted, and SystemsText gives the same text back.
    EXPECT_EQ(SystemsOf("GB,GP,GL,GA"), (std::vector<TGnss>{TGnss::BeiDou, TGnss::GPS, TGnss::GLONASS, TGnss::Galileo}));
    EXPECT_EQ(SystemsText(SystemsOf("GB,GP,GL,GA")), "GB,GP,GL,GA");
    EXPECT_EQ(NameOf(TSkySource::Orbits), "orbits");
    EXPECT_EQ(NameOf(TNmeaProfile::Nmea411), "4.11");
    // Both ends of the range, 0 and 90 degrees, are allowed.
    EXPECT_EQ(CheckedMask(0.0), 0.0);
    EXPECT_EQ(CheckedMask(90.0), 90.0);

    // Matching is exact: a capital, a missing letter or a trailing space is refused.
    for (const char* text : {"", "Fixed", "orbit", "orbits "}) {
        EXPECT_THROW(SkySourceOf(text), std::invalid_argument) << text;
    }
    // "2.30" equals 2.3 as a number and is still refused, so a profile is matched as text.
    for (const char* text : {"", "4.1", "2.30", "0183"}) {
        EXPECT_THROW(ProfileOf(text), std::invalid_argument) << text;
    }
    // An empty item, a repeated system, lower case and a separator other than a comma are each
    // refused, as are the unlisted codes GN and BD.
    for (const char* text : {"", "GP,", ",GP", "GP,GP", "gp", "GP GL", "GN", "BD"}) {
        EXPECT_THROW(SystemsOf(text), std::invalid_argument) << text;
    }
    // NaN needs its own row because it compares false with both bounds, so a test for "below 0 or
    // above 90" alone would let it through.
    for (double mask : {-0.5, 90.5, std::nan("")}) {
        EXPECT_THROW(CheckedMask(mask), std::invalid_argument) << mask;
    }
}

// Noon UTC on a fixed day, so that computed skies and rendered times repeat. Speed and course keep
// their defaults.
TTruth Munich()
{
    TTruth truth;
    truth.Time = InstantOf(TDateTime{2022, 1, 1, 12, 0, 0, 0});
    truth.Latitude = 48.1172;
    truth.Longitude = 11.5167;
    truth.Altitude = 545.0;
    return truth;
}

TEST(SkyReceiverTest, EachSkyReportsItsSatellitesAndTheGivenDilutions)
{
    const TInputFileOpener files = OpenInputFile;
    const TSkyReceiver fixed(TSkyOptions{}, files);
    // True only while neither a profile nor orbits are chosen; the checks below set each in turn
    // and expect false.
    EXPECT_TRUE(fixed.SimulatorBurst());
    TReceiverReport report;
    // HDOP is left out and follows from the other two: sqrt(2.5² - 1.5²) = sqrt(4) = 2.
    fixed.Report(Munich(), TGivenDilution{2.5, std::nullopt, 1.5}, report);
    EXPECT_EQ(report.Satellites.size(), 11u);
    EXPECT_EQ(report.PDOP, 2.5);
    EXPECT_DOUBLE_EQ(report.HDOP, 2.0);
    EXPECT_EQ(report.VDOP, 1.5);

    // Nothing typed (the simulator's zeros): the four used satellites' own geometry, which is poor
    // because three of them lie within 23 degrees of azimuth.
    fixed.Report(Munich(), TGivenDilution{0.0, 0.0, 0.0}, report);
    // The expected values are computed from the satellites in the report itself. The report is the
    // one filled above, so its typed 2.5 and 1.5 must give way to the geometry.
    const sky::TDilution geometry = sky::DilutionOf(report.Satellites);
    ASSERT_TRUE(geometry.Solvable);
    EXPECT_GT(report.HDOP, 10.0);
    EXPECT_DOUBLE_EQ(report.HDOP, geometry.HDOP);
    EXPECT_DOUBLE_EQ(report.VDOP, geometry.VDOP);
    EXPECT_DOUBLE_EQ(report.PDOP * report.PDOP, report.HDOP * report.HDOP + report.VDOP * report.VDOP);

    TSkyOptions options;
    options.Profile = TNmeaProfile::Nmea411;
    EXPECT_FALSE(TSkyReceiver(options, files).SimulatorBurst());

    // The profile is cleared so that the orbits alone turn SimulatorBurst off.
    options.Profile.reset();
    options.Sky = TSkySource::Orbits;
    // Galileo is put first on purpose: the first satellite reported below must be Galileo, which
    // shows that the report follows the chosen order.
    options.Systems = {TGnss::Galileo, TGnss::GPS};
    const TSkyReceiver orbits(options, files);
    EXPECT_FALSE(orbits.SimulatorBurst());
    TReceiverReport computed;
    orbits.Report(Munich(), {}, computed);
    ASSERT_EQ(computed.Fix, TFixMode::Fix3D);
    EXPECT_EQ(computed.Satellites.front().System, TGnss::Galileo);
    TReceiverReport given;
    orbits.Report(Munich(), TGivenDilution{std::nullopt, 0.7, std::nullopt}, given);
    // With HDOP alone given, VDOP stays as computed and PDOP is worked out again from the two, so
    // the three still agree.
    EXPECT_DOUBLE_EQ(given.PDOP, std::hypot(0.7, computed.VDOP));
    EXPECT_EQ(given.HDOP, 0.7);
    EXPECT_EQ(given.VDOP, computed.VDOP);

    // A mask above every satellite: no fix, and the given dilutions do not make one.
    options.MaskDegrees = 90.0;
    TReceiverReport none;
    TSkyReceiver(options, files).Report(Munich(), TGivenDilution{1.0, 1.0, 1.0}, none);
    EXPECT_EQ(none.Fix, TFixMode::None);
    EXPECT_EQ(none.PDOP, 0.0);

    // Without --nmea orbits are written in profile 2.3, for the chosen systems.
    std::string burst;
    TProfileOptions profile;
    TSatelliteSentences kept;
    orbits.Render(computed, profile, kept, burst);
    // rfind with position 0 matches only at the start, so ZDA must open the burst.
    EXPECT_EQ(burst.rfind("$GNZDA,120000.00,01,01,2022,00,00*", 0), 0u) << burst;
    EXPECT_NE(burst.find("$GAGSV"), std::string::npos);
    // Both searches give the same position when the first RMC is this one. 48.1172° is 48° and
    // 0.1172 × 60 = 7.0320 minutes, and 11.5167° is 11° and 31.0020 minutes.
    EXPECT_EQ(burst.find("$GNRMC,120000.00,A,4807.0320,N,01131.0020,E,0.0,0.0,010122,0.0,E,A*"), burst.find("$GNRMC")) << burst;
}

// A navigation file past the bound is refused: at once when its size says so, and after the bound
// when it grows while it is read, never read whole.
TEST(SkyReceiverTest, ANavigationFileLargerThanTheBoundIsRefused)
{
    // A header that never ends: one valid version line, then comment lines without limit. The size
    // it claims is set by the test and has no bearing on what Read delivers.
    class TEndlessFile final : public TInputFile {
    public:
        explicit TEndlessFile(std::uint64_t size) : FSize(size) {}
        std::size_t Read(char* buffer, std::size_t size) override
        {
            static const std::string Header = "     2              NAVIGATION DATA                         RINEX VERSION / TYPE\n";
            static const std::string Comment = std::string(60, ' ') + "COMMENT             \n";
            // Each call starts a new line, the version line only while nothing has been read.
            // Lines are 80 columns with the label from column 61, as RINEX lays them out, so the
            // reader has no format fault to stop at before the bound.
            const std::string& line = FRead == 0 ? Header : Comment;
            const std::size_t count = std::min(size, line.size());
            line.copy(buffer, count);
            FRead += count;
            return count;
        }
        void Rewind() override { FRead = 0; }
        std::uint64_t Size() const override { return FSize; }

    private:
        std::uint64_t FSize;
        std::uint64_t FRead = 0;
    };
    TSkyOptions options;
    options.Sky = TSkySource::Orbits;
    options.EphemerisFile = "huge.22n";
    // 2 << 30 claims 2 GiB, which can be refused before reading. A size of 0 gives no warning, so
    // only counting the bytes read can stop it.
    for (const std::uint64_t size : {std::uint64_t{2} << 30, std::uint64_t{0}}) {
        try {
            // The constructor does the reading, so building a temporary is enough. ADD_FAILURE,
            // unlike FAIL, lets the loop go on to the second size.
            TSkyReceiver(options, [&](const std::string&) { return std::make_unique<TEndlessFile>(size); });
            ADD_FAILURE() << "accepted";
        } catch (const sky::TEphemerisError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("huge.22n: too large (", 0), 0u) << error.what();
        }
    }
}

// PDOP² = HDOP² + VDOP² holds in each row but the last, where three typed values are kept even
// though they disagree.
TEST(SkyReceiverTest, GivenDilutionsKeepPdopTheHypotenuseOfTheOthers)
{
    // A geometry with PDOP 5, HDOP 3, VDOP 4.
    const sky::TDilution geometry{true, 5.0, 3.0, 4.0};
    struct TCase {
        const char* What;
        TGivenDilution Given;
        double PDOP, HDOP, VDOP;
    };
    const std::optional<double> none;
    // HDOP 7.5 with the geometry's VDOP 4 gives sqrt(56.25 + 16) = 8.5. PDOP 10 is twice the
    // geometry's 5, so 3 and 4 become 6 and 8. PDOP 13 with HDOP 5 leaves sqrt(169 - 25) = 12.
    const TCase cases[] = {
        {"nothing given", {none, none, none}, 5.0, 3.0, 4.0},
        {"zeros count as not given", {0.0, 0.0, 0.0}, 5.0, 3.0, 4.0},
        {"HDOP alone", {none, 7.5, none}, 8.5, 7.5, 4.0},
        {"VDOP alone", {none, none, 2.25}, 3.75, 3.0, 2.25},
        {"PDOP alone scales the geometry", {10.0, none, none}, 10.0, 6.0, 8.0},
        {"PDOP and HDOP", {13.0, 5.0, none}, 13.0, 5.0, 12.0},
        {"PDOP and VDOP", {13.0, none, 12.0}, 13.0, 5.0, 12.0},
        {"all three as typed", {1.0, 2.0, 3.0}, 1.0, 2.0, 3.0},
    };
    for (const TCase& c : cases) {
        // A new report for each row, so no value carries over from the row before.
        TReceiverReport report;
        TakeDilutions(geometry, c.Given, report);
        EXPECT_DOUBLE_EQ(report.PDOP, c.PDOP) << c.What;
        EXPECT_DOUBLE_EQ(report.HDOP, c.HDOP) << c.What;
        EXPECT_DOUBLE_EQ(report.VDOP, c.VDOP) << c.What;
    }
}

// The file is read and parsed in the constructor, so a fault in it shows there and not at the
// first Report.
TEST(SkyReceiverTest, TheEphemerisFileIsReadOnceAndItsFaultsReported)
{
    TTempDir dir;
    const std::string good = (dir.Path() / "one.22n").string();
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // a receiver opens it.
    std::ofstream(good) << "     2              NAVIGATION DATA                         RINEX VERSION / TYPE\n"
                           "                                                            END OF HEADER       \n"
                           " 1 22  1  1  0  0  0.0 0.469126738608D-03-0.100044417195D-10 0.000000000000D+00\n"
                           "    0.390000000000D+02-0.141125000000D+03 0.398838041777D-08-0.624294238235D+00\n"
                           "   -0.736303627491D-05 0.112181392033D-01 0.469572842121D-05 0.515367499542D+04\n"
                           "    0.518400000000D+06-0.316649675369D-07-0.103661124009D+01 0.195577740669D-06\n"
                           "    0.986418769490D+00 0.299750000000D+03 0.884087601569D+00-0.813355308085D-08\n"
                           "   -0.377872882780D-09 0.100000000000D+01 0.219000000000D+04 0.000000000000D+00\n"
                           "    0.200000000000D+01 0.000000000000D+00 0.512227416039D-08 0.390000000000D+02\n"
                           "    0.511218000000D+06 0.400000000000D+01 0.000000000000D+00 0.000000000000D+00\n";
    const std::string bad = (dir.Path() / "bad.22n").string();
    std::ofstream(bad) << "not a navigation file\n";
    const TInputFileOpener files = OpenInputFile;
    TSkyOptions options;
    options.Sky = TSkySource::Orbits;
    options.EphemerisFile = good;
    const TSkyReceiver one(options, files);
    TReceiverReport report;
    TTruth truth = Munich();
    // The record's epoch is midnight of this day, so the truth is moved to 80 minutes after it;
    // Munich's own noon would be twelve hours away.
    truth.Time = InstantOf(TDateTime{2022, 1, 1, 1, 20, 0, 0});
    one.Report(truth, {}, report);
    // One GPS satellite cannot make a fix; PRN 1 stood 39° up over Munich then.
    EXPECT_EQ(report.Fix, TFixMode::None);
    ASSERT_EQ(report.Satellites.size(), 1u);
    EXPECT_EQ(report.Satellites[0].Number, 1);

    options.EphemerisFile = bad;
    // Bad content and a file that cannot be opened stay apart by type: TEphemerisError here, the
    // system's error below.
    EXPECT_THROW(TSkyReceiver(options, files), sky::TEphemerisError);
    options.EphemerisFile = (dir.Path() / "missing.22n").string();
    EXPECT_THROW(TSkyReceiver(options, files), std::system_error);
    // A read that fails midway is reported as the system's error, not as a file cut short.
    class TFailingFile final : public TInputFile {
    public:
        std::size_t Read(char* buffer, std::size_t size) override
        {
            // The first read gives a valid version line and the second throws, so the failure
            // comes after parsing has begun.
            if (FDone) {
                throw std::system_error(EIO, std::generic_category(), "cannot read brdc.22n");
            }
            FDone = true;
            const std::string head = "     2              NAVIGATION DATA                         RINEX VERSION / TYPE\n";
            const std::size_t count = std::min(size, head.size());
            head.copy(buffer, count);
            return count;
        }
        void Rewind() override { FDone = false; }
        std::uint64_t Size() const override { return 0; }

    private:
        bool FDone = false;
    };
    options.EphemerisFile = "brdc.22n";
    // A try block instead of EXPECT_THROW, because the error code must be checked too: EIO has to
    // arrive unchanged.
    try {
        TSkyReceiver(options, [](const std::string&) { return std::make_unique<TFailingFile>(); });
        ADD_FAILURE() << "accepted";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EIO);
    }
    // A file in memory reads as one on disk.
    options.EphemerisFile = "memory.22n";
    std::ifstream copy(good);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    TSkyReceiver(options, [&](const std::string&) { return MakeMemoryInputFile(text); }).Report(truth, {}, report);
    EXPECT_EQ(report.Satellites.size(), 1u);
    // A fixed sky does not read the file.
    options.Sky = TSkySource::Fixed;
    // The options still name memory.22n, which was never written to disk, so an attempt to open it
    // would throw.
    EXPECT_NO_THROW(TSkyReceiver(options, files));
}

} // namespace
} // namespace norvgps::testing
