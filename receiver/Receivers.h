// The receivers NorvGPS can stand in for (--receiver): one row each, with how it writes NMEA and
// the facts the rest of the program reads (its baud rate, the commands it answers).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/ReceiverReport.h"
#include "receiver/Configuration.h"
#include "receiver/NmeaProfile.h"
#include "ubx/Messages.h"

namespace norvgps::receiver {

// The command sets a receiver answers, as bits of TReceiverProfile::Commands.
enum class TCommandSet : std::uint8_t {
    Ubx = 1U << 0,    // u-blox binary: CFG, MON and the polls
    Pubx40 = 1U << 1, // $PUBX,40: a sentence's output rate
    Pmtk = 1U << 2,   // MediaTek $PMTK
    Pcas = 1U << 3,   // CASIC $PCAS (Quectel L76K)
    Pstm = 1U << 4,   // ST $PSTM (Teseo)
};

// A message the receiver writes from the factory at another rate than every epoch.
struct TFactoryRate {
    TOutput Output;
    // Every n-th epoch; 0 never.
    std::uint8_t Rate;
};

struct TReceiverProfile {
    std::string_view Name;
    std::string_view Description;
    // The NMEA 0183 version it writes, as its maker names it.
    std::string_view NmeaVersion;
    double DefaultRateHz;
    int DefaultBaud;
    // Bits of TCommandSet.
    std::uint8_t Commands;
    // The systems it tracks by default, in the order of its GSA and GSV sentences.
    std::span<const TGnss> Systems;
    // How it writes its bursts; none: profile Profile's standard layout.
    const TNmeaLayout* Layout;
    // The program's profile whose fields it writes, which --nmea may repeat but not contradict.
    TNmeaProfile Profile;
    // The receiver its UBX output stands for; none: it writes no UBX.
    std::optional<ubx::TReceiverModel> UbxModel;
    // Its factory message rates where they are not every epoch.
    std::span<const TFactoryRate> FactoryRates;
    // The epochs it has counted at its first burst, as its capture shows where every n-th epoch falls.
    std::uint8_t EpochsBefore;

    bool Answers(TCommandSet set) const { return (Commands & static_cast<std::uint8_t>(set)) != 0; }
};

// Every receiver, in the order `norvgps receivers` lists them.
std::span<const TReceiverProfile> Receivers();

// The receiver called `name`, or nullptr.
const TReceiverProfile* FindReceiver(std::string_view name);

// The receiver called `name`; std::invalid_argument names the known ones.
const TReceiverProfile& ReceiverOf(std::string_view name);

// Gives `configuration` the message rates `receiver` leaves the factory with; every epoch without one.
void TakeFactoryRates(const TReceiverProfile* receiver, TConfiguration& configuration);

// Why `profile` contradicts `receiver`, or nothing when it is the receiver's own.
std::optional<std::string> Contradiction(const TReceiverProfile& receiver, TNmeaProfile profile);

// "ublox-m8, ublox-f9p, …": the names, for messages and help.
std::string ReceiverNames(std::string_view separator = ", ");

} // namespace norvgps::receiver
