// Line faults as a reader sees them, the leap second in the time fields, and the fault log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include <nlohmann/json.hpp>

#include "faults/FaultEngine.h"
#include "FaultFixtures.h"

namespace norvgps::faults {
namespace {

using testing::ChecksumMatches;
using testing::Sentence;

// Parses a JSON list of faults with "/faults" as the root of any error pointer. A mistake in a
// test's JSON surfaces as an exception from ParseTimeline and fails that test.
TFaultTimeline TimelineOf(const std::string& json) { return ParseTimeline(nlohmann::json::parse(json), "/faults"); }

// A strict burst of five sentences, and the empty line that closes a burst in the original form.
const std::vector<std::string> kSentences{
    Sentence("GPZDA,123519.000,23,03,2004,00,00"),
    Sentence("GPGGA,123519.000,4807.0333,N,01131.0000,E,1,4,0,545,M,0,M,,"),
    Sentence("GPGLL,4807.0333,N,01131.0000,E,123519.000,A,A"),
    Sentence("GPRMC,123519.000,A,4807.0333,N,01131.0000,E,53.97,84,230304,0,E,A"),
    Sentence("GPGSA,A,3,13,01,16,,24,,,,,,,,0,0,0"),
};

// Joins the five sentences with CRLF and adds one more CRLF, so splitting the result gives six
// lines, the last of them empty. The tests count on that extra line when they compare line and
// piece counts.
std::string Burst() {
    std::string burst;
    for (const std::string& sentence : kSentences) {
        burst += sentence + "\r\n";
    }
    return burst + "\r\n";
}

// Splits at each CRLF and drops the line ends. The text must end in CRLF, because the position
// found is used without a check. An empty line is kept as an empty string, so Burst() gives six
// entries, and an empty text gives none.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// One kind of line fault at rate 1: the JSON that sets it up, the check on each sentence's
// outcome, and the number of lines a sentence turns into, which is 0 for drop and 2 for duplicate.
struct TLineCase {
    const char* Kind;
    // JSON text spliced in right after the rate, so it is either empty or begins with a comma.
    const char* Extra;
    // Checks what became of one sentence; `lines` are the ones it turned into.
    std::function<void(const std::string& original, const std::vector<std::string>& lines)> Check;
    // How many lines each sentence becomes.
    std::size_t LinesPerSentence;
};

// Shown by its kind in the test list and in failures.
void PrintTo(const TLineCase& line, std::ostream* out) { *out << line.Kind << line.Extra; }

class LineFault : public ::testing::TestWithParam<TLineCase> {};

// Runs one burst through a single fault that must hit every sentence, then cuts the output into
// groups of LinesPerSentence and hands each group to the case's check together with the sentence
// it came from.
TEST_P(LineFault, HitsEverySentenceAtRateOneAndLogsEach) {
    const TLineCase& c = GetParam();
    TRandom random(3);
    testing::TMemoryFaultLog log;
    // For the garble case this builds [{"kind":"garble","duration":1,"rate":1,"bytes":3}]. The
    // fault has no start member, and the burst at 0 ms falls inside its one second.
    TFaultEngine engine(TimelineOf(std::string(R"([{"kind":")") + c.Kind + R"(","duration":1,"rate":1)" + c.Extra + "}]"),
                        log.Log.get());
    // The engine has to know the burst's time before it gets the lines, since that time decides
    // which faults are active.
    engine.BeginBurst(0, 0);
    const auto pieces = engine.ApplyToLines(Burst(), random);
    const std::vector<std::string> lines = LinesOf(JoinedPieces(pieces));
    // Five sentences and the closing empty line give 1 line for drop, 11 for duplicate and 6 for
    // the other kinds. The assertion is fatal because the slicing below would run past the end if
    // lines were missing.
    ASSERT_EQ(lines.size(), kSentences.size() * c.LinesPerSentence + 1) << JoinedPieces(pieces);
    EXPECT_EQ(lines.back(), "") << "the closing empty line is no sentence and passes untouched";
    for (std::size_t i = 0; i < kSentences.size(); ++i) {
        const auto first = lines.begin() + static_cast<long>(i * c.LinesPerSentence);
        c.Check(kSentences[i], std::vector<std::string>(first, first + static_cast<long>(c.LinesPerSentence)));
    }
    const auto records = log.Records();
    // A sentence hit gives one record whatever it turns into, so drop and duplicate log five
    // records as well. A wrong count stops the test before `types` is indexed out of range.
    ASSERT_EQ(records.size(), kSentences.size());
    // In the order of kSentences; the log names the sentence type without its GP talker.
    const char* types[] = {"ZDA", "GGA", "GLL", "RMC", "GSA"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["kind"], c.Kind);
        EXPECT_EQ(records[i]["sentence"], types[i]);
    }
}

// Keeps the leading '$' and stops before the '*'. A sentence without a '*' comes back whole,
// because substr then gets npos as its length.
std::string BodyOf(const std::string& sentence) { return sentence.substr(0, sentence.find('*')); }

INSTANTIATE_TEST_SUITE_P(
    Kinds, LineFault,
    ::testing::Values(
        TLineCase{"checksum", "",
                  [](const std::string& original, const std::vector<std::string>& lines) {
                      // Equal bodies and equal lengths leave the characters from the '*' on as the
                      // only place where the lines can differ.
                      EXPECT_EQ(BodyOf(lines[0]), BodyOf(original));
                      EXPECT_EQ(lines[0].size(), original.size());
                      EXPECT_FALSE(ChecksumMatches(lines[0])) << lines[0];
                  },
                  1},
        TLineCase{"garble", R"(,"bytes":3)",
                  [](const std::string& original, const std::vector<std::string>& lines) {
                      EXPECT_EQ(lines[0].size(), original.size());
                      EXPECT_NE(lines[0], original);
                      EXPECT_EQ(lines[0].substr(lines[0].find('*')), original.substr(original.find('*')))
                          << "only the body changes, framing stays";
                      // Seven characters cover "$GPGGA,", the address with its comma, so a reader
                      // can still tell the type of a garbled sentence.
                      EXPECT_EQ(lines[0].substr(0, 7), original.substr(0, 7)) << "the address stays";
                      // The old checksum is kept over a changed body, so the two must disagree.
                      EXPECT_FALSE(ChecksumMatches(lines[0])) << lines[0];
                  },
                  1},
        TLineCase{"truncate", "",
                  [](const std::string& original, const std::vector<std::string>& lines) {
                      // The cut comes before the '*', so a truncated line has no checksum at all
                      // rather than a wrong one. The test on causes below uses this to tell the
                      // kinds apart.
                      EXPECT_LT(lines[0].size(), original.find('*'));
                      EXPECT_TRUE(original.starts_with(lines[0])) << lines[0];
                      // The first comma is at index 6, so at least seven characters are left.
                      EXPECT_GT(lines[0].size(), original.find(',')) << "the address survives";
                  },
                  1},
        TLineCase{"drop", "", [](const std::string&, const std::vector<std::string>&) {}, 0},
        TLineCase{"duplicate", "",
                  [](const std::string& original, const std::vector<std::string>& lines) {
                      EXPECT_EQ(lines[0], original);
                      EXPECT_EQ(lines[1], original);
                  },
                  2},
        TLineCase{"overlong", R"(,"length":90)",
                  [](const std::string& original, const std::vector<std::string>& lines) {
                      // The requested length counts the CRLF that LinesOf removed, hence the + 2.
                      // Totals of 90 and 91 pass, so the padding may overshoot by one byte.
                      EXPECT_GE(lines[0].size() + 2, 90U) << "line end included";
                      EXPECT_LT(lines[0].size() + 2, 92U);
                      EXPECT_TRUE(lines[0].starts_with(BodyOf(original)));
                      EXPECT_TRUE(ChecksumMatches(lines[0])) << "only the length is wrong: " << lines[0];
                  },
                  1}),
    [](const ::testing::TestParamInfo<TLineCase>& p) {
        // GoogleTest takes only letters, digits and underscores in these names, so any other
        // character becomes an underscore. The index keeps names unique; the first case is
        // checksum_0.
        std::string name;
        for (const char c : std::string_view(p.param.Kind)) {
            // The cast matters because isalnum is undefined for a negative char.
            name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        }
        return name + "_" + std::to_string(p.index);
    });

// A delay of 0.02 s must come out as 20 ms before every piece except the first.
TEST(LineFault, SplitWritesEachSentenceInTwoPiecesWithThePauseBetween) {
    TRandom random(4);
    TFaultEngine engine(TimelineOf(R"([{"kind":"split","duration":1,"rate":1,"delay":0.02}])"), nullptr);
    engine.BeginBurst(0, 0);
    const auto pieces = engine.ApplyToLines(Burst(), random);
    // Five cuts make six pieces, not ten: the tail of one sentence travels with the head of the
    // next, and the last piece holds the fifth tail and the closing empty line.
    ASSERT_EQ(pieces.size(), kSentences.size() + 1);
    EXPECT_EQ(pieces[0].DelayBefore, 0);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].DelayBefore, 20);
        // Each cut falls inside a sentence: the piece before ends mid-line.
        EXPECT_FALSE(pieces[i - 1].Text.ends_with("\n")) << pieces[i - 1].Text;
    }
    EXPECT_EQ(JoinedPieces(pieces), Burst()) << "the reader finally gets every byte";
}

// The window runs from 1 s to 1001 s, and 2000 bursts 100 ms apart reach only 200.9 s, so after
// the first check every burst lies inside it.
TEST(LineFault, RateSentencesAndWindowDecideWhatIsHit) {
    TRandom random(5);
    testing::TMemoryFaultLog log;
    TFaultEngine engine(TimelineOf(R"([{"kind":"checksum","start":1,"duration":1000,"rate":0.3,"sentences":["GGA","RMC"]}])"),
                        log.Log.get());
    engine.BeginBurst(0, 0);
    EXPECT_EQ(JoinedPieces(engine.ApplyToLines(Burst(), random)), Burst()) << "before the fault's start";
    int hit = 0;
    constexpr int Bursts = 2000;
    for (int burst = 0; burst < Bursts; ++burst) {
        engine.BeginBurst(MillisPerSecond + burst * 100, 0);
        const std::vector<std::string> lines = LinesOf(JoinedPieces(engine.ApplyToLines(Burst(), random)));
        // Comparing by index works because a checksum fault keeps the number of lines; a kind that
        // drops or doubles sentences would shift them.
        for (std::size_t i = 0; i < kSentences.size(); ++i) {
            // Indexes 1 and 3 are GGA and RMC, the two types the fault names.
            const bool open = i == 1 || i == 3;
            if (lines[i] != kSentences[i]) {
                EXPECT_TRUE(open) << lines[i];
                ++hit;
            }
        }
    }
    // Two open sentences in each of 2000 bursts give 4000 chances, so about 1200 hits are expected
    // and 1080 to 1320 pass. The fixed seed makes the count repeatable.
    EXPECT_NEAR(hit / (2.0 * Bursts), 0.3, 0.03);
    EXPECT_EQ(log.Records().size(), static_cast<std::size_t>(hit)) << "one record per sentence hit";
}

// Three faults of different kinds are active together, each at rate 0.5, so many sentences are
// candidates for more than one. If two hit the same sentence, the log would hold more causes than
// the lines show, and the counts at the end would differ.
TEST(LineFault, OneFaultPerSentenceSoTheLogTellsTheCause) {
    TRandom random(6);
    testing::TMemoryFaultLog log;
    TFaultEngine engine(TimelineOf(R"([{"kind":"checksum","duration":100,"rate":0.5},{"kind":"truncate","duration":100,"rate":0.5},
                                       {"kind":"garble","duration":100,"rate":0.5}])"),
                        log.Log.get());
    int badChecksums = 0;
    for (int burst = 0; burst < 200; ++burst) {
        engine.BeginBurst(burst * 100, 0);
        for (const std::string& line : LinesOf(JoinedPieces(engine.ApplyToLines(Burst(), random)))) {
            // Truncated lines and the closing empty line have no '*' and are not counted, which
            // leaves the marks of checksum and garble.
            badChecksums += line.find('*') != std::string::npos && !ChecksumMatches(line) ? 1 : 0;
        }
    }
    const auto records = log.Records();
    const auto logged = std::count_if(records.begin(), records.end(), [](auto& r) { return r["kind"] != "truncate"; });
    // Without this, a run in which nothing was hit would pass the comparison below as 0 equals 0.
    EXPECT_GT(badChecksums, 0);
    EXPECT_EQ(badChecksums, logged);
}

// Steps the clock from 23:59:57 in six one-second bursts. From midnight on the reported clock runs
// a second behind, so the bursts at 2 s and 3 s both go in reading 23:59:59, and ApplyToLines must
// turn only the second of them into 23:59:60.
TEST(LeapSecond, TheDaysLastMinuteGetsSecond60InEveryTimeField) {
    const TSimMillis start = InstantOf(TDateTime{2016, 12, 31, 23, 59, 57, 0});
    TRandom random(1);
    testing::TMemoryFaultLog log;
    TFaultEngine engine(TimelineOf(R"([{"kind":"leap-second","duration":10,"date":"2016-12-31"}])"), log.Log.get());
    std::vector<std::string> zdaTimes;
    std::vector<std::string> rmcTimes;
    for (TSimMillis second = 0; second < 6; ++second) {
        // Must come before ReportedInstant, which gives the reported clock for the burst just
        // begun.
        engine.BeginBurst(second * MillisPerSecond, start + second * MillisPerSecond);
        // What a renderer writes for the reported clock.
        const TDateTime shown = CalendarOf(engine.ReportedInstant());
        char time[16];
        char date[16];
        std::snprintf(time, sizeof time, "%02d%02d%02d.000", shown.Hour, shown.Minute, shown.Second);
        std::snprintf(date, sizeof date, "%02d%02d%02d", shown.Day, shown.Month, shown.Year % 100);
        // ZDA carries day, month and four-digit year as separate fields, while RMC carries them as
        // one ddmmyy field. Both are cut from the same `date` text, such as 311216.
        const std::string burst = Sentence("GPZDA," + std::string(time) + "," + std::string(date, 2) + "," + std::string(date + 2, 2) +
                                           "," + std::to_string(shown.Year) + ",00,00") + "\r\n" +
                                  Sentence("GPRMC," + std::string(time) + ",A,4807.0333,N,01131.0000,E,0,0," + date + ",0,E,A") +
                                  "\r\n" + Sentence("GPGLL,4807.0333,N,01131.0000,E," + std::string(time) + ",A,A") + "\r\n";
        const std::vector<std::string> lines = LinesOf(JoinedPieces(engine.ApplyToLines(burst, random)));
        for (const std::string& line : lines) {
            // Holds for the burst with second 60 too, so the checksum has to be computed again
            // after the time field is rewritten.
            EXPECT_TRUE(ChecksumMatches(line)) << line;
        }
        // "$GPZDA," takes 7 characters and the time with its comma 11 more, so the 13 characters
        // from 18 on are day, month, year and the first zone field.
        zdaTimes.push_back(lines[0].substr(7, 6) + " " + lines[0].substr(18, 13));
        // The date follows the zero speed and course, so it is found by searching for ",0,0," and
        // skipping those five characters.
        rmcTimes.push_back(lines[1].substr(7, 6) + " " + lines[1].substr(lines[1].find(",0,0,") + 5, 6));
        EXPECT_EQ(lines[2].substr(32, 6), lines[0].substr(7, 6)) << "GLL's time field is its fifth";
    }
    // The date must stay at 31 December during second 60 and change only with 00:00:00.
    EXPECT_EQ(zdaTimes, (std::vector<std::string>{"235957 31,12,2016,00", "235958 31,12,2016,00", "235959 31,12,2016,00",
                                                  "235960 31,12,2016,00", "000000 01,01,2017,00", "000001 01,01,2017,00"}));
    EXPECT_EQ(rmcTimes, (std::vector<std::string>{"235957 311216", "235958 311216", "235959 311216", "235960 311216",
                                                  "000000 010117", "000001 010117"}));
    const auto records = log.Records();
    // One record for each burst from midnight on, at 3, 4 and 5 s; the three bursts before it log
    // nothing.
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[0]["detail"], "23:59:60");
    EXPECT_EQ(records[0]["time"], "2017-01-01T00:00:00.000Z") << "the log keeps the simulated clock";
    EXPECT_EQ(records[1]["detail"], "one second behind");
}

// The fault covers 5 s to 25 s and midnight comes at 10 s, so 30 June is the day that ends inside
// it.
TEST(LeapSecond, WithoutADateTheFirstDayEndingInTheFaultGetsIt) {
    const TSimMillis start = InstantOf(TDateTime{2024, 6, 30, 23, 59, 50, 0});
    TRandom random(1);
    TFaultEngine engine(TimelineOf(R"([{"kind":"leap-second","start":5,"duration":20}])"), nullptr);
    engine.BeginBurst(10 * MillisPerSecond, start + 10 * MillisPerSecond);
    // The simulated clock already reads 00:00:00 on 1 July, while the reported one is held at
    // 23:59:59.
    EXPECT_EQ(engine.ReportedInstant(), start + 9 * MillisPerSecond);
    const std::string zda = Sentence("GPZDA,235959.000,30,06,2024,00,00");
    EXPECT_EQ(JoinedPieces(engine.ApplyToLines(zda + "\r\n", random)), Sentence("GPZDA,235960.000,30,06,2024,00,00") + "\r\n");
}

} // namespace
} // namespace norvgps::faults
