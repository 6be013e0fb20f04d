/*
 * Checks the text layer of the control channel without a socket: how one request line becomes a
 * typed request, and how answers and burst events become lines. ParseRequest takes a line and a
 * table of settable fields and gives a variant: a get, a subscribe, or a command that is itself a
 * variant. Whatever it refuses arrives as a TRequestError whose text goes to the client, so the
 * tests pin the wording. In the other direction, the answer and event writers must give exactly
 * one line each, whatever bytes they are handed.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control/Protocol.h"
#include "model/Echo.h"

namespace norvgps::control {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The table a set is checked against in these tests: a name outside it is refused. A Value field
// takes a number or a string, a Flag only true or false.
const std::vector<TStateField> Fields{
    {"lat", TFieldKind::Value}, {"speed-kmh", TFieldKind::Value}, {"declination", TFieldKind::Value}, {"strict", TFieldKind::Flag}};

TEST(ControlProtocolTest, RefusesBadRequestsNamingWhatIsWrong) {
    struct TCase {
        std::string Line;
        std::string Error;
    };
    // Error is only the start of the expected message, so the JSON library's own wording after
    // "not JSON: " is left open. The deeply nested case is not complete JSON either, yet it must
    // be answered for its depth, so that limit has to act while the text is still being parsed.
    const TCase cases[] = {
        {"hello", "not JSON: "},
        {R"({"cmd":"get")", "not JSON: "},
        {R"(["get"])", "a request is a JSON object"},
        {R"("get")", "a request is a JSON object"},
        {R"({"command":"get"})", "the request has no \"cmd\" member"},
        {R"({"cmd":7})", "field \"cmd\" must be a string"},
        {R"({"cmd":"jump"})", "unknown command \"jump\" (known: get, set, pause, resume, rate, route, replay, stop, subscribe, fault)"},
        {R"({"cmd":"set","altitud":5})", "unknown field \"altitud\" for set"},
        {R"({"cmd":"set"})", "set names no field"},
        {R"({"cmd":"set","lat":[48]})", "field \"lat\" must be a number or a string"},
        {R"({"cmd":"set","lat":null})", "field \"lat\" must be a number or a string"},
        {R"({"cmd":"set","strict":"yes"})", "field \"strict\" must be true or false"},
        {R"({"cmd":"get","verbose":true})", "unknown field \"verbose\" for get"},
        {R"({"cmd":"rate"})", "rate needs the field \"rate\""},
        {R"({"cmd":"rate","rate":"fast"})", "field \"rate\" must be a number"},
        {R"({"cmd":"route","format":"gpx"})", "route needs the field \"content\""},
        {R"({"cmd":"route","content":"x","loop":1})", "field \"loop\" must be true or false"},
        {R"({"cmd":"replay","content":42})", "field \"content\" must be a string"},
        {R"({"cmd":"replay","content":"","file":"/etc/passwd"})", "unknown field \"file\" for replay"},
        // Limits the parser would not keep: answered as any other bad request.
        {R"({"cmd":"rate","rate":1e400})", "the number 1e400 is too large"},
        {R"({"cmd":"fault","kind":"outage","at":)" + std::string(8000, '{') , "arrays and objects nested deeper than 64"},
        // What a client wrote comes back escaped and short: no terminal control, no megabyte line.
        {R"({"cmd":"set","\u001b[2J":1})", "unknown field \"\\x1B[2J\" for set"},
        {R"({"cmd":")" + std::string(100000, 'j') + R"("})", "unknown command \"" + std::string(MaximumEchoLength, 'j') + "\u2026\" (known: "},
        // The content's own bytes are counted, not the line's escaping of them.
        {R"({"cmd":"route","content":")" + std::string(MaximumRequestContent + 1, 'x') + R"("})",
         "the content is 65537 bytes; at most 65536 are taken"},
    };
    // A line that is taken counts as a failure, and so does an exception of another type, which
    // would leave the loop and end the test with the later cases unchecked.
    for (const TCase& test : cases) {
        try {
            ParseRequest(test.Line, Fields);
            ADD_FAILURE() << test.Line << " was taken";
        } catch (const TRequestError& error) {
            // Matching by prefix lets the long unknown-command case stop at "(known: " without
            // repeating the whole list.
            EXPECT_THAT(error.what(), StartsWith(test.Error)) << test.Line;
        }
    }
}

TEST(ControlProtocolTest, ContentAtItsLimitIsTakenHoweverItIsEscaped) {
    // Quotes and control characters, as a GPX or a log holds them, grow in the line by up to six times.
    std::string content;
    while (content.size() < MaximumRequestContent) {
        content += content.size() % 2 == 0 ? '"' : '\x01';
    }
    const std::string line = JsonLine({{"cmd", "route"}, {"content", content}});
    ASSERT_GT(line.size(), 4 * MaximumRequestContent);
    // The line limit does not count the line feed that JsonLine appends. The same byte is cut off
    // before parsing, as ParseRequest is given lines without their end.
    ASSERT_LE(line.size() - 1, MaximumRequestLine);
    const TRequest request = ParseRequest(line.substr(0, line.size() - 1), Fields);
    // Stops here if the request is no command, since the std::get below would otherwise throw.
    ASSERT_TRUE(std::holds_alternative<TCommand>(request));
    EXPECT_EQ(std::get<TRouteCommand>(std::get<TCommand>(request)).Content, content);
}

TEST(ControlProtocolTest, SetHandsOnEachFieldAsItsOptionText) {
    // Numbers and flags become text, while a string is handed on as it is: 48.1 gives "48.1", 30
    // gives "30" without a decimal point, and true gives "true".
    const TRequest request =
        ParseRequest(R"({"cmd":"set","lat":48.1,"speed-kmh":30,"declination":"W","strict":true})", Fields);
    const auto& set = std::get<TSetCommand>(std::get<TCommand>(request));
    // The members come in the JSON object's order, which sorts them by name.
    EXPECT_THAT(set.Fields, ElementsAre(TFieldValue{"declination", "W"}, TFieldValue{"lat", "48.1"},
                                        TFieldValue{"speed-kmh", "30"}, TFieldValue{"strict", "true"}));
    // A coordinate in degrees, minutes and seconds passes through unread, so judging its range is
    // left to whoever applies the set.
    const TRequest dms = ParseRequest(R"({"cmd":"set","lat":"48:07:02.5N"})", Fields);
    EXPECT_THAT(std::get<TSetCommand>(std::get<TCommand>(dms)).Fields, ElementsAre(TFieldValue{"lat", "48:07:02.5N"}));
}

TEST(ControlProtocolTest, ReadsEachCommandWithItsMembers) {
    EXPECT_TRUE(std::holds_alternative<TGetRequest>(ParseRequest(R"({"cmd":"get"})", Fields)));
    EXPECT_TRUE(std::holds_alternative<TSubscribeRequest>(ParseRequest(R"( {"cmd":"subscribe"} )", Fields)));
    // Unwraps the inner variant. For a line that is a get or a subscribe, std::get throws and the
    // test fails.
    const auto command = [](const std::string& line) { return std::get<TCommand>(ParseRequest(line, Fields)); };
    EXPECT_TRUE(std::holds_alternative<TPauseCommand>(command(R"({"cmd":"pause"})")));
    EXPECT_TRUE(std::holds_alternative<TResumeCommand>(command(R"({"cmd":"resume"})")));
    EXPECT_TRUE(std::holds_alternative<TStopCommand>(command(R"({"cmd":"stop"})")));
    EXPECT_DOUBLE_EQ(std::get<TRateCommand>(command(R"({"cmd":"rate","rate":2.5})")).Rate, 2.5);
    // A fault's members are the fault timeline's to read, whatever they are.
    EXPECT_EQ(std::get<TFaultCommand>(command(R"({"cmd":"fault","kind":"outage","duration":5,"colour":1})")).Members,
              nlohmann::json::parse(R"({"kind":"outage","duration":5,"colour":1})"));

    const auto route = std::get<TRouteCommand>(command(R"({"cmd":"route","content":"lat,lon\n1,2\n","format":"csv","loop":true})"));
    EXPECT_EQ(route.Content, "lat,lon\n1,2\n");
    EXPECT_EQ(route.Format, "csv");
    EXPECT_TRUE(route.Loop);
    // Optional members that are absent are no error: the format comes back empty and the loop flag
    // false.
    const auto bare = std::get<TRouteCommand>(command(R"({"cmd":"route","content":"<gpx/>"})"));
    EXPECT_EQ(bare.Format, "");
    EXPECT_FALSE(bare.Loop);

    const auto replay = std::get<TReplayCommand>(command(R"({"cmd":"replay","content":"$GPGGA\r\n","restamp":true})"));
    EXPECT_EQ(replay.Content, "$GPGGA\r\n");
    EXPECT_TRUE(replay.Restamp);
    EXPECT_FALSE(replay.Loop);
}

TEST(ControlProtocolTest, AnswersAreOneLineWithOkFirst) {
    EXPECT_EQ(OkAnswer(), "{\"ok\":true}\n");
    EXPECT_EQ(OkAnswer({{"paused", true}}), "{\"ok\":true,\"paused\":true}\n");
    // In a JSON object sorted by name "error" would come before "ok", so this case shows that the
    // order is kept deliberately. The newline inside the message is escaped, or the client would
    // read one answer as two lines.
    EXPECT_EQ(ErrorAnswer("bad \"x\"\nthere"), "{\"ok\":false,\"error\":\"bad \\\"x\\\"\\nthere\"}\n");
    // Bytes that are not UTF-8 (a client's own field name, for one) never break the answer.
    EXPECT_EQ(ErrorAnswer("unknown field \"\xff\""), "{\"ok\":false,\"error\":\"unknown field \\\"\xEF\xBF\xBD\\\"\"}\n");
    // The number in the message is the limit passed in, not a fixed text.
    EXPECT_EQ(LineTooLongAnswer(65536),
              "{\"ok\":false,\"error\":\"the line is longer than 65536 bytes; the connection is closed\"}\n");
}

TEST(ControlProtocolTest, BurstEventCarriesTimePositionMotionAndText) {
    TTruth truth;
    truth.Time = 1'700'000'000'123;  // 2023-11-14T22:13:20.123Z
    truth.Latitude = 48.1172;
    truth.Longitude = -11.5;
    truth.Altitude = 545;
    truth.SpeedMetresPerSecond = 10;
    truth.CourseDegrees = 84;
    const std::string line = BurstEvent(truth, "$GPGGA,1*00\r\n");
    ASSERT_EQ(line.back(), '\n');
    // The burst text ends in a line break of its own, so the first raw line feed must also be the
    // last byte. Otherwise a client reading by lines would get half an event.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto event = nlohmann::json::parse(line);
    EXPECT_EQ(event["event"], "burst");
    EXPECT_EQ(event["time"], "2023-11-14T22:13:20.123Z");
    EXPECT_DOUBLE_EQ(event["lat"].get<double>(), 48.1172);
    EXPECT_DOUBLE_EQ(event["lon"].get<double>(), -11.5);
    EXPECT_DOUBLE_EQ(event["altitude"].get<double>(), 545);
    // The truth holds metres per second and the event kilometres per hour: 10 * 3.6 = 36.
    EXPECT_DOUBLE_EQ(event["speed-kmh"].get<double>(), 36);
    EXPECT_DOUBLE_EQ(event["course"].get<double>(), 84);
    EXPECT_EQ(event["text"], "$GPGGA,1*00\r\n");
    // The parsed value was compared above; this looks at the raw line to see the carriage return
    // and line feed as escapes.
    EXPECT_THAT(line, HasSubstr("\"text\":\"$GPGGA,1*00\\r\\n\""));
}

} // namespace
} // namespace norvgps::control
