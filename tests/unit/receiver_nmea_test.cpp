// The NMEA profiles 2.3 and 4.11: whole bursts of a small report, the burst without a fix,
// talkers and IDs of each system, GSV pages, sentence lengths and the sentence switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "receiver/NmeaProfile.h"

namespace norvgps::testing {
namespace {

using receiver::RenderBurst;
using receiver::TNmeaProfile;
using receiver::TProfileOptions;

// The lines of a burst without their CR LF; each must end in one.
std::vector<std::string> Lines(const std::string& burst)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    // An empty burst gives an empty list and no failure, so callers that need a sentence must
    // check the count themselves. Text after the last CR LF is reported as a failure and left out
    // of the result.
    while (at < burst.size()) {
        const std::size_t end = burst.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "no CR LF after " << burst.substr(at);
            break;
        }
        lines.push_back(burst.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The sentence without its checksum, after checking that the checksum is right.
std::string Body(const std::string& sentence)
{
    const std::size_t star = sentence.rfind('*');
    // The test for npos can't be dropped: npos + 3 wraps round to 2, so a two-character text such
    // as "$G" without a star would otherwise pass the length test. The length test wants exactly
    // two characters after the last star.
    if (sentence.empty() || sentence[0] != '$' || star == std::string::npos || star + 3 != sentence.size()) {
        ADD_FAILURE() << "malformed: " << sentence;
        return sentence;
    }
    unsigned sum = 0;
    // The sum covers what lies between '$' and '*', both left out. The cast to unsigned char keeps
    // a character above 127 from being sign-extended into the higher bits of the sum.
    for (std::size_t i = 1; i < star; ++i) {
        sum ^= static_cast<unsigned char>(sentence[i]);
    }
    // An XOR of bytes stays below 256, so two digits and the terminator are enough and snprintf
    // cuts nothing off.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum);
    EXPECT_EQ(sentence.substr(star + 1), digits) << sentence;
    return sentence.substr(0, star);
}

// Joins Lines and Body, so a test that goes through here has line ends, checksums and lengths
// checked before it compares any content. Failures are recorded without stopping, and a malformed
// sentence is still returned whole, so the caller's comparison shows it too.
std::vector<std::string> Bodies(const std::string& burst)
{
    std::vector<std::string> bodies;
    for (const std::string& line : Lines(burst)) {
        // Lines has taken the CR LF off, but the limit counts it, hence the 2.
        EXPECT_LE(line.size() + 2, receiver::MaxSentenceLength) << line;
        bodies.push_back(Body(line));
    }
    return bodies;
}

// Splits at commas and keeps empty fields, so positions stay fixed: index 0 is the address such as
// "$GPGSV" and index n is the nth field after it. "a,,b" gives "a", "" and "b"; a trailing comma
// gives a last empty field.
std::vector<std::string> Fields(const std::string& body)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = body.find(',', at);
        // Without a further comma the count is npos - at, which substr cuts to what remains. After
        // a trailing comma, at equals the size, which substr accepts and answers with an empty
        // string.
        fields.push_back(body.substr(at, comma - at));
        if (comma == std::string::npos) {
            return fields;
        }
        at = comma + 1;
    }
}

// 2022-01-01T12:34:56.789 in Sydney, 10 m/s on a course of 359.96°: five GPS satellites in view
// (four used, one without signal) and one used Galileo satellite.
TReceiverReport SydneyReport()
{
    // The values are picked to show rounding in the output. The milliseconds 789 are cut to .78,
    // not rounded; latitude -33.865 is 33° and 0.865 * 60 = 51.9 minutes, so 3351.9000,S; 10 m/s
    // is 19.4 knots and 36.0 km/h; a course of 359.96 would round to 360.0 and must read 0.0.
    TReceiverReport report;
    report.Position.Time = InstantOf(TDateTime{2022, 1, 1, 12, 34, 56, 789});
    report.Position.Latitude = -33.865;
    report.Position.Longitude = 151.2094;
    report.Position.Altitude = 40.04;
    report.Position.SpeedMetresPerSecond = 10.0;
    report.Position.CourseDegrees = 359.96;
    report.Fix = TFixMode::Fix3D;
    report.PDOP = 2.04;
    report.HDOP = 1.26;
    report.VDOP = 1.61;
    // The order matters: the expected GSA and GSV sentences list satellites as they stand here,
    // with 7 after 31, and tests drop the Galileo satellite with pop_back, so it must stay last.
    // For GPS 14 the azimuth 359.7 rounds to 360 and is written 000, and the negative SNR gives an
    // empty field.
    report.Satellites = {
        {TGnss::GPS, 3, 45.4, 10.2, 40.6, true},   {TGnss::GPS, 14, 10.4, 359.7, -1.0, false},
        {TGnss::GPS, 22, 80.0, 180.0, 49.6, true}, {TGnss::GPS, 31, 30.0, 270.0, 44.0, true},
        {TGnss::GPS, 7, 60.0, 90.0, 47.0, true},   {TGnss::Galileo, 5, 20.0, 45.0, 36.0, true},
    };
    return report;
}

// Sentences is left at its default, which the whole bursts below expect to include all seven
// kinds. The heading is a value of its own, shown in VTG as 347.5,M; a test that changes the
// course doesn't change it. GeoHeight is the second height of GGA, field 11.
TProfileOptions SydneyOptions(TNmeaProfile profile, std::vector<TGnss> systems)
{
    TProfileOptions options;
    options.Profile = profile;
    options.Systems = std::move(systems);
    options.MagneticHeading = 347.5;
    options.MagneticVariation = 12.5;
    options.VariationWest = true;
    options.GeoHeight = 34.2;
    return options;
}

TEST(NmeaProfileTest, WholeBurstsOfEachProfile)
{
    TReceiverReport gpsOnly = SydneyReport();
    gpsOnly.Satellites.pop_back();
    // The second and third cases differ in the profile alone: 4.11 adds a last field to RMC, GSA
    // and GSV. The first and third differ in the systems: with two, the talker becomes GN except
    // in GSV, which keeps the talker of its own system, and GSA is written once per system.
    const struct {
        const char* Name;
        TReceiverReport Report;
        TProfileOptions Options;
        std::vector<std::string> Expected;
    } cases[] = {
        {"4.11, GPS and Galileo", SydneyReport(), SydneyOptions(TNmeaProfile::Nmea411, {TGnss::GPS, TGnss::Galileo}),
         {
             "$GNZDA,123456.78,01,01,2022,00,00",
             "$GNGGA,123456.78,3351.9000,S,15112.5640,E,1,05,1.3,40.0,M,34.2,M,,",
             "$GNGLL,3351.9000,S,15112.5640,E,123456.78,A,A",
             "$GNVTG,0.0,T,347.5,M,19.4,N,36.0,K,A",
             "$GNRMC,123456.78,A,3351.9000,S,15112.5640,E,19.4,0.0,010122,12.5,W,A,S",
             "$GNGSA,A,3,03,22,31,07,,,,,,,,,2.0,1.3,1.6,1",
             "$GNGSA,A,3,05,,,,,,,,,,,,2.0,1.3,1.6,3",
             "$GPGSV,2,1,05,03,45,010,41,14,10,000,,22,80,180,50,31,30,270,44,1",
             "$GPGSV,2,2,05,07,60,090,47,1",
             "$GAGSV,1,1,01,05,20,045,36,7",
         }},
        {"2.3, GPS", gpsOnly, SydneyOptions(TNmeaProfile::Nmea23, {TGnss::GPS}),
         {
             "$GPZDA,123456.78,01,01,2022,00,00",
             "$GPGGA,123456.78,3351.9000,S,15112.5640,E,1,04,1.3,40.0,M,34.2,M,,",
             "$GPGLL,3351.9000,S,15112.5640,E,123456.78,A,A",
             "$GPVTG,0.0,T,347.5,M,19.4,N,36.0,K,A",
             "$GPRMC,123456.78,A,3351.9000,S,15112.5640,E,19.4,0.0,010122,12.5,W,A",
             "$GPGSA,A,3,03,22,31,07,,,,,,,,,2.0,1.3,1.6",
             "$GPGSV,2,1,05,03,45,010,41,14,10,000,,22,80,180,50,31,30,270,44",
             "$GPGSV,2,2,05,07,60,090,47",
         }},
        {"4.11, GPS", gpsOnly, SydneyOptions(TNmeaProfile::Nmea411, {TGnss::GPS}),
         {
             "$GPZDA,123456.78,01,01,2022,00,00",
             "$GPGGA,123456.78,3351.9000,S,15112.5640,E,1,04,1.3,40.0,M,34.2,M,,",
             "$GPGLL,3351.9000,S,15112.5640,E,123456.78,A,A",
             "$GPVTG,0.0,T,347.5,M,19.4,N,36.0,K,A",
             "$GPRMC,123456.78,A,3351.9000,S,15112.5640,E,19.4,0.0,010122,12.5,W,A,S",
             "$GPGSA,A,3,03,22,31,07,,,,,,,,,2.0,1.3,1.6,1",
             "$GPGSV,2,1,05,03,45,010,41,14,10,000,,22,80,180,50,31,30,270,44,1",
             "$GPGSV,2,2,05,07,60,090,47,1",
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Comparing whole vectors also fixes the order and the number of sentences, so a new kind
        // that is on by default has to be added to these lists.
        EXPECT_EQ(Bodies(RenderBurst(c.Report, c.Options)), c.Expected);
    }
}

TEST(NmeaProfileTest, WithoutAFixThePositionIsEmptyAndMarkedInvalid)
{
    TReceiverReport report = SydneyReport();
    // The report keeps its coordinates, speed and dilutions, so the empty fields expected below
    // must follow from Fix and not from missing values. Time, date and the satellites in view are
    // still written.
    report.Fix = TFixMode::None;
    // Keeps GPS 3 and GPS 14, which fit on one GSV page. Both are then marked unused, so the GSA
    // has twelve empty IDs followed by three empty dilutions.
    report.Satellites.resize(2);
    for (TSatellite& satellite : report.Satellites) {
        satellite.Used = false;
    }
    const struct {
        TNmeaProfile Profile;
        std::vector<std::string> Expected;
    } cases[] = {
        {TNmeaProfile::Nmea411,
         {
             "$GPZDA,123456.78,01,01,2022,00,00",
             "$GPGGA,123456.78,,,,,0,00,,,M,,M,,",
             "$GPGLL,,,,,123456.78,V,N",
             "$GPVTG,,T,,M,,N,,K,N",
             "$GPRMC,123456.78,V,,,,,,,010122,,,N,V",
             "$GPGSA,A,1,,,,,,,,,,,,,,,,1",
             "$GPGSV,1,1,02,03,45,010,41,14,10,000,,1",
         }},
        {TNmeaProfile::Nmea23,
         {
             "$GPZDA,123456.78,01,01,2022,00,00",
             "$GPGGA,123456.78,,,,,0,00,,,M,,M,,",
             "$GPGLL,,,,,123456.78,V,N",
             "$GPVTG,,T,,M,,N,,K,N",
             "$GPRMC,123456.78,V,,,,,,,010122,,,N",
             "$GPGSA,A,1,,,,,,,,,,,,,,,",
             "$GPGSV,1,1,02,03,45,010,41,14,10,000,",
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Profile));
        EXPECT_EQ(Bodies(RenderBurst(report, SydneyOptions(c.Profile, {TGnss::GPS}))), c.Expected);
    }
}

TEST(NmeaProfileTest, A2DFixHasAPositionWithoutAltitudeAndGsaMode2)
{
    // Altitude is still 40.04 in the report; the mode alone must empty GGA field 9, while its unit
    // M and the geoid height stay.
    TReceiverReport report = SydneyReport();
    report.Fix = TFixMode::Fix2D;
    report.Satellites.pop_back();
    const std::vector<std::string> burst = Bodies(RenderBurst(report, SydneyOptions(TNmeaProfile::Nmea23, {TGnss::GPS})));
    // Five single sentences, one GSA and two GSV pages for five satellites make 8. The fatal check
    // has to come before the unchecked indexing below.
    ASSERT_EQ(burst.size(), 8u);
    EXPECT_EQ(burst[1], "$GPGGA,123456.78,3351.9000,S,15112.5640,E,1,04,1.3,,M,34.2,M,,");
    EXPECT_EQ(burst[4], "$GPRMC,123456.78,A,3351.9000,S,15112.5640,E,19.4,0.0,010122,12.5,W,A");
    EXPECT_EQ(burst[5], "$GPGSA,A,2,03,22,31,07,,,,,,,,,2.0,1.3,1.6");
}

TEST(NmeaProfileTest, EachSystemHasItsTalkerIdsAndSignal)
{
    // The numbers sit at or near the ends of their ranges. GLONASS is the one system whose GSV ID
    // is shifted, by 64: 1 becomes 65, 8 becomes 72 and 24 becomes 88. BeiDou changes its talker
    // from BD to GB between the profiles, and under 4.11 the last field is 7 for Galileo and 1 for
    // the others.
    const struct {
        TNmeaProfile Profile;
        TGnss System;
        int Number;
        const char* Gsv;  // the system's GSV sentence for its one satellite
    } cases[] = {
        {TNmeaProfile::Nmea23, TGnss::GPS, 32, "$GPGSV,1,1,01,32,30,100,40"},
        {TNmeaProfile::Nmea23, TGnss::GLONASS, 1, "$GLGSV,1,1,01,65,30,100,40"},
        {TNmeaProfile::Nmea23, TGnss::GLONASS, 24, "$GLGSV,1,1,01,88,30,100,40"},
        {TNmeaProfile::Nmea23, TGnss::Galileo, 36, "$GAGSV,1,1,01,36,30,100,40"},
        {TNmeaProfile::Nmea23, TGnss::BeiDou, 63, "$BDGSV,1,1,01,63,30,100,40"},
        {TNmeaProfile::Nmea411, TGnss::GPS, 1, "$GPGSV,1,1,01,01,30,100,40,1"},
        {TNmeaProfile::Nmea411, TGnss::GLONASS, 8, "$GLGSV,1,1,01,72,30,100,40,1"},
        {TNmeaProfile::Nmea411, TGnss::Galileo, 2, "$GAGSV,1,1,01,02,30,100,40,7"},
        {TNmeaProfile::Nmea411, TGnss::BeiDou, 19, "$GBGSV,1,1,01,19,30,100,40,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Gsv);
        TReceiverReport report = SydneyReport();
        report.Satellites = {TSatellite{c.System, c.Number, 30, 100, 40, true}};
        TProfileOptions options = SydneyOptions(c.Profile, {c.System});
        // With GSV alone switched on and one satellite in view, the burst is a single sentence and
        // can be compared as a whole.
        options.Sentences = receiver::TSentenceSet{receiver::BitOf(receiver::TSentenceKind::GSV)};
        EXPECT_EQ(Bodies(RenderBurst(report, options)), std::vector<std::string>{c.Gsv});
    }
    // Indexed by the numeric value of TGnss, so GPS, GLONASS, Galileo and BeiDou must keep the
    // values 0 to 3 in this order. The comma is part of the text, so that the whole last field is
    // compared and "11" can't pass for "1".
    const char* systemIds[] = {",1", ",2", ",3", ",4"};
    for (TGnss system : {TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou}) {
        TReceiverReport report = SydneyReport();
        report.Satellites = {TSatellite{system, 5, 30, 100, 40, true}};
        TProfileOptions options = SydneyOptions(TNmeaProfile::Nmea411, {system});
        options.Sentences = receiver::TSentenceSet{receiver::BitOf(receiver::TSentenceKind::GSA)};
        const std::string gsa = Bodies(RenderBurst(report, options)).at(0);
        EXPECT_EQ(gsa.substr(gsa.rfind(',')), systemIds[static_cast<int>(system)]) << gsa;
    }
}

TEST(NmeaProfileTest, BeiDouNumbersUpTo63KeepTheirIdsInGsa)
{
    // The used IDs of a GSA carrying BeiDou C06, C46 and C63 with GPS 1 to make up a fix.
    const struct {
        // Under 2.3 a GSA has no system field, so with several systems the BeiDou IDs are raised
        // by 200, 6 becoming 206. With BeiDou alone the talker BD tells the system, and under 4.11
        // the last field does, so there the numbers stay as they are.
        TNmeaProfile Profile;
        std::vector<TGnss> Systems;
        // The closing comma belongs to the prefix: it makes the third ID end there, so a longer
        // number beginning with 63 doesn't match.
        const char* Gsa;  // the BeiDou GSA's fields up to the first empty ID
    } cases[] = {
        {TNmeaProfile::Nmea23, {TGnss::BeiDou}, "$BDGSA,A,3,06,46,63,"},
        {TNmeaProfile::Nmea23, {TGnss::GPS, TGnss::BeiDou}, "$GNGSA,A,3,206,246,263,"},
        {TNmeaProfile::Nmea411, {TGnss::GPS, TGnss::BeiDou}, "$GNGSA,A,3,06,46,63,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Gsa);
        TReceiverReport report = SydneyReport();
        report.Satellites = {TSatellite{TGnss::GPS, 1, 50, 10, 40, true}, TSatellite{TGnss::BeiDou, 6, 30, 100, 40, true},
                             TSatellite{TGnss::BeiDou, 46, 40, 200, 40, true}, TSatellite{TGnss::BeiDou, 63, 20, 300, 40, true}};
        TProfileOptions options = SydneyOptions(c.Profile, c.Systems);
        options.Sentences = receiver::TSentenceSet{receiver::BitOf(receiver::TSentenceKind::GSA)};
        const std::vector<std::string> bodies = Bodies(RenderBurst(report, options));
        // The GSA is searched for by its prefix because with two systems the burst also carries
        // one for GPS, and this test doesn't depend on their order.
        const auto beidou = std::find_if(bodies.begin(), bodies.end(), [&](const std::string& body) {
            return body.starts_with(c.Gsa);
        });
        EXPECT_NE(beidou, bodies.end()) << ::testing::PrintToString(bodies);
    }
}

TEST(NmeaProfileTest, FullSkiesStayWithinTheLengthAndPageTheirSatellites)
{
    // Twelve used and nine more in view per system, with the widest values every field can take.
    TReceiverReport report = SydneyReport();
    // Just short of the pole and of the date line: 0.99999 * 60 = 59.9994 minutes, the largest
    // degrees and minutes with a sign that must turn into S and W. The length itself is checked in
    // Bodies.
    report.Position.Latitude = -89.99999;
    report.Position.Longitude = -179.99999;
    report.Position.Altitude = -99999.9;
    report.Position.SpeedMetresPerSecond = 5000.0;
    // 359.94 rounds down to 359.9 and so keeps its full width, where the 359.96 of SydneyReport
    // would wrap to the short 0.0.
    report.Position.CourseDegrees = 359.94;
    report.PDOP = 150.0;
    report.HDOP = 99.94;
    report.VDOP = 120.0;
    report.Satellites.clear();
    const std::vector<TGnss> systems = {TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou};
    for (TGnss system : systems) {
        for (int number = 1; number <= 21; ++number) {
            // Each value meets a limit: 89.6 rounds to 90, 359.6 rounds to 360 and wraps to 000,
            // and 99.7 is held at 99 because SNR has two digits. Twelve used satellites fill all
            // the ID fields of one GSA, and four systems of twelve give the 48 of GGA.
            report.Satellites.push_back(TSatellite{system, number, 89.6, 359.6, 99.7, number <= 12});
        }
    }
    for (TNmeaProfile profile : {TNmeaProfile::Nmea23, TNmeaProfile::Nmea411}) {
        SCOPED_TRACE(static_cast<int>(profile));
        TProfileOptions options = SydneyOptions(profile, systems);
        // RMC field 10 carries the size without the sign, here rounded to 180.0; the direction has
        // a field of its own.
        options.MagneticVariation = -179.96;
        options.GeoHeight = -999.9;
        const std::vector<std::string> bodies = Bodies(RenderBurst(report, options));
        std::size_t gsa = 0;
        std::size_t gsv = 0;
        for (const std::string& body : bodies) {
            const std::vector<std::string> fields = Fields(body);
            if (body.substr(3, 3) == "GSA") {
                ++gsa;
                // 150.0 is held at 99.9, the widest value the field takes, while the 99.94 of HDOP
                // gets there by plain rounding. Field 14 is the twelfth ID, as the IDs fill fields
                // 3 to 14.
                EXPECT_EQ(fields.at(15), "99.9");  // PDOP
                EXPECT_EQ(fields.at(16), "99.9");  // HDOP 99.94
                EXPECT_EQ(fields.at(14).empty(), false);
            }
            if (body.substr(3, 3) == "GSV") {
                // Pages 1 to 5 of 21 satellites: four on each but the last, which has one.
                const std::size_t page = std::stoul(fields.at(2));
                EXPECT_EQ(fields.at(1), "6");
                EXPECT_EQ(fields.at(3), "21");
                const std::size_t blocks = page < 6 ? 4 : 1;
                // Four leading fields, counting the address, then four per satellite, and under
                // 4.11 the signal ID. A full page has 4 + 16 = 20 fields, or 21 under 4.11; the
                // sixth page has 8 or 9.
                EXPECT_EQ(fields.size(), 4 + 4 * blocks + (profile == TNmeaProfile::Nmea411 ? 1 : 0)) << body;
                // Fields 4 to 7 are the first satellite's block, which is present on the last page
                // as well.
                EXPECT_EQ(fields.at(5), "90");
                EXPECT_EQ(fields.at(6), "000");
                EXPECT_EQ(fields.at(7), "99");
                ++gsv;
            }
            if (body.substr(3, 3) == "RMC") {
                EXPECT_EQ(fields.at(3), "8959.9994");
                EXPECT_EQ(fields.at(5), "17959.9994");
                EXPECT_EQ(fields.at(8), "359.9");
                EXPECT_EQ(fields.at(10), "180.0");
            }
            if (body.substr(3, 3) == "GGA") {
                EXPECT_EQ(fields.at(7), "48");
            }
        }
        // Without these counts the checks inside the loop would pass unnoticed if no GSA or GSV
        // were written. 21 satellites at four to a page need six pages per system.
        EXPECT_EQ(gsa, 4u);
        EXPECT_EQ(gsv, 4u * 6u);
    }
}

// Heights are written digit by digit while they are exact counts of tenths and through the
// general conversion beyond; both must read the same, and a sentence longer than any real one
// (a height of 1e300) must still come out whole with its checksum.
TEST(NmeaProfileTest, NumbersAtTheEdgesOfTheirFields)
{
    // The exact decimal value of the double nearest to 1e300, which is why it isn't a 1 followed
    // by zeros. 1e20 is exact as a double and does read that way.
    const std::string huge =
        "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704"
        "4438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689532349707999"
        "45081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.0";
    // Halves round away from zero, -0.05 to -0.1, and a value that rounds to zero loses its minus
    // sign, -0.04 giving 0.0. Every pair fills both height fields of one GGA.
    const struct {
        double Altitude;
        double GeoHeight;
        std::string AltitudeText;
        std::string GeoHeightText;
    } cases[] = {
        {-0.04, 0.05, "0.0", "0.1"},
        {-0.05, 545.45, "-0.1", "545.5"},
        {1e20, -112589990684262.46, "100000000000000000000.0", "-112589990684262.5"},
        {1e300, -1e300, huge, "-" + huge},
    };
    for (const auto& c : cases) {
        TReceiverReport report = SydneyReport();
        report.Position.Altitude = c.Altitude;
        TProfileOptions options = SydneyOptions(TNmeaProfile::Nmea23, {TGnss::GPS});
        options.GeoHeight = c.GeoHeight;
        options.Sentences = {receiver::BitOf(receiver::TSentenceKind::GGA)};
        // Lines and Body are called directly because Bodies would also apply MaxSentenceLength,
        // which the 1e300 case is meant to exceed.
        const std::vector<std::string> lines = Lines(RenderBurst(report, options));
        ASSERT_EQ(lines.size(), 1u);
        const std::vector<std::string> fields = Fields(Body(lines[0]));
        ASSERT_EQ(fields.size(), 15u) << lines[0];
        EXPECT_EQ(fields[9], c.AltitudeText);
        EXPECT_EQ(fields[11], c.GeoHeightText);
    }
}

TEST(NmeaProfileTest, SatelliteNumbersOutsideTheirRangesInGsv)
{
    TReceiverReport report = SydneyReport();
    // In the second satellite -0.4 rounds to 00 without a minus sign, 719.6 rounds to 720 and
    // wraps to 000, and an SNR of 0.4 is written as 00. That is a signal of zero, unlike the
    // negative SNR in SydneyReport, which leaves the field empty.
    report.Satellites = {{TGnss::GPS, 3, -5.4, -0.4, 120.0, true}, {TGnss::GPS, 9, -0.4, 719.6, 0.4, false}};
    TProfileOptions options = SydneyOptions(TNmeaProfile::Nmea23, {TGnss::GPS});
    options.Sentences = {receiver::BitOf(receiver::TSentenceKind::GSV)};
    // Elevation keeps its sign, azimuth wraps into [0, 360), SNR stops at 99.
    EXPECT_EQ(Bodies(RenderBurst(report, options)), std::vector<std::string>{"$GPGSV,1,1,02,03,-5,000,99,09,00,000,00"});
}

TEST(NmeaProfileTest, SentenceSwitchesLeaveSentencesOut)
{
    TProfileOptions options = SydneyOptions(TNmeaProfile::Nmea411, {TGnss::GPS, TGnss::Galileo});
    options.Sentences.Set(receiver::TSentenceKind::ZDA, false);
    options.Sentences.Set(receiver::TSentenceKind::GLL, false);
    options.Sentences.Set(receiver::TSentenceKind::GSV, false);
    std::vector<std::string> formatters;
    for (const std::string& body : Bodies(RenderBurst(SydneyReport(), options))) {
        // Skips the '$' and takes the two letters of the talker with the three of the sentence
        // kind. GNGSA is expected twice, once for each of the two systems.
        formatters.push_back(body.substr(1, 5));
    }
    EXPECT_EQ(formatters, (std::vector<std::string>{"GNGGA", "GNVTG", "GNRMC", "GNGSA", "GNGSA"}));
    // A system with no satellite in view has no GSV.
    options.Sentences = {};
    options.Systems = {TGnss::GPS, TGnss::BeiDou};
    const std::string burst = RenderBurst(SydneyReport(), options);
    EXPECT_EQ(burst.find("$GBGSV"), std::string::npos);
    EXPECT_NE(burst.find("$GPGSV"), std::string::npos);
}

// Bursts written in turn through one TSatelliteSentences are byte for byte those written alone,
// whatever changes between them: each change below alters GSA or GSV, or leaves them and must not
// be mistaken for one that does.
TEST(NmeaProfileTest, SatelliteSentencesKeptFromBurstToBurstAreThoseWrittenAnew)
{
    // Apply changes the report and options in place, and the changes add up: a step starts from
    // what all earlier steps have left, so moving one alters what the later ones test.
    struct TStep {
        const char* Change;
        std::function<void(TReceiverReport&, TProfileOptions&)> Apply;
    };
    // The indexes rely on the satellite order of SydneyReport. The azimuth goes from 180.0 to
    // 180.6, enough to turn 180 into 181 in GSV. In the step that toggles GSA, Apply runs once and
    // so switches it off while PDOP changes; when GSA returns in the next step it must show 5.0
    // and not the value kept from before.
    const std::vector<TStep> steps{
        {"the first burst", [](TReceiverReport&, TProfileOptions&) {}},
        {"only the time and place", [](TReceiverReport& r, TProfileOptions&) { r.Position.Time += 1000; r.Position.Latitude += 0.001; }},
        {"a satellite no longer used", [](TReceiverReport& r, TProfileOptions&) { r.Satellites[0].Used = false; }},
        {"an azimuth", [](TReceiverReport& r, TProfileOptions&) { r.Satellites[2].AzimuthDegrees += 0.6; }},
        {"a signal", [](TReceiverReport& r, TProfileOptions&) { r.Satellites[4].SnrDbHz = 30.0; }},
        {"a satellite gone", [](TReceiverReport& r, TProfileOptions&) { r.Satellites.pop_back(); }},
        {"the dilutions", [](TReceiverReport& r, TProfileOptions&) { r.HDOP = 3.0; }},
        {"a 2D fix", [](TReceiverReport& r, TProfileOptions&) { r.Fix = TFixMode::Fix2D; }},
        {"no GSA, then GSA again", [](TReceiverReport& r, TProfileOptions& o) { o.Sentences.Set(receiver::TSentenceKind::GSA, !o.Sentences.Has(receiver::TSentenceKind::GSA)); r.PDOP = 5.0; }},
        {"GSA back", [](TReceiverReport&, TProfileOptions& o) { o.Sentences.Set(receiver::TSentenceKind::GSA, true); }},
        {"one system", [](TReceiverReport&, TProfileOptions& o) { o.Systems = {TGnss::GPS}; }},
        {"profile 2.3", [](TReceiverReport&, TProfileOptions& o) { o.Profile = TNmeaProfile::Nmea23; }},
        {"two systems under 2.3", [](TReceiverReport&, TProfileOptions& o) { o.Systems = {TGnss::GPS, TGnss::Galileo}; }},
        {"no fix", [](TReceiverReport& r, TProfileOptions&) { r.Fix = TFixMode::None; }},
    };
    TReceiverReport report = SydneyReport();
    TProfileOptions options = SydneyOptions(TNmeaProfile::Nmea411, {TGnss::GPS, TGnss::Galileo});
    // Has to outlive the loop, since what it holds from earlier bursts is what the test is about.
    receiver::TSatelliteSentences kept;
    for (const TStep& step : steps) {
        step.Apply(report, options);
        // The second round changes nothing in between, so it covers a burst whose satellite
        // sentences are the same as those just written.
        for (int again = 0; again < 2; ++again) {
            std::string burst;
            receiver::RenderBurst(report, options, kept, burst);
            EXPECT_EQ(burst, RenderBurst(report, options)) << step.Change << (again == 1 ? ", written again" : "");
        }
    }
}

} // namespace
} // namespace norvgps::testing
