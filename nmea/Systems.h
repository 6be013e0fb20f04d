// Satellite systems as NMEA 0183 names them: talker IDs, the system and signal IDs of NMEA 4.11,
// and the satellite IDs each talker uses for each system's satellites.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace norvgps::nmea {

// A satellite system; Combined is the talker of a solution from several (GN).
enum class ESystem : std::uint8_t { Gps, Glonass, Galileo, BeiDou, Qzss, Sbas, Combined };

struct TSystemFacts {
    ESystem System;
    std::string_view Talker;
    // The talker receivers used before NMEA 4.11 gave the system one (BD for BeiDou).
    std::string_view OlderTalker;
    // NMEA 4.11's system ID (GSA, GSV, GNS); 0 when the system has none.
    int SystemId;
    // NMEA 4.11's signal ID of the system's civil L1 signal (L1 C/A, E1, B1I).
    int L1SignalId;
};

// A satellite: its system and its number there (PRN, GLONASS slot, SBAS PRN 120-158).
struct TSatelliteRef {
    ESystem System;
    int Number;
    bool operator==(const TSatelliteRef&) const = default;
};

namespace detail {

inline constexpr std::array kSystems{
    TSystemFacts{ESystem::Gps, "GP", "GP", 1, 1},
    TSystemFacts{ESystem::Glonass, "GL", "GL", 2, 1},
    TSystemFacts{ESystem::Galileo, "GA", "GA", 3, 7},
    TSystemFacts{ESystem::BeiDou, "GB", "BD", 4, 1},
    TSystemFacts{ESystem::Qzss, "GQ", "GQ", 5, 1},
    TSystemFacts{ESystem::Combined, "GN", "GN", 0, 0},
};

// The IDs a talker's sentences use, and the satellites they stand for: number = ID - First + FirstNumber.
// A system's own talker lists its usual range first.
struct TIdRange {
    ESystem Talker;
    int First;
    int Last;
    ESystem System;
    int FirstNumber;
};

inline constexpr std::array kIdRanges{
    TIdRange{ESystem::Gps, 1, 32, ESystem::Gps, 1},
    TIdRange{ESystem::Gps, 33, 64, ESystem::Sbas, 120},
    TIdRange{ESystem::Gps, 65, 96, ESystem::Glonass, 1},  // GLONASS under GP, as older receivers list it
    TIdRange{ESystem::Gps, 193, 202, ESystem::Qzss, 193},
    TIdRange{ESystem::Glonass, 65, 96, ESystem::Glonass, 1},
    TIdRange{ESystem::Glonass, 1, 32, ESystem::Glonass, 1},  // slots, as some receivers give them
    TIdRange{ESystem::Galileo, 1, 36, ESystem::Galileo, 1},
    TIdRange{ESystem::Galileo, 301, 336, ESystem::Galileo, 1},
    TIdRange{ESystem::BeiDou, 1, 63, ESystem::BeiDou, 1},
    TIdRange{ESystem::BeiDou, 201, 263, ESystem::BeiDou, 1},
    TIdRange{ESystem::BeiDou, 401, 463, ESystem::BeiDou, 1},
    TIdRange{ESystem::Qzss, 1, 10, ESystem::Qzss, 193},
    TIdRange{ESystem::Qzss, 193, 202, ESystem::Qzss, 193},
    TIdRange{ESystem::Combined, 1, 32, ESystem::Gps, 1},
    TIdRange{ESystem::Combined, 33, 64, ESystem::Sbas, 120},
    TIdRange{ESystem::Combined, 65, 96, ESystem::Glonass, 1},
    // BeiDou's C01 and C02 (201, 202) before the last QZSS IDs, as gpsd reads them.
    TIdRange{ESystem::Combined, 201, 263, ESystem::BeiDou, 1},
    TIdRange{ESystem::Combined, 193, 202, ESystem::Qzss, 193},
    TIdRange{ESystem::Combined, 301, 336, ESystem::Galileo, 1},
    TIdRange{ESystem::Combined, 401, 463, ESystem::BeiDou, 1},
};

inline constexpr std::size_t kSystemCount = static_cast<std::size_t>(ESystem::Combined) + 1;

// Each system's ID less its number under its own talker, worked out once from the ranges.
inline constexpr auto kOwnIdOffsets = [] {
    std::array<int, kSystemCount> offsets{};
    std::array<bool, kSystemCount> found{};
    for (const TIdRange& range : kIdRanges) {
        const auto system = static_cast<std::size_t>(range.System);
        if (range.Talker == range.System && !found[system]) {
            offsets[system] = range.First - range.FirstNumber;
            found[system] = true;
        }
    }
    return offsets;
}();

} // namespace detail

// The facts of a system that has a talker of its own, or of Combined; nothing for SBAS, whose
// satellites are listed under GP.
constexpr const TSystemFacts* FactsOf(ESystem system)
{
    for (const TSystemFacts& facts : detail::kSystems) {
        if (facts.System == system) {
            return &facts;
        }
    }
    return nullptr;
}

// The system a talker ID stands for (GB and BD both BeiDou, GN Combined).
constexpr std::optional<ESystem> SystemOfTalker(std::string_view talker)
{
    for (const TSystemFacts& facts : detail::kSystems) {
        if (facts.Talker == talker || facts.OlderTalker == talker) {
            return facts.System;
        }
    }
    return std::nullopt;
}

// The system an NMEA 4.11 system ID stands for.
constexpr std::optional<ESystem> SystemOfId(int systemId)
{
    for (const TSystemFacts& facts : detail::kSystems) {
        if (facts.SystemId != 0 && facts.SystemId == systemId) {
            return facts.System;
        }
    }
    return std::nullopt;
}

// The satellite that `id` stands for in a sentence of `talker`'s system, as receivers list them;
// nothing for an ID outside every range.
constexpr std::optional<TSatelliteRef> SatelliteOfId(ESystem talker, int id)
{
    for (const detail::TIdRange& range : detail::kIdRanges) {
        if (range.Talker == talker && id >= range.First && id <= range.Last) {
            return TSatelliteRef{range.System, id - range.First + range.FirstNumber};
        }
    }
    return std::nullopt;
}

// The ID of satellite `number` of `system` under the system's own talker (GLONASS slots as 65-96).
constexpr int IdOfSatellite(ESystem system, int number)
{
    return number + detail::kOwnIdOffsets[static_cast<std::size_t>(system)];
}

// The ID of satellite `number` of `system` in the first range the sentences of `talker` read it
// from (under GN: GLONASS 65-96, BeiDou 201-263, Galileo 301-336); nothing outside every range.
constexpr std::optional<int> IdUnderTalker(ESystem talker, ESystem system, int number)
{
    for (const detail::TIdRange& range : detail::kIdRanges) {
        if (range.Talker == talker && range.System == system && number >= range.FirstNumber &&
            number - range.FirstNumber <= range.Last - range.First) {
            return number - range.FirstNumber + range.First;
        }
    }
    return std::nullopt;
}

} // namespace norvgps::nmea
