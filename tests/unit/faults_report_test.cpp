// Faults on the receiver's report and clock: an outage and its recovery, noise statistics,
// a jump, dilutions, lost satellites, and the clock traps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "faults/FaultEngine.h"
#include "FaultFixtures.h"

namespace norvgps::faults {
namespace {

using testing::EightSatelliteReport;

// The literal must hold a JSON array of faults. Text that nlohmann's parser rejects throws here,
// so the test fails before an engine exists.
TFaultTimeline TimelineOf(const char* json) { return ParseTimeline(nlohmann::json::parse(json), "/faults"); }

// The report at `second` of a scenario that starts at the epoch.
TReceiverReport ReportAt(TFaultEngine& engine, TRandom& random, TSimMillis sinceStart) {
    // BeginBurst comes first because ApplyToReport is handed no scenario time of its own. The
    // first argument is the time since the start, which the faults' windows are measured in; the
    // second is the instant on the clock. They are equal here only because the scenario starts at
    // the epoch.
    engine.BeginBurst(sinceStart, sinceStart);
    TReceiverReport report = EightSatelliteReport(sinceStart);
    engine.ApplyToReport(report, random);
    return report;
}

// The phases follow one another from the fault's start: no signal for 5 to 15 s, satellites heard
// but none used for 15 to 18 s (reacquisition 3), a 2D fix for 18 to 20 s (fix-2d 2), then 3D
// again. Each phase includes its first instant and excludes its last.
TEST(OutageFault, LosesTheFixThenReacquiresThrough2DTo3D) {
    TRandom random(1);
    testing::TMemoryFaultLog log;
    TFaultEngine engine(TimelineOf(R"([{"kind":"outage","start":5,"duration":10,"reacquisition":3,"fix-2d":2}])"),
                        log.Log.get());
    struct TRow {
        TSimMillis Second;
        TFixMode Fix;
        int Heard;
        int Used;
    };
    // The rows come in pairs on either side of a boundary: 4 and 5, 14 and 15, 17 and 18, 19 and
    // 20. An off-by-one in a phase's end therefore fails at least one row.
    const TRow rows[] = {
        {4, TFixMode::Fix3D, 8, 8}, {5, TFixMode::None, 0, 0},   {14, TFixMode::None, 0, 0}, {15, TFixMode::None, 8, 0},
        {17, TFixMode::None, 8, 0}, {18, TFixMode::Fix2D, 8, 8}, {19, TFixMode::Fix2D, 8, 8}, {20, TFixMode::Fix3D, 8, 8},
    };
    // One engine and one log serve all the rows, so the rows have to stay in rising time for the
    // record indices checked below to hold.
    for (const TRow& row : rows) {
        const TReceiverReport report = ReportAt(engine, random, row.Second * MillisPerSecond);
        EXPECT_EQ(report.Fix, row.Fix) << "at " << row.Second << " s";
        EXPECT_EQ(report.Satellites.size(), 8U) << "every satellite stays listed";
        // A satellite without signal stays in the list and carries a negative SNR, so 0 dB-Hz
        // still counts as heard.
        EXPECT_EQ(std::count_if(report.Satellites.begin(), report.Satellites.end(), [](auto& s) { return s.SnrDbHz >= 0; }), row.Heard)
            << "at " << row.Second << " s";
        EXPECT_EQ(std::count_if(report.Satellites.begin(), report.Satellites.end(), [](auto& s) { return s.Used; }), row.Used)
            << "at " << row.Second << " s";
        // The fault goes on changing the report after its 10 s duration, through the reacquisition
        // and the 2D fix, and ends only at 20 s.
        EXPECT_EQ(engine.ChangesReport(), row.Second >= 5 && row.Second < 20);
    }
    const auto records = log.Records();
    // One record is written per changed report: 5 and 14 s without signal, 15 and 17 s
    // reacquiring, 18 and 19 s in 2D. The rows at 4 and 20 s log nothing, which gives six records
    // and fixes the indices used below.
    ASSERT_EQ(records.size(), 6U) << log.Text;
    EXPECT_EQ(records[0]["kind"], "outage");
    EXPECT_EQ(records[0]["detail"], "no-signal");
    EXPECT_EQ(records[0]["offset"], 5.0);
    EXPECT_EQ(records[0]["time"], "1970-01-01T00:00:05.000Z");
    EXPECT_FALSE(records[0].contains("sentence"));
    EXPECT_EQ(records[2]["detail"], "reacquiring");
    EXPECT_EQ(records[5]["detail"], "2d-fix");
}

// Metres north and east of 48°N 11°E, on the ellipsoid's local radii.
std::pair<double, double> OffsetMetres(const TTruth& position) {
    // The WGS84 semi-major axis in metres and the square of the first eccentricity.
    constexpr double A = 6378137.0;
    constexpr double E2 = 6.69437999014e-3;
    const double latitude = 48.0 * std::numbers::pi / 180.0;
    const double w = std::sqrt(1.0 - E2 * std::sin(latitude) * std::sin(latitude));
    const double radians = std::numbers::pi / 180.0;
    // North uses the meridian's radius a(1-e²)/w³, east the transverse radius a/w times the cosine
    // of the latitude. At 48° a degree is about 111.19 km north and 74.6 km east. The radii are
    // taken at one point, so the result holds only for small offsets.
    return {(position.Latitude - 48.0) * radians * A * (1.0 - E2) / (w * w * w),
            (position.Longitude - 11.0) * radians * A / w * std::cos(latitude)};
}

// The copy is sorted, so the caller's order survives. The values must not be empty. With 3600 of
// them the index is 3420, which leaves 95 % of the sorted values before it.
double Percentile95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 95 / 100];
}

TEST(NoiseFault, EachPresetKeepsItsRadiusOverAnHourAndReportsItsDopsAndSatellites) {
    constexpr TSimMillis Hour = MillisPerHour;
    for (const TNoisePreset& preset : NoisePresets()) {
        // A fixed seed and a new engine for each preset make the statistics repeatable and
        // independent of the presets' order.
        TRandom random(2024);
        // 3601 s keeps the fault active for all 3600 samples, the last of which is at 3599 s.
        TFaultEngine engine(TimelineOf(("[{\"kind\":\"noise\",\"duration\":3601,\"preset\":\"" + std::string(preset.Name) + "\"}]").c_str()),
                            nullptr);
        std::vector<double> horizontal;
        std::vector<double> vertical;
        for (TSimMillis t = 0; t < Hour; t += MillisPerSecond) {
            const TReceiverReport report = ReportAt(engine, random, t);
            const auto [north, east] = OffsetMetres(report.Position);
            horizontal.push_back(std::hypot(north, east));
            vertical.push_back(std::abs(report.Position.Altitude - 500.0));
            if (t == 0) {
                EXPECT_EQ(report.HDOP, *preset.Model.HDOP) << preset.Name;
                EXPECT_EQ(report.VDOP, *preset.Model.VDOP) << preset.Name;
                EXPECT_NEAR(report.PDOP, std::hypot(report.HDOP, report.VDOP), 1e-12) << preset.Name;
                const auto used = std::count_if(report.Satellites.begin(), report.Satellites.end(), [](auto& s) { return s.Used; });
                // The fixture offers eight satellites, so a preset that asks for more can use only
                // those eight.
                EXPECT_EQ(used, std::min(8, *preset.Model.SatellitesUsed)) << preset.Name;
                if (*preset.Model.SatellitesUsed < 8) {
                    EXPECT_TRUE(report.Satellites[0].Used) << "the highest satellites are the ones used";
                    EXPECT_FALSE(report.Satellites[7].Used);
                }
            }
        }
        const double radius = preset.Model.Radius95Metres;
        EXPECT_NEAR(Percentile95(horizontal), radius, 0.1 * radius) << preset.Name;
        // The vertical error is normal with VerticalRatio times one horizontal axis's spread.
        const double vertical95 = 1.959964 * radius / 2.4477468 * preset.Model.VerticalRatio;
        // 2.4477468 is sqrt(-2 ln 0.05), the 95 % radius of a two-axis normal error in units of
        // one axis's spread, and 1.959964 is the 95 % bound of a single normal error. A radius of
        // 10 m gives a spread of 4.085 m; with a ratio of 1.5 the vertical bound is 12.01 m.
        EXPECT_NEAR(Percentile95(vertical), vertical95, 0.15 * vertical95) << preset.Name;
    }
}

TEST(NoiseFault, ErrorsAreCorrelatedOverTheCorrelationTime) {
    TRandom random(7);
    TFaultEngine engine(TimelineOf(R"([{"kind":"noise","duration":7200,"radius95":10,"correlation":10}])"), nullptr);
    std::vector<double> north;
    for (TSimMillis t = 0; t < 2 * MillisPerHour; t += MillisPerSecond) {
        north.push_back(OffsetMetres(ReportAt(engine, random, t).Position).first);
    }
    double sum = 0.0;
    double lagged = 0.0;
    // Both sums run over the same pairs and leave out the last sample's square, so their quotient
    // is the correlation at a lag of one sample. No mean is subtracted, since the errors are
    // measured from the true position.
    for (std::size_t i = 0; i + 1 < north.size(); ++i) {
        sum += north[i] * north[i];
        lagged += north[i] * north[i + 1];
    }
    // The expected value is 0.905. Over 7200 samples the estimate scatters by about sqrt((1 -
    // 0.905²) / 7200) = 0.005, well inside the tolerance.
    EXPECT_NEAR(lagged / sum, std::exp(-0.1), 0.03) << "one second apart, a 10 s process keeps exp(-1/10) of itself";
}

TEST(NoiseFault, TheSameSeedGivesTheSameErrorsAndAnotherSeedOthers) {
    // Each call builds its own generator and engine, so nothing but the seed can make two runs
    // differ.
    const auto run = [](std::uint64_t seed) {
        TRandom random(seed);
        TFaultEngine engine(TimelineOf(R"([{"kind":"noise","duration":100,"preset":"urban"}])"), nullptr);
        std::vector<double> values;
        for (TSimMillis t = 0; t < 100 * MillisPerSecond; t += 250) {
            const TReceiverReport report = ReportAt(engine, random, t);
            values.insert(values.end(), {report.Position.Latitude, report.Position.Longitude, report.Position.Altitude});
        }
        return values;
    };
    // The comparison is exact, over 400 reports of three values each. An extra or reordered random
    // draw that depended on anything but the seed would break it.
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

TEST(JumpFault, MovesTheReportByDistanceAndBearingThenReturns) {
    TRandom random(1);
    TFaultEngine engine(TimelineOf(R"([{"kind":"jump","start":2,"duration":3,"distance":120,"bearing":30}])"), nullptr);
    // 1999 ms is the last millisecond before the start, and the latitude must be untouched to the
    // bit.
    const TReceiverReport before = ReportAt(engine, random, 1999);
    EXPECT_EQ(before.Position.Latitude, 48.0);
    const auto [north, east] = OffsetMetres(ReportAt(engine, random, 2000).Position);
    // The bearing runs clockwise from north, so its cosine gives the north part and its sine the
    // east part: 103.92 m and 60 m.
    EXPECT_NEAR(north, 120.0 * std::cos(std::numbers::pi / 6), 0.05);
    EXPECT_NEAR(east, 120.0 * std::sin(std::numbers::pi / 6), 0.05);
    // The end is exclusive: at 2 + 3 = 5 s the jump is already gone.
    EXPECT_EQ(ReportAt(engine, random, 5000).Position.Longitude, 11.0);
}

TEST(DopFault, RaisesOnlyTheDilutionsGiven) {
    TRandom random(1);
    TFaultEngine engine(TimelineOf(R"([{"kind":"dop","duration":3,"hdop":8.5,"pdop":12}])"), nullptr);
    const TReceiverReport report = ReportAt(engine, random, 0);
    EXPECT_EQ(report.HDOP, 8.5);
    EXPECT_EQ(report.PDOP, 12.0);
    // The fixture's own value stays. PDOP is likewise taken as given and not derived from the
    // other two, which would make it about 8.63.
    EXPECT_EQ(report.VDOP, 1.5);
}

TEST(SatellitesFault, DroppedSatellitesLoseSignalAndTooFewLoseTheFix) {
    struct TCase {
        const char* Drop;
        TFixMode Fix;
    };
    // Of eight satellites, six remain for a 3D fix, three allow only 2D, and two give none. The
    // last case names satellites of other systems that the fixture lacks, so nothing changes.
    const TCase cases[] = {
        {R"(["G01","G02"])", TFixMode::Fix3D},
        {R"(["G01","G02","G03","G04","G05"])", TFixMode::Fix2D},
        {R"(["G01","G02","G03","G04","G05","G06"])", TFixMode::None},
        {R"(["R01","E01","C01"])", TFixMode::Fix3D},
    };
    for (const TCase& c : cases) {
        TRandom random(1);
        // Drop is already a JSON array, so it goes in without quotes.
        TFaultEngine engine(TimelineOf(("[{\"kind\":\"satellites\",\"duration\":3,\"drop\":" + std::string(c.Drop) + "}]").c_str()),
                            nullptr);
        const TReceiverReport report = ReportAt(engine, random, 0);
        EXPECT_EQ(report.Fix, c.Fix) << c.Drop;
        const std::size_t dropped = nlohmann::json::parse(c.Drop).size();
        // The count below subtracts the whole list, so a case must name either GPS satellites only
        // or none. G01 has to be among them, because the first satellite's signal is checked.
        const bool gps = std::string(c.Drop).find('G') != std::string::npos;
        EXPECT_EQ(report.Satellites[0].SnrDbHz < 0, gps) << c.Drop;
        // The remaining satellites stay marked as used even when they are too few for a fix,
        // unlike in an outage.
        EXPECT_EQ(std::count_if(report.Satellites.begin(), report.Satellites.end(), [](auto& s) { return s.Used; }),
                  gps ? 8 - static_cast<long>(dropped) : 8);
    }
}

TEST(ClockTraps, RolloverAndClockJumpShiftTheReportedClockForTheirWhile) {
    const TSimMillis start = InstantOf(TDateTime{2024, 5, 1, 12, 0, 0, 0});
    TRandom random(1);
    // The windows overlap on purpose: rollover alone from 0 to 5 s, both from 5 to 10 s, the clock
    // jump alone from 10 to 15 s.
    TFaultEngine engine(TimelineOf(R"([{"kind":"rollover","start":0,"duration":10},
                                       {"kind":"clock-jump","start":5,"duration":10,"offset":-3600}])"),
                        nullptr);
    const auto shown = [&](TSimMillis sinceStart) {
        // Here the two times differ: the windows count from the start, while the shift applies to
        // the calendar instant. ReportedInstant needs only BeginBurst, no report.
        engine.BeginBurst(sinceStart, start + sinceStart);
        const TDateTime reading = CalendarOf(engine.ReportedInstant());
        return std::vector<int>{reading.Year, reading.Month, reading.Day, reading.Hour, reading.Minute, reading.Second};
    };
    // 1024 weeks are 7168 days, which lead from 1 May 2024 back to 15 September 2004 at the same
    // time of day.
    EXPECT_EQ(shown(0), (std::vector<int>{2004, 9, 15, 12, 0, 0})) << "1024 weeks early";
    EXPECT_EQ(shown(5000), (std::vector<int>{2004, 9, 15, 11, 0, 5})) << "both at once";
    EXPECT_EQ(shown(10000), (std::vector<int>{2024, 5, 1, 11, 0, 10}));
    EXPECT_EQ(shown(15000), (std::vector<int>{2024, 5, 1, 12, 0, 15})) << "after both, the truth's clock";
    EXPECT_FALSE(engine.ChangesReport()) << "a clock trap needs no report rendering";
}

} // namespace
} // namespace norvgps::faults
