/*
 * Waits for wall-clock deadlines and stop signals together by polling two descriptors, a
 * CLOCK_REALTIME timer and the one from MakeStopSignals. Each wait arms the timer for its absolute
 * deadline, then loops until the timer expires, a stop arrives or the clock is set too far. A stop
 * once seen is remembered, so later waits answer false at once.
 */
#include "port/Ticker.h"

#include "port/StopSignals.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace norvgps {
namespace {

constexpr long NanosecondsPerSecond = 1'000'000'000L;
// A wall clock set back by no more than this is waited out, so that a host correcting its clock
// by a step never brings a burst early; a larger step ends the wait for the caller to start over.
constexpr std::chrono::seconds ClockStepWaitedOut{1};

std::system_error SystemError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

class TSignalTicker final : public TTicker {
public:
    // The stop signals are a fully built member before the timer is made, so if the body throws,
    // their destructor still restores the signal mask.
    TSignalTicker() : FStopSignals(MakeStopSignals()) {
        FTimerFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (FTimerFd < 0) {
            throw SystemError("cannot create the wall-clock timer");
        }
    }

    ~TSignalTicker() override { close(FTimerFd); }

    TSignalTicker(const TSignalTicker&) = delete;
    TSignalTicker& operator=(const TSignalTicker&) = delete;

    TTimePoint Now() const override { return std::chrono::system_clock::now(); }

    bool WaitUntil(TTimePoint deadline) override {
        if (StopRequested()) {
            return false;
        }
        if (deadline <= Now()) {
            return true;
        }
        // Kept from the first arming as the measure for clock steps; re-arming does not change it.
        const auto waitAtArm = deadline - Now();
        Arm(deadline);
        pollfd waits[] = {{FStopSignals->Descriptor(), POLLIN, 0}, {FTimerFd, POLLIN, 0}};
        for (;;) {
            if (poll(waits, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw SystemError("cannot wait for the next deadline");
            }
            // Checked before the timer is read, so a stop wins when both are ready.
            if (StopRequested()) {
                return false;
            }
            std::uint64_t expirations = 0;
            if (read(FTimerFd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) {
                return true;
            }
            if (errno == ECANCELED) {
                // The wall clock was set: a deadline it passed or moved far away is the caller's to redo.
                const auto left = deadline - Now();
                // With 5 s to wait and the clock set back right after arming, a 0.5 s step leaves
                // 5.5 s, within the 6 s allowed, and is waited out; a 3 s step leaves 8 s and ends
                // the wait.
                if (left <= TTimePoint::duration::zero() || left > waitAtArm + ClockStepWaitedOut) {
                    return true;
                }
                Arm(deadline);
                continue;
            }
            if (errno != EAGAIN && errno != EINTR) {
                throw SystemError("cannot read the wall-clock timer");
            }
        }
    }

    bool StopRequested() override {
        if (!FStopped) {
            // Take consumes the signals it reports, so without this flag a second call would
            // forget the stop.
            FStopped = FStopSignals->Take() != 0;
        }
        return FStopped;
    }

private:
    void Arm(TTimePoint deadline) {
        const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        itimerspec setting{};
        setting.it_value.tv_sec = static_cast<time_t>(sinceEpoch / NanosecondsPerSecond);
        setting.it_value.tv_nsec = static_cast<long>(sinceEpoch % NanosecondsPerSecond);
        // Cancel-on-set makes the read fail with ECANCELED when the clock is set, which is how
        // WaitUntil learns of it.
        if (timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &setting, nullptr) < 0) {
            throw SystemError("cannot set the wall-clock timer");
        }
    }

    std::unique_ptr<TStopSignals> FStopSignals;
    int FTimerFd = -1;
    bool FStopped = false;
};

} // namespace

std::unique_ptr<TTicker> MakeSignalTicker() { return std::make_unique<TSignalTicker>(); }

} // namespace norvgps
