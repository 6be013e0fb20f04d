/*
 * Runs the line server over real Unix and TCP sockets in a temporary directory and checks who may
 * connect, what it sends back and which files it creates, replaces or leaves alone. The fixture
 * builds each server around one shared echo handler: a client's line reaches the handler, which
 * notes the connection's id and answers through the server. Tests wait for that answer before they
 * look up an id or rely on a connection being accepted. Refusals and cut-offs are read from a
 * report log that the fixture owns.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "port/LineServer.h"
#include "port/PortDirectory.h"
#include "TempDir.h"
#include "control_client.h"

namespace norvgps {
namespace {

using namespace norvgps::testing;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Answers every line with "echo: <line>", and keeps which connection said it.
class TEchoHandler final : public TLineHandler {
public:
    // Set by the fixture once the server exists, so no client may send a line before MakeServer
    // has returned.
    TLineServer* Server = nullptr;
    bool LineReceived(TConnectionId id, std::string_view line) noexcept override {
        {
            // The lock covers just the map and is released before Send, so the handler never calls
            // into the server while holding its own mutex. The id is stored before the echo goes
            // out, so a client that has its echo can rely on Who finding the line.
            std::lock_guard lock(Mutex);
            Said[std::string(line)] = id;
        }
        Server->Send(id, "echo: " + std::string(line) + "\n");
        return true;
    }
    TConnectionId Who(const std::string& line) {
        std::lock_guard lock(Mutex);
        // Throws if the line has not arrived. If two connections sent the same text, the later id
        // has replaced the earlier one.
        return Said.at(line);
    }
    void LineTooLong(TConnectionId) noexcept override {}
    void Disconnected(TConnectionId) noexcept override {}

private:
    std::mutex Mutex;
    std::map<std::string, TConnectionId> Said;
};

class LineServerTest : public ::testing::Test {
protected:
    // Overrides the directory and report of the given options and keeps the rest. The handler is
    // pointed at the newest server, so with two servers alive only the later one can echo
    // correctly.
    std::unique_ptr<TLineServer> MakeServer(TLineServerOptions options = {}) {
        options.Directory = Directory();
        if (options.SocketName.empty())
            options.SocketName = "COM5.ctl";
        options.Report = std::make_unique<TRecordingReport>(Reports);
        auto server = MakeLineServer(std::move(options), Handler);
        Handler.Server = server.get();
        return server;
    }
    std::string Directory() const { return (Root.Path() / "vserial").string(); }
    std::string SocketPath() const { return Directory() + "/COM5.ctl"; }

    // A socket bound at the control socket's place by a program that is gone (closed without removing it).
    void LeaveStaleSocket() {
        // Creates the directory in advance with mode 0700, whatever the umask, because the socket
        // has to exist before any server does.
        fs::create_directory(Directory());
        fs::permissions(Directory(), fs::perms::owner_all);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and at most size minus one bytes are copied, so the path stays
        // terminated.
        std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
        // Binding creates the socket file, and closing the descriptor does not remove it. That
        // leaves a path on which nobody listens.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }

    TTempDir Root;
    TEchoHandler Handler;
    TRecordingReport::TLog Reports;
};

TEST_F(LineServerTest, TheSocketIsOwnerOnlyInAnOwnerOnlyDirectoryAndGoesWithTheServer) {
    {
        const auto server = MakeServer();
        EXPECT_EQ(server->SocketPath(), SocketPath());
        struct stat socket {};
        // lstat looks at the path itself, so a symbolic link to a socket would not pass.
        ASSERT_EQ(::lstat(SocketPath().c_str(), &socket), 0);
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        // The mask 07777 includes the set-id and sticky bits, so these must be clear as well.
        EXPECT_EQ(socket.st_mode & 07777, 0600U);
        struct stat directory {};
        ASSERT_EQ(::stat(Directory().c_str(), &directory), 0);
        EXPECT_EQ(directory.st_mode & 07777, 0700U);
        TLineClient client(SocketPath());
        EXPECT_EQ(client.Ask("hello"), "echo: hello");
    }
    // The block has ended and destroyed the server. symlink_status does not follow links, so even
    // a dangling link left here would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(SocketPath())));
}

TEST_F(LineServerTest, AStaleSocketIsReplacedAndALiveOneRefused) {
    LeaveStaleSocket();
    const auto server = MakeServer();
    TLineClient client(SocketPath());
    EXPECT_EQ(client.Ask("again"), "echo: again");

    // Needs no Server pointer: construction has to throw, so this handler gets no lines.
    TEchoHandler second;
    TLineServerOptions options;
    options.Directory = Directory();
    options.SocketName = "COM5.ctl";
    // The inner catch checks the message and rethrows, so the outer macro can still check the
    // exception type.
    EXPECT_THROW(
        {
            try {
                MakeLineServer(std::move(options), second);
            } catch (const TPortRefusal& refusal) {
                EXPECT_THAT(refusal.what(), HasSubstr("is in use by another program"));
                throw;
            }
        },
        TPortRefusal);
    // The refused attempt must leave the first server's socket and its open connection working.
    EXPECT_EQ(client.Ask("still"), "echo: still");
}

TEST_F(LineServerTest, WhatItDidNotMakeIsLeftAlone) {
    fs::create_directory(Directory());
    fs::permissions(Directory(), fs::perms::owner_all);
    // Lies outside the server's directory and is reached through the symbolic link case, to show
    // that the link's target is not written or removed.
    const std::string target = (Root.Path() / "precious").string();
    std::ofstream(target) << "keep";
    struct TCase {
        std::string Name;
        std::function<void()> Make;
    };
    const TCase cases[] = {
        {"a plain file", [&] { std::ofstream(SocketPath()) << "mine"; }},
        {"a symbolic link", [&] { fs::create_symlink(target, SocketPath()); }},
        {"a directory", [&] { fs::create_directory(SocketPath()); }},
    };
    // Each case puts something else at the socket's path, expects a refusal and then clears the
    // path for the next one. Removing the symbolic link leaves its target in place.
    for (const TCase& test : cases) {
        test.Make();
        EXPECT_THROW(MakeServer(), TPortRefusal) << test.Name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(SocketPath()))) << test.Name;
        fs::remove(SocketPath());
    }
    std::string kept;
    std::ifstream(target) >> kept;
    EXPECT_EQ(kept, "keep");
}

TEST_F(LineServerTest, AClientOfAnotherUserIsRefused) {
    TLineServerOptions options;
    // The client runs in this process under the real effective uid, so expecting that uid plus one
    // makes it a stranger.
    options.PeerUser = ::geteuid() + 1;
    const auto server = MakeServer(std::move(options));
    TLineClient client(SocketPath());
    EXPECT_TRUE(client.WaitForEnd());
    EXPECT_THAT(Reports.Copy(), ::testing::Contains(HasSubstr("control connection refused: it came from uid")));
}

TEST_F(LineServerTest, ABroadcastReachesTheConnectionsItNamesInItsPlaceAmongTheirLines) {
    TLineServerOptions options;
    // Small enough for one 71-byte line to exceed it, while the short lines sent to the other
    // clients stay well below.
    options.BacklogLimit = 64;
    const auto server = MakeServer(std::move(options));
    TLineClient first(SocketPath());
    TLineClient second(SocketPath());
    TLineClient third(SocketPath());
    TLineClient stuck(SocketPath());
    // The echoes prove that all four connections are accepted and recorded before their ids are
    // looked up.
    ASSERT_EQ(first.Ask("a"), "echo: a");
    ASSERT_EQ(second.Ask("b"), "echo: b");
    ASSERT_EQ(third.Ask("c"), "echo: c");
    ASSERT_EQ(stuck.Ask("s"), "echo: s");
    const TConnectionId a = Handler.Who("a"), b = Handler.Who("b"), c = Handler.Who("c"), s = Handler.Who("s");

    // For the first client the broadcast lies between two direct sends, so it must read 1, burst,
    // 2 in that order.
    server->Send(a, "1\n");
    server->Broadcast({a, b, s}, "burst\n");
    server->Send(a, "2\n");
    server->Send(c, "3\n");
    // More than the backlog limit for the connection that has not read: cut off, the others not.
    server->Broadcast({s}, std::string(70, 'x') + "\n");
    server->Broadcast({b}, "last\n");

    EXPECT_EQ(first.ReadLine(), "1");
    EXPECT_EQ(first.ReadLine(), "burst");
    EXPECT_EQ(first.ReadLine(), "2");
    EXPECT_EQ(second.ReadLine(), "burst");
    EXPECT_EQ(second.ReadLine(), "last");
    EXPECT_EQ(third.ReadLine(), "3") << "a connection the broadcast does not name gets none of it";
    EXPECT_EQ(first.Ask("more"), "echo: more");
    EXPECT_EQ(third.Ask("more"), "echo: more");
    EXPECT_TRUE(stuck.WaitForEnd());
    EXPECT_THAT(Reports.Copy(), ::testing::Contains(HasSubstr("left more than 64 bytes unread")));
}

TEST_F(LineServerTest, AConnectionBeyondTheLimitIsClosedAtOnce) {
    TLineServerOptions options;
    options.MaxConnections = 2;
    const auto server = MakeServer(std::move(options));
    TLineClient first(SocketPath());
    TLineClient second(SocketPath());
    // Both places must be taken before the third client connects, and an answered line proves that
    // they are.
    ASSERT_EQ(first.Ask("1"), "echo: 1");
    ASSERT_EQ(second.Ask("2"), "echo: 2");
    TLineClient third(SocketPath());
    EXPECT_TRUE(third.WaitForEnd());
    EXPECT_EQ(first.Ask("again"), "echo: again");
}

TEST_F(LineServerTest, TcpListenerTellsWhetherOnlyThisMachineCanReachIt) {
    TLineServerOptions local;
    // A bare port means loopback, and port 0 lets the system choose a free one, so parallel runs
    // do not collide.
    local.Tcp = ParseListenEndpoint("0");
    const auto loopback = MakeServer(std::move(local));
    EXPECT_TRUE(loopback->TcpLoopbackOnly());
    EXPECT_THAT(loopback->TcpText(), ::testing::StartsWith("127.0.0.1:"));

    TLineServerOptions everyone;
    // The first server is still alive in the same directory, so the second needs its own socket
    // name.
    everyone.SocketName = "COM6.ctl";
    everyone.Tcp = ParseListenEndpoint("0.0.0.0:0");
    const auto open = MakeServer(std::move(everyone));
    EXPECT_FALSE(open->TcpLoopbackOnly());
    TLineClient client("127.0.0.1", open->TcpPort());
    EXPECT_EQ(client.Ask("over tcp"), "echo: over tcp");
}

} // namespace
} // namespace norvgps
