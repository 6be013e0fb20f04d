// What a reader's commands change in a receiver: the measurement rate, how often each sentence
// and UBX message goes out, the protocols the port takes and writes, its baud rate. Every output
// a command can name is a row of one table, with its UBX class and id and its F9 configuration key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvgps::receiver {

// The sentences and messages NorvGPS writes, in the order of Outputs.
enum class TOutput : std::uint8_t {
    ZDA, GGA, GLL, VTG, RMC, GSA, GSV, GNS, GST, GBS,
    NavPvt, NavSat, NavDop, NavTimeUtc, NavStatus, NavPosLlh, NavVelNed, NavSol,
};

struct TOutputRow {
    TOutput Output;
    std::string_view Name;
    // NMEA sentences have u-blox's class 0xF0 and an id of their own.
    std::uint8_t Class;
    std::uint8_t Id;
    // The F9's CFG-MSGOUT-..._UART1 key; 0 where the F9 has none.
    std::uint32_t Uart1Key;
    bool Nmea;
};

inline constexpr std::array<TOutputRow, 18> Outputs{{
    {TOutput::ZDA, "ZDA", 0xF0, 0x08, 0x209100d9, true},
    {TOutput::GGA, "GGA", 0xF0, 0x00, 0x209100bb, true},
    {TOutput::GLL, "GLL", 0xF0, 0x01, 0x209100ca, true},
    {TOutput::VTG, "VTG", 0xF0, 0x05, 0x209100b1, true},
    {TOutput::RMC, "RMC", 0xF0, 0x04, 0x209100ac, true},
    {TOutput::GSA, "GSA", 0xF0, 0x02, 0x209100c0, true},
    {TOutput::GSV, "GSV", 0xF0, 0x03, 0x209100c5, true},
    {TOutput::GNS, "GNS", 0xF0, 0x0D, 0x209100b6, true},
    {TOutput::GST, "GST", 0xF0, 0x07, 0x209100d4, true},
    {TOutput::GBS, "GBS", 0xF0, 0x09, 0x209100de, true},
    {TOutput::NavPvt, "NAV-PVT", 0x01, 0x07, 0x20910007, false},
    {TOutput::NavSat, "NAV-SAT", 0x01, 0x35, 0x20910016, false},
    {TOutput::NavDop, "NAV-DOP", 0x01, 0x04, 0x20910039, false},
    {TOutput::NavTimeUtc, "NAV-TIMEUTC", 0x01, 0x21, 0x2091005c, false},
    {TOutput::NavStatus, "NAV-STATUS", 0x01, 0x03, 0x2091001b, false},
    {TOutput::NavPosLlh, "NAV-POSLLH", 0x01, 0x02, 0x2091002a, false},
    {TOutput::NavVelNed, "NAV-VELNED", 0x01, 0x12, 0x20910043, false},
    {TOutput::NavSol, "NAV-SOL", 0x01, 0x06, 0, false},
}};

inline constexpr std::size_t OutputCount = Outputs.size();

const TOutputRow* OutputOfMessage(std::uint8_t messageClass, std::uint8_t id);
const TOutputRow* OutputOfKey(std::uint32_t key);
// The sentence of that name ("GGA"); nothing for a UBX message or another name.
const TOutputRow* SentenceNamed(std::string_view name);

// The bits of u-blox's protocol masks that NorvGPS speaks.
inline constexpr std::uint16_t UbxMask = 0x0001;
inline constexpr std::uint16_t NmeaMask = 0x0002;

struct TConfiguration {
    // An epoch every MeasRateMs * NavRate milliseconds.
    std::uint16_t MeasRateMs = 1000;
    std::uint16_t NavRate = 1;
    // What the measurements are aligned to (0 UTC, 1 GPS, as CFG-RATE says).
    std::uint16_t TimeRef = 1;
    // For each row of Outputs: 0 never, n every n-th epoch. 1 writes what the run chose.
    std::array<std::uint8_t, OutputCount> Rates = Ones();
    std::uint16_t InProtocols = UbxMask | NmeaMask;
    std::uint16_t OutProtocols = NmeaMask;
    std::uint32_t Baud = 9600;
    // CFG-NAV5's dynamic platform model.
    std::uint8_t DynModel = 0;
    // The bits of a Teseo's message list that name no sentence NorvGPS writes, kept to be read back.
    std::uint64_t UnwrittenMessages = 0;
    // Epochs the receiver counted before its first burst, which decide where every n-th epoch falls.
    std::uint8_t EpochsBefore = 0;

    bool operator==(const TConfiguration&) const = default;

    std::int64_t IntervalMs() const { return std::int64_t{MeasRateMs} * NavRate; }
    std::uint8_t Rate(TOutput output) const { return Rates[static_cast<std::size_t>(output)]; }
    void SetRate(TOutput output, std::uint8_t rate) { Rates[static_cast<std::size_t>(output)] = rate; }
    // Whether the output goes out at the epoch counted from 0 at the first burst.
    bool Writes(TOutput output, std::uint64_t epoch) const {
        const std::uint8_t rate = Rate(output);
        return rate != 0 && (epoch + EpochsBefore) % rate == 0;
    }
    // Whether every output goes out at every epoch.
    bool AllEveryEpoch() const;

private:
    static constexpr std::array<std::uint8_t, OutputCount> Ones() {
        std::array<std::uint8_t, OutputCount> rates{};
        rates.fill(1);
        return rates;
    }
};

// What changed from `before` to `after`, one phrase each ("interval 200 ms", "GGA every 2nd epoch").
std::vector<std::string> Differences(const TConfiguration& before, const TConfiguration& after);

// "nmea", "ubx", "ubx,nmea" or "none".
std::string ProtocolMaskText(std::uint16_t mask);

} // namespace norvgps::receiver
