// One fault on the simulated clock: what goes wrong, from when, for how long, and how.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/InputError.h"
#include "model/ReceiverReport.h"
#include "model/SimTime.h"

namespace norvgps::faults {

// Every kind a timeline can hold, grouped by what it acts on: the report, the lines, the clock.
enum class TFaultKind : std::uint8_t {
    Outage,
    Noise,
    Jump,
    Dop,
    Satellites,
    Fix,
    Checksum,
    Truncate,
    Garble,
    Drop,
    Duplicate,
    Split,
    Overlong,
    Rollover,
    LeapSecond,
    ClockJump,
};

enum class TFaultTarget : std::uint8_t { Report, Lines, Clock };

// The name a kind has in files, on the command line, in the fault log ("outage", "leap-second").
std::string_view KindName(TFaultKind kind);
std::optional<TFaultKind> KindNamed(std::string_view name);
TFaultTarget TargetOf(TFaultKind kind);
// Every kind name, comma-separated, for messages and help.
std::string KindNames();

// First-order Gauss-Markov position error: each axis relaxes towards zero with the correlation
// time and is driven so that its spread stays constant.
struct TNoiseModel {
    // Radius that 95% of the horizontal errors stay within, in metres.
    double Radius95Metres = 0.0;
    double CorrelationSeconds = 1.0;
    // The vertical error's spread over one horizontal axis's.
    double VerticalRatio = 1.5;
    // What the receiver reports under this noise; nothing leaves the report's own value.
    std::optional<double> HDOP;
    std::optional<double> VDOP;
    std::optional<int> SatellitesUsed;
};

struct TNoisePreset {
    std::string_view Name;
    TNoiseModel Model;
};

// The named noise environments, from open sky to indoors.
std::span<const TNoisePreset> NoisePresets();

struct TSatelliteId {
    TGnss System = TGnss::GPS;
    int Number = 0;
    friend bool operator==(const TSatelliteId&, const TSatelliteId&) = default;
};

struct TFault {
    TFaultKind Kind = TFaultKind::Outage;
    // Since the start of the scenario, on the simulated clock.
    TSimMillis Start = 0;
    TSimMillis Duration = 0;

    // outage: after the signal returns, no fix for Reacquisition, then a 2D fix for Fix2D, then 3D.
    TSimMillis Reacquisition = 0;
    TSimMillis Fix2D = 0;
    // noise
    TNoiseModel Noise;
    // jump: where the reported position lies from the truth.
    double DistanceMetres = 0.0;
    double BearingDegrees = 0.0;
    // dop: the dilutions reported instead; nothing keeps the report's own.
    std::optional<double> PDOP;
    std::optional<double> HDOP;
    std::optional<double> VDOP;
    // satellites: the ones that lose their signal.
    std::vector<TSatelliteId> Dropped;
    // fix: the kind of fix reported instead.
    TFixKind FixTo = TFixKind::Gps;
    // line faults: the chance that a sentence is hit, and the sentence types open to it (empty: all).
    double Rate = 0.0;
    std::vector<std::string> Sentences;
    // split: the pause between the two pieces of a sentence.
    TSimMillis SplitDelay = 0;
    // garble: how many bytes of a sentence change.
    int GarbleBytes = 1;
    // overlong: the length an overlong sentence is brought to, without its line end.
    int OverlongLength = 0;
    // rollover: how many weeks early the dates are.
    int RolloverWeeks = 0;
    // leap-second: the day whose end gets 23:59:60 (days since 1970-01-01); nothing: the first
    // day that ends inside the fault.
    std::optional<std::int64_t> LeapDay;
    // clock-jump: what is added to the reported clock.
    TSimMillis ClockOffset = 0;

    // Where the fault's effect ends, recovery included.
    TSimMillis End() const { return Start + Duration + Reacquisition + Fix2D; }
    // How far a rollover or a clock jump moves the receiver's clock; 0 for every other kind.
    TSimMillis ClockShift() const;
};

// A fault or timeline that cannot be used: Pointer is the JSON pointer of the bad member
// ("/faults/2/rate"), or the option that gave it; what() is "<pointer>: <reason>".
class TFaultError : public TInputError {
public:
    TFaultError(std::string pointer, const std::string& reason)
        : TInputError(pointer, reason), Pointer(std::move(pointer)), Reason(reason) {}
    std::string Pointer;
    std::string Reason;
};

} // namespace norvgps::faults
