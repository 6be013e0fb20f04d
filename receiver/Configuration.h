// What a reader's commands change in a receiver: the measurement rate, how often each sentence
// and UBX message goes out, the protocols the port takes and writes, its baud rate. Every output
// a command can name is a row of one table, with its UBX class and id and its F9 configuration key,
// made from the sentences NorvGPS writes (nmea/Written.h) and u-blox's numbers (ubx/Layout.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nmea/Written.h"
#include "ubx/Layout.h"

namespace norvgps::receiver {

// The sentences and messages NorvGPS writes, in the order of Outputs: the sentences as
// nmea::WrittenSentences lists them, then the UBX messages of an epoch as ubx::EpochMessages does.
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

inline constexpr std::size_t OutputCount = nmea::WrittenSentenceCount + ubx::EpochMessages.size();

// One row per output, made from the two tables: a sentence u-blox gives no id does not compile.
inline constexpr std::array<TOutputRow, OutputCount> Outputs = [] {
    std::array<TOutputRow, OutputCount> rows{};
    std::size_t at = 0;
    for (const nmea::TWrittenSentence& sentence : nmea::WrittenSentences) {
        const ubx::TNmeaMessage& ids = *ubx::NmeaMessage(sentence.Type);
        rows[at] = {static_cast<TOutput>(at), sentence.Type, ubx::NmeaClass, ids.Id, ids.Uart1Key, true};
        ++at;
    }
    for (const ubx::TMessageName& message : ubx::EpochMessages) {
        rows[at] = {static_cast<TOutput>(at), message.Name, message.Message.Class, message.Message.Id, message.Uart1Key, false};
        ++at;
    }
    return rows;
}();

// The output of a sentence kind.
constexpr TOutput OutputOf(nmea::ESentenceKind kind) { return static_cast<TOutput>(nmea::IndexOf(kind)); }

static_assert(Outputs[static_cast<std::size_t>(TOutput::ZDA)].Name == "ZDA" && Outputs[static_cast<std::size_t>(TOutput::GBS)].Name == "GBS" &&
                  Outputs[static_cast<std::size_t>(TOutput::NavPvt)].Name == "NAV-PVT" &&
                  Outputs[static_cast<std::size_t>(TOutput::NavSol)].Name == "NAV-SOL" &&
                  static_cast<std::size_t>(TOutput::NavSol) + 1 == OutputCount,
              "the enumeration follows the two tables");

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
