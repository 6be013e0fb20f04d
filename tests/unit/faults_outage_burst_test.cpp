// An outage as a receiver's sentences show it, burst by burst: the fix goes, the satellites stay
// listed without signal, the signals return before the fix, a 2D fix comes before the 3D one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "faults/FaultEngine.h"
#include "FaultFixtures.h"
#include "receiver/NmeaProfile.h"

namespace norvgps::faults {
namespace {

// The outage runs from 1 s to 3 s, reacquisition to 4 s and the 2D fix to 5 s, so the rows at 1,
// 3, 4 and 5 s each sit on the first instant of a phase and catch a boundary that is off by one.
TEST(OutageBursts, SentenceBySentenceInProfile23) {
    const TSimMillis start = InstantOf(TDateTime{2024, 5, 1, 12, 0, 0, 0});
    TRandom random(1);
    TFaultEngine engine(ParseTimeline(nlohmann::json::parse(R"([{"kind":"outage","start":1,"duration":2,"reacquisition":1,"fix-2d":1}])"),
                                      "/faults"),
                        nullptr);
    receiver::TProfileOptions options;
    options.Profile = receiver::TNmeaProfile::Nmea23;
    // Without ZDA and VTG a burst comes down to the five sentences in each row: GGA, GLL, RMC, GSA
    // and GSV.
    options.Sentences.Set(receiver::TSentenceKind::ZDA, false);
    options.Sentences.Set(receiver::TSentenceKind::VTG, false);

    TReceiverReport base = testing::EightSatelliteReport();
    // Four satellites fit in a single GSV sentence, which keeps every burst at five lines.
    base.Satellites.resize(4);
    // A non-zero altitude makes the 2D phase visible: GGA leaves the field empty at 4 s and shows
    // 545.4 again at 5 s.
    base.Position.Altitude = 545.4;
    // Expected output at one second of the run. The rows are in time order because one engine
    // plays them all.
    struct TRow {
        TSimMillis Second;
        std::vector<std::string> Lines;
    };
    // The sentences of each second, checksums left out (each line's own is checked below).
    const TRow table[] = {
        {0,
         {"$GPGGA,120000.00,4800.0000,N,01100.0000,E,1,04,1.0,545.4,M,0.0,M,,", "$GPGLL,4800.0000,N,01100.0000,E,120000.00,A,A",
          "$GPRMC,120000.00,A,4800.0000,N,01100.0000,E,0.0,0.0,010524,0.0,E,A", "$GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,1.0,1.5",
          "$GPGSV,1,1,04,01,75,090,40,02,60,090,40,03,45,090,40,04,40,090,40"}},
        {1,
         {"$GPGGA,120001.00,,,,,0,00,,,M,,M,,", "$GPGLL,,,,,120001.00,V,N", "$GPRMC,120001.00,V,,,,,,,010524,,,N",
          "$GPGSA,A,1,,,,,,,,,,,,,,,", "$GPGSV,1,1,04,01,75,090,,02,60,090,,03,45,090,,04,40,090,"}},
        {3,
         {"$GPGGA,120003.00,,,,,0,00,,,M,,M,,", "$GPGLL,,,,,120003.00,V,N", "$GPRMC,120003.00,V,,,,,,,010524,,,N",
          "$GPGSA,A,1,,,,,,,,,,,,,,,", "$GPGSV,1,1,04,01,75,090,40,02,60,090,40,03,45,090,40,04,40,090,40"}},
        {4,
         {"$GPGGA,120004.00,4800.0000,N,01100.0000,E,1,04,1.0,,M,0.0,M,,", "$GPGLL,4800.0000,N,01100.0000,E,120004.00,A,A",
          "$GPRMC,120004.00,A,4800.0000,N,01100.0000,E,0.0,0.0,010524,0.0,E,A", "$GPGSA,A,2,01,02,03,04,,,,,,,,,1.8,1.0,1.5",
          "$GPGSV,1,1,04,01,75,090,40,02,60,090,40,03,45,090,40,04,40,090,40"}},
        {5,
         {"$GPGGA,120005.00,4800.0000,N,01100.0000,E,1,04,1.0,545.4,M,0.0,M,,", "$GPGLL,4800.0000,N,01100.0000,E,120005.00,A,A",
          "$GPRMC,120005.00,A,4800.0000,N,01100.0000,E,0.0,0.0,010524,0.0,E,A", "$GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,1.0,1.5",
          "$GPGSV,1,1,04,01,75,090,40,02,60,090,40,03,45,090,40,04,40,090,40"}},
    };
    for (const TRow& row : table) {
        const TSimMillis sinceStart = row.Second * MillisPerSecond;
        // Sets the phase of the outage that ApplyToReport then applies.
        engine.BeginBurst(sinceStart, start + sinceStart);
        // ApplyToReport edits the report in place, so each second starts from a fresh copy;
        // otherwise the fix removed at 1 s would still be missing at 5 s.
        TReceiverReport report = base;
        report.Position.Time = start + sinceStart;
        engine.ApplyToReport(report, random);
        const std::string burst = receiver::RenderBurst(report, options);
        std::vector<std::string> lines;
        // The step is at the end of the body, where `at` moves past the CRLF. Every line of the
        // burst has to end in one.
        for (std::size_t at = 0; at < burst.size();) {
            const std::size_t end = burst.find("\r\n", at);
            const std::string line = burst.substr(at, end - at);
            // Checked on the full line, before the checksum is cut off for the comparison with the
            // table.
            EXPECT_TRUE(testing::ChecksumMatches(line)) << line;
            lines.push_back(line.substr(0, line.find('*')));
            at = end + 2;
        }
        EXPECT_EQ(lines, row.Lines) << "at " << row.Second << " s";
    }
}

} // namespace
} // namespace norvgps::faults
