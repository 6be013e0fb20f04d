/*
 * Models a serial line that carries only so many bytes between two bursts and drops the rest of a
 * burst. For each burst the stage asks for the current pace, lets the queue drain for the wall
 * time since the last one, and gets the room that is left. The burst is cut to that room at a
 * message boundary, the kept bytes join the queue, and the losses go into the shared tally. The
 * remaining functions read a baud from text and word the losses for messages.
 */
#include "faults/Line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "ubx/Frame.h"

namespace norvgps::faults {
namespace {

constexpr double MillisPerSecondDouble = static_cast<double>(MillisPerSecond);

// The size of the message `bytes` begin with: a UBX frame by the length it claims, else up to and
// including the line end (or to the end of the burst).
std::size_t MessageSize(std::string_view bytes) {
    if (const std::size_t frame = ubx::ClaimedFrameSize(bytes); frame != 0) {
        return frame;
    }
    const std::size_t newline = bytes.find('\n');
    return newline == std::string_view::npos ? bytes.size() : newline + 1;
}

std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace

std::string LineLosses(unsigned baud, std::uint64_t messages, std::uint64_t bytes) {
    const std::string at = baud > 0 ? "at " + std::to_string(baud) + " baud " : std::string();
    return at + "the line lost " + Counted(messages, "message", "messages") + ", " + Counted(bytes, "byte", "bytes");
}

std::string LineLossText(unsigned baud, std::uint64_t messages, std::uint64_t bytes) {
    std::string text = LineLosses(baud, messages, bytes);
    text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    return text + ".";
}

std::optional<unsigned> BaudOf(std::string_view text) {
    if (text == "off") {
        return 0U;
    }
    unsigned baud = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
    // The end check refuses trailing characters such as "9600x"; a number too large for unsigned
    // arrives here as an error.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (baud == 0 || std::find(StandardBauds.begin(), StandardBauds.end(), baud) != StandardBauds.end()) {
        return baud;
    }
    return std::nullopt;
}

unsigned ReadBaud(std::string_view text) {
    if (const std::optional<unsigned> baud = BaudOf(text)) {
        return *baud;
    }
    throw std::invalid_argument("a UART rate (" + StandardBaudList() + "), or 0 or off for a line without pacing");
}

std::string StandardBaudList() {
    std::string list;
    for (std::size_t index = 0; index < StandardBauds.size(); ++index) {
        list += (index == 0 ? "" : index + 1 == StandardBauds.size() ? " or " : ", ") + std::to_string(StandardBauds[index]);
    }
    return list;
}

std::uint64_t BytesIn(unsigned baud, double millis) {
    if (millis <= 0.0) {
        return 0;
    }
    // Rounds down, so a byte only partly sent does not count: 9600 baud for 250 ms gives 240
    // bytes.
    return static_cast<std::uint64_t>(std::floor(millis * baud / (BitsPerByte * MillisPerSecondDouble)));
}

TLineCut CutToRoom(std::string_view burst, std::uint64_t room) {
    TLineCut cut;
    std::size_t start = 0;
    while (start < burst.size()) {
        const std::size_t size = MessageSize(burst.substr(start));
        // Once one message is lost, a later one is lost even if it would fit, so the kept bytes
        // are always a prefix. With room 100 and sizes 60, 50 and 20, 60 bytes are kept and two
        // messages, 70 bytes, are lost.
        if (cut.LostMessages == 0 && cut.KeptBytes + size <= room) {
            cut.KeptBytes += size;
        } else {
            ++cut.LostMessages;
            cut.LostBytes += size;
        }
        start += size;
    }
    return cut;
}

std::uint64_t TLineQueue::Room(unsigned baud, double intervalMillis, double elapsedMillis) {
    // The min keeps the unsigned count from wrapping when the line could have drained more than
    // was queued.
    FQueued -= std::min(FQueued, BytesIn(baud, elapsedMillis));
    const std::uint64_t interval = BytesIn(baud, intervalMillis);
    return interval > FQueued ? interval - FQueued : 0;
}

void TLineStage::OnText(TBurstRecord& record, std::mt19937_64&) {
    const TLinePace pace = FPace();
    // FBaud starts empty, so the first burst also takes this branch and reports its baud, even 0.
    if (pace.Baud != FBaud) {
        FBaud = pace.Baud;
        FTally.Baud = pace.Baud;
        FQueue = {};
        if (FBaudChanged) {
            FBaudChanged(pace.Baud);
        }
    }
    const double rate = pace.Rate > 0.0 ? pace.Rate : 1.0;
    const double elapsed = FLastSinceStart ? static_cast<double>(record.SinceStart - *FLastSinceStart) / rate : 0.0;
    FLastSinceStart = record.SinceStart;
    if (pace.Baud == 0) {
        return;
    }
    const std::uint64_t room = FQueue.Room(pace.Baud, static_cast<double>(pace.Every) / rate, elapsed);
    const TLineCut cut = CutToRoom(record.Text, room);
    FQueue.Take(cut.KeptBytes);
    if (cut.LostMessages > 0) {
        record.Text.resize(cut.KeptBytes);
        FTally.LostMessages += cut.LostMessages;
        FTally.LostBytes += cut.LostBytes;
    }
}

} // namespace norvgps::faults
