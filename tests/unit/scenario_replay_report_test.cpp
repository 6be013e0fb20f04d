// The report a replayed log's sentences give: fix, dilutions and satellites from GGA, GSA, GSV and
// RMC of every talker, what an epoch leaves out kept from the epochs before, bad lines passed over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "scenario/NmeaLog.h"
#include "receiver/NmeaProfile.h"
#include "simulator/NorvGPSSimulator.h"
#include "player/Player.h"
#include "scenario/ReplayReport.h"
#include "SimulatorFakes.h"
#include "player/SimulatorRenderer.h"

namespace norvgps {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A sentence with its correct checksum.
std::string S(const std::string& body) { return body + "*" + TNorvGPSSimulator::CalcChecksum(body); }

// A satellite as the tests compare it: system, number, elevation, azimuth, SNR, used.
using TSeen = std::tuple<TGnss, int, double, double, double, bool>;

std::vector<TSeen> Seen(const TReceiverReport& report) {
    std::vector<TSeen> seen;
    for (const TSatellite& s : report.Satellites) {
        seen.emplace_back(s.System, s.Number, s.ElevationDegrees, s.AzimuthDegrees, s.SnrDbHz, s.Used);
    }
    return seen;
}

TReceiverReport Read(const std::vector<std::string>& lines) {
    TReceiverReport report;
    report.Fix = TFixMode::None;
    ReadReplayReport(lines, report);
    return report;
}

constexpr TGnss GPS = TGnss::GPS;
constexpr TGnss GLO = TGnss::GLONASS;
constexpr TGnss GAL = TGnss::Galileo;
constexpr TGnss BDS = TGnss::BeiDou;

struct TEpochCase {
    const char* Name;
    std::vector<std::string> Lines;
    TFixMode Fix;
    double PDOP, HDOP, VDOP;
    std::vector<TSeen> Satellites;
};

void PrintTo(const TEpochCase& c, std::ostream* out) { *out << c.Name; }

class ReplayReportEpoch : public ::testing::TestWithParam<TEpochCase> {};

TEST_P(ReplayReportEpoch, GivesTheFixDilutionsAndSatellites) {
    const TEpochCase& c = GetParam();
    const TReceiverReport report = Read(c.Lines);
    EXPECT_EQ(report.Fix, c.Fix);
    EXPECT_DOUBLE_EQ(report.PDOP, c.PDOP);
    EXPECT_DOUBLE_EQ(report.HDOP, c.HDOP);
    EXPECT_DOUBLE_EQ(report.VDOP, c.VDOP);
    EXPECT_THAT(Seen(report), ElementsAreArray(c.Satellites));
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, ReplayReportEpoch,
    ::testing::Values(
        TEpochCase{"Gps23",
                   {S("$GPGGA,123519.00,4807.038,N,01131.000,E,1,03,0.9,545.4,M,46.9,M,,"),
                    S("$GPGSA,A,3,05,13,,,,,,,,,,,1.8,0.9,1.5"),
                    S("$GPGSV,2,1,05,05,42,265,45,13,70,054,49,15,29,127,,18,11,175,35"),
                    S("$GPGSV,2,2,05,02,05,360,20")},
                   TFixMode::Fix3D, 1.8, 0.9, 1.5,
                   {{GPS, 5, 42, 265, 45, true}, {GPS, 13, 70, 54, 49, true}, {GPS, 15, 29, 127, -1, false},
                    {GPS, 18, 11, 175, 35, false}, {GPS, 2, 5, 0, 20, false}}},
        // Per-system talkers with 4.11 signal IDs; GSA's system ID says whose IDs it lists.
        TEpochCase{"MultiSystem411",
                   {S("$GNGSA,A,3,07,,,,,,,,,,,,2.0,1.1,1.7,1"), S("$GNGSA,A,3,70,,,,,,,,,,,,2.0,1.1,1.7,2"),
                    S("$GNGSA,A,3,11,,,,,,,,,,,,2.0,1.1,1.7,3"), S("$GNGSA,A,3,21,,,,,,,,,,,,2.0,1.1,1.7,4"),
                    S("$GPGSV,1,1,01,07,50,100,40,1"), S("$GLGSV,1,1,01,70,30,200,38,1"),
                    S("$GAGSV,1,1,02,11,60,300,42,12,10,20,30,7"), S("$GBGSV,1,1,01,21,45,45,44,1"),
                    S("$GQGSV,1,1,01,02,80,135,41,1")},
                   TFixMode::Fix3D, 2.0, 1.1, 1.7,
                   {{GPS, 7, 50, 100, 40, true}, {GLO, 6, 30, 200, 38, true}, {GAL, 11, 60, 300, 42, true},
                    {GAL, 12, 10, 20, 30, false}, {BDS, 21, 45, 45, 44, true}, {GPS, 194, 80, 135, 41, false}}},
        // A GN list without system IDs: the ranges tell the systems apart.
        TEpochCase{"CombinedIdRanges",
                   {S("$GNGSA,A,2,07,70,305,410,195,40,,,,,,,3.1,2.2,2.0"),
                    S("$GNGSV,2,1,06,07,10,10,30,70,20,20,31,305,30,30,32,410,40,40,33"),
                    S("$GNGSV,2,2,06,195,50,50,34,40,35,190,35")},
                   TFixMode::Fix2D, 3.1, 2.2, 2.0,
                   {{GPS, 7, 10, 10, 30, true}, {GLO, 6, 20, 20, 31, true}, {GAL, 5, 30, 30, 32, true},
                    {BDS, 10, 40, 40, 33, true}, {GPS, 195, 50, 50, 34, true}, {GPS, 127, 35, 190, 35, true}}},
        // Profile 2.3's BeiDou talker and a GLONASS talker that gives slots.
        TEpochCase{"OtherTalkers",
                   {S("$BDGSV,1,1,01,33,15,90,25"), S("$GLGSV,1,1,01,05,25,80,26"),
                    S("$BDGSA,A,3,33,,,,,,,,,,,,1.5,1.0,1.1")},
                   TFixMode::Fix3D, 1.5, 1.0, 1.1,
                   {{BDS, 33, 15, 90, 25, true}, {GLO, 5, 25, 80, 26, false}}},
        TEpochCase{"NoFixAnywhere",
                   {S("$GPGGA,,,,,,0,00,,,M,,M,,"), S("$GPGSA,A,1,,,,,,,,,,,,,,,"), S("$GPRMC,,V,,,,,,,,,,N"),
                    S("$GPGSV,1,1,01,05,42,265,")},
                   TFixMode::None, 0, 0, 0, {{GPS, 5, 42, 265, -1, false}}},
        // A receiver that says its fix is invalid has none, whatever GSA still says.
        TEpochCase{"InvalidRmcOutranksGsa",
                   {S("$GPGSA,A,3,05,,,,,,,,,,,,1.8,0.9,1.5"), S("$GPRMC,123519,V,4807.038,N,01131.000,E,,,230394,,")},
                   TFixMode::None, 1.8, 0.9, 1.5, {}},
        TEpochCase{"GgaWithAltitudeIs3D",
                   {S("$GPGGA,123519,4807.038,N,01131.000,E,1,08,1.3,545.4,M,46.9,M,,")},
                   TFixMode::Fix3D, 0, 1.3, 0, {}},
        TEpochCase{"GgaWithoutAltitudeIs2D",
                   {S("$GPGGA,123519,4807.038,N,01131.000,E,2,08,1.4,,M,,M,,")}, TFixMode::Fix2D, 0, 1.4, 0, {}},
        TEpochCase{"ValidRmcAloneIs2D", {S("$GNRMC,123519,A,4807.038,N,01131.000,E,1.0,90.0,230394,,,A")},
                   TFixMode::Fix2D, 0, 0, 0, {}},
        TEpochCase{"ValidGllAloneIs2D", {S("$GLGLL,4916.45,N,12311.12,W,225444,A,A")}, TFixMode::Fix2D, 0, 0, 0, {}},
        TEpochCase{"InvalidGllOutranksValidRmc",
                   {S("$GNRMC,123519,A,4807.038,N,01131.000,E,1.0,90.0,230394,,,A"), S("$GNGLL,4916.45,N,12311.12,W,225444,V,N")},
                   TFixMode::None, 0, 0, 0, {}},
        // GSA's HDOP goes with its PDOP and VDOP, whichever sentence comes first.
        TEpochCase{"GsaHdopOverGga",
                   {S("$GPGGA,123519,4807.038,N,01131.000,E,1,08,9.9,545.4,M,46.9,M,,"),
                    S("$GPGSA,A,3,05,,,,,,,,,,,,1.8,0.9,1.5")},
                   TFixMode::Fix3D, 1.8, 0.9, 1.5, {}},
        // A line garbled on the way (wrong checksum), lines that are no sentences, blocks without
        // a position, unknown talkers and IDs and fields cut short are passed over.
        TEpochCase{"DamagedLinesArePassedOver",
                   {"$GPGSV,1,1,01,05,42,265,45*00", "garbage", "", "# note", "$GPGSA,A",
                    S("$GPGSV,1,1,04,06,,120,30,08,45,,30,09,95,120,30,10,45,400,30"), S("$GPGSV,1,1,02,11,4"),
                    S("$XXGSV,1,1,01,12,45,120,30"), S("$GPGSV,1,1,01,99,45,120,30"), S("$GPGSV,1,1,01,ab,45,120,30"),
                    S("$GPGGA,123519,4807.038,N,01131.000,E,x,08,-1,545.4,M,46.9,M,,"), S("$GPGSA,A,9,,,,,,,,,,,,,,,"),
                    S("$PGRME,15.0,M,45.0,M,25.0,M"), S("$GPGSV,1,1,01,14,45,120,30")},
                   TFixMode::None, 0, 0, 0, {{GPS, 14, 45, 120, 30, false}}},
        // NMEA 4.11 lists a satellite once per signal; the strongest signal is kept.
        TEpochCase{"SatelliteOncePerSignal",
                   {S("$GPGSV,1,1,01,05,42,265,30,1"), S("$GPGSV,1,1,01,05,42,265,44,8"),
                    S("$GPGSV,1,1,01,05,42,265,,6")},
                   TFixMode::None, 0, 0, 0, {{GPS, 5, 42, 265, 44, false}}}),
    [](const ::testing::TestParamInfo<TEpochCase>& p) { return std::string(p.param.Name); });

TEST(ReplayReport, AnEpochKeepsWhatItDoesNotSay) {
    TReceiverReport report = Read({S("$GPGGA,120000,4807.0,N,01131.0,E,1,02,0.9,545.4,M,46.9,M,,"),
                                   S("$GPGSA,A,3,05,13,,,,,,,,,,,1.8,0.9,1.5"),
                                   S("$GPGSV,1,1,03,05,42,265,45,13,70,054,49,15,29,127,40")});
    // No GSV this epoch: the sky stays, GSA's new choice of satellites applies to it.
    ReadReplayReport({S("$GPGGA,120001,4807.0,N,01131.0,E,1,02,,545.4,M,46.9,M,,"), S("$GPGSA,A,3,15,,,,,,,,,,,,2.8,,2.5")},
                     report);
    EXPECT_EQ(report.Fix, TFixMode::Fix3D);
    EXPECT_DOUBLE_EQ(report.PDOP, 2.8);
    EXPECT_DOUBLE_EQ(report.HDOP, 0.9);  // empty in both: kept
    EXPECT_THAT(Seen(report), ElementsAre(TSeen{GPS, 5, 42, 265, 45, false}, TSeen{GPS, 13, 70, 54, 49, false},
                                          TSeen{GPS, 15, 29, 127, 40, true}));
    // No GSA this epoch: a new sky keeps the used marks of the satellites still in it.
    ReadReplayReport({S("$GPGSV,1,1,02,15,30,128,41,16,10,300,20")}, report);
    EXPECT_THAT(Seen(report), ElementsAre(TSeen{GPS, 15, 30, 128, 41, true}, TSeen{GPS, 16, 10, 300, 20, false}));
    // An epoch of nothing readable changes nothing.
    const auto before = Seen(report);
    ReadReplayReport({"$GPGSV,1,1,01,05,42,265,45*00", "noise"}, report);
    EXPECT_EQ(Seen(report), before);
    EXPECT_EQ(report.Fix, TFixMode::Fix3D);
}

// What the receiver's own profiles render comes back as it went out: the two read the same
// conventions of talkers and satellite IDs.
TEST(ReplayReport, ReadsBackWhatTheProfilesRender) {
    TReceiverReport sent;
    sent.Position.Latitude = 48.1;
    sent.Position.Longitude = 11.5;
    sent.Position.Altitude = 520;
    sent.Fix = TFixMode::Fix3D;
    sent.PDOP = 1.9;
    sent.HDOP = 1.1;
    sent.VDOP = 1.5;
    sent.Satellites = {{GPS, 3, 40, 120, 44, true},  {GPS, 17, 12, 300, 31, false}, {GLO, 1, 55, 60, 40, true},
                       {GLO, 24, 20, 200, -1, false}, {GAL, 36, 70, 10, 45, true},  {BDS, 63, 30, 250, 38, true}};
    struct TCase {
        receiver::TNmeaProfile Profile;
        std::vector<TGnss> Systems;
    };
    const TCase cases[] = {{receiver::TNmeaProfile::Nmea411, {GPS, GLO, GAL, BDS}},
                           {receiver::TNmeaProfile::Nmea23, {GPS, GLO}},
                           {receiver::TNmeaProfile::Nmea23, {GPS, GAL, BDS}},
                           {receiver::TNmeaProfile::Nmea23, {BDS, GLO, GAL, GPS}},
                           {receiver::TNmeaProfile::Nmea23, {GAL}},
                           {receiver::TNmeaProfile::Nmea23, {BDS}}};
    for (const TCase& c : cases) {
        receiver::TProfileOptions options;
        options.Profile = c.Profile;
        options.Systems = c.Systems;
        const std::string burst = receiver::RenderBurst(sent, options);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < burst.size();) {
            const std::size_t end = burst.find("\r\n", at);
            lines.push_back(burst.substr(at, end - at));
            at = end + 2;
        }
        const TReceiverReport read = Read(lines);
        std::vector<TSeen> expected;
        for (const TGnss system : c.Systems) {
            for (const TSatellite& s : sent.Satellites) {
                if (s.System == system) {
                    expected.emplace_back(s.System, s.Number, s.ElevationDegrees, s.AzimuthDegrees, s.SnrDbHz, s.Used);
                }
            }
        }
        SCOPED_TRACE(burst);
        EXPECT_EQ(read.Fix, TFixMode::Fix3D);
        EXPECT_DOUBLE_EQ(read.PDOP, sent.PDOP);
        EXPECT_DOUBLE_EQ(read.HDOP, sent.HDOP);
        EXPECT_DOUBLE_EQ(read.VDOP, sent.VDOP);
        EXPECT_THAT(Seen(read), ElementsAreArray(expected));
    }
}

class TCollectingSink final : public TBurstSink {
public:
    bool Deliver(std::string_view) override { return true; }
};

class TReportObserver final : public TPlayerObserver {
public:
    void OnBurst(const TBurstRecord& record, bool) override { Reports.push_back(record.Report); }
    std::vector<TReceiverReport> Reports;
};

// Every front end plays a log through the player, so the report must be in its burst records.
TEST(ReplayReport, ThePlayersReplayBurstsCarryIt) {
    const std::string log = S("$GPGGA,120000.00,4807.0,N,01131.0,E,1,2,0.9,545.4,M,46.9,M,,") + "\n" +
                            S("$GPGSA,A,3,05,13,,,,,,,,,,,1.8,0.9,1.5") + "\n" +
                            S("$GPGSV,1,1,02,05,42,265,45,13,70,054,49") + "\n" +
                            S("$GPGGA,120001.00,,,,,0,0,,,M,,M,,") + "\n";
    const TInputFileOpener opener = [&log](const std::string&) { return MakeMemoryInputFile(log); };
    TSimulatorSeams seams;
    auto portScript = std::make_shared<testing::TPortScript>();
    seams.Port = std::make_unique<testing::TRecordingPort>(portScript);
    seams.DeviceMap = std::make_unique<testing::TFakeDeviceMap>(std::make_shared<testing::TDeviceMapScript>());
    seams.Clock = std::make_unique<testing::TSequencedClock>(std::make_shared<testing::TClockScript>());
    seams.Regional = std::make_unique<testing::TFakeRegionalSettings>();
    seams.ErrorReport = std::make_unique<testing::TRecordingErrorReport>(std::make_shared<std::vector<std::string>>());
    TNorvGPSSimulator simulator(std::move(seams));
    TSimulatorRenderer renderer(simulator, nullptr);
    TCollectingSink sink;
    TReportObserver observer;
    TPlayer player(renderer, sink, TPlayerOptions{});
    player.AddObserver(&observer);
    for (int round = 0; round < 2; ++round) {
        // A log opened again starts from no fix and no sky, whatever the last one ended with.
        player.SetReplay(std::make_unique<TNmeaLogReader>(opener, "log", MillisPerSecond), false);
        observer.Reports.clear();
        while (player.Step()) {
        }
        ASSERT_EQ(observer.Reports.size(), 2U);
        const TReceiverReport& first = observer.Reports[0];
        EXPECT_EQ(first.Fix, TFixMode::Fix3D);
        EXPECT_NEAR(first.Position.Latitude, 48.0 + 7.0 / 60.0, 1e-9);
        EXPECT_THAT(Seen(first), ElementsAre(TSeen{GPS, 5, 42, 265, 45, true}, TSeen{GPS, 13, 70, 54, 49, true}));
        EXPECT_EQ(observer.Reports[1].Fix, TFixMode::None);
        EXPECT_EQ(observer.Reports[1].Satellites.size(), 2U);
    }
    player.SetReplay(std::make_unique<TNmeaLogReader>(
                         [](const std::string&) { return MakeMemoryInputFile(S("$GPZDA,120000.00,01,05,2024,00,00") + "\n"); },
                         "plain", MillisPerSecond),
                     false);
    observer.Reports.clear();
    ASSERT_TRUE(player.Step());
    EXPECT_EQ(observer.Reports.front().Fix, TFixMode::None);
    EXPECT_THAT(observer.Reports.front().Satellites, IsEmpty());
}

} // namespace
} // namespace norvgps
