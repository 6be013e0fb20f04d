// The virtual serial port control: one instance stands for one virtual port
// that other programs open by its port name like a serial device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace norvgps {

// What became of the last burst handed to a port.
enum class TBurstFate : std::uint8_t {
    // Queued for the port's readers (or for a port that has no notion of readers).
    Delivered,
    // Nobody had the port open: lost, as on a real line.
    NoReader,
    // A reader has the port open but has stopped reading and its queue is full: the burst
    // was dropped for it, whole, as a serial line without flow control loses it.
    ReaderStalled,
    // The paced line still had more than its transmit buffer holds of earlier bursts to send: the
    // burst was dropped whole, as a receiver drops what its full buffer has no room for.
    LineBusy,
};

class TVSPort {
public:
    virtual ~TVSPort() = default;

    // Makes a new virtual port under `name`; false with FailureReason() set when it cannot.
    virtual bool CreatePort(const std::string& name) = 0;
    // Hands `length` bytes to the port's readers; throws std::system_error when the port fails.
    // A reader that does not keep up never makes it fail: what it has no room for is dropped.
    virtual std::int32_t WriteData(const char* data, std::int32_t length) = 0;
    // Takes up to `capacity` of the bytes readers wrote into the port, oldest first, into `buffer`;
    // never waits. 0 when there are none, and always for a port that cannot hear its readers.
    virtual std::int32_t ReadData(char* /*buffer*/, std::int32_t /*capacity*/) { return 0; }
    // True for a port whose ReadData can hand over what readers wrote, so that it is worth polling.
    virtual bool HearsReaders() const { return false; }
    // What became of the data of the last WriteData that returned.
    virtual TBurstFate LastFate() const { return TBurstFate::Delivered; }
    // True while another program holds the port open; false for a port that cannot tell.
    virtual bool ReaderAttached() const { return false; }
    // True while this instance holds an open port.
    virtual bool IsPortOpen() = 0;
    virtual bool ClosePort() = 0;
    // Removes the port this instance made; harmless when it holds none.
    virtual bool DeletePort() = 0;
    // Takes over a virtual port listed under `name`; false with FailureReason() set when it cannot.
    virtual bool OpenPort(const std::string& name) = 0;
    virtual void SetDeleteOnExit(bool value) = 0;
    // Paces what WriteData hands over as a UART at `baud` does, baud/10 bytes a second, instead of
    // all at once (0, the default); a port without a line ignores it.
    virtual void SetBaud(unsigned /*baud*/) {}
    // Bytes handed over that have not reached the readers' queue yet.
    virtual std::size_t Unsent() const { return 0; }

    // Why the last CreatePort or OpenPort failed, in words a user can act on.
    virtual std::string FailureReason() const = 0;
    // Where readers find the port (the published link) and the device behind it; empty when none.
    virtual std::string LinkPath() const = 0;
    virtual std::string DevicePath() const = 0;
};

struct TPtyPortOptions {
    // Where port links live; empty means DefaultPortDirectory().
    std::string Directory;
    // File mode of the device readers open: owner-only unless the host asks for wider access.
    unsigned AccessMode = 0600;
};

// The port directory for this user: $XDG_RUNTIME_DIR/vserial, else /tmp/vserial-<uid>.
std::string DefaultPortDirectory();

// A virtual port on a pseudo-terminal pair, published as <directory>/<name>.
std::unique_ptr<TVSPort> MakePtyPort(const TPtyPortOptions& options = {});

} // namespace norvgps
