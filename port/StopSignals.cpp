/*
 * Turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into records read from a descriptor, and separately
 * ignores SIGPIPE for the process. Blocking comes first, because only a blocked signal stays
 * pending for signalfd to hand out. The mask found at construction is kept and put back at the
 * end.
 */
#include "port/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace norvgps {
namespace {

constexpr int kStopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class TSignalFdStopSignals final : public TStopSignals {
public:
    TSignalFdStopSignals() {
        sigemptyset(&FSignals);
        for (const int number : kStopSignalNumbers) {
            sigaddset(&FSignals, number);
        }
        if (const int error = pthread_sigmask(SIG_BLOCK, &FSignals, &FPreviousMask); error != 0) {
            throw std::system_error(error, std::generic_category(), "cannot block the stop signals");
        }
        FFd = signalfd(-1, &FSignals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (FFd < 0) {
            // The destructor does not run when the constructor throws, so the mask is put back
            // here; errno is saved first because later calls may change it.
            const int error = errno;
            pthread_sigmask(SIG_SETMASK, &FPreviousMask, nullptr);
            throw std::system_error(error, std::generic_category(), "cannot take the stop signals through signalfd");
        }
    }

    ~TSignalFdStopSignals() override {
        // Draining comes before unblocking: a stop signal still pending when the old mask lets it
        // through would be delivered at once.
        Take();
        close(FFd);
        pthread_sigmask(SIG_SETMASK, &FPreviousMask, nullptr);
    }

    TSignalFdStopSignals(const TSignalFdStopSignals&) = delete;
    TSignalFdStopSignals& operator=(const TSignalFdStopSignals&) = delete;

    int Descriptor() const override { return FFd; }

    int Take() override {
        int first = 0;
        signalfd_siginfo info{};
        for (;;) {
            const ssize_t count = read(FFd, &info, sizeof info);
            if (count == static_cast<ssize_t>(sizeof info)) {
                // Reading goes on after the first record, since leftovers would keep the
                // descriptor readable. Records 15 and then 2 answer 15.
                first = first != 0 ? first : static_cast<int>(info.ssi_signo);
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return first;  // EAGAIN: nothing more pending
        }
    }

private:
    sigset_t FSignals{};
    sigset_t FPreviousMask{};
    int FFd = -1;
};

} // namespace

std::unique_ptr<TStopSignals> MakeStopSignals() { return std::make_unique<TSignalFdStopSignals>(); }

void IgnoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot ignore SIGPIPE");
    }
}

} // namespace norvgps
