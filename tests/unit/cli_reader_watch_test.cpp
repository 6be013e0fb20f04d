// Watching a terminal device's readers: a reader opening it, and what it has not read yet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "port/OpenWatch.h"

namespace norvgps {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal whose slave nobody holds open; both ends close with it.
class TPty {
public:
    TPty() {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        // ptsname returns a pointer into storage that a later call may overwrite, so the name is
        // copied into a string at once.
        FDevice = ptsname(FMaster);
    }
    ~TPty() { close(FMaster); }
    // A copy would close the same descriptor a second time.
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;
    int Master() const { return FMaster; }
    const std::string& Device() const { return FDevice; }

private:
    int FMaster = -1;
    std::string FDevice;
};

// Polls `condition` until it holds or a generous time has passed.
template <typename TCondition>
bool Eventually(TCondition condition) {
    // The condition is tested before the clock, so it runs at least once, and a steady clock keeps
    // the 5 seconds unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(OpenWatch, TellsWhenAReaderOpensTheDeviceAndNotBefore) {
    TPty pty;
    // The watch has to exist before the reader opens the device, otherwise there would be no open
    // left for it to see.
    const auto watch = MakeOpenWatch(pty.Device());
    EXPECT_FALSE(watch->Opened());
    const int reader = open(pty.Device().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(Eventually([&] { return watch->Opened(); }));
    close(reader);
    EXPECT_TRUE(watch->Opened()) << "an open stays seen";
}

TEST(OpenWatch, AMissingDeviceCannotBeWatched) {
    EXPECT_THROW(MakeOpenWatch("/dev/pts/no-such-device"), std::system_error);
}

TEST(ReaderQueue, CountsWhatTheReaderHasNotReadYet) {
    TPty pty;
    // Without O_NONBLOCK the read further down would hang the test if the burst never arrived.
    const int reader = open(pty.Device().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto queue = MakeReaderQueue(pty.Device());
    EXPECT_EQ(queue->Unread(), 0U);
    // The newline matters: a terminal in its default line mode hands input to a reader once the
    // line is complete. The burst is 12 bytes long.
    const std::string burst = "$GPGGA,1*00\n";
    ASSERT_EQ(write(pty.Master(), burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    EXPECT_TRUE(Eventually([&] { return queue->Unread() == burst.size(); })) << queue->Unread();
    char buffer[64];
    // The buffer holds more than the 12 bytes, so one read empties the queue and the count must be
    // 0 straight afterwards, without polling.
    EXPECT_EQ(read(reader, buffer, sizeof buffer), static_cast<ssize_t>(burst.size()));
    EXPECT_EQ(queue->Unread(), 0U);
    close(reader);
}

} // namespace
} // namespace norvgps
