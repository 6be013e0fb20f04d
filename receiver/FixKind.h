// The kinds of fix a receiver reports: each one's name and how the NMEA profiles write it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/ReceiverReport.h"

namespace norvgps::receiver {

struct TFixKindFacts {
    TFixKind Kind;
    // The name on the command line, in scenario files and on the control channel ("rtk-fixed").
    std::string_view Name;
    // GGA's quality indicator with a fix.
    char Quality;
    // The mode indicator of RMC, GLL, VTG and each system of GNS with a fix.
    char Mode;
    // RMC's navigational status of 4.11 with a fix: S safe for a position solved from ranges, C
    // caution for an estimated one, V (no status given) for one entered or simulated. RMC's and
    // GLL's status is A for every kind with a fix, as receivers write it and gpsd needs to keep it.
    char NavStatus;
    // Whether GGA and GNS carry the age of the corrections and the reference station.
    bool Differential;
    // GST's one-sigma error along each horizontal axis without a noise fault, in metres; nothing
    // for a position that was not solved from ranges, whose GST fields stay empty.
    std::optional<double> NominalSigmaMetres;
};

// The vertical one-sigma over the horizontal one of the nominal accuracy, as the noise model's default.
inline constexpr double NominalVerticalRatio = 1.5;

// One row per kind, in the order of TFixKind. The nominal accuracies are typical of each kind:
// an autonomous fix's 1.2 m per axis is a 95% radius of 3 m, the open sky's noise.
inline constexpr std::array FixKinds{
    TFixKindFacts{TFixKind::Gps, "gps", '1', 'A', 'S', false, 1.2},
    TFixKindFacts{TFixKind::Dgps, "dgps", '2', 'D', 'S', true, 0.4},
    TFixKindFacts{TFixKind::RtkFloat, "rtk-float", '5', 'F', 'S', true, 0.2},
    TFixKindFacts{TFixKind::RtkFixed, "rtk-fixed", '4', 'R', 'S', true, 0.01},
    TFixKindFacts{TFixKind::DeadReckoning, "dead-reckoning", '6', 'E', 'C', false, 5.0},
    TFixKindFacts{TFixKind::Manual, "manual", '7', 'M', 'V', false, std::nullopt},
    TFixKindFacts{TFixKind::Simulator, "simulator", '8', 'S', 'V', false, std::nullopt},
};

constexpr const TFixKindFacts& FactsOf(TFixKind kind) { return FixKinds[static_cast<std::size_t>(kind)]; }

static_assert([] {
    for (std::size_t i = 0; i < FixKinds.size(); ++i) {
        if (static_cast<std::size_t>(FixKinds[i].Kind) != i) {
            return false;
        }
    }
    return true;
}(), "the rows follow TFixKind");

// The age of corrections and the reference station written when none is given, and their bounds.
inline constexpr double DefaultCorrectionAgeSeconds = 1.0;
inline constexpr double LargestCorrectionAgeSeconds = 999.9;
inline constexpr int DefaultReferenceStation = 0;
inline constexpr int LargestReferenceStation = 1023;

// The kind named `text`; std::invalid_argument lists the names.
TFixKind FixKindOf(std::string_view text);
std::string_view NameOf(TFixKind kind);
// Every name, separated by "|" ("gps|dgps|...") for help, or by ", " for messages.
std::string FixKindNames(std::string_view separator);
// The age and the station checked against their bounds; std::invalid_argument says what is expected.
double CheckedCorrectionAge(double seconds);
int CheckedReferenceStation(double number);

} // namespace norvgps::receiver
