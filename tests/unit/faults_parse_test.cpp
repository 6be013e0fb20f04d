// Reading faults: defaults and members per kind, the text form, and every refusal naming its member.
#include <gtest/gtest.h>

#include <cctype>

#include <nlohmann/json.hpp>

#include "faults/FaultParse.h"

namespace norvgps::faults {
namespace {

using nlohmann::json;

// Times are given in seconds and stored as whole milliseconds, so 30.5 becomes 30500. Members left
// out take the defaults of their kind.
TEST(FaultParse, ReadsMembersAndKindDefaults) {
    const TFault outage = ParseFault(json::parse(R"({"kind":"outage","start":10,"duration":30.5})"), "/faults/0");
    EXPECT_EQ(outage.Kind, TFaultKind::Outage);
    EXPECT_EQ(outage.Start, 10000);
    EXPECT_EQ(outage.Duration, 30500);
    // Not in the JSON: an outage gets 3 s of reacquisition and then 2 s of 2D fix by default.
    EXPECT_EQ(outage.Reacquisition, 3000);
    EXPECT_EQ(outage.Fix2D, 2000);
    // The end includes both recovery phases, here 45500 ms, and the overlap check goes by that end
    // rather than by start plus duration.
    EXPECT_EQ(outage.End(), 10000 + 30500 + 3000 + 2000);

    // nlohmann::json sorts object members by key, so hdop is visited before preset however the
    // text is written. The preset must therefore not overwrite a value given explicitly.
    const TFault noise = ParseFault(json::parse(R"({"hdop":4.5,"kind":"noise","duration":60,"preset":"urban"})"), "");
    EXPECT_EQ(noise.Noise.Radius95Metres, 20.0);
    EXPECT_EQ(noise.Noise.HDOP, 4.5) << "a member after the preset adjusts it, whatever the order";
    EXPECT_EQ(noise.Noise.SatellitesUsed, 6);

    const TFault custom = ParseFault(json::parse(R"({"kind":"noise","duration":60,"radius95":7,"correlation":12})"), "");
    EXPECT_EQ(custom.Noise.Radius95Metres, 7.0);
    EXPECT_EQ(custom.Noise.CorrelationSeconds, 12.0);
    // Without a preset, what is not given stays unset instead of becoming zero.
    EXPECT_FALSE(custom.Noise.HDOP);

    // A bare number means a GPS satellite, and the letters G, R, E and C choose the system. One
    // digit is enough, as in E3, and the list keeps its order.
    const TFault drop = ParseFault(json::parse(R"({"kind":"satellites","duration":5,"drop":[7,"G05","R12","E3","C20"]})"), "");
    const std::vector<TSatelliteId> expected{{TGnss::GPS, 7}, {TGnss::GPS, 5}, {TGnss::GLONASS, 12}, {TGnss::Galileo, 3}, {TGnss::BeiDou, 20}};
    EXPECT_EQ(drop.Dropped, expected);

    const TFault leap = ParseFault(json::parse(R"({"kind":"leap-second","duration":5,"date":"2016-12-31"})"), "");
    // Days since 1970-01-01; 2017-01-01 is day 17167.
    EXPECT_EQ(leap.LeapDay, 17166);
    EXPECT_EQ(ParseFault(json::parse(R"({"kind":"rollover","duration":5})"), "").RolloverWeeks, 1024);
    // The default pause of a split is 50 ms, stored in milliseconds like the other times.
    EXPECT_EQ(ParseFault(json::parse(R"({"kind":"split","duration":5,"rate":0.5})"), "").SplitDelay, 50);
    // Unlike start and duration, a clock offset may be negative.
    EXPECT_EQ(ParseFault(json::parse(R"({"kind":"clock-jump","duration":5,"offset":-2.5})"), "").ClockOffset, -2500);
}

// The kind comes first without a name, the rest are member=value pairs split by commas, and a list
// uses '+' where JSON has an array.
TEST(FaultParse, TextFormReadsLikeTheObject) {
    const TFault fault = ParseFaultText("checksum,start=2,duration=8,rate=0.25,sentences=GGA+RMC", "--fault");
    EXPECT_EQ(fault.Kind, TFaultKind::Checksum);
    EXPECT_EQ(fault.Start, 2000);
    EXPECT_EQ(fault.Duration, 8000);
    EXPECT_EQ(fault.Rate, 0.25);
    EXPECT_EQ(fault.Sentences, (std::vector<std::string>{"GGA", "RMC"}));
    // List items follow the JSON rules, so G05 and a bare 7 can be mixed.
    EXPECT_EQ(ParseFaultText("satellites,duration=1,drop=G05+7", "--fault").Dropped.size(), 2U);
}

// A whole timeline as JSON, the exact pointer the error must carry, and a fragment of its reason.
struct TBadFault {
    const char* Json;
    const char* Pointer;
    const char* Reason;
};

// Shown by its text in the test list and in failures.
void PrintTo(const TBadFault& bad, std::ostream* out) { *out << bad.Json; }

class FaultRefusal : public ::testing::TestWithParam<TBadFault> {};

// A missing member is reported at the fault, such as /faults/0, and a bad value at the member
// itself or at the list item, such as /faults/0/drop/1.
TEST_P(FaultRefusal, NamesTheMemberAndTheReason) {
    const TBadFault& bad = GetParam();
    try {
        ParseTimeline(json::parse(bad.Json), "/faults");
        // Reached only if the parser returns, so accepting bad input fails the test.
        FAIL() << "accepted " << bad.Json;
    } catch (const TFaultError& error) {
        EXPECT_EQ(error.Pointer, bad.Pointer) << error.what();
        // Only a part of the reason has to match, which lets a case name just the telling words,
        // while the pointer must be equal in full.
        EXPECT_NE(error.Reason.find(bad.Reason), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()), error.Pointer + ": " + error.Reason);
    }
}

// In the overlap case the first outage ends at 10 + 20 + 3 + 2 = 35 s, so one starting at 34 s is
// refused. The noise fault at 15 s is no conflict, because only faults of the same kind exclude
// each other.
INSTANTIATE_TEST_SUITE_P(
    BadInput, FaultRefusal,
    ::testing::Values(
        TBadFault{R"({"kind":"outage"})", "/faults", "must be a list"},
        TBadFault{R"([{"kind":"blackout","duration":5}])", "/faults/0/kind", "unknown kind \"blackout\"; the kinds are outage, noise"},
        TBadFault{R"([{"duration":5}])", "/faults/0", "needs a kind"},
        TBadFault{R"([{"kind":"outage","start":0,"duration":-5}])", "/faults/0/duration", "must not be negative"},
        TBadFault{R"([{"kind":"outage","start":-1,"duration":5}])", "/faults/0/start", "must not be negative"},
        TBadFault{R"([{"kind":"outage","duration":0}])", "/faults/0/duration", "must be more than 0"},
        TBadFault{R"([{"kind":"outage","start":"soon","duration":5}])", "/faults/0/start", "must be a number"},
        TBadFault{R"([{"kind":"outage","start":0}])", "/faults/0", "outage faults need duration"},
        TBadFault{R"([{"kind":"checksum","duration":5,"rate":1.5}])", "/faults/0/rate", "must be between 0 and 1"},
        TBadFault{R"([{"kind":"garble","duration":5,"rate":-0.1}])", "/faults/0/rate", "must be between 0 and 1"},
        TBadFault{R"([{"kind":"drop","duration":5}])", "/faults/0", "drop faults need rate"},
        TBadFault{R"([{"kind":"outage","duration":5,"rate":0.5}])", "/faults/0/rate", "is not a member of outage faults"},
        TBadFault{R"([{"kind":"noise","duration":5,"preset":"forest"}])", "/faults/0/preset", "must be one of open-sky, suburban, urban, indoor"},
        TBadFault{R"([{"kind":"noise","duration":5}])", "/faults/0", "noise faults need a preset or radius95"},
        TBadFault{R"([{"kind":"dop","duration":5}])", "/faults/0", "dop faults need pdop, hdop or vdop"},
        TBadFault{R"([{"kind":"jump","duration":5,"distance":30,"bearing":360}])", "/faults/0/bearing", "less than 360"},
        TBadFault{R"([{"kind":"satellites","duration":5,"drop":["G05","X07"]}])", "/faults/0/drop/1", "must be a satellite"},
        TBadFault{R"([{"kind":"checksum","duration":5,"rate":1,"sentences":["gga"]}])", "/faults/0/sentences/0", "sentence type"},
        TBadFault{R"([{"kind":"overlong","duration":5,"rate":1,"length":82}])", "/faults/0/length", "between 83 and 1000"},
        TBadFault{R"([{"kind":"leap-second","duration":5,"date":"2016-02-30"}])", "/faults/0/date", "YYYY-MM-DD"},
        TBadFault{R"([{"kind":"clock-jump","duration":5,"offset":0}])", "/faults/0/offset", "must not be 0"},
        TBadFault{R"([{"kind":"outage","start":10,"duration":20},{"kind":"noise","start":15,"duration":5,"preset":"urban"},
                      {"kind":"outage","start":34,"duration":5}])",
                  "/faults/2", "overlaps the outage fault at /faults/0 (from 10 s to 35 s)"},
        TBadFault{R"([{"kind":"fix","duration":5}])", "/faults/0", "fix faults need to"},
        TBadFault{R"([{"kind":"fix","duration":5,"to":"rtk"}])", "/faults/0/to", "\"rtk\" is not one of gps, dgps, rtk-float, rtk-fixed"},
        TBadFault{R"([{"kind":"fix","duration":5,"to":4}])", "/faults/0/to", "must be a string"},
        TBadFault{R"([{"kind":"noise","duration":5,"preset":"urban","to":"dgps"}])", "/faults/0/to", "is not a member of noise faults"},
        TBadFault{R"([7])", "/faults/0", "must be an object"}),
    [](const ::testing::TestParamInfo<TBadFault>& p) {
        // Builds the name from the pointer: /faults/0/kind at index 1 becomes faults_0_kind_1. The
        // index is needed because many cases share a pointer.
        std::string name;
        for (const char c : std::string_view(p.param.Pointer)) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                // A separator is written only after a letter or digit, so the leading slash leaves
                // no underscore and a run of other characters leaves one.
                name += c;
            } else if (!name.empty() && name.back() != '_') {
                name += '_';
            }
        }
        return name + "_" + std::to_string(p.index);
    });

// With both recovery phases set to 0 the first outage ends at exactly 30 s, where the second
// starts. The end is exclusive, so touching is no overlap; the default phases would push it to 35
// s and cause a refusal.
TEST(FaultParse, FaultsOfOneKindMayFollowEachOther) {
    const TFaultTimeline timeline = ParseTimeline(
        json::parse(R"([{"kind":"outage","start":10,"duration":20,"reacquisition":0,"fix-2d":0},
                        {"kind":"outage","start":30,"duration":5}])"),
        "/faults");
    EXPECT_EQ(timeline.Faults().size(), 2U);
}

TEST(FaultParse, TextFormRefusalNamesTheOptionAndMember) {
    // Returns the full message, or "accepted" when nothing was thrown, so a missing refusal shows
    // up as a plain mismatch of strings.
    const auto refusal = [](const char* text) {
        try {
            ParseFaultText(text, "--fault");
        } catch (const TFaultError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    // Here the member follows the option after a space, not a slash as in a JSON pointer.
    EXPECT_EQ(refusal("checksum,duration=5,rate=2"), "--fault rate: must be between 0 and 1");
    // A part without '=' has no member to point at, so the error names the option alone and quotes
    // the part.
    EXPECT_EQ(refusal("outage,duration"), "--fault: \"duration\" is not of the form member=value");
    // The list comes from KindNames(), so adding a kind does not break this check.
    EXPECT_EQ(refusal("tunnel,duration=3"), "--fault kind: unknown kind \"tunnel\"; the kinds are " + KindNames());
}

} // namespace
} // namespace norvgps::faults
