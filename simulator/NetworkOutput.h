// Attaches a network sender of the port layer to the simulator as a burst output.
#pragma once

#include <string_view>

#include "port/Network.h"
#include "simulator/NorvGPSSimulator.h"

namespace norvgps {

// Hands every burst the simulator sends to `sender`, which must outlive this output.
class TNetworkOutput final : public TBurstOutput {
public:
    explicit TNetworkOutput(TBurstSender& sender) : FSender(sender) {}
    void SendBurst(std::string_view burst) noexcept override { FSender.SendBurst(burst); }

private:
    TBurstSender& FSender;
};

} // namespace norvgps
