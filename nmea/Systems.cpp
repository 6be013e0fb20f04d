/*
 * Translates between NMEA talkers, system IDs and satellite IDs by scanning two constant tables,
 * one of facts per system and one of ID ranges per talker. The lookups by talker, system ID or
 * satellite ID return the first row that fits, or nothing, so row order is part of the data. The
 * way back, from a satellite to its ID, uses offsets derived from the same ranges at compile time.
 * Nothing here changes at run time.
 */
#include "nmea/Systems.h"

#include <array>
#include <cstddef>

namespace norvgps::nmea {
namespace {

// Sbas has no row, so FactsOf gives null for it.
constexpr std::array kSystems{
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

constexpr std::array kIdRanges{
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
    TIdRange{ESystem::Combined, 193, 202, ESystem::Qzss, 193},
    TIdRange{ESystem::Combined, 201, 263, ESystem::BeiDou, 1},
    TIdRange{ESystem::Combined, 301, 336, ESystem::Galileo, 1},
    TIdRange{ESystem::Combined, 401, 463, ESystem::BeiDou, 1},
};

// Holds only while Combined stays the last enumerator, since the offsets are indexed by the enum's
// value.
constexpr std::size_t kSystemCount = static_cast<std::size_t>(ESystem::Combined) + 1;

// Each system's ID less its number under its own talker, worked out once from the ranges.
constexpr auto kOwnIdOffsets = [] {
    // Sbas and Combined have no range under a talker of their own, so their offsets stay 0.
    std::array<int, kSystemCount> offsets{};
    std::array<bool, kSystemCount> found{};
    for (const TIdRange& range : kIdRanges) {
        const auto system = static_cast<std::size_t>(range.System);
        // The first own range wins: GLONASS gets 65 - 1 = 64, and its later slot range, which
        // would give 0, is passed over. QZSS gets 1 - 193 = -192.
        if (range.Talker == range.System && !found[system]) {
            offsets[system] = range.First - range.FirstNumber;
            found[system] = true;
        }
    }
    return offsets;
}();

} // namespace

const TSystemFacts* FactsOf(ESystem system)
{
    for (const TSystemFacts& facts : kSystems) {
        if (facts.System == system) {
            // Points into the constant table, so it stays valid for the whole run and the caller
            // must not free it.
            return &facts;
        }
    }
    return nullptr;
}

std::optional<ESystem> SystemOfTalker(std::string_view talker)
{
    for (const TSystemFacts& facts : kSystems) {
        if (facts.Talker == talker || facts.OlderTalker == talker) {
            return facts.System;
        }
    }
    return std::nullopt;
}

std::optional<ESystem> SystemOfId(int systemId)
{
    for (const TSystemFacts& facts : kSystems) {
        // 0 marks a system without an ID; without this test, looking up 0 would answer Combined.
        if (facts.SystemId != 0 && facts.SystemId == systemId) {
            return facts.System;
        }
    }
    return std::nullopt;
}

std::optional<TSatelliteRef> SatelliteOfId(ESystem talker, int id)
{
    for (const TIdRange& range : kIdRanges) {
        if (range.Talker == talker && id >= range.First && id <= range.Last) {
            // Under GP, ID 40 falls in 33-64 and becomes SBAS 40 - 33 + 120 = 127.
            return TSatelliteRef{range.System, id - range.First + range.FirstNumber};
        }
    }
    return std::nullopt;
}

int IdOfSatellite(ESystem system, int number)
{
    // The number isn't checked against any range. GLONASS slot 5 gives 69, and QZSS 193 gives 1.
    return number + kOwnIdOffsets[static_cast<std::size_t>(system)];
}

} // namespace norvgps::nmea
