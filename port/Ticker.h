// The wall clock of a sending loop, and the request to stop it (a stop signal, see StopSignals.h).
#pragma once

#include <chrono>
#include <memory>

namespace norvgps {

class TTicker {
public:
    using TTimePoint = std::chrono::system_clock::time_point;

    virtual ~TTicker() = default;
    virtual TTimePoint Now() const = 0;
    // Sleeps until the wall clock reaches `deadline`, which is absolute so that repeated
    // waits never drift; answers false, at once, when a stop is requested before that.
    // When the wall clock is set meanwhile past the deadline, or back by more than a second, it
    // answers true early: compare Now() with the deadline. A smaller step back is waited out.
    virtual bool WaitUntil(TTimePoint deadline) = 0;
    // True once a stop has been requested; never waits.
    virtual bool StopRequested() = 0;
};

// A ticker on CLOCK_REALTIME that takes the stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
// as stop requests instead of letting them end the process. It blocks them in the calling
// thread: create it before any other thread starts, so that every thread inherits the block.
// The destructor discards stop requests still pending and restores the previous signal mask.
// Throws std::system_error when the timer or the signal descriptor cannot be made.
std::unique_ptr<TTicker> MakeSignalTicker();

} // namespace norvgps
