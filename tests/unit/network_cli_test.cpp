/*
 * Runs whole argument lists through ParseCommandLine and checks the network options of the send
 * command. Accepted lists are read back from Run.Outputs, where options that were not given stay
 * empty or false. Refused lists must throw TUsageError with a text that points to the option at
 * fault, both for malformed values and for options that need or exclude one another.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/CommandLine.h"

namespace norvgps::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A bare --tcp port listens on 127.0.0.1. --udp may be repeated, with its value as the next
// argument or after "=", and the destinations keep their order.
TEST(CliNetworkOptions, EndpointsAreReadIntoTheCommandLine)
{
    const TCommandLine line = ParseCommandLine(
        {"send", "--tcp", "10110", "--udp", "127.0.0.1:2000", "--udp=[::1]:2001", "--udp-broadcast", "--no-port"});
    // This one is fatal because the next line dereferences the optional.
    ASSERT_TRUE(line.Run.Outputs.Tcp.has_value());
    EXPECT_EQ(*line.Run.Outputs.Tcp, (TEndpoint{"127.0.0.1", 10110}));
    EXPECT_THAT(line.Run.Outputs.Udp, ElementsAre(TEndpoint{"127.0.0.1", 2000}, TEndpoint{"::1", 2001}));
    EXPECT_TRUE(line.Run.Outputs.UdpBroadcast);
    EXPECT_TRUE(line.Run.Outputs.NoPort);

    // 65536 is the largest client count taken; 65537 is refused in the test below.
    EXPECT_EQ(ParseCommandLine({"send", "--tcp", "0", "--tcp-max-clients", "65536"}).Run.Outputs.TcpMaxClients, 65536u);

    const TCommandLine plain = ParseCommandLine({"send"});
    EXPECT_FALSE(plain.Run.Outputs.Tcp.has_value());
    EXPECT_FALSE(plain.Run.Outputs.TcpMaxClients.has_value());
    EXPECT_TRUE(plain.Run.Outputs.Udp.empty());
    EXPECT_FALSE(plain.Run.Outputs.NoPort);
}

TEST(CliNetworkOptions, RefusalsNameTheOption)
{
    struct TCase {
        std::vector<std::string> Arguments;
        std::string Message;
    };
    // Rows about a combination give --tcp the valid value 0, so that the combination and not the
    // endpoint causes the refusal. Messages are matched as substrings, so a row may hold just the
    // telling part.
    const std::vector<TCase> cases = {
        {{"send", "--tcp", "10110", "--tcp", "10111"}, "--tcp is given twice"},
        {{"send", "--tcp", "x"}, "--tcp: \"x\" is not [ADDRESS:]PORT"},
        {{"send", "--udp", "7"}, "--udp: \"7\" is not HOST:PORT: the host is missing"},
        {{"send", "--udp-broadcast", "--tcp", "0"}, "--udp-broadcast needs --udp"},
        {{"send", "--no-port"}, "--no-port needs --tcp or --udp"},
        {{"send", "--no-port", "--tcp", "0", "--port", "COM6"}, "--no-port excludes --port"},
        {{"send", "--no-port", "--tcp", "0", "--share"}, "--no-port excludes --share"},
        {{"send", "--no-port", "--tcp", "0", "--wait-reader"}, "--no-port excludes --wait-reader"},
        {{"render", "--tcp", "0"}, "unknown option --tcp for render"},
        {{"send", "--tcp-max-clients", "8"}, "--tcp-max-clients needs --tcp"},
        {{"send", "--tcp", "0", "--tcp-max-clients", "0"}, "--tcp-max-clients"},
        {{"send", "--tcp", "0", "--tcp-max-clients", "65537"}, "a whole number from 1 to 65536"},
        {{"send", "--tcp", "0", "--tcp-max-clients", "-1"}, "a whole number from 1 to 65536"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(::testing::PrintToString(refused.Arguments));
        try {
            ParseCommandLine(refused.Arguments);
            // Not fatal, so the remaining rows still run after an argument list is wrongly
            // accepted.
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_THAT(error.what(), HasSubstr(refused.Message));
        }
    }
}

} // namespace
} // namespace norvgps::cli
