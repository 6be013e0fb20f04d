// Satellite systems as NMEA 0183 names them: talker IDs, the system and signal IDs of NMEA 4.11,
// and the satellite IDs each talker uses for each system's satellites.
#pragma once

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

// The facts of a system that has a talker of its own, or of Combined; nothing for SBAS, whose
// satellites are listed under GP.
const TSystemFacts* FactsOf(ESystem system);
// The system a talker ID stands for (GB and BD both BeiDou, GN Combined).
std::optional<ESystem> SystemOfTalker(std::string_view talker);
// The system an NMEA 4.11 system ID stands for.
std::optional<ESystem> SystemOfId(int systemId);

// A satellite: its system and its number there (PRN, GLONASS slot, SBAS PRN 120-158).
struct TSatelliteRef {
    ESystem System;
    int Number;
    bool operator==(const TSatelliteRef&) const = default;
};

// The satellite that `id` stands for in a sentence of `talker`'s system, as receivers list them;
// nothing for an ID outside every range.
std::optional<TSatelliteRef> SatelliteOfId(ESystem talker, int id);
// The ID of satellite `number` of `system` under the system's own talker (GLONASS slots as 65-96).
int IdOfSatellite(ESystem system, int number);

} // namespace norvgps::nmea
