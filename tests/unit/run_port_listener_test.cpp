// The receiver hearing its port between bursts: answers go back into the port, the interval and
// the message rates a reader sets shape the bursts from the next one on, and a wait is cut into
// slices so that a poll is answered before the next burst.
#include <gtest/gtest.h>

#include <chrono>

#include "player/ReceiverRenderer.h"
#include "receiver/Listener.h"
#include "receiver/Receivers.h"
#include "run/PortListener.h"
#include "SimulatorFakes.h"

namespace norvgps {
namespace {

using namespace std::chrono_literals;

// 2024-05-01T12:00:00Z.
constexpr TSimMillis Noon = 1714564800000;

// Plays a receiver whose port is also read: a test puts bytes into a scripted port, polls the
// listener, and looks at the answers written back and at the bursts that follow. The rig wires the
// simulator, renderer, player and listener together, and this sink keeps each burst as text, so
// its contents can be searched. Changes heard in a poll alter the renderer's configuration and the
// player's interval, and show from the next step on. The last test needs no rig: it checks on a
// false clock how a long wait is cut up so that polls fit in between.
class TKeepingSink final : public TBurstSink {
public:
    bool Deliver(std::string_view burst) override {
        Bursts.emplace_back(burst);
        return true;
    }
    std::vector<std::string> Bursts;
};

// The writer is told the payload's size first, and Finish comes last because the checksum of a UBX
// frame covers the payload, which must be in place by then.
std::string Frame(std::uint8_t messageClass, std::uint8_t id, const std::string& payload) {
    std::string frame;
    ubx::TFrameWriter writer(frame, messageClass, id, payload.size());
    std::copy(payload.begin(), payload.end(), writer.Payload());
    writer.Finish();
    return frame;
}

// Takes the class and id of the message being acknowledged. It uses the receiver's own AppendAck,
// so the tests check which messages are acknowledged and in what order, not the bytes of an
// acknowledgement.
std::string Ack(std::uint8_t messageClass, std::uint8_t id) {
    std::string ack;
    receiver::AppendAck(messageClass, id, true, ack);
    return ack;
}

// An F9 writing NMEA 4.11 and UBX into a port whose reader's bytes the test gives.
struct TRig {
    explicit TRig(unsigned baud = 0, const receiver::TReceiverProfile* receiver = nullptr) {
        TSimulatorSeams seams;
        // The port goes to the simulator, but its script is shared with the rig, so a test can
        // still set the input and read what was written.
        seams.Port = std::make_unique<testing::TRecordingPort>(Port);
        seams.DeviceMap = std::make_unique<testing::TFakeDeviceMap>(std::make_shared<testing::TDeviceMapScript>());
        seams.Regional = std::make_unique<testing::TFakeRegionalSettings>();
        seams.ErrorReport = std::make_unique<testing::TRecordingErrorReport>(Shown);
        Simulator = std::make_unique<TNorvGPSSimulator>(std::move(seams));
        Simulator->Open();
        receiver::TSkyOptions sky;
        sky.Profile = receiver::TNmeaProfile::Nmea411;
        sky.Protocol = receiver::TProtocol::Both;
        sky.Receiver = receiver;
        const TInputFileOpener open = OpenInputFile;
        Renderer = std::make_unique<TReceiverRenderer>(*Simulator, nullptr, receiver::TSkyReceiver(sky, open),
                                                       receiver::TGivenDilution{}, open);
        TPlayerOptions options;
        options.Start = Noon;
        Player = std::make_unique<TPlayer>(*Renderer, Sink, options);
        // The callback captures this, so a rig must stay where it was built. A baud of 0 means the
        // line is not paced.
        Listener = std::make_unique<TPortListener>(Simulator->Outlet(), *Renderer, options.Every,
                                                   [this](const std::string& change) { Changes.push_back(change); }, baud);
    }

    // These two have initialisers of their own, so they are ready when the constructor's body
    // hands them to the fakes.
    std::shared_ptr<testing::TPortScript> Port = std::make_shared<testing::TPortScript>();
    std::shared_ptr<std::vector<std::string>> Shown = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<TNorvGPSSimulator> Simulator;
    std::unique_ptr<TReceiverRenderer> Renderer;
    TKeepingSink Sink;
    std::unique_ptr<TPlayer> Player;
    std::unique_ptr<TPortListener> Listener;
    std::vector<std::string> Changes;
};

TEST(PortListenerTest, ReadersSetTheIntervalAndTheRatesOfTheNextBurstsAndAreAnswered) {
    TRig rig;
    ASSERT_TRUE(rig.Simulator->Active());
    ASSERT_TRUE(rig.Player->Step());
    ASSERT_NE(rig.Sink.Bursts[0].find("GGA,"), std::string::npos);
    ASSERT_NE(rig.Sink.Bursts[0].find("\xB5\x62\x01\x35"), std::string::npos);  // NAV-SAT
    EXPECT_EQ(rig.Renderer->Listener().Configuration().MeasRateMs, 1000);

    // CFG-RATE-MEAS 200 ms, NAV-SAT off on this port, GGA every other epoch; and bytes of noise.
    const std::string valset = Frame(0x06, 0x8A, std::string("\x00\x01\x00\x00\x01\x00\x21\x30\xC8\x00", 10));
    const std::string msg = Frame(0x06, 0x01, std::string("\x01\x35\x00", 3));
    rig.Port->Input = valset + "noise" + msg + "$PUBX,40,GGA,0,2,0,0,0,0*58\r\n";
    const std::size_t writes = rig.Port->Written.size();
    rig.Listener->Poll(*rig.Player);
    // One poll makes one write that holds both acknowledgements in the order of the messages. The
    // PUBX sentence changes a rate but gets no answer.
    ASSERT_EQ(rig.Port->Written.size(), writes + 1);
    EXPECT_EQ(rig.Port->Written.back(), Ack(0x06, 0x8A) + Ack(0x06, 0x01));
    EXPECT_EQ(rig.Changes, (std::vector<std::string>{"CFG-VALSET: interval 200 ms", "CFG-MSG: NAV-SAT off",
                                                      "PUBX,40: GGA every 2 epochs"}));
    // Three messages were understood, and the five unknown bytes are the word noise, which did not
    // spoil the message right behind it.
    EXPECT_EQ(rig.Renderer->Listener().Counts(), (receiver::TListenCounts{3, 5}));

    std::vector<TSimMillis> times;
    for (int burst = 1; burst <= 4; ++burst) {
        ASSERT_TRUE(rig.Player->Step());
        times.push_back(rig.Player->Snapshot().SinceStart);
        const std::string& text = rig.Sink.Bursts[static_cast<std::size_t>(burst)];
        EXPECT_EQ(text.find("\xB5\x62\x01\x35"), std::string::npos) << burst;
        EXPECT_NE(text.find("\xB5\x62\x01\x07"), std::string::npos) << burst;  // NAV-PVT stays
        // GGA every second epoch is counted from the change on: bursts 1 and 3 go without it, 2
        // and 4 carry it.
        EXPECT_EQ(text.find("GGA,") != std::string::npos, burst % 2 == 0) << burst;
        EXPECT_NE(text.find("RMC,"), std::string::npos) << burst;
    }
    // The first burst was at 0 and the next would have been due at 1000 ms; the new interval
    // already holds for it, so it goes out at 200.
    EXPECT_EQ(times, (std::vector<TSimMillis>{200, 400, 600, 800}));

    // Output protocol NMEA only (CFG-VALSET CFG-UART1OUTPROT-UBX 0): no UBX from the next burst on.
    rig.Port->Input = Frame(0x06, 0x8A, std::string("\x00\x01\x00\x00\x01\x00\x74\x10\x00", 9));
    rig.Listener->Poll(*rig.Player);
    ASSERT_TRUE(rig.Player->Step());
    // NMEA sentences are plain ASCII, so a single byte B5, the first of each UBX frame, would give
    // away a frame left in the burst.
    EXPECT_EQ(rig.Sink.Bursts.back().find('\xB5'), std::string::npos);
    EXPECT_NE(rig.Sink.Bursts.back().find("RMC,"), std::string::npos);
}

TEST(PortListenerTest, ABaudSetThroughThePortPacesALineThatWasPacedOnly) {
    // CFG-VALSET CFG-UART1-BAUDRATE 115200.
    const std::string valset = Frame(0x06, 0x8A, std::string("\x00\x01\x00\x00\x01\x00\x52\x40\x00\xC2\x01\x00", 12));
    const struct {
        unsigned Started;
        // What the player's state shows afterwards. A line started at 9600 is paced at 115200 from
        // then on, while one started without pacing stays without, although the receiver's
        // configuration records 115200 in both cases.
        std::optional<unsigned> After;
    } cases[] = {{9600, 115200}, {0, std::nullopt}};
    for (const auto& c : cases) {
        TRig rig(c.Started);
        if (c.Started > 0) {
            EXPECT_EQ(rig.Renderer->Listener().Configuration().Baud, c.Started);
        }
        rig.Port->Input = valset;
        rig.Listener->Poll(*rig.Player);
        EXPECT_EQ(rig.Renderer->Listener().Configuration().Baud, 115200u) << c.Started;
        ASSERT_TRUE(rig.Player->Step());
        EXPECT_EQ(rig.Player->Snapshot().State.Baud, c.After) << c.Started;
    }
}

TEST(PortListenerTest, TheReceiversPortReportsTheLinesBaudElseItsOwn) {
    const receiver::TReceiverProfile* f9p = receiver::FindReceiver("ublox-f9p");
    ASSERT_NE(f9p, nullptr);
    const struct {
        unsigned Line;
        const receiver::TReceiverProfile* Receiver;
        std::uint32_t Reported;
    } cases[] = {{0, nullptr, 9600}, {0, f9p, 38400}, {115200, f9p, 115200}, {4800, nullptr, 4800}};
    for (const auto& c : cases) {
        TRig rig(c.Line, c.Receiver);
        EXPECT_EQ(rig.Renderer->Listener().Configuration().Baud, c.Reported) << c.Line;
    }
}

TEST(PortListenerTest, ASetOfTheProtocolStartsTheOutputMaskAfreshAndTheOwnBurstUnderstandsNothing) {
    TRig rig;
    rig.Port->Input = Frame(0x06, 0x8A, std::string("\x00\x01\x00\x00\x02\x00\x74\x10\x00", 9));  // NMEA off
    rig.Listener->Poll(*rig.Player);
    EXPECT_EQ(rig.Renderer->Listener().Configuration().OutProtocols, receiver::UbxMask);
    TStateOptions nmea;
    nmea.Protocol = receiver::TProtocol::Nmea;
    ASSERT_TRUE(rig.Renderer->ApplyState(nmea).empty());
    // The reader had left only UBX in the mask. Had that been kept and combined with the new
    // protocol, nothing would be left to send, so the mask starts again from NMEA alone.
    EXPECT_EQ(rig.Renderer->Listener().Configuration().OutProtocols, receiver::NmeaMask);
    EXPECT_EQ(rig.Renderer->Listener().CommandSets(), receiver::PmtkCommands | receiver::PcasCommands);

    TStateOptions own;
    own.Nmea = std::nullopt;
    // Default options bring back the simulator's own burst, which goes with no command set at all.
    ASSERT_TRUE(rig.Renderer->ReplaceSky(receiver::TSkyOptions{}).empty());
    EXPECT_EQ(rig.Renderer->Listener().CommandSets(), 0u);
    rig.Port->Input = "$PMTK220,200*2C\r\n";
    const std::size_t writes = rig.Port->Written.size();
    rig.Listener->Poll(*rig.Player);
    EXPECT_EQ(rig.Port->Written.size(), writes);
    // The whole sentence counts as unknown: 15 characters and the line end make 17 bytes, and
    // nothing is written in reply.
    EXPECT_EQ(rig.Renderer->Listener().Counts().UnknownBytes, 17u);
}

// A wall clock that moves only when waited on; one wait may find it set back an hour.
class TSteppingTicker final : public TTicker {
public:
    TTimePoint Now() const override { return FNow; }
    // Each wait is logged by its deadline, as an offset from Start, and then the clock jumps there
    // at once. SetBackAt and StopAt count waits from 1, so 0 switches either of them off.
    bool WaitUntil(TTimePoint deadline) override {
        Waits.push_back(deadline - Start);
        if (Waits.size() == SetBackAt) {
            FNow = Start - 1h;
            return true;
        }
        // A deadline already past leaves the clock where it is, so only SetBackAt can turn it
        // back.
        FNow = std::max(FNow, deadline);
        return Waits.size() != StopAt;
    }
    bool StopRequested() override { return false; }

    const TTimePoint Start = TTimePoint(std::chrono::seconds(1'700'000'000));
    std::vector<std::chrono::nanoseconds> Waits;
    std::size_t SetBackAt = 0;
    std::size_t StopAt = 0;

private:
    // Start is declared above and so is set first, which this initialiser needs.
    TTimePoint FNow = Start;
};

TEST(ListeningTickerTest, AWaitIsHeardInSlicesAndEndsOnAStopOrASetClock) {
    struct TCase {
        const char* Name;
        std::size_t SetBackAt;
        std::size_t StopAt;
        bool Answer;
        int Heard;
    };
    // The wait of 90 ms is cut every 20 ms, which gives five slices, the last only 10 ms long. A
    // stop in the third slice ends it before that slice is heard, so two are. A clock set back in
    // the second is still heard and then ends the wait with true; going on would mean waiting out
    // the extra hour.
    for (const TCase& test : {TCase{"reached", 0, 0, true, 5}, TCase{"stopped", 0, 3, false, 2},
                              TCase{"clock set back", 2, 0, true, 2}}) {
        SCOPED_TRACE(test.Name);
        TSteppingTicker inner;
        inner.SetBackAt = test.SetBackAt;
        inner.StopAt = test.StopAt;
        int heard = 0;
        TListeningTicker ticker(inner, [&heard] { ++heard; });
        EXPECT_EQ(ticker.WaitUntil(inner.Start + 90ms), test.Answer);
        EXPECT_EQ(heard, test.Heard);
        if (test.Answer && test.SetBackAt == 0) {
            // Deadlines are counted from the start of the wait, not from the end of the slice
            // before, and the last one is cut to the deadline asked for.
            EXPECT_EQ(inner.Waits, (std::vector<std::chrono::nanoseconds>{20ms, 40ms, 60ms, 80ms, 90ms}));
        }
    }
}

} // namespace
} // namespace norvgps
