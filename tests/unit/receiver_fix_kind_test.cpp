// The kinds of fix in the NMEA profiles: GGA's quality, the mode letters of RMC, GLL, VTG and GNS,
// the status letters and the corrections of each kind; GST from the kind or from a noise fault,
// GBS from the faults in force, and a fault that changes the kind for a while.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FaultFixtures.h"
#include "faults/FaultEngine.h"
#include "receiver/FixKind.h"
#include "receiver/NmeaProfile.h"

namespace norvgps::testing {
namespace {

using receiver::TNmeaProfile;
using receiver::TProfileOptions;

// The fields of each sentence of a burst by type ("GGA"), the address as field 0.
std::map<std::string, std::vector<std::string>> SentencesOf(const std::string& burst)
{
    std::map<std::string, std::vector<std::string>> sentences;
    std::size_t at = 0;
    while (at < burst.size()) {
        const std::size_t end = burst.find("\r\n", at);
        const std::string line = burst.substr(at, end - at);
        EXPECT_TRUE(ChecksumMatches(line)) << line;
        // The line was cut before its CR LF, so 2 is added to count them towards the limit.
        EXPECT_LE(line.size() + 2, receiver::MaxSentenceLength) << line;
        std::vector<std::string> fields;
        // Cut before the '*', so the checksum does not stick to the last field.
        const std::string body = line.substr(0, line.find('*'));
        std::size_t from = 0;
        // The piece is stored before the end is tested, so an empty last field is kept: "A,,"
        // gives "A", "" and "". At the end `comma` is npos and substr clips the length to what
        // remains.
        for (std::size_t comma = body.find(','); ; comma = body.find(',', from)) {
            fields.push_back(body.substr(from, comma - from));
            if (comma == std::string::npos) {
                break;
            }
            from = comma + 1;
        }
        // Dropping three characters removes the '$' and the two talker letters, so "$GNGNS" is
        // filed as "GNS". A later sentence of the same type replaces an earlier one.
        sentences[fields[0].substr(3)] = fields;
        at = end + 2;
    }
    return sentences;
}

TProfileOptions EveryPositionSentence(TNmeaProfile profile, std::vector<TGnss> systems)
{
    TProfileOptions options;
    options.Profile = profile;
    options.Systems = std::move(systems);
    // Cleared first, so that only the seven kinds set below are on, whatever the defaults are.
    options.Sentences = {0};
    for (const receiver::TSentenceKind kind : {receiver::TSentenceKind::GGA, receiver::TSentenceKind::GLL, receiver::TSentenceKind::VTG,
                                               receiver::TSentenceKind::RMC, receiver::TSentenceKind::GNS, receiver::TSentenceKind::GST,
                                               receiver::TSentenceKind::GBS}) {
        options.Sentences.Set(kind, true);
    }
    return options;
}

// Eight used GPS satellites, and one used Galileo satellite beside them.
TReceiverReport TwoSystemReport(TFixKind kind)
{
    TReceiverReport report = EightSatelliteReport(1000);
    report.Satellites.push_back(TSatellite{TGnss::Galileo, 11, 50.0, 200.0, 42.0, true});
    report.Kind = kind;
    // Age and station are set for every kind, so an empty field in the output shows that the kind
    // left it out and not that the value was missing.
    report.CorrectionAgeSeconds = 2.4;
    report.ReferenceStation = 23;
    return report;
}

TEST(FixKind, EachKindWritesItsQualityModesStatusesAndCorrections)
{
    struct TCase {
        TFixKind Kind;
        const char* Quality;
        const char* Mode;
        const char* NavStatus;
        // GNS's modes of GPS, GLONASS (not tracked) and Galileo.
        const char* SystemModes;
        const char* Age;
        const char* Station;
    };
    // The middle letter of SystemModes stays N in each row, because GLONASS is not among the
    // systems asked for.
    const TCase cases[] = {
        {TFixKind::Gps, "1", "A", "S", "ANA", "", ""},
        {TFixKind::Dgps, "2", "D", "S", "DND", "2.4", "0023"},
        {TFixKind::RtkFloat, "5", "F", "S", "FNF", "2.4", "0023"},
        {TFixKind::RtkFixed, "4", "R", "S", "RNR", "2.4", "0023"},
        {TFixKind::DeadReckoning, "6", "E", "C", "ENE", "", ""},
        {TFixKind::Manual, "7", "M", "V", "MNM", "", ""},
        {TFixKind::Simulator, "8", "S", "V", "SNS", "", ""},
    };
    for (const TCase& c : cases) {
        const std::string name(receiver::NameOf(c.Kind));
        auto s = SentencesOf(receiver::RenderBurst(TwoSystemReport(c.Kind),
                                                   EveryPositionSentence(TNmeaProfile::Nmea411, {TGnss::GPS, TGnss::Galileo})));
        EXPECT_EQ(s["GGA"][6], c.Quality) << name;
        EXPECT_EQ(s["GGA"][13], c.Age) << name;
        EXPECT_EQ(s["GGA"][14], c.Station) << name;
        // The status stays A for each kind while there is a fix; only the navigational status in
        // field 13 tells S, C and V apart.
        EXPECT_EQ(s["RMC"][2], "A") << name;
        EXPECT_EQ(s["RMC"][12], c.Mode) << name;
        EXPECT_EQ(s["RMC"][13], c.NavStatus) << name;
        EXPECT_EQ(s["GLL"][6], "A") << name;
        EXPECT_EQ(s["GLL"][7], c.Mode) << name;
        EXPECT_EQ(s["VTG"][9], c.Mode) << name;
        // The talker is GN because two systems are tracked. With GPS alone, as in the lost report
        // below, GST starts with $GP.
        EXPECT_EQ(s["GNS"][0], "$GNGNS") << name;
        EXPECT_EQ(s["GNS"][6], c.SystemModes) << name;
        // Eight GPS satellites and one Galileo.
        EXPECT_EQ(s["GNS"][7], "09") << name;
        EXPECT_EQ(s["GNS"][11], c.Age) << name;
        EXPECT_EQ(s["GNS"][12], c.Station) << name;
        EXPECT_EQ(s["GNS"][13], c.NavStatus) << name;

        // Without a fix every kind writes none.
        TReceiverReport lost = TwoSystemReport(c.Kind);
        // Having no fix outweighs the kind, which is still set in the report.
        lost.Fix = TFixMode::None;
        s = SentencesOf(receiver::RenderBurst(lost, EveryPositionSentence(TNmeaProfile::Nmea411, {TGnss::GPS})));
        EXPECT_EQ(s["GGA"][6], "0") << name;
        EXPECT_EQ(s["GGA"][13], "") << name;
        EXPECT_EQ(s["RMC"][2], "V") << name;
        EXPECT_EQ(s["RMC"][12], "N") << name;
        EXPECT_EQ(s["RMC"][13], "V") << name;
        // Two letters here and three above, because Galileo is no longer among the systems.
        EXPECT_EQ(s["GNS"][6], "NN") << name;
        // The time is still written; the seven accuracy fields are empty.
        EXPECT_EQ(s["GST"], (std::vector<std::string>{"$GPGST", "000001.00", "", "", "", "", "", "", ""})) << name;
    }
}

TEST(FixKind, TheBurstKeepsItsOrderAndProfile23LeavesOutWhatCameLater)
{
    // The order is read from the raw burst, since the map of SentencesOf sorts by type. Each step
    // skips '$' and the talker, takes three letters and moves past the next CR LF.
    const std::string burst = receiver::RenderBurst(TwoSystemReport(TFixKind::RtkFixed), EveryPositionSentence(TNmeaProfile::Nmea23, {TGnss::GPS}));
    std::vector<std::string> order;
    for (std::size_t at = 0; at < burst.size(); at = burst.find("\r\n", at) + 2) {
        order.push_back(burst.substr(at + 3, 3));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"GGA", "GNS", "GLL", "VTG", "RMC", "GST", "GBS"}));
    auto s = SentencesOf(burst);
    EXPECT_EQ(s["GNS"].size(), 13U) << "no navigational status";
    EXPECT_EQ(s["GBS"].size(), 9U) << "no system and signal IDs";
    // Fields 0 to 12, so the mode letter is there and the navigational status of 4.11, field 13,
    // is not.
    EXPECT_EQ(s["RMC"].size(), 13U);
}

TEST(FixKind, NamesAndBoundsAreReadFromOneTable)
{
    for (const receiver::TFixKindFacts& facts : receiver::FixKinds) {
        // Going from name to kind and back also fails if two rows share a name.
        EXPECT_EQ(receiver::FixKindOf(facts.Name), facts.Kind);
    }
    // The match is exact: capitals, a trailing space or only a part of "rtk-float" are refused.
    for (const char* bad : {"", "GPS", "rtk", "dgps ", "float"}) {
        EXPECT_THROW(receiver::FixKindOf(bad), std::invalid_argument) << bad;
    }
    EXPECT_EQ(receiver::CheckedCorrectionAge(999.9), 999.9);
    EXPECT_THROW(receiver::CheckedCorrectionAge(-0.1), std::invalid_argument);
    // NAN compares false with both bounds, so a test for too small or too large alone would let it
    // through.
    EXPECT_THROW(receiver::CheckedCorrectionAge(NAN), std::invalid_argument);
    EXPECT_EQ(receiver::CheckedReferenceStation(1023), 1023);
    EXPECT_THROW(receiver::CheckedReferenceStation(1024), std::invalid_argument);
    // A fraction is refused and not cut down to station 0.
    EXPECT_THROW(receiver::CheckedReferenceStation(0.5), std::invalid_argument);
}

faults::TFaultTimeline TimelineOf(const std::string& json)
{
    return faults::ParseTimeline(nlohmann::json::parse(json), "/faults");
}

// The burst at `sinceStart` of a report of `kind` under `engine`'s faults.
std::map<std::string, std::vector<std::string>> FaultedBurst(faults::TFaultEngine& engine, TFixKind kind, TSimMillis sinceStart)
{
    // Seeded afresh for each burst, so the draws are the same in every call and do not depend on
    // earlier bursts.
    faults::TRandom random(7);
    // Has to come before ApplyToReport, which is given no time of its own.
    engine.BeginBurst(sinceStart, sinceStart);
    TReceiverReport report = TwoSystemReport(kind);
    engine.ApplyToReport(report, random);
    return SentencesOf(receiver::RenderBurst(report, EveryPositionSentence(TNmeaProfile::Nmea411, {TGnss::GPS, TGnss::Galileo})));
}

TEST(FixKind, GstGivesTheNoiseModelsSpreadElseTheKindsNominalAccuracy)
{
    // A 95% radius of 2.4477 m is a spread of 1 m along each horizontal axis.
    faults::TFaultEngine engine(TimelineOf(R"([{"kind":"noise","duration":10,"radius95":4.8954936613616322,"vertical-ratio":2}])"), nullptr);
    // The radius 4.8955 / 2.4477 gives 2 m north and east, and the ratio 2 makes 4 m vertically.
    // The first value is the root mean square of the three: sqrt((4 + 4 + 16) / 3) = 2.828.
    auto noisy = FaultedBurst(engine, TFixKind::RtkFixed, 0);
    EXPECT_EQ(noisy["GST"], (std::vector<std::string>{"$GNGST", "000000.00", "2.828", "2.000", "2.000", "0.0", "2.000", "2.000", "4.000"}));
    // GBS carries the same north, east and vertical errors that end the GST.
    EXPECT_EQ(std::vector<std::string>(noisy["GBS"].begin() + 2, noisy["GBS"].begin() + 5),
              (std::vector<std::string>{"2.000", "2.000", "4.000"}));

    struct TCase {
        TFixKind Kind;
        std::vector<std::string> Fields;
    };
    // The vertical value is 1.5 times the horizontal one, and the first is again the root mean
    // square: for Gps sqrt((1.44 + 1.44 + 3.24) / 3) = 1.428. Manual has no nominal accuracy, so
    // its fields stay empty.
    const TCase cases[] = {
        {TFixKind::Gps, {"1.428", "1.200", "1.200", "0.0", "1.200", "1.200", "1.800"}},
        {TFixKind::RtkFixed, {"0.012", "0.010", "0.010", "0.0", "0.010", "0.010", "0.015"}},
        {TFixKind::DeadReckoning, {"5.951", "5.000", "5.000", "0.0", "5.000", "5.000", "7.500"}},
        {TFixKind::Manual, {"", "", "", "", "", "", ""}},
    };
    // An empty timeline, so nothing but the kind decides the fields.
    faults::TFaultEngine quiet(faults::TFaultTimeline{}, nullptr);
    for (const TCase& c : cases) {
        auto s = FaultedBurst(quiet, c.Kind, 0);
        EXPECT_EQ(std::vector<std::string>(s["GST"].begin() + 2, s["GST"].end()), c.Fields) << receiver::NameOf(c.Kind);
        EXPECT_EQ(s["GBS"], (std::vector<std::string>{"$GNGBS", "000000.00", "", "", "", "", "", "", "", "", ""}));
    }

    // A spread wider east than north turns the ellipse east; a huge one stays within the field.
    TReceiverReport report = TwoSystemReport(TFixKind::Gps);
    // North 3 and east 4 make a major axis of 4, a minor one of 3 and an orientation of 90
    // degrees. The vertical 1.0e7 is written as 9999.999. The comparison starts at field 3,
    // leaving out the root mean square.
    report.NoiseSpread = TErrorSpread{3.0, 4.0, 1.0e7};
    auto s = SentencesOf(receiver::RenderBurst(report, EveryPositionSentence(TNmeaProfile::Nmea411, {TGnss::GPS})));
    EXPECT_EQ(std::vector<std::string>(s["GST"].begin() + 3, s["GST"].end()),
              (std::vector<std::string>{"4.000", "3.000", "90.0", "3.000", "4.000", "9999.999"}));
}

TEST(FixKind, GbsNamesTheSatelliteAFaultTookAway)
{
    // E11 comes first in the drop list but G03 first in the report, and the report's order decides
    // which one GBS names.
    faults::TFaultEngine engine(TimelineOf(R"([{"kind":"satellites","duration":10,"drop":["E11","G03"]}])"), nullptr);
    auto s = FaultedBurst(engine, TFixKind::Gps, 0);
    // The first satellite of the report that the fault drops, with its system's IDs.
    EXPECT_EQ(s["GBS"], (std::vector<std::string>{"$GNGBS", "000000.00", "", "", "", "03", "0.000", "", "", "1", "1"}));
    // The fault lasts from 0 up to but not including 10 s, so at 10'000 ms the satellite and
    // system fields are empty again.
    s = FaultedBurst(engine, TFixKind::Gps, 10'000);
    EXPECT_EQ(s["GBS"][5], "");
    EXPECT_EQ(s["GBS"][9], "");
}

TEST(FixKind, AFixFaultChangesTheKindForItsWhileAndIsLogged)
{
    TMemoryFaultLog log;
    // The engine gets a bare pointer to the log, so `log` is declared first and outlives it. The
    // other tests pass nullptr and run without a log.
    faults::TFaultEngine engine(TimelineOf(R"([{"kind":"fix","start":10,"duration":20,"to":"rtk-float"}])"), log.Log.get());
    struct TCase {
        TSimMillis At;
        const char* Quality;
        const char* Mode;
    };
    // The fault holds from 10 s up to but not including 30 s; the times lie on both sides of each
    // edge.
    const TCase cases[] = {{9'999, "4", "R"}, {10'000, "5", "F"}, {29'999, "5", "F"}, {30'000, "4", "R"}};
    for (const TCase& c : cases) {
        auto s = FaultedBurst(engine, TFixKind::RtkFixed, c.At);
        EXPECT_EQ(s["GGA"][6], c.Quality) << c.At;
        EXPECT_EQ(s["RMC"][12], c.Mode) << c.At;
    }
    const std::vector<nlohmann::json> records = log.Records();
    // Four bursts, but only the two with the fault in force leave a record, at 10 s and 29.999 s.
    ASSERT_EQ(records.size(), 2U);
    for (const nlohmann::json& record : records) {
        EXPECT_EQ(record["kind"], "fix");
        EXPECT_EQ(record["detail"], "rtk-float");
    }
    EXPECT_EQ(records[0]["offset"], 10.0);
    EXPECT_EQ(records[1]["offset"], 29.999);
}

} // namespace
} // namespace norvgps::testing
