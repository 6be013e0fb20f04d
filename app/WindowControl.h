// The window's control channel: the socket <port directory>/COM5.ctl of the window's port. The
// run's control target answers it; this adapter carries each command to the window's thread, where
// the window's player obeys it between two bursts, and shows in the window's fields what a set or a
// stop changed, so what the window shows is what it sends.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "control/ControlServer.h"
#include "control/ControlTarget.h"
#include "app/FMain.h"
#include "run/RunControl.h"

namespace norvgps {

class TWindowControl final : public QObject, private TRunHost, private TBurstOutput {
public:
    // `window` must outlive this object.
    TWindowControl(TfrmMain& window, std::string portName);
    ~TWindowControl() override;
    TWindowControl(const TWindowControl&) = delete;
    TWindowControl& operator=(const TWindowControl&) = delete;

    // What the channel steers.
    control::TControlTarget& Target() { return FRun; }

private:
    // Runs the command on the window's thread at its next turn, between two bursts.
    void Carry(std::shared_ptr<const TPreparedCommand> prepared, std::function<control::TOutcome(TPlayerControl&)> apply,
               std::function<void(control::TOutcome)> done) override;
    TPlayerState Snapshot() const override;
    const TReceiverRenderer& Renderer() const override;
    control::TOutcome Obey(const TPreparedCommand& prepared, const std::function<control::TOutcome(TPlayerControl&)>& apply);
    void SendBurst(std::string_view burst) noexcept override;

    TfrmMain& FWindow;
    TRunControl FRun;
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
