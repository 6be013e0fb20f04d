// Logs that real receivers wrote, replayed through the replay reader and compared with what gpsd
// decoded from the same bytes (tests/data/receivers: NAME.log and gpsd's reports in NAME.log.chk).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario/NmeaLog.h"

namespace norvgps {
namespace {

const std::filesystem::path Receivers = std::filesystem::path(NORVGPS_TEST_DATA) / "receivers";

std::vector<std::string> FileLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // gpsd's decode repeats each sentence as the receiver ended it, CR CR LF included.
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Every line the replay sends, in order, epoch after epoch.
std::vector<std::string> Replayed(const std::string& path) {
    TNmeaLogReader reader(OpenInputFile, path, MillisPerSecond);
    std::vector<std::string> lines;
    TEpoch epoch;
    TSimMillis last = -1;
    while (reader.Next(epoch)) {
        EXPECT_GE(epoch.Offset, last) << path << ": epochs go back in time";
        last = epoch.Offset;
        lines.insert(lines.end(), epoch.Lines.begin(), epoch.Lines.end());
    }
    return lines;
}

// "2015-03-18T17:19:26.000Z" as milliseconds since midnight.
TSimMillis TimeOfDay(const std::string& iso) {
    const int hours = std::stoi(iso.substr(11, 2));
    const int minutes = std::stoi(iso.substr(14, 2));
    const double seconds = std::stod(iso.substr(17, iso.size() - 18));
    return (hours * 60 + minutes) * MillisPerMinute + static_cast<TSimMillis>(std::llround(seconds * 1000.0));
}

// Whether the sentence is one whose time is the fix's (GGA, RMC, GLL, ZDA), not a statistic's of the epoch before.
bool IsFixTime(const std::string& sentence) {
    const std::string type = sentence.size() > 6 ? sentence.substr(3, 4) : "";
    return type == "GGA," || type == "RMC," || type == "GLL," || type == "ZDA,";
}

struct TTally {
    int Positions = 0;
    int Times = 0;
};

class RealCapture : public ::testing::TestWithParam<std::string> {};

// gpsd's .chk holds each sentence it read followed by the reports that sentence completed. The
// replay must send those sentences in that order, and read from them the positions and times of
// gpsd's TPV reports.
TEST_P(RealCapture, ReplaysAsGpsdDecodedIt) {
    const std::string name = GetParam();
    const std::vector<std::string> replayed = Replayed((Receivers / (name + ".log")).string());
    const std::vector<std::string> decoded = FileLines(Receivers / (name + ".log.chk"));
    ASSERT_FALSE(replayed.empty());

    TTally tally;
    std::size_t next = 0;  // the next replayed line to match
    std::string sentence;  // the sentence the reports that follow were decoded from
    for (const std::string& line : decoded) {
        if (line.empty()) {
            continue;
        }
        if (line[0] == '$' || line[0] == '!') {
            // The sentences gpsd read come in the replay in the same order; sentences gpsd passes over
            // (proprietary ones it does not know) may lie between them.
            std::size_t at = next;
            while (at < replayed.size() && replayed[at] != line) {
                ++at;
            }
            ASSERT_LT(at, replayed.size()) << name << ": gpsd read \"" << line << "\", the replay never sends it";
            next = at + 1;
            sentence = line;
            continue;
        }
        if (line[0] != '{') {
            continue;
        }
        const nlohmann::json report = nlohmann::json::parse(line);
        const std::string kind = report.value("class", "");
        if (kind == "TPV" && report.contains("lat") && report.contains("lon") && report.value("mode", 0) >= 2) {
            TTruth truth;
            if (ReadPositionInto(sentence, truth)) {
                EXPECT_NEAR(truth.Latitude, report["lat"].get<double>(), 1e-6) << name << ": " << sentence;
                EXPECT_NEAR(truth.Longitude, report["lon"].get<double>(), 1e-6) << name << ": " << sentence;
                ++tally.Positions;
            }
        }
        if (kind == "TPV" && report.contains("time") && IsFixTime(sentence)) {
            if (const std::optional<TSimMillis> time = SentenceTimeOfDay(sentence)) {
                EXPECT_EQ(*time, TimeOfDay(report["time"].get<std::string>())) << name << ": " << sentence;
                ++tally.Times;
            }
        }
    }
    // Every capture gives positions and times.
    EXPECT_GT(tally.Positions, 0) << name;
    EXPECT_GT(tally.Times, 0) << name;
    std::printf("%s: %zu lines replayed, %d positions and %d times checked\n", name.c_str(), replayed.size(), tally.Positions,
                tally.Times);
}

INSTANTIATE_TEST_SUITE_P(Receivers, RealCapture,
                         ::testing::Values("neo-m8n", "ublox-f9p-hpnmea", "quectel-L70", "quectel-eg25-g-2",
                                           "mtk-3301", "mt3339", "garmin15x", "bu353-glonass", "beidou-gb", "furuno_gl_ga",
                                           "skytraq-PX1172RH_DS", "polarx2", "sl869", "nmea-fuzzy-cases",
                                           "telit-pls83-w", "st-teseo-liv4f"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             std::string name = p.param;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
} // namespace norvgps
