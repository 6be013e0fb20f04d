/*
 * Runs the TCP burst server over real loopback sockets and compares what clients read, byte for
 * byte, with what was sent. The usual path is to make a server on port 0, connect clients to the
 * port it reports, wait until the server counts them, send numbered bursts and read. That wait
 * comes first because a connect can succeed before the server has taken the client in, and a burst
 * sent in between would miss it. Reports from the server collect in the fixture's log, so a test
 * can also check what was told and what was passed over in silence.
 */
#include <atomic>
#include <cerrno>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "port/Network.h"
#include "network_loopback.h"

namespace norvgps {
namespace {

using namespace norvgps::testing;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// GoogleTest makes a new fixture for each test, so the log starts empty. The servers are locals of
// the test bodies and are gone before the fixture's log is.
class TcpServerTest : public ::testing::Test {
protected:
    // A server on a free loopback port that records its reports in Reports.
    std::unique_ptr<TTcpBurstServer> MakeServer(const std::string& listen = "127.0.0.1:0",
                                                std::size_t backlogLimit = DefaultClientBacklogLimit,
                                                std::size_t maxClients = DefaultMaxClients)
    {
        TTcpServerOptions options;
        // Port 0 lets the system choose a free port, so a test must ask ListenPort() for the real
        // one before it connects.
        options.Listen = ParseListenEndpoint(listen);
        options.ClientBacklogLimit = backlogLimit;
        options.MaxClients = maxClients;
        options.Report = std::make_unique<TRecordingReport>(Reports);
        return MakeTcpBurstServer(std::move(options));
    }

    // Sends numbered bursts from `first` on and returns their text joined.
    static std::string SendBursts(TTcpBurstServer& server, int first, int count, std::size_t size = 0)
    {
        std::string sent;
        // Numbers run from first to first + count - 1, so (10, 1) sends burst 10 alone. Callers
        // that send in several steps carry the number on themselves.
        for (int number = first; number < first + count; ++number) {
            const auto burst = NumberedBurst(number, size);
            server.SendBurst(burst);
            sent += burst;
        }
        return sent;
    }

    TRecordingReport::TLog Reports;
};

TEST_F(TcpServerTest, TwoClientsReceiveTheSameWholeBursts)
{
    const auto server = MakeServer();
    TLoopbackClient first(server->ListenPort());
    TLoopbackClient second(server->ListenPort());
    ASSERT_TRUE(first.Connected() && second.Connected());
    // Both clients must be counted before burst 1 goes out, or one could miss the start and the
    // exact comparison below would fail.
    ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == 2; }));

    const auto sent = SendBursts(*server, 1, 5);

    EXPECT_EQ(first.Read(sent.size()), sent);
    EXPECT_EQ(second.Read(sent.size()), sent);
    EXPECT_THAT(Reports.Copy(), IsEmpty());
}

// Clients beyond the limit are closed as soon as they connect, told once however many come; the
// clients within it keep every burst, and a place freed is taken by the next client.
TEST_F(TcpServerTest, ClientsBeyondTheLimitAreClosedAtOnceAndToldOnce)
{
    constexpr std::size_t Limit = 3;
    constexpr std::size_t Extra = 20;
    const auto server = MakeServer("127.0.0.1:0", DefaultClientBacklogLimit, Limit);
    std::vector<std::unique_ptr<TLoopbackClient>> served;
    for (std::size_t i = 0; i < Limit; ++i) {
        served.push_back(std::make_unique<TLoopbackClient>(server->ListenPort()));
        ASSERT_TRUE(served.back()->Connected());
    }
    // The three places must be taken before the extra clients connect, or an extra one could get a
    // place meant for a served client.
    ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == Limit; }));
    std::vector<std::unique_ptr<TLoopbackClient>> extra;
    for (std::size_t i = 0; i < Extra; ++i)
        extra.push_back(std::make_unique<TLoopbackClient>(server->ListenPort()));
    for (auto& client : extra)
        EXPECT_TRUE(client->WaitForEnd()) << "a client beyond the limit was kept waiting";
    EXPECT_EQ(server->ClientCount(), Limit);

    const auto sent = SendBursts(*server, 1, 3);
    for (auto& client : served)
        EXPECT_EQ(client->Read(sent.size()), sent);
    const auto reports = Reports.Copy();
    // Twenty refusals must leave one line in the log, not twenty.
    ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
    EXPECT_THAT(reports.front(), HasSubstr("serves at most 3 clients: further clients are closed at once"));

    served.front()->Close();
    // The server learns of the closed client by writing to it, and a first write after a close can
    // still succeed, so the poll repeats until the count falls below 3. These writes reach the
    // other served clients too, which are not read again.
    ASSERT_TRUE(WaitFor([&] {
        server->SendBurst("$GPTST,poll*00\r\n\r\n");  // a write to the departed client shows it gone
        return server->ClientCount() < Limit;
    }));
    // This client connects after the polling has ended, so burst 10 is the first thing in its
    // stream.
    TLoopbackClient next(server->ListenPort());
    ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == Limit; }));
    const auto later = SendBursts(*server, 10, 1);
    EXPECT_EQ(next.Read(later.size()), later);
}

TEST_F(TcpServerTest, ClientThatJoinsMidStreamStartsWithAWholeBurst)
{
    auto server = MakeServer();
    TLoopbackClient early(server->ListenPort());
    ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == 1; }));
    std::vector<std::string> bursts;
    // A burst's number is its index in bursts, which keeps the list in sending order and lets the
    // expected streams be rebuilt from it.
    auto send = [&] {
        bursts.push_back(NumberedBurst(static_cast<int>(bursts.size())));
        server->SendBurst(bursts.back());
    };
    for (int i = 0; i < 3; ++i)
        send();

    TLoopbackClient late(server->ListenPort());
    // The predicate sends a burst at each poll, so how many go out before the late client is
    // counted differs from run to run. The checks below therefore accept a range of starting
    // points.
    const bool counted = WaitFor([&] {
        send();  // bursts keep flowing while the late client is being accepted
        return server->ClientCount() == 2;
    });
    ASSERT_TRUE(counted);
    // These three go out after the late client is counted, which is what the minimum length
    // checked at the end rests on.
    for (int i = 0; i < 3; ++i)
        send();

    std::string all;
    for (const auto& burst : bursts)
        all += burst;
    EXPECT_EQ(early.Read(all.size()), all);
    // The late client's stream is the tail of the bursts, starting at a burst's first byte.
    std::string tail;
    std::vector<std::string> tails;
    // Built from the back: for bursts b0, b1, b2 the tails are b2, b1b2 and b0b1b2. An empty read
    // matches none of them, nor does a stream that begins inside a burst.
    for (auto burst = bursts.rbegin(); burst != bursts.rend(); ++burst)
        tails.push_back(tail = *burst + tail);
    // The late client is asked for more bytes than it can have been sent, so its read needs the
    // connection to end.
    server.reset();  // the end of the stream ends the read
    const auto got = late.Read(all.size());
    EXPECT_THAT(tails, ::testing::Contains(got));
    EXPECT_GE(got.size(), 3 * bursts.back().size());
}

// The server has to drop a client whose unread data passes the limit without holding up or harming
// another client's stream.
TEST_F(TcpServerTest, ClientThatNeverReadsIsCutOffWhileAnotherReceivesEveryBurst)
{
    constexpr std::size_t Limit = 16 * 1024;
    constexpr std::size_t BurstSize = 1024;
    // A small receive buffer fills early, so the data starts to pile up on the server's side after
    // fewer bursts.
    constexpr int SmallReceiveBuffer = 4096;
    constexpr int MaxBursts = 5000;
    const auto server = MakeServer("127.0.0.1:0", Limit);
    TLoopbackClient stuck(server->ListenPort(), "127.0.0.1", SmallReceiveBuffer);
    TLoopbackClient reader(server->ListenPort());
    ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == 2; }));

    std::string received;
    // The two threads share these two atomics while both run. The string itself belongs to the
    // reading thread until the join.
    std::atomic<std::size_t> receivedSize{0};
    // The largest value stands for a total not yet known and keeps the reader looping until the
    // real one is stored.
    std::atomic<std::size_t> expected{std::numeric_limits<std::size_t>::max()};
    std::thread reading([&] {
        const auto deadline = std::chrono::steady_clock::now() + 3 * PatientWait;
        while (received.size() < expected && std::chrono::steady_clock::now() < deadline) {
            // The short wait lets the loop look at expected and the deadline again even when no
            // data comes.
            received += reader.Read(BurstSize, 100ms);
            receivedSize = received.size();
        }
    });
    std::string sent;
    int number = 0;
    // Each burst goes out once the reading client has the previous one, so it is never behind.
    bool onTime = true;
    // The loop ends when the stuck client is dropped, when the reader falls behind, or at 5000
    // bursts if neither happens. The number then continues into the bursts after the loop.
    for (; number < MaxBursts && server->ClientCount() == 2 && onTime; ++number) {
        sent += SendBursts(*server, number, 1, BurstSize);
        onTime = WaitFor([&] { return receivedSize == sent.size(); });
    }
    sent += SendBursts(*server, number, 10, BurstSize);
    // Stored before the join, since the reader would otherwise run on to its deadline.
    expected = sent.size();
    // The checks wait for the join: it makes received readable here, and a failed ASSERT that left
    // the function with the thread still joinable would end the whole program.
    reading.join();

    EXPECT_TRUE(onTime) << "the reading client fell behind at burst " << number;
    EXPECT_EQ(server->ClientCount(), 1u);
    EXPECT_TRUE(stuck.WaitForEnd());
    EXPECT_EQ(received.size(), sent.size());
    // A plain comparison, so that a failure does not print both long streams.
    EXPECT_TRUE(received == sent) << "the reading client missed or reordered bursts";
    const auto reports = Reports.Copy();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], HasSubstr("127.0.0.1:" + std::to_string(stuck.Port())));
    EXPECT_THAT(reports[0], HasSubstr("unread"));
}

TEST_F(TcpServerTest, ClientsThatLeaveAreDroppedWithoutReport)
{
    struct TCase {
        const char* Name;
        std::function<void(TLoopbackClient&)> Leave;
    };
    const std::vector<TCase> cases = {
        {"orderly close", [](TLoopbackClient& client) { client.Close(); }},
        {"reset", [](TLoopbackClient& client) { client.Close(true); }},
    };
    for (const auto& leaving : cases) {
        SCOPED_TRACE(leaving.Name);
        // Both rounds share the fixture's log. The previous round's server is already destroyed
        // here, so nothing is writing to it.
        Reports.Lines.clear();
        const auto server = MakeServer();
        TLoopbackClient staying(server->ListenPort());
        TLoopbackClient leaver(server->ListenPort());
        ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == 2; }));
        std::string sent = SendBursts(*server, 0, 2);
        leaving.Leave(leaver);

        int number = 2;
        // A departed client shows once the server writes to it again.
        ASSERT_TRUE(WaitFor([&] {
            // Each poll adds the burst it sent to the expected text, because the staying client
            // receives these as well.
            sent += SendBursts(*server, number++, 1);
            return server->ClientCount() == 1;
        }));
        sent += SendBursts(*server, number, 3);

        EXPECT_EQ(staying.Read(sent.size()), sent);
        EXPECT_THAT(Reports.Copy(), IsEmpty());
    }
}

TEST_F(TcpServerTest, ClientThatOnlyStopsSendingKeepsReceiving)
{
    const auto server = MakeServer();
    TLoopbackClient client(server->ListenPort());
    ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == 1; }));
    // Closing one direction looks to the server like the end of its input, and it must not take
    // that for a departure.
    client.ShutdownSending();
    for (int number = 0; number < 5; ++number) {
        const auto sent = SendBursts(*server, number, 1);
        EXPECT_EQ(client.Read(sent.size()), sent);
    }
    EXPECT_EQ(server->ClientCount(), 1u);
}

TEST_F(TcpServerTest, ListensOnLoopbackUnlessGivenAnAddress)
{
    struct TCase {
        std::string Listen;
        std::string Host;
        bool NeedsIpv6;
    };
    const std::vector<TCase> cases = {
        {"0", "127.0.0.1", false},
        {"127.0.0.1:0", "127.0.0.1", false},
        {"[::1]:0", "::1", true},
    };
    for (const auto& listening : cases) {
        SCOPED_TRACE(listening.Listen);
        if (listening.NeedsIpv6 && !Ipv6LoopbackAvailable())
            continue;
        const auto server = MakeServer(listening.Listen);
        // The text must carry the port actually bound, not the 0 that was asked for.
        EXPECT_EQ(server->ListenText(), EndpointText({listening.Host, server->ListenPort()}));
        EXPECT_NE(server->ListenPort(), 0);
        TLoopbackClient client(server->ListenPort(), listening.Host);
        ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == 1; }));
        const auto burst = NumberedBurst(7);
        server->SendBurst(burst);
        EXPECT_EQ(client.Read(burst.size()), burst);
    }
}

TEST_F(TcpServerTest, PortInUseFailsWithTheReasonAndTheAddress)
{
    const auto holder = MakeServer();
    const auto taken = "127.0.0.1:" + std::to_string(holder->ListenPort());
    try {
        // The holder is still listening, so making the server must throw. FAIL is reached when it
        // does not.
        MakeServer(taken);
        FAIL() << "a second server listened on " << taken;
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::address_in_use);
        EXPECT_THAT(error.what(), HasSubstr(taken));
    }
}

TEST_F(TcpServerTest, StoppingDeliversTheQueuedBurstsThenEndsTheConnections)
{
    auto server = MakeServer();
    TLoopbackClient reading(server->ListenPort());
    TLoopbackClient slow(server->ListenPort(), "127.0.0.1", 4096);
    ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == 2; }));
    // Less than the backlog limit in all, sent at once and stopped at once.
    const auto sent = SendBursts(*server, 0, 10, 4096);
    // Ten bursts of 4096 come to about 40 KB, far more than the slow client's receive buffer, and
    // neither client reads until the server is gone. The data must survive that.
    server.reset();
    // Asking for one byte more than was sent makes the read run to the end of the stream and would
    // show a stray byte after the last burst.
    EXPECT_EQ(reading.Read(sent.size() + 1), sent);
    EXPECT_EQ(slow.Read(sent.size() + 1), sent);
    EXPECT_THAT(Reports.Copy(), IsEmpty());
}

} // namespace
} // namespace norvgps
