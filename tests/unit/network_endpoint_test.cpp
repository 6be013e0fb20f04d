/*
 * Checks how endpoint text becomes a TEndpoint and back. A listen endpoint may be a bare port,
 * while a destination must name its host and a port other than 0. Both parsers report bad text as
 * std::invalid_argument, and EndpointText writes the form with the port after a colon, bracketing
 * IPv6 hosts.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "port/Network.h"

namespace norvgps {
namespace {

using ::testing::HasSubstr;

// Expected.Host holds the address without its brackets: "[::1]:10110" becomes "::1" and 10110.
struct TGoodCase {
    std::string Text;
    TEndpoint Expected;
};

// A port alone means loopback, so listening on other interfaces takes an explicit address such as
// 0.0.0.0. Port 0 is valid here.
TEST(NetworkEndpoint, ListenAddressDefaultsToLoopback)
{
    const std::vector<TGoodCase> cases = {
        {"10110", {"127.0.0.1", 10110}},
        {"0", {"127.0.0.1", 0}},
        {"65535", {"127.0.0.1", 65535}},
        {"0.0.0.0:2947", {"0.0.0.0", 2947}},
        {"localhost:10110", {"localhost", 10110}},
        {"[::1]:10110", {"::1", 10110}},
        {"[::]:1", {"::", 1}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseListenEndpoint(text), expected);
    }
}

// The zone of a link-local address, as in fe80::1%eth0, stays part of the host.
TEST(NetworkEndpoint, DestinationNeedsAHostAndAPortAboveZero)
{
    const std::vector<TGoodCase> cases = {
        {"127.0.0.1:10110", {"127.0.0.1", 10110}},
        {"plotter.local:1", {"plotter.local", 1}},
        {"[fe80::1%eth0]:10110", {"fe80::1%eth0", 10110}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDestinationEndpoint(text), expected);
    }
}

TEST(NetworkEndpoint, MalformedTextIsRefusedWithAReason)
{
    struct TBadCase {
        std::string Text;
        // Selects the parser: true for ParseDestinationEndpoint, false for ParseListenEndpoint.
        bool Destination;
        std::string Reason;
    };
    // "10110" is refused only as a destination, since listening supplies a host. "::1:10110" needs
    // brackets because its last colon could belong to the address. Trailing spaces are not
    // trimmed.
    const std::vector<TBadCase> cases = {
        {"", false, "empty"},
        {"port", false, "number from 0 to 65535"},
        {"65536", false, "number from 0 to 65535"},
        {"-1", false, "number from 0 to 65535"},
        {"10110 ", false, "number from 0 to 65535"},
        {"127.0.0.1:", false, "number from 0 to 65535"},
        {":10110", false, "empty"},
        {"::1:10110", false, "brackets"},
        {"[::1]", false, "port must follow"},
        {"[::1]10110", false, "port must follow"},
        {"[::1:10110", false, "not closed"},
        {"[]:10110", false, "empty"},
        {"10110", true, "host is missing"},
        {"127.0.0.1:0", true, "number from 1 to 65535"},
        {"127.0.0.1:99999", true, "number from 1 to 65535"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.Text);
        try {
            bad.Destination ? ParseDestinationEndpoint(bad.Text) : ParseListenEndpoint(bad.Text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_THAT(error.what(), HasSubstr(bad.Reason));
            // The message must quote the refused text as it was given; the empty row is left out
            // of this check.
            if (!bad.Text.empty()) {
                EXPECT_THAT(error.what(), HasSubstr("'" + bad.Text + "'"));
            }
        }
    }
}

// Without brackets the port could not be told from the last group of an IPv6 address.
TEST(NetworkEndpoint, TextPutsIpv6AddressesInBrackets)
{
    EXPECT_EQ(EndpointText({"127.0.0.1", 10110}), "127.0.0.1:10110");
    EXPECT_EQ(EndpointText({"::1", 10110}), "[::1]:10110");
    EXPECT_EQ(EndpointText({"localhost", 1}), "localhost:1");
}

} // namespace
} // namespace norvgps
