// Activation and deactivation of the virtual port: the walk of the serial device map,
// the calls on the port control in order, the refusal, and destruction.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SimulatorFakes.h"

namespace norvgps::testing {
namespace {

using TCalls = std::vector<std::string>;

// Drives Open, Close and destruction against a recording port control and a scripted serial device
// map, then compares the exact sequence of control calls. Open deletes the port, reads the map
// once and, from the first virtual entry, decides whether to create the port, take it over or
// refuse. Active tells which way it went, and SendData depends on it. The remaining tests make a
// step fail or repeat and check both the calls and the state left behind.
const std::string kRefusalAdvice = " Before changing the port you must close any application which use it.";

// Entries and IsPortOpen are what the fakes answer; Calls, Active and Shown are what Open must
// produce from them.
struct TOpenCase {
    const char* Name;
    std::vector<TSerialDeviceEntry> Entries;
    bool IsPortOpen;
    TCalls Calls;
    bool Active;
    std::vector<std::string> Shown;
};

TEST(SimulatorLifecycle, OpenWalksTheMap)
{
    // With no virtual entry, Open deletes the port again and creates COM5. If the first virtual
    // entry lists COM5, it asks IsPortOpen and calls OpenPort if the answer is no. If that entry
    // lists another name, it deletes again and refuses, even when a later entry lists COM5. Both
    // the \Device\VSerial prefix and the port name are compared with regard to letter case.
    const TOpenCase cases[] = {
        {"empty map", {}, false, {"DeletePort", "DeletePort", "CreatePort(COM5)"}, true, {}},
        {"only real serial devices, one of them named COM5",
         {{"/dev/ttyS0", "ttyS0"}, {"\\Device\\Serial0", "COM5"}},
         false,
         {"DeletePort", "DeletePort", "CreatePort(COM5)"},
         true,
         {}},
        {"first virtual entry lists COM5, port closed",
         {{"/dev/ttyS0", "ttyS0"}, {"\\Device\\VSerial0", "COM5"}},
         false,
         {"DeletePort", "IsPortOpen", "OpenPort(COM5)"},
         true,
         {}},
        {"first virtual entry lists COM5, port open",
         {{"\\Device\\VSerial0", "COM5"}},
         true,
         {"DeletePort", "IsPortOpen"},
         true,
         {}},
        {"first virtual entry lists another port; a later one lists COM5",
         {{"\\Device\\VSerial0", "COM6"}, {"\\Device\\VSerial1", "COM5"}},
         false,
         {"DeletePort", "DeletePort"},
         false,
         {"COM6-COM5" + kRefusalAdvice}},
        {"lower-case port name is another name",
         {{"\\Device\\VSerial0", "com5"}},
         false,
         {"DeletePort", "DeletePort"},
         false,
         {"com5-COM5" + kRefusalAdvice}},
        {"empty port name is refused",
         {{"\\Device\\VSerial3", ""}},
         false,
         {"DeletePort", "DeletePort"},
         false,
         {"-COM5" + kRefusalAdvice}},
        {"device name differing in letter case is not virtual",
         {{"\\Device\\vserial0", "COM6"}, {"\\DEVICE\\VSERIAL1", "COM7"}},
         false,
         {"DeletePort", "DeletePort", "CreatePort(COM5)"},
         true,
         {}},
        {"the bare prefix is a virtual device name",
         {{"\\Device\\VSerial", "COM5"}},
         false,
         {"DeletePort", "IsPortOpen", "OpenPort(COM5)"},
         true,
         {}},
        {"a name shorter than the prefix never matches",
         {{"\\Device\\VSeria", "COM6"}},
         false,
         {"DeletePort", "DeletePort", "CreatePort(COM5)"},
         true,
         {}},
    };
    for (const TOpenCase& c : cases) {
        TSimulatorRig rig;
        rig.Map->Entries = c.Entries;
        rig.Port->IsPortOpenResult = c.IsPortOpen;
        auto sim = rig.Make();
        sim->Open();
        EXPECT_EQ(rig.Port->ControlCalls(), c.Calls) << c.Name;
        EXPECT_EQ(sim->Active(), c.Active) << c.Name;
        EXPECT_EQ(*rig.Shown, c.Shown) << c.Name;
        EXPECT_EQ(rig.Map->Reads, 1) << c.Name;
    }
}

TEST(SimulatorLifecycle, RefusalIsSilentWithoutMessageAlert)
{
    TSimulatorRig rig;
    rig.Map->Entries = {{"\\Device\\VSerial0", "COM6"}};
    auto sim = rig.Make();
    sim->SetMessageAlert(false);
    sim->Open();
    EXPECT_FALSE(sim->Active());
    EXPECT_TRUE(rig.Shown->empty());
    // The same two calls as in a refusal that is shown; the alert setting changes the message and
    // not the steps.
    EXPECT_EQ(rig.Port->ControlCalls(), (TCalls{"DeletePort", "DeletePort"}));
    EXPECT_FALSE(sim->SendData());
    EXPECT_TRUE(rig.Port->Written.empty());
}

TEST(SimulatorLifecycle, RepeatedOpenAndCloseDoNothing)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    // Closing a simulator that was not opened touches neither the port nor the map.
    sim->Close();
    EXPECT_TRUE(rig.Port->ControlCalls().empty());
    EXPECT_EQ(rig.Map->Reads, 0);

    sim->Open();
    // A copy, so that it stays as it was while the port goes on recording.
    const TCalls afterOpen = rig.Port->ControlCalls();
    sim->Open();
    EXPECT_EQ(rig.Port->ControlCalls(), afterOpen);
    EXPECT_EQ(rig.Map->Reads, 1);
    EXPECT_TRUE(sim->Active());

    sim->Close();
    EXPECT_FALSE(sim->Active());
    TCalls expected = afterOpen;
    // Close adds two calls in this order and does not read the map.
    expected.insert(expected.end(), {"ClosePort", "DeletePort"});
    EXPECT_EQ(rig.Port->ControlCalls(), expected);
    EXPECT_EQ(rig.Map->Reads, 1);
    sim->Close();
    EXPECT_EQ(rig.Port->ControlCalls(), expected);
}

TEST(SimulatorLifecycle, PortChangeWhileActiveTakesEffectAtTheNextOpen)
{
    TSimulatorRig rig;
    rig.Map->Entries = {{"\\Device\\VSerial0", "COM7"}};
    auto sim = rig.Make();
    sim->Open();
    ASSERT_FALSE(sim->Active()); // COM7 listed while we want COM5: refused
    rig.Shown->clear();
    rig.Map->Entries.clear();
    sim->Open();
    ASSERT_TRUE(sim->Active());

    // SetPort makes no call on the port control while active; the new name is used by the next
    // Open.
    const std::size_t before = rig.Port->Calls.size();
    sim->SetPort(TCommPort::COM7);
    EXPECT_EQ(rig.Port->Calls.size(), before);
    EXPECT_TRUE(sim->Active());

    rig.Map->Entries = {{"\\Device\\VSerial0", "COM7"}};
    sim->Close();
    sim->Open();
    EXPECT_TRUE(sim->Active());
    const TCalls calls = rig.Port->ControlCalls();
    // The last five calls are two from Close and three from Open. The map now lists COM7, the port
    // wanted since SetPort, so Open takes it over instead of refusing as it did at first.
    const TCalls tail(calls.end() - 5, calls.end());
    EXPECT_EQ(tail, (TCalls{"ClosePort", "DeletePort", "DeletePort", "IsPortOpen", "OpenPort(COM7)"}));
}

// A port that cannot be made or taken over leaves the simulator inactive and says why.
TEST(SimulatorLifecycle, PortFailureIsAnErrorAndLeavesItInactive)
{
    struct TCase {
        const char* Name;
        std::vector<TSerialDeviceEntry> Entries;
        bool CreateResult;
        bool OpenResult;
        const char* Message;
    };
    // The map selects the path: empty leads to CreatePort, an entry for COM5 to OpenPort. The
    // result of the other call stays true, so the failure can come from the tested one alone.
    const TCase cases[] = {
        {"create fails", {}, false, true, "Cannot create virtual port COM5: the port directory is full"},
        {"open fails", {{"\\Device\\VSerial0", "COM5"}}, true, false,
         "Cannot open virtual port COM5: the port directory is full"},
    };
    for (const TCase& c : cases) {
        TSimulatorRig rig;
        rig.Map->Entries = c.Entries;
        rig.Port->CreatePortResult = c.CreateResult;
        rig.Port->OpenPortResult = c.OpenResult;
        auto sim = rig.Make();
        try {
            sim->Open();
            // Reached if Open returns normally; without it, a missing exception would pass
            // unnoticed in the catch block.
            ADD_FAILURE() << c.Name << ": Open did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.Message) << c.Name;
        }
        EXPECT_FALSE(sim->Active()) << c.Name;
        EXPECT_FALSE(sim->SendData()) << c.Name;
        EXPECT_TRUE(rig.Port->Written.empty()) << c.Name;
        // Once the port can be made, a later Open succeeds.
        rig.Port->CreatePortResult = true;
        rig.Port->OpenPortResult = true;
        // The failed Open left no state that blocks another attempt on the same simulator.
        sim->Open();
        EXPECT_TRUE(sim->Active()) << c.Name;
    }
}

TEST(SimulatorLifecycle, UnreadableMapEntryReachesTheCaller)
{
    TSimulatorRig rig;
    rig.Map->ReadFailure = "entry \\Device\\VSerial0 is not text";
    auto sim = rig.Make();
    EXPECT_THROW(sim->Open(), std::runtime_error);
    EXPECT_FALSE(sim->Active());
    // The first DeletePort comes before the map is read. The exception then ends Open before the
    // second DeletePort and before any port is created or opened.
    EXPECT_EQ(rig.Port->ControlCalls(), (TCalls{"DeletePort"}));
}

TEST(SimulatorLifecycle, DestructionDeletesThePortOnceWithoutClosing)
{
    for (const bool active : {false, true}) {
        TSimulatorRig rig;
        auto sim = rig.Make();
        if (active) {
            sim->Open();
        }
        // Marks where the calls of the destruction begin, so that those made by Open stay out of
        // the comparison.
        const std::size_t before = rig.Port->Calls.size();
        sim.reset();
        const TCalls tail(rig.Port->Calls.begin() + static_cast<std::ptrdiff_t>(before), rig.Port->Calls.end());
        // An active simulator is destroyed with the same two calls as an inactive one: there is no
        // ClosePort, unlike in Close.
        EXPECT_EQ(tail, (TCalls{"DeletePort", "~TVSPort"})) << (active ? "active" : "inactive");
    }
}

TEST(SimulatorLifecycle, DestructorSwallowsAFailingDeletePort)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    rig.Port->DeletePortThrows = true;
    // Destructors are noexcept by default, so an exception leaving one would end the program; the
    // failure has to be caught inside. The port object is still destroyed afterwards.
    EXPECT_NO_THROW(sim.reset());
    EXPECT_EQ(rig.Port->Calls.back(), "~TVSPort");
}

TEST(SimulatorLifecycle, ControlErrorsPassThroughAndKeepTheState)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    rig.Port->DeletePortThrows = true;
    // Open fails at its first DeletePort and stays inactive, and the next Open works as usual.
    EXPECT_THROW(sim->Open(), std::runtime_error);
    EXPECT_FALSE(sim->Active());
    rig.Port->DeletePortThrows = false;
    sim->Open();
    ASSERT_TRUE(sim->Active());
    rig.Port->DeletePortThrows = true;
    // In Close, DeletePort comes after ClosePort. When it throws, the simulator still counts as
    // active, so Close can be called again.
    EXPECT_THROW(sim->Close(), std::runtime_error);
    EXPECT_TRUE(sim->Active());
    rig.Port->DeletePortThrows = false;
}

} // namespace
} // namespace norvgps::testing
