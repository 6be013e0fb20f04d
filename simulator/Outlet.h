// Where a burst goes once it is written: the virtual port (made and removed with the simulator's
// activation), NMEA.log and the further outputs, with why the last burst failed at each. The
// simulator's state and its sentences know nothing of it; a host that only sends or hears the port
// holds this alone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "port/Platform.h"
#include "port/VSPortLib_TLB.h"

namespace norvgps {

// A further destination for every burst the simulator sends (the network, for example).
// It reports its own failures and must not throw: it never changes what the port receives.
class TBurstOutput {
public:
    virtual ~TBurstOutput() = default;
    virtual void SendBurst(std::string_view burst) noexcept = 0;
};

class TOutlet {
public:
    // `clock` and `regional` stamp the log's records and must outlive the outlet; `message` shows
    // what the user is to be told (a port held by another program).
    TOutlet(std::unique_ptr<TVSPort> port, std::unique_ptr<TSerialDeviceMap> deviceMap,
            std::unique_ptr<TFileSystem> fileSystem, const TClock& clock, const TRegionalSettings& regional,
            std::function<void(const std::string&)> message);
    ~TOutlet();
    TOutlet(const TOutlet&) = delete;
    TOutlet& operator=(const TOutlet&) = delete;

    // The port's name ("COM5"), which the next activation creates or opens.
    const std::string& PortName() const { return FPortName; }
    void SetPortName(std::string name) { FPortName = std::move(name); }
    bool Active() const { return FActive; }
    // Makes or opens the port (true), or closes and removes it (false). Throws std::runtime_error
    // when the port cannot be made; a port another program holds is told through `message` and
    // leaves the outlet inactive.
    void SetActive(bool value);

    bool Log() const { return FLog; }
    void SetLog(bool value) { FLog = value; }
    // Where the log goes; empty means NMEA.log beside the executable.
    const std::string& LogPath() const { return FLogPath; }
    void SetLogPath(std::string value) { FLogPath = std::move(value); }

    // Sends `burst` into the port, the log and the outputs, each whatever became of it at the
    // others; false when inactive or on any failure.
    bool Send(std::string_view burst);
    std::string ReadPortInput(std::size_t capacity);
    bool AnswerPort(std::string_view answer);
    const std::string& LastFailure() const { return FLastFailure; }
    std::optional<TBurstFate> LastPortFate() const { return FLastPortFate; }
    const std::string& LastPortFailure() const { return FLastPortFailure; }
    const std::string& LastLogFailure() const { return FLastLogFailure; }
    std::error_code LastLogError() const { return FLastLogError; }

    // Not owned; detach before destroying them.
    void AttachOutput(TBurstOutput* output);
    void DetachOutput(TBurstOutput* output);

    const TVSPort& Port() const { return *FPort; }
    void SetBaud(unsigned baud) { FPort->SetBaud(baud); }

private:
    void WriteLog(std::string_view text);

    std::unique_ptr<TVSPort> FPort;
    std::unique_ptr<TSerialDeviceMap> FDeviceMap;
    std::unique_ptr<TFileSystem> FFileSystem;
    const TClock& FClock;
    const TRegionalSettings& FRegional;
    std::function<void(const std::string&)> FMessage;
    std::string FPortName;
    bool FActive = false;
    bool FLog = false;
    std::string FLogPath;
    std::vector<TBurstOutput*> FOutputs;
    std::string FLastFailure;
    std::optional<TBurstFate> FLastPortFate;
    std::string FLastPortFailure;
    std::string FLastLogFailure;
    std::error_code FLastLogError;
};

} // namespace norvgps
