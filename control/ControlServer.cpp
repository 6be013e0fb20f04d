#include "control/ControlServer.h"

#include <utility>
#include <vector>

#include "control/Protocol.h"

namespace norvgps::control {

namespace {

// Queues an answer; only running out of memory can stop it, and then the client misses it.
void Answer(TLineServer& lines, TConnectionId id, const std::string& text) noexcept {
    try {
        lines.Send(id, text);
    } catch (...) {
    }
}

} // namespace

TControlServer::TControlServer(TControlTarget& target, const TLineServerFactory& makeLines)
    : FTarget(target), FFields(target.StateFields()), FLink(std::make_shared<TLink>()) {
    FLines = makeLines(*this);
    {
        std::lock_guard lock(FLink->Mutex);
        FLink->Server = this;
    }
    FTarget.SetBurstListener(this);
}

TControlServer::~TControlServer() {
    FStopping = true;
    try {
        {
            std::lock_guard lock(FLink->Mutex);
            FLink->Server = nullptr;
        }
        FTarget.SetBurstListener(nullptr);
    } catch (...) {
        // A target that cannot let go of the listener has stopped telling it anyway.
    }
    // The I/O thread answers through FLines: it must have ended before FLines or anything else goes.
    FLines->Stop();
}

bool TControlServer::LineReceived(TConnectionId id, std::string_view line) noexcept {
    if (FStopping) {
        return true;
    }
    try {
        {
            // A request that is not a command waits for the commands before it to be answered,
            // so that a get after a set already sees the set; commands themselves flow on.
            std::lock_guard lock(FMutex);
            TPending& pending = FPending[id];
            if (pending.Commands > 0 && !IsCommandLine(line)) {
                pending.Held = std::string(line);
                return false;
            }
        }
        Handle(id, line);
    } catch (...) {
        // No memory to hold the line: it goes unanswered, the connection goes on.
    }
    return true;
}

bool TControlServer::IsCommandLine(std::string_view line) const {
    try {
        return std::holds_alternative<TCommand>(ParseRequest(line, FFields));
    } catch (const TRequestError&) {
        return false;
    }
}

void TControlServer::Handle(TConnectionId id, std::string_view line) noexcept {
    try {
        TRequest request = ParseRequest(line, FFields);
        if (std::holds_alternative<TGetRequest>(request)) {
            nlohmann::json state = FTarget.State();
            state["clients"] = FLines->ConnectionCount();
            Answer(*FLines, id, OkAnswer(state));
            return;
        }
        if (std::holds_alternative<TSubscribeRequest>(request)) {
            // The answer is queued before the connection joins, so it comes before the first burst.
            Answer(*FLines, id, OkAnswer());
            std::lock_guard lock(FMutex);
            FSubscribers.insert(id);
            return;
        }
        {
            std::lock_guard lock(FMutex);
            ++FPending[id].Commands;
        }
        std::weak_ptr<TLink> link = FLink;
        FTarget.Submit(std::get<TCommand>(std::move(request)), [link, id](const TOutcome& outcome) {
            const std::shared_ptr<TLink> alive = link.lock();
            if (!alive) {
                return;
            }
            std::lock_guard lock(alive->Mutex);
            if (alive->Server != nullptr) {
                alive->Server->Answered(id, outcome);
            }
        });
    } catch (const TRequestError& error) {
        Answer(*FLines, id, ErrorAnswer(error.what()));
    } catch (const std::exception& error) {
        try {
            Answer(*FLines, id, ErrorAnswer(std::string("the request failed: ") + error.what()));
        } catch (...) {
            // No memory for the answer's text: the client misses it, the connection stays.
        }
    }
}

void TControlServer::Answered(TConnectionId id, const TOutcome& outcome) noexcept {
    try {
        Answer(*FLines, id, outcome.Refusal.empty() ? OkAnswer(outcome.Detail) : ErrorAnswer(outcome.Refusal));
    } catch (...) {
        // No memory for the answer's text; the connection still goes on below.
    }
    std::optional<std::string> held;
    {
        std::lock_guard lock(FMutex);
        const auto found = FPending.find(id);
        if (found == FPending.end()) {
            return;  // the connection has gone
        }
        if (--found->second.Commands > 0 || !found->second.Held) {
            return;
        }
        held = std::move(found->second.Held);
        found->second.Held.reset();
    }
    Handle(id, *held);
    FLines->Continue(id);
}

void TControlServer::LineTooLong(TConnectionId id) noexcept {
    if (FStopping) {
        return;
    }
    try {
        Answer(*FLines, id, LineTooLongAnswer(FLines->MaxLineLength()));
    } catch (...) {
        // No memory for the answer's text: the connection closes without it.
    }
}

void TControlServer::Disconnected(TConnectionId id) noexcept {
    std::lock_guard lock(FMutex);
    FSubscribers.erase(id);
    FPending.erase(id);
}

// On the target's thread: one event for all subscribers, copied to each by the I/O thread, so that
// many subscribers, or slow ones, never delay the next burst.
void TControlServer::BurstSent(const TTruth& truth, std::string_view text) noexcept { Broadcast([&] { return BurstEvent(truth, text); }); }

void TControlServer::ReceiverChanged(std::string_view change, const nlohmann::json& receiver) noexcept {
    Broadcast([&] { return ReceiverEvent(change, receiver); });
}

template <typename TMake>
void TControlServer::Broadcast(const TMake& make) noexcept {
    try {
        std::vector<TConnectionId> subscribers;
        {
            std::lock_guard lock(FMutex);
            if (FSubscribers.empty() || FStopping) {
                return;
            }
            subscribers.assign(FSubscribers.begin(), FSubscribers.end());
        }
        FLines->Broadcast(std::move(subscribers), make());
    } catch (const std::exception&) {
        // Out of memory for the event: the subscribers miss it, the receiver goes on.
    }
}

} // namespace norvgps::control
