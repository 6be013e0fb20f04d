/*
 * Checks how ParseCommandLine reads a ctl line, from argument vectors that begin with "ctl" itself
 * and no program name. One test compares the parsed request field by field; the other walks a
 * table of lines that must each end in a TUsageError with a telling message.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/CommandLine.h"

namespace norvgps::cli {
namespace {

using ::testing::HasSubstr;
using TFields = std::vector<std::pair<std::string, std::string>>;

TEST(CtlCommandLine, ReadsEachCommandWithItsArguments) {
    // Puts "ctl" in front, so a case lists just what follows it, and hands back the Ctl part
    // alone.
    const auto parse = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "ctl");
        const TCommandLine line = ParseCommandLine(arguments);
        EXPECT_EQ(line.Command, TCommand::Ctl);
        return line.Ctl;
    };
    // Options may stand before or after the command word. State options come back in the order
    // typed, as name without dashes and unconverted text; --strict has no value of its own and is
    // stored as "true".
    const TCtlRequest set = parse({"--port", "COM7", "set", "--lat", "48:07:02N", "--speed-kmh=30", "--strict"});
    EXPECT_EQ(set.Command, "set");
    EXPECT_EQ(set.Port, TCommPort::COM7);
    EXPECT_EQ(set.Fields, (TFields{{"lat", "48:07:02N"}, {"speed-kmh", "30"}, {"strict", "true"}}));

    const TCtlRequest rate = parse({"rate", "2.5", "--control-tcp", "4000"});
    EXPECT_EQ(rate.Rate, 2.5);
    // Stops the test when no endpoint was parsed, since the next line dereferences it. A bare 4000
    // gets the host 127.0.0.1.
    ASSERT_TRUE(rate.Tcp);
    EXPECT_EQ(*rate.Tcp, (TEndpoint{"127.0.0.1", 4000}));

    const TCtlRequest route = parse({"route", "drive.gpx", "--format", "gpx", "--loop"});
    EXPECT_EQ(route.File, "drive.gpx");
    EXPECT_EQ(route.Format, "gpx");
    EXPECT_TRUE(route.Loop);
    const TCtlRequest replay = parse({"replay", "log.nmea", "--restamp"});
    EXPECT_EQ(replay.File, "log.nmea");
    EXPECT_TRUE(replay.Restamp);
    EXPECT_EQ(parse({"subscribe", "--count", "3"}).Count, 3);
    for (const char* bare : {"get", "pause", "resume", "stop"}) {
        EXPECT_EQ(parse({bare}).Command, bare);
    }
}

TEST(CtlCommandLine, RefusesWhatItCannotSend) {
    // The second half is a fragment that the message must contain, not its whole text.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"ctl"}, "ctl needs a command"},
        {{"ctl", "jump"}, "unknown command \"jump\""},
        {{"ctl", "set"}, "at least one state option"},
        {{"ctl", "set", "--lat", "north"}, "--lat: \"north\""},
        {{"ctl", "set", "--every", "1"}, "unexpected \"--every\""},
        {{"ctl", "set", "--strict=yes"}, "--strict takes no value"},
        {{"ctl", "set", "--speed-kmh", "1", "--speed-knots", "1"}, "exclude each other"},
        {{"ctl", "get", "--lat", "48:07:02N"}, "unexpected \"--lat\""},
        {{"ctl", "rate"}, "needs the rate"},
        {{"ctl", "rate", "fast"}, "rate: \"fast\""},
        {{"ctl", "route"}, "needs a FILE"},
        {{"ctl", "route", "a.gpx", "--format", "shp"}, "gpx, kml, geojson or csv"},
        {{"ctl", "replay", "a.log", "--format", "csv"}, "unexpected \"--format\""},
        {{"ctl", "subscribe", "--count", "0"}, "a whole number from 1 up"},
        {{"ctl", "--port", "COM5", "--control-tcp", "4000", "get"}, "exclude each other"},
        {{"ctl", "--port", "COM1", "get"}, "one of COM5"},
    };
    for (const auto& [arguments, message] : cases) {
        try {
            ParseCommandLine(arguments);
            // Reached when the parser returned instead of throwing; the failure is recorded and
            // the loop goes on to the next line.
            ADD_FAILURE() << arguments.back() << " was taken";
        } catch (const TUsageError& error) {
            EXPECT_THAT(error.what(), HasSubstr(message)) << arguments.back();
        }
    }
}

} // namespace
} // namespace norvgps::cli
