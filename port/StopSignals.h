// The signals that ask a program to end in an orderly way: SIGINT (Ctrl+C), SIGTERM (kill,
// shutdown), SIGHUP (the terminal that started it closed) and SIGQUIT (Ctrl+\). Taken as
// readable events on a descriptor, so that no signal handler and no global state is needed:
// the sending loop waits on the descriptor beside its timer, the window watches it from its
// event loop, and either closes its port before it ends.
#pragma once

#include <memory>

namespace norvgps {

class TStopSignals {
public:
    virtual ~TStopSignals() = default;
    // Readable while a stop signal is pending; for poll or an event loop's notifier.
    virtual int Descriptor() const = 0;
    // Takes every pending stop signal; answers the number of the first, 0 when none was pending.
    // Never waits.
    virtual int Take() = 0;
};

// Blocks the stop signals in the calling thread and takes them through signalfd. Create it
// before any other thread starts, so that every thread inherits the block and no thread ends
// the process with the signal's default action. The destructor discards the stop signals still
// pending and restores the previous signal mask. Throws std::system_error when it cannot.
std::unique_ptr<TStopSignals> MakeStopSignals();

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE instead of ending the
// process with SIGPIPE (standard output piped into `head`, for one), so that the program goes on
// and still removes its port when it ends. Process-wide; call it once at start.
// Throws std::system_error when the disposition cannot be set.
void IgnoreBrokenPipes();

} // namespace norvgps
