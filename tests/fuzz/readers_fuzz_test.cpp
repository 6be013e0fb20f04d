// Every reader of outside input fed seeded mutations of valid inputs: each case must be read
// cleanly or refused with the reader's own input error and a message, never crash, hang or let
// another exception out.
#include <gtest/gtest.h>

#include <sstream>
#include <system_error>

#include "Fuzz.h"
#include "control/Protocol.h"
#include "receiver/Listener.h"
#include "faults/FaultParse.h"
#include "run/RunBuilder.h"
#include "run/ScenarioFile.h"
#include "run/StateFields.h"
#include "scenario/NmeaLog.h"
#include "scenario/RouteFile.h"
#include "sky/Rinex.h"
#include "ubx/Frame.h"

namespace norvgps::fuzz {
namespace {

// Enough cases to reach past the first refusal of each reader, few enough for seconds a reader.
constexpr std::uint64_t Cases = 3000;

const std::filesystem::path Corpus = DataDir() / "corpus";

// Where a route without times starts and how fast it goes.
TTruth Here() {
    TTruth here;
    here.Latitude = 48.1;
    here.Longitude = 11.5;
    here.SpeedMetresPerSecond = 10.0;
    return here;
}

// A route as the run takes it: read, built and travelled along.
void PlayRoute(TRunScenario scenario) {
    if (scenario.Scenario) {
        const std::optional<TSimMillis> length = scenario.Scenario->Length();
        const TSimMillis end = length ? *length : 60 * MillisPerSecond;
        for (TSimMillis at = 0; at <= end; at += std::max<TSimMillis>(end / 16, 1)) {
            scenario.Scenario->At(at);
        }
        scenario.Scenario->At(end + MillisPerSecond);
    }
}

// A log as a replay takes it: every epoch, every position and every sentence restamped.
void PlayLog(TNmeaLogReader& reader) {
    TEpoch epoch;
    TTruth truth;
    const TDateTime reading = CalendarOf(1'700'000'000'000);
    for (int epochs = 0; reader.Next(epoch) && epochs < 100'000; ++epochs) {
        for (const std::string& line : epoch.Lines) {
            ReadPositionInto(line, truth);
            SentenceTimeOfDay(line);
            RestampSentence(line, reading);
        }
    }
}

void PlayLogText(const std::string& text) {
    TRunScenario scenario = BuildReplayText(text, "fuzz.nmea", MillisPerSecond, true, false);
    ASSERT_TRUE(scenario.Replay);
    PlayLog(*scenario.Replay);
}

void ExpectBothOutcomes(const TFuzzCounts& counts) {
    if (std::getenv("NORVGPS_FUZZ_CASE") == nullptr) {
        EXPECT_EQ(counts.Cases, Cases);
        // Mutations that never parse or are never refused would test one path only.
        EXPECT_GT(counts.Parsed, 0U);
        EXPECT_GT(counts.Refused, 0U);
    }
}

struct TRouteCase {
    std::string Name;
    std::string Format;
    std::vector<std::string> Suffixes;
};

void PrintTo(const TRouteCase& c, std::ostream* os) { *os << c.Name; }

class RouteFuzz : public ::testing::TestWithParam<TRouteCase> {};

TEST_P(RouteFuzz, ReadsOrRefusesEveryMutation) {
    const TRouteCase& param = GetParam();
    const std::vector<std::string> corpus = FilesIn(Corpus / param.Format, param.Suffixes);
    // Half the cases name the format, as the control channel may; the others leave it to the content.
    std::uint64_t count = 0;
    ExpectBothOutcomes(Fuzz(param.Name, corpus, Cases, 0x5eed0001 + param.Format.size(), [&](const std::string& input) {
        const std::string format = count++ % 2 == 0 ? param.Format : "";
        PlayRoute(BuildRouteText(input, format, "fuzz." + param.Format, Here(), false, OptionSpeedHint));
    }));
}

INSTANTIATE_TEST_SUITE_P(Formats, RouteFuzz,
                         ::testing::Values(TRouteCase{"gpx", "gpx", {".gpx"}}, TRouteCase{"kml", "kml", {".kml"}},
                                           TRouteCase{"geojson", "geojson", {".geojson"}},
                                           TRouteCase{"csv", "csv", {".csv"}}),
                         [](const ::testing::TestParamInfo<TRouteCase>& p) { return p.param.Name; });

TEST(ReaderFuzz, NmeaLogs) {
    // The real captures the replay takes, and the hostile hand-made sentences among them.
    std::vector<std::string> corpus;
    for (const char* name : {"beidou-gb", "bu353-glonass", "furuno_gl_ga", "garmin15x", "mt3339", "mtk-3301", "neo-m8n",
                             "nmea-fuzzy-cases", "polarx2", "quectel-L70", "quectel-eg25-g-2", "sl869", "skytraq-PX1172RH_DS",
                             "ublox-f9p-hpnmea"}) {
        corpus.push_back(FileText(DataDir() / "receivers" / (std::string(name) + ".log")));
    }
    ExpectBothOutcomes(Fuzz("nmea-log", corpus, Cases, 0x5eed0002, PlayLogText));
}

TEST(ReaderFuzz, RinexNavigation) {
    const std::vector<std::string> corpus = FilesIn(Corpus / "rinex", {".22n", ".rnx"});
    constexpr TGnss systems[] = {TGnss::GPS};
    ExpectBothOutcomes(Fuzz("rinex", corpus, Cases, 0x5eed0003, [&](const std::string& input) {
        std::istringstream in(input);
        sky::ReadNavigation(in, "fuzz.rnx", systems);
    }));
}

TEST(ReaderFuzz, ScenarioFiles) {
    const std::vector<std::string> corpus = FilesIn(Corpus / "scenario", {".json"});
    ExpectBothOutcomes(Fuzz("scenario", corpus, Cases, 0x5eed0004, [&](const std::string& input) {
        const TRunDescription run = ParseScenarioFile(input, "fuzz.json");
        // Files a scenario names are not there; its inline route and log are read as the run reads them.
        const TInputFileOpener noFiles = [&run](const std::string& path) -> std::unique_ptr<TInputFile> {
            for (const std::optional<TRunInput>& given : {run.Route, run.Replay}) {
                if (given && given->Content && given->Name == path) {
                    return MakeMemoryInputFile(*given->Content);
                }
            }
            throw std::system_error(ENOENT, std::generic_category(), path);
        };
        TRunScenario scenario = BuildRunScenario(run, Here(), noFiles);
        if (scenario.Replay) {
            PlayLog(*scenario.Replay);
        } else {
            PlayRoute(std::move(scenario));
        }
    }));
}

TEST(ReaderFuzz, FaultText) {
    const std::vector<std::string> corpus = LinesOf(Corpus / "faults.txt");
    ExpectBothOutcomes(Fuzz("fault-text", corpus, Cases, 0x5eed0005, [](const std::string& input) {
        faults::TFaultTimeline timeline;
        timeline.Add(faults::ParseFaultText(input, "--fault"), "--fault");
    }));
}

TEST(ReaderFuzz, ControlLines) {
    std::vector<control::TStateField> fields;
    for (const auto& [name, flag] : StateOptionNames()) {
        fields.push_back({name, flag ? control::TFieldKind::Flag : control::TFieldKind::Value});
    }
    const std::vector<std::string> corpus = LinesOf(Corpus / "control.jsonl");
    // Each command is taken as far as the run takes it before it applies it.
    ExpectBothOutcomes(Fuzz("control", corpus, Cases, 0x5eed0006, [&](const std::string& input) {
        const control::TRequest request = control::ParseRequest(input, fields);
        const auto* command = std::get_if<control::TCommand>(&request);
        if (command == nullptr) {
            return;
        }
        if (const auto* set = std::get_if<control::TSetCommand>(command)) {
            std::vector<std::pair<std::string, std::string>> values;
            for (const control::TFieldValue& field : set->Fields) {
                values.emplace_back(field.Name, field.Text);
            }
            ReadStateOptions(values);
        } else if (const auto* route = std::get_if<control::TRouteCommand>(command)) {
            PlayRoute(BuildRouteText(route->Content, route->Format, "route", Here(), route->Loop, SetSpeedHint));
        } else if (const auto* replay = std::get_if<control::TReplayCommand>(command)) {
            PlayLogText(replay->Content);
        } else if (const auto* fault = std::get_if<control::TFaultCommand>(command)) {
            faults::ParseFaultFrom(fault->Members, "", 10 * MillisPerSecond);
        }
    }));
}

// Bytes from hex digits, as the corpus of port commands keeps them.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    return bytes;
}

// Whether `answer` is nothing but whole UBX frames and whole NMEA sentences, as a reader must get it.
bool WholeMessages(std::string_view answer) {
    while (!answer.empty()) {
        if (const auto frame = ubx::ReadFrame(answer)) {
            answer.remove_prefix(frame->Size);
            continue;
        }
        const std::size_t end = answer.find("\r\n");
        if (answer.front() != '$' || end == std::string_view::npos) {
            return false;
        }
        answer.remove_prefix(end + 2);
    }
    return true;
}

TEST(ReaderFuzz, PortCommands) {
    // The commands alone, and all of them in one stream as a driver's set-up writes them.
    std::vector<std::string> corpus;
    std::string stream;
    for (const std::string& line : LinesOf(Corpus / "port-commands.hex")) {
        corpus.push_back(FromHex(line));
        stream += corpus.back();
    }
    corpus.push_back(stream);
    // A receiver that understands every family; the bytes come in pieces of several sizes, as
    // reads of a port return them. What it drops counts as refused, so that both paths are seen.
    ExpectBothOutcomes(Fuzz("port-commands", corpus, Cases, 0x5eed0007, [](const std::string& input) {
        receiver::TListener listener(receiver::UbxCommands | receiver::UbxValueCommands | receiver::PubxCommands |
                                         receiver::PmtkCommands | receiver::PcasCommands | receiver::PstmCommands,
                                     ubx::TReceiverModel::ZedF9P);
        const std::size_t piece = 1 + input.size() % 61;
        receiver::TListened heard;
        for (std::size_t at = 0; at < input.size(); at += piece) {
            listener.Feed(std::string_view(input).substr(at, piece), heard);
        }
        if (!WholeMessages(heard.Answer)) {
            throw std::logic_error("an answer that is not whole frames and sentences");
        }
        if (listener.Counts().UnknownBytes > 0) {
            throw TInputError(std::to_string(listener.Counts().UnknownBytes) + " bytes dropped");
        }
    }));
}

} // namespace
} // namespace norvgps::fuzz
