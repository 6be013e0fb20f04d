// The table of receivers. Orders, decimals, talkers and signals are read from each receiver's
// capture (tests/data/receivers/); baud rates are the makers' factory settings.
#include "receiver/Receivers.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "receiver/SkyReceiver.h"

namespace norvgps::receiver {
namespace {

using K = TSentenceKind;

constexpr std::uint8_t Commands(std::initializer_list<TCommandSet> sets)
{
    std::uint8_t bits = 0;
    for (const TCommandSet set : sets) {
        bits = static_cast<std::uint8_t>(bits | static_cast<std::uint8_t>(set));
    }
    return bits;
}

// u-blox M8 at its default NMEA 4.0 (both M8 captures write it; 4.10 is a configuration): no
// system or signal IDs, GLONASS as 65-96 in the GN GSA.
constexpr K kM8Order[] = {K::RMC, K::VTG, K::GGA, K::GSA, K::GSV, K::GLL, K::ZDA};
constexpr TNmeaLayout kM8{
    .Fields = TNmeaProfile::Nmea23,
    .Order = kM8Order,
    .Decimals = {.Time = 2, .Minutes = 5, .Speed = 3, .Course = 2, .Dop = 2, .Altitude = 1, .AltitudeWidth = 1, .Geoid = 1, .Error = 1},
    .Signals = {{{1, 0}, {1, 0}, {7, 0}, {1, 0}}},
    .NoMagnetic = true,
    .NoCourseAtRest = true,
    .Closing = {},
};
constexpr TGnss kM8Systems[] = {TGnss::GPS, TGnss::GLONASS};

// u-blox F9P (high-precision NMEA, as captured): two signals per system, each system's GSV
// groups repeated per signal ID (GPS L1 C/A and L2 CL, GLONASS L1 OF and L2 OF, Galileo E1 and
// E5b, BeiDou B1I and B2I).
constexpr K kF9pOrder[] = {K::RMC, K::VTG, K::GGA, K::GSA, K::GSV, K::GLL};
constexpr TNmeaLayout kF9p{
    .Fields = TNmeaProfile::Nmea411,
    .Order = kF9pOrder,
    .Decimals = {.Time = 2, .Minutes = 7, .Speed = 3, .Course = 2, .Dop = 2, .Altitude = 3, .AltitudeWidth = 1, .Geoid = 3, .Error = 1},
    .Signals = {{{1, 6}, {1, 3}, {7, 2}, {1, 0xB}}},
    .SignalCount = 2,
    .NoMagnetic = true,
    .NoCourseAtRest = true,
    .Closing = {},
};
constexpr TGnss kF9pSystems[] = {TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou};

// Quectel L76K (CASIC): signal ID 0, BeiDou under BD, and its antenna report after each burst.
constexpr K kL76kOrder[] = {K::GGA, K::GLL, K::GSA, K::GSV, K::RMC, K::VTG, K::ZDA};
constexpr std::string_view kL76kClosing[] = {"GPTXT,01,01,01,ANTENNA OK"};
constexpr TNmeaLayout kL76k{
    .Fields = TNmeaProfile::Nmea411,
    .Order = kL76kOrder,
    .Decimals = {.Time = 3, .Minutes = 5, .Speed = 2, .Course = 2, .Dop = 1, .Altitude = 1, .AltitudeWidth = 1, .Geoid = 1, .Error = 1},
    .Signals = {},
    .OlderBeiDouTalker = true,
    .NoMagnetic = true,
    .Closing = kL76kClosing,
};
constexpr TGnss kL76kSystems[] = {TGnss::GPS, TGnss::BeiDou, TGnss::GLONASS};

// MediaTek MT3339: NMEA 3.01 fields, ZDA without a local zone.
constexpr K kMtkOrder[] = {K::GGA, K::GSA, K::GSV, K::RMC, K::ZDA};
constexpr TNmeaLayout kMtk{
    .Fields = TNmeaProfile::Nmea23,
    .Order = kMtkOrder,
    .Decimals = {.Time = 3, .Minutes = 4, .Speed = 2, .Course = 2, .Dop = 2, .Altitude = 1, .AltitudeWidth = 1, .Geoid = 1, .Error = 1},
    .Signals = {{{1, 0}, {1, 0}, {7, 0}, {1, 0}}},
    .NoMagnetic = true,
    .NoZone = true,
    .Closing = {},
};
constexpr TGnss kMtkSystems[] = {TGnss::GPS};
// Its factory PMTK314 writes GSV every fifth epoch; the capture's fourth epoch is the first with GSV.
constexpr TFactoryRate kMtkRates[] = {{TOutput::GSV, 5}};
constexpr std::uint8_t kMtkEpochsBefore = 2;

// Every epoch ends with the antenna's status: the antenna present, no short or open circuit.
constexpr std::string_view kTeseoClosing[] = {"PSTMANTENNASTATUS,0,0,0,0"};
// ST Teseo LIV4F: dual band, GSA and GSV repeated per signal (every system's first, then every
// system's second: GPS L1 C/A and L5, Galileo E1 and E5a, BeiDou B1I and B2a), GSV pages padded
// to four blocks, altitude to three integer digits, GST and GBS in every burst, and its antenna's
// status last.
constexpr K kTeseoOrder[] = {K::RMC, K::GGA, K::VTG, K::GST, K::GBS, K::GSA, K::GSV};
constexpr TNmeaLayout kTeseo{
    .Fields = TNmeaProfile::Nmea411,
    .Order = kTeseoOrder,
    .Decimals = {.Time = 3, .Minutes = 5, .Speed = 1, .Course = 1, .Dop = 1, .Altitude = 2, .AltitudeWidth = 3, .Geoid = 1, .Error = 1},
    .Signals = {{{1, 8}, {1, 0}, {7, 1}, {1, 5}}},
    .SignalCount = 2,
    .GsaPerSignal = true,
    .SignalMajor = true,
    .OlderBeiDouTalker = true,
    .PadGsv = true,
    .NoMagnetic = true,
    .Closing = kTeseoClosing,
};
constexpr TGnss kTeseoSystems[] = {TGnss::GPS, TGnss::Galileo, TGnss::BeiDou};
// Its factory message list holds the sentences it writes and no others, as a reader reads it back.
constexpr TFactoryRate kTeseoRates[] = {{TOutput::GLL, 0}, {TOutput::ZDA, 0}, {TOutput::GNS, 0}};

constexpr TGnss kGpsOnly[] = {TGnss::GPS};

constexpr std::array kReceivers{
    TReceiverProfile{"ublox-m8", "u-blox M8 (NEO-M8N), GPS and GLONASS", "4.0", 1.0, 9600,
                     Commands({TCommandSet::Ubx, TCommandSet::Pubx40}), kM8Systems, &kM8, TNmeaProfile::Nmea23,
                     ubx::TReceiverModel::NeoM8N, {}, 0},
    TReceiverProfile{"ublox-f9p", "u-blox ZED-F9P, four systems on two bands", "4.11", 1.0, 38400,
                     Commands({TCommandSet::Ubx, TCommandSet::Pubx40}), kF9pSystems, &kF9p, TNmeaProfile::Nmea411,
                     ubx::TReceiverModel::ZedF9P, {}, 0},
    TReceiverProfile{"quectel-l76k", "Quectel L76K, GPS, BeiDou and GLONASS", "4.10", 1.0, 9600, Commands({TCommandSet::Pcas}),
                     kL76kSystems, &kL76k, TNmeaProfile::Nmea411, std::nullopt, {}, 0},
    TReceiverProfile{"mtk3339", "MediaTek MT3339, GPS", "3.01", 1.0, 9600, Commands({TCommandSet::Pmtk}), kMtkSystems, &kMtk,
                     TNmeaProfile::Nmea23, std::nullopt, kMtkRates, kMtkEpochsBefore},
    TReceiverProfile{"teseo-liv4f", "ST Teseo LIV4F, GPS, Galileo and BeiDou on two bands", "4.11", 1.0, 115200,
                     Commands({TCommandSet::Pstm}), kTeseoSystems, &kTeseo, TNmeaProfile::Nmea411, std::nullopt, kTeseoRates, 0},
    TReceiverProfile{"generic-2.3", "a GPS receiver writing standard NMEA 2.3 (--nmea 2.3)", "2.3", 1.0, 4800, 0, kGpsOnly,
                     nullptr, TNmeaProfile::Nmea23, std::nullopt, {}, 0},
};

} // namespace

std::span<const TReceiverProfile> Receivers()
{
    return kReceivers;
}

const TReceiverProfile* FindReceiver(std::string_view name)
{
    const auto found = std::find_if(kReceivers.begin(), kReceivers.end(), [name](const TReceiverProfile& r) { return r.Name == name; });
    return found == kReceivers.end() ? nullptr : &*found;
}

const TReceiverProfile& ReceiverOf(std::string_view name)
{
    if (const TReceiverProfile* found = FindReceiver(name)) {
        return *found;
    }
    throw std::invalid_argument("one of " + ReceiverNames());
}

void TakeFactoryRates(const TReceiverProfile* receiver, TConfiguration& configuration)
{
    configuration.Rates = TConfiguration{}.Rates;
    configuration.EpochsBefore = 0;
    if (receiver == nullptr) {
        return;
    }
    for (const TFactoryRate& factory : receiver->FactoryRates) {
        configuration.SetRate(factory.Output, factory.Rate);
    }
    configuration.EpochsBefore = receiver->EpochsBefore;
}

std::optional<std::string> Contradiction(const TReceiverProfile& receiver, TNmeaProfile profile)
{
    if (profile == receiver.Profile) {
        return std::nullopt;
    }
    return "--nmea " + std::string(NameOf(profile)) + " contradicts --receiver " + std::string(receiver.Name) +
           ", which writes NMEA " + std::string(receiver.NmeaVersion) + " (the fields of --nmea " +
           std::string(NameOf(receiver.Profile)) + ")";
}

std::string ReceiverNames(std::string_view separator)
{
    std::string names;
    for (const TReceiverProfile& receiver : kReceivers) {
        names += (names.empty() ? "" : std::string(separator)) + std::string(receiver.Name);
    }
    return names;
}

} // namespace norvgps::receiver
