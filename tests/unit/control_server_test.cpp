/*
 * Runs the control server over real sockets against a fake target, so that each test decides when
 * a command takes effect. A command line is parsed by the server and queued in the target; the
 * test waits for it with WaitForPending, then Apply runs it and calls its completion, which sends
 * the answer back to the client. Until Apply runs, that command and the requests after it on the
 * same connection stay unanswered, so Ask suits only requests that need no Apply. Bursts go the
 * other way, from the target through its listener to the subscribed clients.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control/ControlServer.h"
#include "TempDir.h"
#include "control_client.h"
#include "control_fakes.h"

namespace norvgps::control {
namespace {

using namespace norvgps::testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

// Each test makes its server as a local of the test body, so it is destroyed before the target,
// directory and log that it works with.
class ControlServerTest : public ::testing::Test {
protected:
    std::unique_ptr<TControlServer> MakeServer(std::optional<std::string> tcp = std::nullopt) {
        // The factory captures the endpoint by reference, so it has to run before MakeServer
        // returns.
        return std::make_unique<TControlServer>(Target, [&](TLineHandler& handler) {
            TLineServerOptions options;
            options.Directory = Directory.Path().string();
            options.SocketName = "COM5.ctl";
            if (tcp)
                options.Tcp = ParseListenEndpoint(*tcp);
            options.Report = std::make_unique<TRecordingReport>(Reports);
            return MakeLineServer(std::move(options), handler);
        });
    }

    // Must name the same directory and socket as the options in MakeServer, or no client would
    // connect.
    std::string SocketPath() const { return (Directory.Path() / "COM5.ctl").string(); }

    // Throws on an empty string, so a read that timed out fails the test here instead of passing
    // as an empty answer.
    static json Parsed(const std::string& line) { return json::parse(line); }

    TTempDir Directory;
    TFakeTarget Target;
    TRecordingReport::TLog Reports;
};

TEST_F(ControlServerTest, GetAnswersAtOnceWithTheStateAndTheClientCount) {
    const auto server = MakeServer();
    Target.Apply();
    TLineClient first(SocketPath());
    TLineClient second(SocketPath());
    ASSERT_TRUE(first.Connected() && second.Connected());
    // A connect succeeds as soon as the system has queued it, which can be before the server has
    // accepted it. Without this wait the client count could still be 0 or 1.
    ASSERT_TRUE(WaitFor([&] { return server->Lines().ConnectionCount() == 2; }));
    const json answer = Parsed(first.Ask(R"({"cmd":"get"})"));
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["clients"], 2);
}

TEST_F(ControlServerTest, ACommandIsAnsweredOnceAppliedAndHoldsTheRequestsAfterIt) {
    const auto server = MakeServer();
    TLineClient client(SocketPath());
    // A set and a get in one write: the get must see the set, so it waits for it.
    ASSERT_TRUE(client.Write("{\"cmd\":\"set\",\"lat\":48.5,\"strict\":true}\n{\"cmd\":\"get\"}\n"));
    ASSERT_TRUE(Target.WaitForPending(1));
    // An empty line here means that nothing came within 200 ms: neither the set, which is not
    // applied yet, nor the get queued behind it.
    EXPECT_EQ(client.ReadLine(std::chrono::milliseconds(200)), "") << "answered before it was applied";

    const auto applied = Target.Apply();
    // The get never reaches the target as a command; the server answers it from the target's
    // state.
    ASSERT_EQ(applied.size(), 1U);
    EXPECT_EQ(std::get<TSetCommand>(applied[0]).Fields,
              (std::vector<TFieldValue>{{"lat", "48.5"}, {"strict", "true"}}));
    EXPECT_EQ(client.ReadLine(), R"({"ok":true})");
    const json state = Parsed(client.ReadLine());
    // The state holds the text of the field, as the fake target stores it, so this is a string and
    // not the number 48.5.
    EXPECT_EQ(state["lat"], "48.5");
}

TEST_F(ControlServerTest, CommandsFlowOnWhileOtherRequestsWaitForThemInOrder) {
    const auto server = MakeServer();
    TLineClient client(SocketPath());
    ASSERT_TRUE(client.Write("{\"cmd\":\"set\",\"heading\":1}\n{\"cmd\":\"set\",\"heading\":2}\nnonsense\n"
                             "{\"cmd\":\"get\"}\n{\"cmd\":\"pause\"}\n"));
    // Both sets reach the target before the next burst, so that burst carries them together.
    ASSERT_TRUE(Target.WaitForPending(2));
    // The bad line could be answered at once, but answers keep the order of the requests. The
    // pause must not have overtaken the waiting get either: the 200 ms give it time to show up,
    // and the count of two on the next line would then be wrong.
    EXPECT_EQ(client.ReadLine(std::chrono::milliseconds(200)), "");
    EXPECT_EQ(Target.Apply().size(), 2U);
    EXPECT_EQ(client.ReadLine(), R"({"ok":true})");
    EXPECT_EQ(client.ReadLine(), R"({"ok":true})");
    EXPECT_THAT(client.ReadLine(), HasSubstr("not JSON"));
    // The get sees both sets applied in order, so the second value stands.
    EXPECT_EQ(Parsed(client.ReadLine())["heading"], "2");
    // Only now, with the bad line and the get answered, is the pause handed to the target.
    ASSERT_TRUE(Target.WaitForPending(1));
    EXPECT_TRUE(std::holds_alternative<TPauseCommand>(Target.Apply().at(0)));
    EXPECT_EQ(client.ReadLine(), R"({"ok":true})");
}

TEST_F(ControlServerTest, ARefusedCommandAnswersTheRefusalAndTheConnectionGoesOn) {
    const auto server = MakeServer();
    TLineClient client(SocketPath());
    ASSERT_TRUE(client.Write("{\"cmd\":\"set\",\"lat\":\"91:00:00N\"}\n"));
    ASSERT_TRUE(Target.WaitForPending(1));
    // The refusal text comes back word for word as the error, and the fake target leaves its state
    // as it was.
    Target.Apply([](const TCommand&) { return TOutcome{"Latitude Degree must be between 0 and 90."}; });
    EXPECT_EQ(client.ReadLine(), R"({"ok":false,"error":"Latitude Degree must be between 0 and 90."})");
    ASSERT_TRUE(client.Write("{\"cmd\":\"rate\",\"rate\":4}\n"));
    ASSERT_TRUE(Target.WaitForPending(1));
    // The second part of an outcome holds extra members for the answer, which follow "ok".
    Target.Apply([](const TCommand&) { return TOutcome{{}, {{"rate", 4}}}; });
    EXPECT_EQ(client.ReadLine(), R"({"ok":true,"rate":4})");
}

TEST_F(ControlServerTest, BadInputIsAnsweredAndTheConnectionStaysUsable) {
    const auto server = MakeServer();
    TLineClient client(SocketPath());
    // The padded case is exactly as long as the limit, DefaultMaxLineLength - 2 spaces and the two
    // braces. It must be taken as a line and refused only for its missing command.
    const std::pair<std::string, std::string> cases[] = {
        {"not json at all", "not JSON: "},
        {"{\"cmd\":\"teleport\"}", "unknown command \"teleport\""},
        {"{\"cmd\":\"set\",\"colour\":\"red\"}", "unknown field \"colour\" for set"},
        {"{\"cmd\":\"set\",\"heading\":{\"deg\":5}}", "field \"heading\" must be a number or a string"},
        {"{\"cmd\":\"rate\",\"rate\":true}", "field \"rate\" must be a number"},
        {"\x01\x02\xff\xfe", "not JSON: "},
        {std::string(DefaultMaxLineLength - 2, ' ') + "{}", "the request has no \"cmd\" member"},
        {"{\"cmd\":\"rate\",\"rate\":1e400}", "the number 1e400 is too large"},
        {"{\"cmd\":\"fault\",\"kind\":" + std::string(8000, '[') + std::string(8000, ']') + "}",
         "arrays and objects nested deeper than 64 levels are refused"},
    };
    for (const auto& [line, error] : cases) {
        const json answer = Parsed(client.Ask(line));
        EXPECT_EQ(answer["ok"], false) << line.substr(0, 40);
        EXPECT_THAT(answer["error"].get<std::string>(), StartsWith(error)) << line.substr(0, 40);
    }
    EXPECT_EQ(Parsed(client.Ask(R"({"cmd":"get"})"))["ok"], true);
    // None of the refused requests may have been queued as a command.
    EXPECT_TRUE(Target.Apply().empty());
}

TEST_F(ControlServerTest, ALineOverTheLimitIsAnsweredThenTheConnectionIsClosed) {
    const auto server = MakeServer();
    TLineClient client(SocketPath());
    TLineClient other(SocketPath());
    // The long line has no line end, so the limit must act on the bytes gathered so far. The
    // result of the write is not checked, because the server may close the connection before it
    // has taken them all.
    client.Write("{\"cmd\":\"get\"}\n" + std::string(DefaultMaxLineLength + 1, 'x'));
    EXPECT_EQ(Parsed(client.ReadLine())["ok"], true);
    EXPECT_EQ(client.ReadLine(), R"({"ok":false,"error":"the line is longer than 65536 bytes; the connection is closed"})");
    EXPECT_TRUE(client.WaitForEnd());
    // Closing one connection leaves the others being served.
    EXPECT_EQ(Parsed(other.Ask(R"({"cmd":"get"})"))["ok"], true);
}

TEST_F(ControlServerTest, ARequestWithoutLineEndBeforeTheClientStopsWritingIsStillAnswered) {
    const auto server = MakeServer();
    TLineClient client(SocketPath());
    // Covers three line forms at once: a CRLF ending, a blank line, which gets no answer, and a
    // last line ended only by the client's shutdown. The client closes just its sending side, so
    // it can still read both answers.
    client.Write("{\"cmd\":\"pause\"}\r\n\r\n{\"cmd\":\"get\"}");
    client.ShutdownSending();
    ASSERT_TRUE(Target.WaitForPending(1));
    EXPECT_TRUE(std::holds_alternative<TPauseCommand>(Target.Apply().at(0)));
    EXPECT_EQ(client.ReadLine(), R"({"ok":true})");
    EXPECT_EQ(Parsed(client.ReadLine())["ok"], true);
    EXPECT_TRUE(client.WaitForEnd());
}

TEST_F(ControlServerTest, SubscribersGetEveryBurstAfterTheirAnswerAndOthersNone) {
    const auto server = MakeServer();
    TLineClient subscriber(SocketPath());
    TLineClient bystander(SocketPath());
    // Sent before anyone has subscribed, so it must not turn up. The first event read below has to
    // be number 1.
    Target.Burst({}, "before\r\n");
    // Waiting for the answer makes sure that the subscription is in force before the bursts start.
    EXPECT_EQ(subscriber.Ask(R"({"cmd":"subscribe"})"), R"({"ok":true})");
    TTruth truth;
    for (int number = 1; number <= 3; ++number) {
        truth.Time = number * MillisPerSecond;
        truth.Latitude = number;
        Target.Burst(truth, "$GPTST," + std::to_string(number) + "*00\r\n");
    }
    for (int number = 1; number <= 3; ++number) {
        const json event = Parsed(subscriber.ReadLine());
        EXPECT_EQ(event["event"], "burst");
        EXPECT_EQ(event["lat"], number);
        EXPECT_EQ(event["text"], "$GPTST," + std::to_string(number) + "*00\r\n");
    }
    // Had the bystander been sent any burst, its first line would be that event, which has no "ok"
    // member.
    EXPECT_EQ(Parsed(bystander.Ask(R"({"cmd":"get"})"))["ok"], true);
}

TEST_F(ControlServerTest, AStuckSubscriberNeverHoldsUpTheBurstsAndIsCutOff) {
    const auto server = MakeServer();
    TLineClient stuck(SocketPath());
    TLineClient reader(SocketPath());
    ASSERT_EQ(stuck.Ask(R"({"cmd":"subscribe"})"), R"({"ok":true})");
    ASSERT_EQ(reader.Ask(R"({"cmd":"subscribe"})"), R"({"ok":true})");
    constexpr int Bursts = 3000;
    const std::string text(900, 'B');
    std::atomic<int> received{0};
    // Ends after the last burst, or when a read gives nothing in time, so the join below cannot
    // wait forever.
    std::thread reading([&] {
        while (received < Bursts && !reader.ReadLine().empty())
            ++received;
    });
    // Each burst only queues: with the stuck client's queue far past its limit this loop still ends.
    // The loop lets the reading client keep up, so that only the stuck one passes the limit.
    constexpr int Stride = 50;
    for (int number = 0; number < Bursts; ++number) {
        Target.Burst({}, text);
        // At burst 100 this waits until 50 have been received. Between two checks the reader can
        // therefore fall about 100 bursts behind, but no further.
        if (number % Stride == 0 && !WaitFor([&] { return received >= number - Stride; })) {
            ADD_FAILURE() << "the reading subscriber fell behind at burst " << number;
            // Leaves the loop and not the test, because destroying a thread that has not been
            // joined would end the whole process.
            break;
        }
    }
    reading.join();
    EXPECT_EQ(received, Bursts);
    // The reading client is still connected, so a count of one means that the stuck one was cut
    // off.
    EXPECT_TRUE(WaitFor([&] { return server->Lines().ConnectionCount() == 1; }));
    EXPECT_THAT(Reports.Copy(), ::testing::Contains(HasSubstr("bytes unread")));
}

TEST_F(ControlServerTest, AHundredClientsAreServedAtOnce) {
    const auto server = MakeServer();
    constexpr int Clients = 100;
    std::vector<std::unique_ptr<TLineClient>> clients;
    // All clients connect before the first one writes, and the vector keeps them open, so each get
    // below must count all 100.
    for (int index = 0; index < Clients; ++index) {
        clients.push_back(std::make_unique<TLineClient>(SocketPath()));
        ASSERT_TRUE(clients.back()->Connected());
    }
    for (auto& client : clients)
        client->Write("{\"cmd\":\"set\",\"heading\":7}\n{\"cmd\":\"get\"}\n");
    ASSERT_TRUE(Target.WaitForPending(Clients));
    EXPECT_EQ(Target.Apply().size(), static_cast<std::size_t>(Clients));
    for (auto& client : clients) {
        EXPECT_EQ(client->ReadLine(), R"({"ok":true})");
        const json state = Parsed(client->ReadLine());
        EXPECT_EQ(state["clients"], Clients);
        EXPECT_EQ(state["heading"], "7");
    }
}

TEST_F(ControlServerTest, AnAnswerAfterTheServerHasGoneIsDropped) {
    auto server = MakeServer();
    {
        TLineClient client(SocketPath());
        client.Write("{\"cmd\":\"stop\"}\n");
        ASSERT_TRUE(Target.WaitForPending(1));
    }
    // The server goes while the stop command is still queued, so its completion runs later, in the
    // Apply below, with neither server nor client left.
    server.reset();
    // The server has to withdraw its listener when it is destroyed, or the next burst would call
    // into a dead object.
    EXPECT_FALSE(Target.HasListener());
    EXPECT_EQ(Target.Apply().size(), 1U);  // its answer has nowhere to go, and nothing breaks
}

TEST_F(ControlServerTest, TcpClientsUseTheSameProtocol) {
    // Port 0 lets the system pick a free port, which TcpPort then gives, so parallel test runs do
    // not collide.
    const auto server = MakeServer("127.0.0.1:0");
    EXPECT_TRUE(server->Lines().TcpLoopbackOnly());
    TLineClient client("127.0.0.1", server->Lines().TcpPort());
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(Parsed(client.Ask(R"({"cmd":"get"})"))["ok"], true);
    EXPECT_THAT(client.Ask("[1]"), HasSubstr("a request is a JSON object"));
}

} // namespace
} // namespace norvgps::control
