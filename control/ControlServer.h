// The control channel of a running receiver: answers requests from its clients, hands the
// commands to the target to apply between bursts, and streams bursts to subscribers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "control/ControlTarget.h"
#include "port/LineServer.h"

namespace norvgps::control {

// Makes the transport that serves `handler`: MakeLineServer in a program, a fake in tests.
using TLineServerFactory = std::function<std::unique_ptr<TLineServer>(TLineHandler& handler)>;

// Answers each connection's requests in the order they came. Commands go to the target one after
// another without waiting (so a burst may carry several sets, the later winning field by field);
// any other request waits until the commands before it are answered, so that a `get` after a
// `set` already sees it. Slow clients never hold up the target: every write only queues.
class TControlServer final : private TLineHandler, private TBurstListener {
public:
    // Starts serving at once; `target` must outlive the server.
    TControlServer(TControlTarget& target, const TLineServerFactory& makeLines);
    ~TControlServer() override;
    TControlServer(const TControlServer&) = delete;
    TControlServer& operator=(const TControlServer&) = delete;

    const TLineServer& Lines() const { return *FLines; }

private:
    bool LineReceived(TConnectionId id, std::string_view line) noexcept override;
    void LineTooLong(TConnectionId id) noexcept override;
    void Disconnected(TConnectionId id) noexcept override;
    // Sends the event line `make` makes to every subscriber.
    template <typename TMake>
    void Broadcast(const TMake& make) noexcept;
    void BurstSent(const TTruth& truth, std::string_view text) noexcept override;
    void ReceiverChanged(std::string_view change, const nlohmann::json& receiver) noexcept override;
    void Handle(TConnectionId id, std::string_view line) noexcept;
    bool IsCommandLine(std::string_view line) const;
    // On the target's thread: answers a command, then lets a request held behind it go.
    void Answered(TConnectionId id, const TOutcome& outcome) noexcept;

    // Lets an answer that arrives after the server has gone find nothing.
    struct TLink {
        std::mutex Mutex;
        TControlServer* Server = nullptr;
    };
    // A connection's commands not yet answered, and the request waiting for them.
    struct TPending {
        int Commands = 0;
        std::optional<std::string> Held;
    };

    TControlTarget& FTarget;
    const std::vector<TStateField> FFields;
    std::shared_ptr<TLink> FLink;
    std::atomic<bool> FStopping{false};
    std::mutex FMutex;
    std::set<TConnectionId> FSubscribers;       // guarded by FMutex
    std::map<TConnectionId, TPending> FPending;  // guarded by FMutex
    std::unique_ptr<TLineServer> FLines;
};

} // namespace norvgps::control
