// The window's control channel: the socket <port directory>/COM5.ctl of the window's port. Every
// command goes to the window's player on the window's thread, as send's go to its player; a set
// also fills the window's fields, so what the window shows is what it sends. Each burst the window
// sends goes to subscribers.
#pragma once

#include <QObject>

#include <memory>
#include <mutex>
#include <string>

#include "control/ControlServer.h"
#include "control/ControlTarget.h"
#include "app/FMain.h"
#include "cli/SendControl.h"

namespace norvgps {

class TWindowControl final : public QObject, public control::TControlTarget, private TBurstOutput {
public:
    explicit TWindowControl(TfrmMain& window);
    ~TWindowControl() override;
    TWindowControl(const TWindowControl&) = delete;
    TWindowControl& operator=(const TWindowControl&) = delete;

    std::vector<control::TStateField> StateFields() const override;
    nlohmann::json State() const override;
    // Runs the command on the window's thread at its next turn, between two bursts.
    void Submit(control::TCommand command, std::function<void(control::TOutcome)> done) override;
    void SetBurstListener(control::TBurstListener* listener) override;

private:
    control::TOutcome Apply(const control::TCommand& command);
    void SendBurst(std::string_view burst) noexcept override;
    void Refresh();

    TfrmMain& FWindow;
    cli::TSetReader FSetReader;  // on the window's thread only
    std::int64_t FBursts = 0;    // on the window's thread only
    mutable std::mutex FMutex;
    nlohmann::json FState;  // guarded by FMutex
    std::mutex FListenerMutex;
    control::TBurstListener* FListener = nullptr;  // guarded by FListenerMutex
};

// The window's control target and the server on its port's socket.
struct TWindowChannel {
    std::unique_ptr<TWindowControl> Target;
    std::unique_ptr<control::TControlServer> Server;
};

// Opens the channel of `window`'s port in `portDirectory` (empty: the default); nothing when the
// window's port is not active. Throws like MakeLineServer.
TWindowChannel OpenWindowChannel(TfrmMain& window, const std::string& portDirectory = {});

} // namespace norvgps
