/*
 * Supplies a port and a serial device map that touch no system resource and keep no state, so
 * their methods may be called in any order.
 */
#include "port/NullPort.h"

namespace norvgps {

namespace {

class TNullPort final : public TVSPort {
public:
    bool CreatePort(const std::string&) override { return true; }
    // Answering the full length tells the caller that nothing is left to send: 20 bytes in, 20
    // reported.
    std::int32_t WriteData(const char*, std::int32_t length) override { return length; }
    // Stays false even after OpenPort has returned true, because no open state is kept.
    bool IsPortOpen() override { return false; }
    bool ClosePort() override { return true; }
    bool DeletePort() override { return true; }
    bool OpenPort(const std::string&) override { return true; }
    void SetDeleteOnExit(bool) override {}
    std::string FailureReason() const override { return {}; }
    std::string LinkPath() const override { return {}; }
    std::string DevicePath() const override { return {}; }
};

class TEmptySerialDeviceMap final : public TSerialDeviceMap {
public:
    std::vector<TSerialDeviceEntry> ReadEntries() const override { return {}; }
};

} // namespace

std::unique_ptr<TVSPort> MakeNullPort()
{
    return std::make_unique<TNullPort>();
}

std::unique_ptr<TSerialDeviceMap> MakeEmptySerialDeviceMap()
{
    return std::make_unique<TEmptySerialDeviceMap>();
}

} // namespace norvgps
