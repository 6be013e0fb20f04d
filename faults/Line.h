// The receiver's serial line at a chosen baud: what a burst loses when it does not fit in the bytes
// the line carries between two bursts, and the stage that takes those losses out of each burst.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/SimTime.h"
#include "player/Player.h"

namespace norvgps::faults {

// The UART rates a receiver's port can be set to, slowest first.
inline constexpr std::array<unsigned, 9> StandardBauds{4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// A UART with 8N1 sends ten bits for every byte: start, eight data bits, stop.
inline constexpr unsigned BitsPerByte = 10;

// The baud `text` names: one of StandardBauds, or 0 for "0" or "off" (no pacing, no losses);
// nothing for any other text.
std::optional<unsigned> BaudOf(std::string_view text);

// BaudOf, throwing std::invalid_argument with what is expected for any other text.
unsigned ReadBaud(std::string_view text);

// "4800, 9600, … or 921600", as messages list them.
std::string StandardBaudList();

// The whole bytes a line at `baud` carries in `millis` of wall time.
std::uint64_t BytesIn(unsigned baud, double millis);

// What a burst keeps and loses on the line.
struct TLineCut {
    // The burst's first bytes that go on the line: whole messages only.
    std::size_t KeptBytes = 0;
    std::uint64_t LostMessages = 0;
    std::uint64_t LostBytes = 0;

    bool operator==(const TLineCut&) const = default;
};

// Keeps the burst's messages (NMEA sentences to their line end, UBX frames by their length) in
// order while they fit in `room` bytes; the first that does not and every message after it are
// lost, as a receiver's full transmit buffer drops the tail of its epoch.
TLineCut CutToRoom(std::string_view burst, std::uint64_t room);

// The bytes still queued on the line, which drains at the baud's rate.
class TLineQueue {
public:
    // The room for a burst at `baud`: one interval's bytes less what is still queued `elapsedMillis`
    // after the last burst was handed over (the first burst finds the line empty).
    std::uint64_t Room(unsigned baud, double intervalMillis, double elapsedMillis);
    // The burst's kept bytes join the queue.
    void Take(std::uint64_t bytes) { FQueued += bytes; }
    std::uint64_t Queued() const { return FQueued; }

private:
    std::uint64_t FQueued = 0;
};

// "at 9600 baud the line lost 2 messages, 130 bytes" ("the line lost …" when unpaced).
std::string LineLosses(unsigned baud, std::uint64_t messages, std::uint64_t bytes);
// LineLosses as a sentence of its own: "At 9600 baud the line lost 2 messages, 130 bytes."
std::string LineLossText(unsigned baud, std::uint64_t messages, std::uint64_t bytes);

// What the line has lost so far and its baud, read from any thread.
struct TLineTally {
    std::atomic<unsigned> Baud{0};
    std::atomic<std::uint64_t> LostMessages{0};
    std::atomic<std::uint64_t> LostBytes{0};
};

// The line's settings at a burst: its baud (0: unpaced), the simulated time between bursts and the
// rate of simulated to wall time.
struct TLinePace {
    unsigned Baud = 0;
    TSimMillis Every = MillisPerSecond;
    double Rate = 1.0;
};

// Cuts each burst to what the line carries (after every other stage) and counts the losses in
// `tally`; `pace` is asked at every burst, and `baudChanged` hears a new baud before the burst it
// applies to (the port paces its output with it). Bursts pass untouched at baud 0.
class TLineStage final : public TBurstStage {
public:
    TLineStage(TLineTally& tally, std::function<TLinePace()> pace, std::function<void(unsigned)> baudChanged = {})
        : FTally(tally), FPace(std::move(pace)), FBaudChanged(std::move(baudChanged)) {}
    void OnReport(TBurstRecord&, std::mt19937_64&) override {}
    void OnText(TBurstRecord& record, std::mt19937_64& random) override;

private:
    TLineTally& FTally;
    std::function<TLinePace()> FPace;
    std::function<void(unsigned)> FBaudChanged;
    std::optional<unsigned> FBaud;
    std::optional<TSimMillis> FLastSinceStart;
    TLineQueue FQueue;
};

} // namespace norvgps::faults
