// The receiver hears its port: between bursts, what readers wrote goes to the renderer's listener,
// its answers go back into the port at once, a new measurement rate becomes the player's interval
// and every change of configuration is told. One for every front end that has a port.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "nlohmann/json.hpp"
#include "player/Player.h"
#include "player/ReceiverRenderer.h"
#include "port/Ticker.h"
#include "simulator/Outlet.h"

namespace norvgps {

// The receiver's configuration and what its input met, as get shows it.
nlohmann::json ReceiverStateOf(const receiver::TListener& listener);

class TPortListener {
public:
    // Told of each change, on the player's thread ("CFG-RATE: interval 200 ms").
    using TTell = std::function<void(const std::string& change)>;

    // `outlet` (the port readers write into) and `renderer` must outlive the listener; `every` is the run's interval, which
    // the configuration starts from when its measurement rate can hold it. `baud` is the line's
    // pace the run started with (0: unpaced), which the configuration reports when there is one.
    TPortListener(TOutlet& outlet, TReceiverRenderer& renderer, TSimMillis every, TTell tell,
                  unsigned baud = 0);

    // On the player's thread, between bursts: reads what readers wrote (a bounded amount), lets
    // the receiver answer, and posts the interval to `player` when a command changed it, and the
    // baud while the line is paced (an unpaced line stays as fast as it is).
    void Poll(TPlayer& player);

private:
    TOutlet& FOutlet;
    TReceiverRenderer& FRenderer;
    TTell FTell;
    unsigned FBaud;
};

// A ticker that listens while it waits: the wait is cut into slices, and between them the port is
// heard, so that a poll is answered within a slice rather than at the next burst.
class TListeningTicker final : public TTicker {
public:
    // How long a reader's command waits at most before it is heard.
    static constexpr std::chrono::milliseconds Slice{20};

    TListeningTicker(TTicker& inner, std::function<void()> listen) : FInner(inner), FListen(std::move(listen)) {}

    TTimePoint Now() const override { return FInner.Now(); }
    bool WaitUntil(TTimePoint deadline) override;
    bool StopRequested() override { return FInner.StopRequested(); }

private:
    TTicker& FInner;
    std::function<void()> FListen;
};

} // namespace norvgps
