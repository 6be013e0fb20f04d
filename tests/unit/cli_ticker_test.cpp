// The wall-clock ticker: absolute deadlines, and the stop signals as orderly stop requests.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include "port/Ticker.h"

namespace norvgps {
namespace {

using namespace std::chrono_literals;

// Far enough ahead that reaching it means the stop request was missed.
constexpr auto FarDeadline = 60s;
// Generous bound for "at once" on a loaded machine.
constexpr auto Promptly = 5s;

TEST(SignalTicker, WaitsUntilAnAbsoluteDeadlineAndNotBeyondReason) {
    const auto ticker = MakeSignalTicker();
    // The deadline is a point on the ticker's own clock, not a duration. WaitUntil answers true
    // when it reached the deadline and false when a stop request ended the wait.
    const auto deadline = ticker->Now() + 50ms;
    EXPECT_TRUE(ticker->WaitUntil(deadline));
    EXPECT_GE(ticker->Now(), deadline);
    // The wait itself is 50 ms, so this upper bound of 5 s past the deadline only catches a ticker
    // that hangs, not one that the scheduler woke late.
    EXPECT_LT(ticker->Now(), deadline + Promptly);
    EXPECT_FALSE(ticker->StopRequested());
}

TEST(SignalTicker, APassedDeadlineReturnsAtOnce) {
    const auto ticker = MakeSignalTicker();
    const auto before = ticker->Now();
    EXPECT_TRUE(ticker->WaitUntil(before - 1s));
    EXPECT_LT(ticker->Now(), before + Promptly);
}

class SignalTickerStop : public ::testing::TestWithParam<int> {};

TEST_P(SignalTickerStop, TurnsTheSignalIntoAStopRequestThatEndsTheWait) {
    const auto ticker = MakeSignalTicker();
    ASSERT_EQ(std::raise(GetParam()), 0);  // blocked, so it waits for the ticker instead of ending the test
    EXPECT_TRUE(ticker->StopRequested());
    const auto before = ticker->Now();
    // The deadline lies 60 s ahead, so a wait that ignored the pending stop would both answer true
    // and break the 5 s bound on the next line.
    EXPECT_FALSE(ticker->WaitUntil(before + FarDeadline));
    EXPECT_LT(ticker->Now(), before + Promptly);
    EXPECT_TRUE(ticker->StopRequested()) << "a stop request stays";
}

// Each signal becomes a test of its own, named by its short form, such as INT for SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, SignalTickerStop, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

TEST(SignalTicker, ASignalDuringTheWaitEndsIt) {
    const auto ticker = MakeSignalTicker();
    // A timer signal the kernel sends while WaitUntil sleeps.
    struct sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGTERM;
    timer_t timer{};
    // The ticker is made before the timer is armed, so SIGTERM is already blocked when it fires
    // and cannot end the test process.
    ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
    itimerspec in100ms{};
    // The interval stays zero, so the timer fires once, 100 ms after it is armed.
    in100ms.it_value.tv_nsec = 100'000'000;
    ASSERT_EQ(timer_settime(timer, 0, &in100ms, nullptr), 0);
    const auto before = ticker->Now();
    EXPECT_FALSE(ticker->WaitUntil(before + FarDeadline));
    EXPECT_LT(ticker->Now(), before + Promptly);
    timer_delete(timer);
}

TEST(SignalTicker, RestoresTheSignalMaskWhenDestroyed) {
    sigset_t before{};
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    {
        const auto ticker = MakeSignalTicker();
        sigset_t during{};
        ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &during), 0);
        EXPECT_TRUE(sigismember(&during, SIGINT));
        EXPECT_TRUE(sigismember(&during, SIGTERM));
        EXPECT_TRUE(sigismember(&during, SIGHUP));
        EXPECT_TRUE(sigismember(&during, SIGQUIT));
        // Left pending on purpose. If the ticker restored the mask without first taking this
        // signal, it would be delivered at that moment and its default action would end the test.
        ASSERT_EQ(std::raise(SIGINT), 0);
    }
    sigset_t after{};
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    // Compared with the mask from before, not with "unblocked", because the test may itself be
    // started with these signals blocked.
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
    EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
}

} // namespace
} // namespace norvgps
