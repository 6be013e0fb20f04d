// When the bytes handed to a UART reach the far end: one every 10/baud seconds (8N1), back to back
// while any wait, so that a burst arrives spread over time. Pure arithmetic on the times it is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace norvgps {

class TLinePacer {
public:
    // A reading of a steady clock.
    using TTime = std::chrono::nanoseconds;

    // `baud` above 0.
    explicit TLinePacer(unsigned baud) : FBaud(baud) {}

    unsigned Baud() const { return FBaud; }
    // `count` bytes join the line at `now`: after those still waiting, or at once on an idle line.
    void Add(std::size_t count, TTime now);
    // How many of the bytes added have gone out by `now` and were not taken yet.
    std::size_t Due(TTime now) const;
    // `count` of the due bytes went out.
    void Take(std::size_t count) { FTaken += count; }
    // When the next byte waiting is due; nothing when none waits.
    std::optional<TTime> NextDue() const;
    // The `waiting` bytes start afresh from `now` (a reader that could not take them in time gets
    // them paced, never in a rush).
    void Restart(std::size_t waiting, TTime now);

private:
    // The nanoseconds from the stretch's start to the end of its byte number `count`.
    TTime EndOf(std::uint64_t count) const;

    unsigned FBaud;
    // The busy stretch: when it began, the bytes added to it and those taken out.
    TTime FOrigin{0};
    std::uint64_t FAdded = 0;
    std::uint64_t FTaken = 0;
};

} // namespace norvgps
