/*
 * Sends bursts through the UDP sender to listeners on loopback addresses and checks that one burst
 * arrives as one datagram. Destinations are fixed when the sender is made, so bad ones surface
 * there as exceptions, while failures during sending go to the report log. Listeners are bound
 * first, because their ports are needed to build the destinations.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "port/Network.h"
#include "network_loopback.h"

namespace norvgps {
namespace {

using namespace norvgps::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Largest payload of one IPv4 datagram.
constexpr std::size_t MaxDatagram = 65507;

// The sender reports into the caller's log, so the log has to outlive it. The tests declare the
// log first, which destroys it last.
std::unique_ptr<TUdpBurstSender> MakeSender(std::vector<TEndpoint> destinations, TRecordingReport::TLog& log,
                                            bool broadcast = false)
{
    TUdpSenderOptions options;
    options.Destinations = std::move(destinations);
    options.Broadcast = broadcast;
    options.Report = std::make_unique<TRecordingReport>(log);
    return MakeUdpBurstSender(std::move(options));
}

TEST(UdpSender, EachListenerReceivesOneDatagramPerBurst)
{
    std::vector<std::unique_ptr<TUdpListener>> listeners;
    std::vector<TEndpoint> destinations;
    for (const std::string host : {"127.0.0.1", "127.0.0.1", "::1"}) {
        // The two IPv4 listeners share a host but have their own ports. The IPv6 one is left out
        // on a machine without ::1.
        if (host == "::1" && !Ipv6LoopbackAvailable())
            continue;
        listeners.push_back(std::make_unique<TUdpListener>(host));
        ASSERT_TRUE(listeners.back()->Bound());
        destinations.push_back({host, listeners.back()->Port()});
    }
    std::uint16_t nobodyPort = 0;
    {
        TUdpListener closed;  // a port that had a listener and has none now
        nobodyPort = closed.Port();
    }
    // On loopback, a datagram to a closed port can come back as an error on a later send. That
    // must neither be reported nor keep the other destinations from their bursts.
    destinations.push_back({"127.0.0.1", nobodyPort});
    TRecordingReport::TLog reports;
    const auto sender = MakeSender(destinations, reports);

    std::vector<std::string> bursts;
    for (int number = 0; number < 3; ++number) {
        bursts.push_back(NumberedBurst(number, 700));
        sender->SendBurst(bursts.back());
    }
    // An end marker with its own number: a duplicated or split datagram would push it out of
    // fourth place.
    const auto end = NumberedBurst(-1);
    sender->SendBurst(end);

    for (auto& listener : listeners) {
        SCOPED_TRACE(listener->Port());
        // Three datagrams, each one whole burst, then the end marker: no copy and no split.
        std::vector<std::string> got;
        for (int i = 0; i < 4; ++i)
            got.push_back(listener->Receive());
        EXPECT_THAT(got, ElementsAre(bursts[0], bursts[1], bursts[2], end));
    }
    EXPECT_THAT(reports.Copy(), IsEmpty());
    // The portless listener's destination was added last, so this also shows that the order of
    // destinations is kept.
    EXPECT_EQ(sender->DestinationTexts().back(), "127.0.0.1:" + std::to_string(nobodyPort));
}

TEST(UdpSender, BroadcastAddressNeedsTheBroadcastFlag)
{
    const std::string broadcastAddress = "127.255.255.255";  // the broadcast address of the loopback network
    TUdpListener listener(broadcastAddress);
    ASSERT_TRUE(listener.Bound());
    const TEndpoint destination{broadcastAddress, listener.Port()};
    TRecordingReport::TLog reports;

    try {
        // The refusal has to come while the sender is being made, before any burst is sent.
        MakeSender({destination}, reports);
        FAIL() << "a broadcast destination was accepted without the flag";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::permission_denied);
        EXPECT_THAT(error.what(), HasSubstr(EndpointText(destination)));
        EXPECT_THAT(error.what(), HasSubstr("broadcast"));
    }

    // Same address and port as above, so the flag alone makes the difference.
    const auto sender = MakeSender({destination}, reports, true);
    const auto burst = NumberedBurst(1);
    sender->SendBurst(burst);
    EXPECT_EQ(listener.Receive(), burst);
    EXPECT_THAT(reports.Copy(), IsEmpty());
}

TEST(UdpSender, FailureIsReportedOnceUntilDatagramsGoOutAgain)
{
    TUdpListener listener;
    TRecordingReport::TLog reports;
    const auto sender = MakeSender({{"127.0.0.1", listener.Port()}}, reports);
    // 65508 bytes, one more than fits: an IPv4 packet holds 65535, less 20 for the IP header and 8
    // for the UDP header.
    const std::string tooLarge(MaxDatagram + 1, 'x');
    const auto where = "127.0.0.1:" + std::to_string(listener.Port());

    sender->SendBurst(tooLarge);
    sender->SendBurst(tooLarge);
    const auto burst = NumberedBurst(2);
    // Two failures followed by two successes must give two lines: one at the first failure and one
    // at the first success after it.
    sender->SendBurst(burst);
    sender->SendBurst(burst);

    const auto lines = reports.Copy();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr(where));
    EXPECT_THAT(lines[0], HasSubstr("not sent"));
    EXPECT_THAT(lines[1], HasSubstr(where));
    EXPECT_THAT(lines[1], HasSubstr("again"));
    // The first datagram to arrive is the ordinary burst, so nothing of the oversized ones went
    // out, not even a shortened piece.
    EXPECT_EQ(listener.Receive(), burst);
    EXPECT_EQ(listener.Receive(), burst);
}

TEST(UdpSender, NamesAreResolvedWhenTheSenderIsMade)
{
    TUdpListener listener;
    TRecordingReport::TLog reports;
    const auto sender = MakeSender({{"localhost", listener.Port()}}, reports);
    // The name may stand for several addresses, yet it must yield a single destination, shown as a
    // numeric address.
    ASSERT_EQ(sender->DestinationTexts().size(), 1u);
    // localhost may resolve to ::1 first; either loopback address is a resolved one.
    EXPECT_THAT(sender->DestinationTexts()[0],
                ::testing::AnyOf("127.0.0.1:" + std::to_string(listener.Port()), "[::1]:" + std::to_string(listener.Port())));
}

} // namespace
} // namespace norvgps
