// A control target that records what the channel hands it and applies it when the test says so,
// as a receiver does between two bursts.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "control/ControlTarget.h"

namespace norvgps::testing {

class TFakeTarget final : public control::TControlTarget {
public:
    std::vector<control::TStateField> StateFields() const override {
        return {{"lat", control::TFieldKind::Value}, {"heading", control::TFieldKind::Value},
                {"strict", control::TFieldKind::Flag}};
    }
    nlohmann::json State() const override {
        std::lock_guard lock(FMutex);
        return FState;
    }
    void Submit(control::TCommand command, std::function<void(control::TOutcome)> done) override {
        std::lock_guard lock(FMutex);
        FPending.emplace_back(std::move(command), std::move(done));
        FChanged.notify_all();
    }
    void SetBurstListener(control::TBurstListener* listener) override {
        std::lock_guard lock(FListenerMutex);
        FListener = listener;
    }

    // Waits until `count` commands are queued; false when they do not come.
    bool WaitForPending(std::size_t count) {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, PatientWait, [&] { return FPending.size() >= count; });
    }

    // Applies the queued commands in order: `decide` gives each one's outcome; a set that is
    // not refused stores its fields in the state. Answers the commands applied.
    std::vector<control::TCommand> Apply(const std::function<control::TOutcome(const control::TCommand&)>& decide = {}) {
        std::vector<std::pair<control::TCommand, std::function<void(control::TOutcome)>>> pending;
        {
            std::lock_guard lock(FMutex);
            pending.swap(FPending);
        }
        std::vector<control::TCommand> applied;
        for (auto& [command, done] : pending) {
            control::TOutcome outcome = decide ? decide(command) : control::TOutcome{};
            if (outcome.Refusal.empty()) {
                if (const auto* set = std::get_if<control::TSetCommand>(&command)) {
                    std::lock_guard lock(FMutex);
                    for (const auto& field : set->Fields)
                        FState[field.Name] = field.Text;
                }
            }
            applied.push_back(command);
            done(std::move(outcome));
        }
        return applied;
    }

    void Burst(const TTruth& truth, std::string_view text) {
        std::lock_guard lock(FListenerMutex);
        if (FListener != nullptr)
            FListener->BurstSent(truth, text);
    }

    bool HasListener() const {
        std::lock_guard lock(FListenerMutex);
        return FListener != nullptr;
    }

private:
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    nlohmann::json FState = nlohmann::json::object();
    std::vector<std::pair<control::TCommand, std::function<void(control::TOutcome)>>> FPending;
    mutable std::mutex FListenerMutex;
    control::TBurstListener* FListener = nullptr;
};

} // namespace norvgps::testing
