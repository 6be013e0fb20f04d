#include "Ticker.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace norvgps {
namespace {

constexpr long NanosecondsPerSecond = 1'000'000'000L;

std::system_error SystemError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

class TSignalTicker final : public TTicker {
public:
    TSignalTicker() {
        sigemptyset(&FStopSignals);
        sigaddset(&FStopSignals, SIGINT);
        sigaddset(&FStopSignals, SIGTERM);
        if (const int error = pthread_sigmask(SIG_BLOCK, &FStopSignals, &FPreviousMask); error != 0) {
            throw std::system_error(error, std::generic_category(), "cannot block SIGINT and SIGTERM");
        }
        FSignalFd = signalfd(-1, &FStopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (FSignalFd < 0) {
            const std::system_error failure = SystemError("cannot take SIGINT and SIGTERM through signalfd");
            pthread_sigmask(SIG_SETMASK, &FPreviousMask, nullptr);
            throw failure;
        }
        FTimerFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (FTimerFd < 0) {
            const std::system_error failure = SystemError("cannot create the wall-clock timer");
            close(FSignalFd);
            pthread_sigmask(SIG_SETMASK, &FPreviousMask, nullptr);
            throw failure;
        }
    }

    ~TSignalTicker() override {
        DrainSignals();
        close(FTimerFd);
        close(FSignalFd);
        pthread_sigmask(SIG_SETMASK, &FPreviousMask, nullptr);
    }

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
        Arm(deadline);
        pollfd waits[] = {{FSignalFd, POLLIN, 0}, {FTimerFd, POLLIN, 0}};
        for (;;) {
            if (poll(waits, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw SystemError("cannot wait for the next deadline");
            }
            if (StopRequested()) {
                return false;
            }
            std::uint64_t expirations = 0;
            if (read(FTimerFd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) {
                return true;
            }
            if (errno == ECANCELED) {
                return true;  // the wall clock was set
            }
            if (errno != EAGAIN && errno != EINTR) {
                throw SystemError("cannot read the wall-clock timer");
            }
        }
    }

    bool StopRequested() override {
        if (!FStopped) {
            FStopped = DrainSignals();
        }
        return FStopped;
    }

private:
    void Arm(TTimePoint deadline) {
        const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        itimerspec setting{};
        setting.it_value.tv_sec = static_cast<time_t>(sinceEpoch / NanosecondsPerSecond);
        setting.it_value.tv_nsec = static_cast<long>(sinceEpoch % NanosecondsPerSecond);
        if (timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &setting, nullptr) < 0) {
            throw SystemError("cannot set the wall-clock timer");
        }
    }

    // Reads every pending stop signal; true when there was at least one.
    bool DrainSignals() noexcept {
        bool any = false;
        signalfd_siginfo info{};
        while (read(FSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            any = true;
        }
        return any;
    }

    sigset_t FStopSignals{};
    sigset_t FPreviousMask{};
    int FSignalFd = -1;
    int FTimerFd = -1;
    bool FStopped = false;
};

} // namespace

std::unique_ptr<TTicker> MakeSignalTicker() { return std::make_unique<TSignalTicker>(); }

} // namespace norvgps
