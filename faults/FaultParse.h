// Reading faults from a scenario file's JSON, from the command line's text form, and keeping a
// timeline free of overlaps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "faults/Fault.h"

namespace norvgps::faults {

// One fault object such as {"kind": "outage", "start": 10, "duration": 30}; times in seconds.
// Throws TFaultError naming the member under `pointer`.
TFault ParseFault(const nlohmann::json& value, const std::string& pointer);

// A fault given while the scenario runs (the control channel's `fault`): as ParseFault, but a
// fault without a start starts at `now` (since the scenario's start).
TFault ParseFaultFrom(const nlohmann::json& value, const std::string& pointer, TSimMillis now);

// The text form of --fault and the control channel: "outage,start=10,duration=30"; list members
// take their items joined by "+" ("sentences=GGA+RMC"). Errors name `source` and the member.
TFault ParseFaultText(std::string_view text, const std::string& source);

// The members of a fault object that the text form stands for, unchecked: {"kind": "outage",
// "start": 10, "duration": 30}. Throws TFaultError at `source` for an item without "=".
nlohmann::json FaultTextMembers(std::string_view text, const std::string& source);

// The faults of a timeline: one kind's faults never overlap (recovery included).
class TFaultTimeline {
public:
    // Adds a fault; throws TFaultError at `pointer` when it overlaps one of its kind.
    void Add(const TFault& fault, const std::string& pointer);
    const std::vector<TFault>& Faults() const { return FFaults; }
    // Whether a fault changes what only a report rendering shows (the fix, the satellites, the
    // dilutions), so that the bursts must be written from the report in an NMEA profile.
    bool NeedsReportRendering() const;
    // Throws TFaultError at a clock fault that would date a burst outside the calendar in a run
    // whose first burst is at `runStart`.
    void CheckCalendar(TSimMillis runStart) const;

private:
    std::vector<TFault> FFaults;
    std::vector<std::string> FPointers;
};

// Throws TFaultError at `pointer` when `fault` would date a burst outside the calendar in a run
// whose first burst is at `runStart`: a rollover before year 1, a clock jump out of either end.
void CheckCalendar(const TFault& fault, TSimMillis runStart, const std::string& pointer);

// A JSON array of fault objects under `pointer` ("/faults").
TFaultTimeline ParseTimeline(const nlohmann::json& value, const std::string& pointer);

} // namespace norvgps::faults
