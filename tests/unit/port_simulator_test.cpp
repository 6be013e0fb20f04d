// The simulator on real virtual ports: what SendData sends is what a reader of the link reads.
#include "port_fixture.h"

#include "simulator/NorvGPSSimulator.h"
#include "port/SerialDeviceMap.h"

#include <vector>

namespace norvgps::porttest {
namespace {

// Always the same moment, so a rendered burst and a sent one can be compared.
class TFixedClock final : public TClock {
public:
    // Local time runs one hour ahead of NowUtc, 10:20:30.400 against 9:20:30.400, and neither
    // moves on between calls.
    TDateTime Now() const override { return {2026, 12, 15, 10, 20, 30, 400}; }
    TDateTime NowUtc() const override { return {2026, 12, 15, 9, 20, 30, 400}; }
};

// Keeps a reference to the fixture's vector, not a copy, so the vector must outlive the simulator
// that owns this report. The tests hold the simulator in a local variable, which goes before the
// fixture's members do.
class TShownErrors final : public TErrorReport {
public:
    explicit TShownErrors(std::vector<std::string>& shown) : FShown(shown) {}
    void ShowError(const std::string& text) override { FShown.push_back(text); }

private:
    std::vector<std::string>& FShown;
};

class SimulatorOnPtyTest : public ::testing::Test {
protected:
    std::string Directory() const { return FTemp.Path().string() + "/vserial"; }

    // A simulator with the real port and map in this test's directory, or the defaults when `defaults`.
    std::unique_ptr<TNorvGPSSimulator> MakeSimulator(bool defaults = false) {
        // With `defaults`, Port and DeviceMap stay unset; the clock and the error report are
        // replaced either way.
        TSimulatorSeams seams;
        if (!defaults) {
            seams.Port = MakePtyPort({Directory(), 0600});
            seams.DeviceMap = MakeSerialDeviceMap(Directory(), FTemp.Path().string() + "/no-tty");
        }
        seams.Clock = std::make_unique<TFixedClock>();
        seams.ErrorReport = std::make_unique<TShownErrors>(FShown);
        auto simulator = std::make_unique<TNorvGPSSimulator>(std::move(seams));
        simulator->SetPositionDegrees(48.117267, 11.516667);
        return simulator;
    }

    // A failed ASSERT here returns from this helper only, and the calling test goes on.
    void ExpectBurstsReachReader(TNorvGPSSimulator& simulator) {
        ASSERT_TRUE(simulator.Active());
        TReader reader(simulator.PortControl().LinkPath());
        ASSERT_TRUE(reader.IsOpen()) << simulator.PortControl().LinkPath();
        std::string expected;
        for (int burst = 0; burst < 3; ++burst) {
            // The heading goes 0, 10, 20 to tell the bursts apart. It is set before RenderBurst,
            // and SendData follows with nothing changed between, so both work from the same state.
            simulator.SetHeading(10.0 * burst);
            expected += simulator.RenderBurst();
            ASSERT_TRUE(simulator.SendData()) << simulator.LastFailure();
        }
        // Guards the comparison below, which would also hold if nothing had been rendered or sent.
        ASSERT_NE(expected.find("\r\n"), std::string::npos);
        EXPECT_EQ(reader.ReadExactly(expected.size()), expected);
    }

    TTempDir FTemp;
    std::vector<std::string> FShown;
};

TEST_F(SimulatorOnPtyTest, SendDataDeliversEachBurstToTheLinksReader) {
    auto simulator = MakeSimulator();
    simulator->Open();
    // COM5 is the port in use when SetPort was not called.
    EXPECT_EQ(simulator->PortControl().LinkPath(), Directory() + "/COM5");
    ExpectBurstsReachReader(*simulator);
    simulator->Close();
    EXPECT_FALSE(PathExists(Directory() + "/COM5"));
    EXPECT_TRUE(FShown.empty());
}

TEST_F(SimulatorOnPtyTest, DefaultPortAndMapLiveInTheRuntimeDirectory) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", FTemp.Path().c_str(), 1);
    {
        // Created after the variable is set, and destroyed at the end of this block without a
        // Close, so the destructor alone has to remove the link.
        auto simulator = MakeSimulator(true);
        simulator->SetPort(TCommPort::COM8);
        simulator->Open();
        EXPECT_EQ(simulator->PortControl().LinkPath(), Directory() + "/COM8");
        ExpectBurstsReachReader(*simulator);
    }
    EXPECT_FALSE(PathExists(Directory() + "/COM8")) << "destroying the simulator removes its port";
    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST_F(SimulatorOnPtyTest, LiveVirtualPortOfAnotherNameIsRefused) {
    TPortHolder other(Directory(), "COM6");
    ASSERT_TRUE(other.Created());
    auto simulator = MakeSimulator();
    simulator->Open();
    // A refused Open does not throw: it leaves the simulator inactive and reports one message.
    EXPECT_FALSE(simulator->Active());
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0], "COM6-COM5 Before changing the port you must close any application which use it.");
    EXPECT_FALSE(PathExists(Directory() + "/COM5"));

    // The same simulator is opened again, so a refusal must leave it usable.
    other.Kill();
    simulator->Open();
    EXPECT_TRUE(simulator->Active()) << "the ended holder's port is no longer listed";
    // Still the one message of the first attempt.
    EXPECT_EQ(FShown.size(), 1u);
    ExpectBurstsReachReader(*simulator);
}

} // namespace
} // namespace norvgps::porttest
