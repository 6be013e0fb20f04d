// The receiver's side of what readers write into its port: UBX frames and NMEA commands are
// found in the bytes, the ones the receiver understands change its configuration and are answered
// as the real receiver answers them, and everything else is counted and dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/Configuration.h"
#include "receiver/Receivers.h"
#include "receiver/SkyReceiver.h"
#include "ubx/Frame.h"
#include "ubx/Messages.h"

namespace norvgps::receiver {

// The families of commands a receiver understands, as bits.
enum TListenSet : unsigned {
    // u-blox's UBX: MON-VER, CFG-PRT, CFG-MSG, CFG-RATE, CFG-NAV5, CFG-CFG.
    UbxCommands = 1U << 0U,
    // The F9 generation's CFG-VALSET, CFG-VALGET and CFG-VALDEL.
    UbxValueCommands = 1U << 1U,
    // u-blox's proprietary NMEA: PUBX,40 (sentence rates) and PUBX,41 (protocols and baud).
    PubxCommands = 1U << 2U,
    // MediaTek's PMTK220 (rate) and PMTK314 (sentence rates).
    PmtkCommands = 1U << 3U,
    // CASIC's PCAS02 (rate) and PCAS03 (sentence rates), as Quectel's L76K takes them.
    PcasCommands = 1U << 4U,
    // ST's PSTMSETPAR and PSTMGETPAR (fix rate, message list, baud), PSTMSAVEPAR, PSTMSRR and
    // PSTMGETSWVER, as the Teseo takes them.
    PstmCommands = 1U << 5U,
};

// What a receiver's input has met so far.
struct TListenCounts {
    // Commands taken (answered, acknowledged or obeyed).
    std::uint64_t Commands = 0;
    // Bytes that were neither a frame nor a command this receiver understands: dropped.
    std::uint64_t UnknownBytes = 0;
    bool operator==(const TListenCounts&) const = default;
};

// What the bytes fed in brought about.
struct TListened {
    // What the receiver writes back, in order: answers to polls, acknowledgements.
    std::string Answer;
    // One line for each command that changed the configuration: its name and what it changed.
    std::vector<std::string> Changes;
};

class TListener {
public:
    // `receiver`, where one is chosen, is the one whose factory rates a restore of defaults brings back.
    TListener(unsigned commandSets, ubx::TReceiverModel model, TConfiguration configuration = {},
              const TReceiverProfile* receiver = nullptr);

    // The receiver now understands `commandSets`, introduces itself as `model`, and a restore of
    // defaults brings back the factory rates of `receiver`.
    void SetReceiver(unsigned commandSets, ubx::TReceiverModel model, const TReceiverProfile* receiver = nullptr);
    unsigned CommandSets() const { return FSets; }

    // Takes the next bytes a reader wrote; a frame or command split across calls is put together.
    void Feed(std::string_view input, TListened& out);

    const TConfiguration& Configuration() const { return FConfiguration; }
    TConfiguration& Configuration() { return FConfiguration; }
    const TListenCounts& Counts() const { return FCounts; }

private:
    // Each answers whether it took the frame or command.
    bool OnFrame(const ubx::TFrameView& frame, std::string& answer);
    bool OnConfigurationFrame(const ubx::TFrameView& frame, std::string& answer);
    bool OnCommand(std::string_view body, std::string& answer);

    unsigned FSets;
    ubx::TReceiverModel FModel;
    const TReceiverProfile* FReceiver;
    TConfiguration FConfiguration;
    TListenCounts FCounts;
    // The start of a frame or command still to come; never longer than the longest of either.
    std::string FPending;
};

// What the receiver of `sky` understands: the sets of its row when one is chosen, else the u-blox
// sets where it writes UBX (the F9's values with profile 4.11), MediaTek's and CASIC's rate commands
// on the NMEA-only output, nothing for the simulator's own burst.
unsigned CommandSetsOf(const TSkyReceiver& sky);

// The protocols `protocol` writes, as u-blox's mask.
std::uint16_t OutputMaskOf(TProtocol protocol);

// The UBX frames of the receiver's answers, for tests and the writer alike.
void AppendAck(std::uint8_t messageClass, std::uint8_t id, bool acknowledged, std::string& out);

} // namespace norvgps::receiver
