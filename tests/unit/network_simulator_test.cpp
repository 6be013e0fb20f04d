/*
 * Covers running the simulator without a serial port. The null port accepts calls and keeps
 * nothing, so what a burst contains can be seen only through the attached network output. The
 * second test joins a simulator, a TCP burst server and a loopback client, and compares the bytes
 * received with a rendered burst.
 */
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "port/Network.h"
#include "simulator/NetworkOutput.h"
#include "simulator/NorvGPSSimulator.h"
#include "port/NullPort.h"
#include "SimulatorFakes.h"
#include "network_loopback.h"

namespace norvgps {
namespace {

using namespace norvgps::testing;

// WriteData reports all 5 bytes as written although they are dropped, and the port never counts as
// open even after CreatePort succeeds.
TEST(NullPort, HoldsNothingAndDropsWhatIsWritten)
{
    const auto port = MakeNullPort();
    EXPECT_TRUE(port->CreatePort("COM5"));
    EXPECT_EQ(port->WriteData("$GP\r\n", 5), 5);
    EXPECT_FALSE(port->IsPortOpen());
    EXPECT_EQ(port->LinkPath(), "");
    EXPECT_EQ(port->DevicePath(), "");
    EXPECT_TRUE(port->ClosePort());
    EXPECT_TRUE(port->DeletePort());
    EXPECT_TRUE(MakeEmptySerialDeviceMap()->ReadEntries().empty());
}

// A simulator without a port: it turns active and its bursts reach the network clients only.
TEST(NetworkOutput, SimulatorWithoutAPortSendsEveryBurstToTheClients)
{
    auto clock = std::make_shared<TClockScript>();
    // One reading is scripted, as the final comparison needs the rendered burst and both sent ones
    // to be identical.
    clock->Readings = {TDateTime{2024, 3, 9, 14, 5, 7, 250}};
    auto shown = std::make_shared<std::vector<std::string>>();
    TSimulatorSeams seams;
    seams.Port = MakeNullPort();
    seams.DeviceMap = MakeEmptySerialDeviceMap();
    seams.Clock = std::make_unique<TSequencedClock>(clock);
    seams.Regional = std::make_unique<TFakeRegionalSettings>();
    seams.ErrorReport = std::make_unique<TRecordingErrorReport>(shown);
    seams.FileSystem = std::make_unique<TRelocatedFileSystem>("/nonexistent/norvgps-test/bin/norvgps");
    TNorvGPSSimulator simulator(std::move(seams));
    simulator.SetNMEALog(false);

    TTcpServerOptions options;
    // Port 0 lets the system choose a free port, which ListenPort then reports to the client.
    options.Listen = ParseListenEndpoint("0");
    auto server = MakeTcpBurstServer(std::move(options));
    TNetworkOutput output(*server);
    simulator.AttachOutput(&output);
    TLoopbackClient client(server->ListenPort());
    // A connect can succeed before the server has taken the client in, and a burst sent in that
    // gap would miss it.
    ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == 1; }));

    simulator.Open();
    ASSERT_TRUE(simulator.Active());
    EXPECT_TRUE(shown->empty());
    const auto burst = simulator.RenderBurst();
    ASSERT_TRUE(simulator.SendData());
    ASSERT_TRUE(simulator.SendData());
    // The third send still succeeds but must not reach the client.
    simulator.DetachOutput(&output);
    ASSERT_TRUE(simulator.SendData());
    simulator.Close();

    server.reset();  // the end of the stream ends the read
    // Asking for three bursts' worth of bytes would expose a third one; the closed connection ends
    // the read after two.
    EXPECT_EQ(client.Read(3 * burst.size()), burst + burst);
}

} // namespace
} // namespace norvgps
