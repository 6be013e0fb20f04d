// Line faults over UBX frames: each kind hits a whole frame (never the bytes of one taken for a
// line), logs the message by name, and leaves the frames it does not hit as they were.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "faults/FaultEngine.h"
#include "FaultFixtures.h"
#include "ubx/Frame.h"
#include "ubx/Layout.h"
#include "ubx/Messages.h"

namespace norvgps::faults {
namespace {

TFaultTimeline TimelineOf(const std::string& json) { return ParseTimeline(nlohmann::json::parse(json), "/faults"); }

// The frames of one epoch of the eight-satellite report, and the version message: binary, with
// newlines and dollar signs among their bytes.
std::vector<std::string> Frames() {
    // The version message comes first and the messages of the epoch follow without a gap, so
    // Frames()[0] is the version and Frames()[1] the first frame of the epoch.
    std::string bytes;
    ubx::AppendVersion(ubx::TReceiverModel::ZedF9P, bytes);
    ubx::AppendEpoch(testing::EightSatelliteReport(1'714'564'800'000), {}, bytes);
    std::vector<std::string> frames;
    // Walks from frame to frame by the size each header claims. This relies on whole frames lying
    // back to back; a claimed size of zero would keep the loop on the same spot forever.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = ubx::ClaimedFrameSize(std::string_view(bytes).substr(at));
        frames.push_back(bytes.substr(at, size));
        at += size;
    }
    return frames;
}

// One fault kind and what it must do to a frame. Extra is raw JSON spliced in behind the rate, so
// it is either empty or starts with a comma.
struct TFrameCase {
    const char* Kind;
    const char* Extra;
    // Checks what became of one frame.
    std::function<void(const std::string& original, const std::string& faulted)> Check;
    // False for a kind that does not act on frames: the frame must then come out unchanged and
    // nothing may be logged.
    bool Logged;
};

// GoogleTest finds this by argument-dependent lookup and shows the kind in its messages instead of
// the raw bytes of the struct.
void PrintTo(const TFrameCase& frame, std::ostream* out) { *out << frame.Kind; }

class FrameFault : public ::testing::TestWithParam<TFrameCase> {};

TEST_P(FrameFault, HitsEachWholeFrameAtRateOne) {
    const TFrameCase& c = GetParam();
    std::vector<std::string> frames = Frames();
    std::string joined;
    for (const std::string& frame : frames) {
        joined += frame;
    }
    // Without a newline byte in the frames, an engine that cut them up as text lines could pass
    // unnoticed.
    ASSERT_NE(joined.find('\n'), std::string::npos) << "the fixture should hold a newline byte";
    for (const std::string& frame : frames) {
        // Random source, log and engine are new for each frame, so the result does not depend on
        // the frames before it and the log holds at most one record.
        TRandom random(5);
        testing::TMemoryFaultLog log;
        // For the split case this builds [{"kind":"split","duration":1,"rate":1,"delay":0.5}].
        // With a rate of 1 the fault hits every frame, so chance plays no part in whether it
        // strikes.
        TFaultEngine engine(TimelineOf(std::string(R"([{"kind":")") + c.Kind + R"(","duration":1,"rate":1)" + c.Extra + "}]"),
                            log.Log.get());
        engine.BeginBurst(0, 0);
        const auto pieces = engine.ApplyToLines(frame, random);
        const std::string faulted = JoinedPieces(pieces);
        // Only a split writes the frame in two pieces, a pause between.
        EXPECT_EQ(pieces.size(), std::string_view(c.Kind) == "split" ? 2U : 1U);
        // Bytes 2 and 3 of a UBX frame are the message class and id, right after the two sync
        // bytes.
        const std::string_view name = ubx::MessageName(static_cast<std::uint8_t>(frame[2]), static_cast<std::uint8_t>(frame[3]));
        c.Check(frame, faulted);
        const auto records = log.Records();
        // An assertion and not an expectation, because the lines below read the first record.
        ASSERT_EQ(records.size(), c.Logged ? 1U : 0U) << name;
        if (c.Logged) {
            EXPECT_EQ(records[0]["kind"], c.Kind);
            EXPECT_EQ(records[0]["sentence"], name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FrameFault,
    ::testing::Values(
        TFrameCase{"drop", "", [](const std::string&, const std::string& faulted) { EXPECT_EQ(faulted, ""); }, true},
        TFrameCase{"duplicate", "", [](const std::string& original, const std::string& faulted) { EXPECT_EQ(faulted, original + original); }, true},
        TFrameCase{"split", R"(,"delay":0.5)", [](const std::string& original, const std::string& faulted) { EXPECT_EQ(faulted, original); }, true},
        TFrameCase{"truncate", "",
                   [](const std::string& original, const std::string& faulted) {
                       EXPECT_GE(faulted.size(), ubx::HeaderSize);
                       // At least two bytes must be gone: a frame of 100 bytes comes out with 98
                       // at most, and never with less than its header.
                       EXPECT_LT(faulted.size(), original.size() - 1);
                       EXPECT_EQ(original.substr(0, faulted.size()), faulted);
                   },
                   true},
        TFrameCase{"garble", R"(,"bytes":3)",
                   [](const std::string& original, const std::string& faulted) {
                       ASSERT_EQ(faulted.size(), original.size());
                       // The header holds the payload length, so leaving it alone keeps the end of
                       // the frame where a reader expects it.
                       EXPECT_EQ(faulted.substr(0, ubx::HeaderSize), original.substr(0, ubx::HeaderSize));
                       EXPECT_FALSE(ubx::ReadFrame(faulted)) << "a garbled frame fails its checksum";
                   },
                   true},
        TFrameCase{"checksum", "",
                   [](const std::string& original, const std::string& faulted) {
                       ASSERT_EQ(faulted.size(), original.size());
                       // Everything but the last byte is unchanged. As the frame no longer reads,
                       // the damage must sit in that last byte, the second of the two checksum
                       // bytes.
                       EXPECT_EQ(faulted.substr(0, faulted.size() - 1), original.substr(0, original.size() - 1));
                       EXPECT_FALSE(ubx::ReadFrame(faulted));
                   },
                   true},
        TFrameCase{"overlong", "", [](const std::string& original, const std::string& faulted) { EXPECT_EQ(faulted, original); }, false}),
    [](const ::testing::TestParamInfo<TFrameCase>& shown) { return std::string(shown.param.Kind); });

TEST(FrameFault, SentenceTypesLimitTheFaultToSentences) {
    const std::string sentence = testing::Sentence("GPGGA,123519.000,4807.0333,N,01131.0000,E,1,4,0,545,M,0,M,,") + "\r\n";
    // The sentence goes first, so cutting its length off the burst gives exactly the frames that
    // must survive.
    std::string burst = sentence;
    for (const std::string& frame : Frames()) {
        burst += frame;
    }
    TRandom random(5);
    testing::TMemoryFaultLog log;
    TFaultEngine engine(TimelineOf(R"([{"kind":"drop","duration":1,"rate":1,"sentences":["GGA"]}])"), log.Log.get());
    engine.BeginBurst(0, 0);
    // At this rate a drop without the "sentences" filter would remove the frames as well.
    EXPECT_EQ(JoinedPieces(engine.ApplyToLines(burst, random)), burst.substr(sentence.size()));
    EXPECT_EQ(log.Records().size(), 1U);
}

TEST(FrameFault, AFrameCutShortByTheBurstsEndPassesWhole) {
    const std::string frame = Frames()[1];
    // The header still claims the full size, but only 40 bytes follow up to the end of the burst,
    // so the engine must not read or write beyond them.
    const std::string cut = frame.substr(0, 40);
    TRandom random(5);
    // The engine also runs without a log, which is what the null pointer asks for.
    TFaultEngine engine(TimelineOf(R"([{"kind":"garble","duration":1,"rate":1}])"), nullptr);
    engine.BeginBurst(0, 0);
    const std::string faulted = JoinedPieces(engine.ApplyToLines(cut, random));
    EXPECT_EQ(faulted.size(), cut.size());
    EXPECT_EQ(faulted.substr(0, ubx::HeaderSize), cut.substr(0, ubx::HeaderSize));
}

} // namespace
} // namespace norvgps::faults
