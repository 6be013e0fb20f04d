// The renderer of the receiver's sky and profiles: the simulator's own burst untouched, bursts
// of the report otherwise, and sky fields set while running (as the control channel does).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port/NullPort.h"
#include "player/ReceiverRenderer.h"
#include "receiver/Receivers.h"

namespace norvgps::testing {
namespace {

// Seams for a simulator that needs no serial hardware: a null port and an empty device map, with
// the other seams left at their defaults.
TSimulatorSeams QuietSeams()
{
    TSimulatorSeams seams;
    seams.Port = MakeNullPort();
    seams.DeviceMap = MakeEmptySerialDeviceMap();
    return seams;
}

// Starts a burst at `time` from the renderer's present state. The time goes into both the record
// and its truth, so the two agree before Report and then Render fill in the rest.
TBurstRecord At(const TBurstRenderer& renderer, TSimMillis time)
{
    TBurstRecord record;
    record.Time = time;
    record.Truth = renderer.StateTruth();
    record.Truth.Time = time;
    return record;
}

const TSimMillis kMorning = InstantOf(TDateTime{2026, 12, 15, 6, 0, 0, 0});

TEST(ReceiverRendererTest, SkyFieldsChangeTheBurstFromTheNextOneOnAndRefusalsChangeNothing)
{
    TNorvGPSSimulator simulator(QuietSeams());
    const TInputFileOpener open = OpenInputFile;
    TReceiverRenderer renderer(simulator, nullptr, receiver::TSkyReceiver({}, open), {}, open);
    TStateOptions position;
    // 48 degrees, 7 minutes and 2 seconds: 2 / 60 = 0.0333 minutes, hence the "4807.0333" in the
    // GGA further down.
    position.Latitude = TLatitudeOption{48, 7, 2.0, TLatDirection::North};
    ASSERT_TRUE(renderer.ApplyState(position).empty());

    // The default: the simulator's own burst, its empty closing line included.
    TBurstRecord own = At(renderer, kMorning);
    renderer.Report(own);
    renderer.Render(own);
    EXPECT_EQ(own.Text.substr(own.Text.size() - 4), "\r\n\r\n");
    EXPECT_EQ(own.Text.rfind("$GPZDA,", 0), 0u);

    // Sky is valid here and Mask is not. The refusal must drop both, which the SimulatorBurst
    // check below confirms for this set and the next.
    TStateOptions bad;
    bad.Sky = receiver::TSkySource::Orbits;
    bad.Mask = 91.0;
    EXPECT_EQ(renderer.ApplyState(bad), std::vector<std::string>{"Mask must be an elevation from 0 to 90 degrees."});
    TStateOptions missing;
    missing.Sky = receiver::TSkySource::Orbits;
    missing.Ephemeris = "/nonexistent/brdc.22n";
    // One refusal is expected for an ephemeris file that can't be opened; its wording isn't pinned
    // down.
    ASSERT_EQ(renderer.ApplyState(missing).size(), 1u);
    EXPECT_TRUE(renderer.Sky().SimulatorBurst());

    TStateOptions orbits;
    orbits.Sky = receiver::TSkySource::Orbits;
    orbits.Gnss = std::vector<TGnss>{TGnss::GPS, TGnss::Galileo};
    orbits.Nmea = receiver::TNmeaProfile::Nmea411;
    // A given HDOP must stand in the report in place of one worked out from the satellites in
    // view.
    orbits.HDOP = 0.7;
    ASSERT_TRUE(renderer.ApplyState(orbits).empty());
    TBurstRecord sky = At(renderer, kMorning);
    renderer.Report(sky);
    renderer.Render(sky);
    EXPECT_EQ(sky.Report.Fix, TFixMode::Fix3D);
    EXPECT_EQ(sky.Report.HDOP, 0.7);
    // The talker is GN since two systems are in use, while each system's GSV keeps its own, such
    // as GA for Galileo.
    EXPECT_EQ(sky.Text.rfind("$GNZDA,060000.00,15,12,2026,00,00*", 0), 0u) << sky.Text;
    EXPECT_NE(sky.Text.find("$GAGSV,"), std::string::npos);
    EXPECT_NE(sky.Text.find("$GNGGA,060000.00,4807.0333,N,"), std::string::npos);

    // A mask set alone keeps the rest of the sky.
    TStateOptions mask;
    mask.Mask = 90.0;
    ASSERT_TRUE(renderer.ApplyState(mask).empty());
    TBurstRecord none = At(renderer, kMorning);
    renderer.Report(none);
    renderer.Render(none);
    EXPECT_EQ(none.Report.Fix, TFixMode::None);
    // With a mask of 90 degrees no satellite counts, so the position fields are empty, the quality
    // is 0 and the satellites are "00". The GN talker shows that the systems and the profile set
    // earlier are still in force.
    EXPECT_NE(none.Text.find("$GNGGA,060000.00,,,,,0,00,"), std::string::npos) << none.Text;
}

// The types of the sentences of `text` in order, a run of one type once ("RMC", "GGA", "GSA"); a
// proprietary sentence by its whole address.
std::vector<std::string> TypesOf(const std::string& text)
{
    std::vector<std::string> types;
    for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
        // After "$P" the address is kept whole from the P on; otherwise the dollar sign and the
        // two talker letters are skipped, so "$GPRMC" gives "RMC".
        const std::size_t start = at + (text[at + 1] == 'P' ? 1 : 3);
        const std::string type = text.substr(start, text.find_first_of(",*", start) - start);
        // Only neighbours are merged: three GSV in a row count once, but a type that comes back
        // after another one is listed again.
        if (types.empty() || types.back() != type) {
            types.push_back(type);
        }
    }
    return types;
}

TEST(ReceiverRendererTest, AMessageListSetThroughThePortTurnsOffEvenTheSentencesALayoutAlwaysWrites)
{
    TNorvGPSSimulator simulator(QuietSeams());
    const TInputFileOpener open = OpenInputFile;
    receiver::TSkyOptions teseo;
    teseo.Profile = receiver::TNmeaProfile::Nmea411;
    teseo.Receiver = receiver::FindReceiver("teseo-liv4f");
    TReceiverRenderer renderer(simulator, nullptr, receiver::TSkyReceiver(teseo, open), {}, open);
    // Renders at the same instant on each call, so two bursts can differ only through what the
    // listener was told in between.
    const auto burst = [&] {
        TBurstRecord record = At(renderer, kMorning);
        renderer.Report(record);
        renderer.Render(record);
        return TypesOf(record.Text);
    };
    EXPECT_EQ(burst(), (std::vector<std::string>{"RMC", "GGA", "VTG", "GST", "GBS", "GSA", "GSV", "PSTMANTENNASTATUS"}));
    // Its factory list reads back the sentences it writes: GGA, GSA, GST, VTG, RMC and GSV; GBS.
    receiver::TListened factory;
    renderer.Listen("$PSTMGETPAR,1201*21\r\n$PSTMGETPAR,1228*2A\r\n", factory);
    EXPECT_EQ(factory.Answer, "$PSTMSETPAR,1201,0x0008005E*29\r\n$PSTMSETPAR,1228,0x00000001*5B\r\n");

    // RMC and GSA alone, GBS (the list's high half) off.
    receiver::TListened heard;
    // 0x00000044 has two bits set, one for each sentence that is to stay. Both commands go in one
    // text and are answered in order.
    renderer.Listen("$PSTMSETPAR,1201,0x00000044*51\r\n$PSTMSETPAR,1228,0x0*6A\r\n", heard);
    ASSERT_EQ(heard.Answer, "$PSTMSETPAROK,1201*31\r\n$PSTMSETPAROK,1228*3A\r\n");
    EXPECT_EQ(burst(), (std::vector<std::string>{"RMC", "GSA", "PSTMANTENNASTATUS"}));
}

// The epochs among the first `count` of the MT3339's capture that have GSV, each epoch opening with GGA.
std::vector<std::size_t> CapturedGsvEpochs(std::size_t count)
{
    std::ifstream capture(std::filesystem::path(NORVGPS_TEST_DATA) / "receivers" / "mt3339.log");
    // A plain expectation, since an ASSERT can't be used in a function that returns a value. A
    // capture that doesn't open gives an empty list, which the caller's ASSERT then stops on.
    EXPECT_TRUE(capture);
    std::vector<std::size_t> epochs;
    std::size_t epoch = 0;
    bool started = false;
    for (std::string line; std::getline(capture, line);) {
        if (line.starts_with("$GPGGA,")) {
            // The first GGA opens epoch 0 and each later one adds 1. Lines before the first GGA
            // belong to no epoch and are passed over.
            epoch += started ? 1 : 0;
            started = true;
        }
        if (started && epoch >= count) {
            break;
        }
        // An epoch may have several GSV lines; comparing with the last entry records it once.
        if (started && line.starts_with("$GPGSV,") && (epochs.empty() || epochs.back() != epoch)) {
            epochs.push_back(epoch);
        }
    }
    return epochs;
}

TEST(ReceiverRendererTest, TheMt3339WritesGsvOnTheEpochsItsCaptureDoesAndTheRestEveryEpoch)
{
    constexpr std::size_t Epochs = 10;
    const std::vector<std::size_t> captured = CapturedGsvEpochs(Epochs);
    // Epochs 3 and 8 are five apart, so the simulated receiver must match both the interval and
    // the phase at which the capture starts.
    ASSERT_EQ(captured, (std::vector<std::size_t>{3, 8}));

    TNorvGPSSimulator simulator(QuietSeams());
    const TInputFileOpener open = OpenInputFile;
    receiver::TSkyOptions mtk;
    mtk.Profile = receiver::TNmeaProfile::Nmea23;
    mtk.Receiver = receiver::FindReceiver("mtk3339");
    TReceiverRenderer renderer(simulator, nullptr, receiver::TSkyReceiver(mtk, open), {}, open);
    std::vector<std::size_t> gsv;
    for (std::size_t epoch = 0; epoch < Epochs; ++epoch) {
        TBurstRecord record = At(renderer, kMorning + static_cast<TSimMillis>(epoch) * 1000);
        renderer.Report(record);
        renderer.Render(record);
        std::vector<std::string> types = TypesOf(record.Text);
        // Erasing GSV tells whether the epoch had it and leaves a list that must be the same on
        // all ten epochs.
        if (std::erase(types, "GSV") > 0) {
            gsv.push_back(epoch);
        }
        EXPECT_EQ(types, (std::vector<std::string>{"GGA", "GSA", "RMC", "ZDA"})) << epoch;
    }
    EXPECT_EQ(gsv, captured);

    // Another receiver starts from its own factory rates; a change that keeps the receiver keeps a reader's.
    receiver::TListened heard;
    // The list's single 2 is GSV's rate, every second epoch, and is read back below after a change
    // that leaves the receiver as it was.
    renderer.Listen("$PMTK314,0,1,0,1,1,2,0,0,0,0,0,0,0,0,0,0,0,0,0*2B\r\n", heard);
    ASSERT_EQ(heard.Answer, "$PMTK001,314,3*36\r\n");
    TStateOptions fix;
    fix.Fix = TFixKind::Dgps;
    ASSERT_TRUE(renderer.ApplyState(fix).empty());
    EXPECT_EQ(renderer.Listener().Configuration().Rate(receiver::TOutput::GSV), 2);
    TStateOptions m8;
    m8.Receiver = receiver::FindReceiver("ublox-m8");
    ASSERT_TRUE(renderer.ApplyState(m8).empty());
    // Naming a different receiver drops the rates set by the command above and takes up its own,
    // with everything on every epoch.
    EXPECT_TRUE(renderer.Listener().Configuration().AllEveryEpoch());
}

TEST(ReceiverRendererTest, SignalNoiseStageDrawsFromTheGivenGenerator)
{
    TBurstRecord record;
    record.Report.Satellites = {TSatellite{TGnss::GPS, 1, 45, 90, 40.0, true}};
    std::mt19937_64 random(3);
    // The generator has a fixed seed, so the noise drawn is the same on each run. It must move the
    // 40 dB-Hz, yet by no more than 6.
    TSignalNoiseStage stage;
    stage.OnReport(record, random);
    EXPECT_NE(record.Report.Satellites[0].SnrDbHz, 40.0);
    EXPECT_NEAR(record.Report.Satellites[0].SnrDbHz, 40.0, 6.0);
}

} // namespace
} // namespace norvgps::testing
