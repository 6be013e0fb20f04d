/*
 * Finds rows in the Outputs table and words configuration changes as short phrases. The lookups
 * share one linear search and answer a pointer into the table, or null when no row matches.
 * Differences compares two configurations setting by setting in a fixed order and describes the
 * new values only.
 */
#include "receiver/Configuration.h"

#include <algorithm>

namespace norvgps::receiver {

namespace {

template <typename Matches>
const TOutputRow* Find(Matches matches) {
    const auto* row = std::find_if(Outputs.begin(), Outputs.end(), matches);
    return row == Outputs.end() ? nullptr : &*row;
}

std::string EveryText(std::uint8_t rate) {
    if (rate == 0) {
        return "off";
    }
    if (rate == 1) {
        return "every epoch";
    }
    return "every " + std::to_string(rate) + " epochs";
}

} // namespace

const TOutputRow* OutputOfMessage(std::uint8_t messageClass, std::uint8_t id) {
    return Find([&](const TOutputRow& row) { return row.Class == messageClass && row.Id == id; });
}

const TOutputRow* OutputOfKey(std::uint32_t key) {
    // Key 0 marks rows without an F9 key, so searching for it could wrongly match the first such
    // row.
    return key == 0 ? nullptr : Find([&](const TOutputRow& row) { return row.Uart1Key == key; });
}

const TOutputRow* SentenceNamed(std::string_view name) {
    // UBX rows carry names too, so the Nmea flag keeps them out; the name must match exactly,
    // including case.
    return Find([&](const TOutputRow& row) { return row.Nmea && row.Name == name; });
}

bool TConfiguration::AllEveryEpoch() const {
    return std::all_of(Rates.begin(), Rates.end(), [](std::uint8_t rate) { return rate == 1; });
}

// Other bits are ignored: 3 gives "ubx,nmea", while 4 gives "none".
std::string ProtocolMaskText(std::uint16_t mask) {
    std::string text;
    if ((mask & UbxMask) != 0) {
        text = "ubx";
    }
    if ((mask & NmeaMask) != 0) {
        text += text.empty() ? "nmea" : ",nmea";
    }
    return text.empty() ? "none" : text;
}

// UnwrittenMessages and EpochsBefore are not compared, so an empty list does not prove the two
// configurations equal.
std::vector<std::string> Differences(const TConfiguration& before, const TConfiguration& after) {
    std::vector<std::string> changes;
    // Both factors are compared, not their product: going from 1000 ms times 1 to 500 ms times 2
    // still reports "interval 1000 ms (2 measurements of 500 ms)".
    if (before.MeasRateMs != after.MeasRateMs || before.NavRate != after.NavRate) {
        std::string interval = "interval " + std::to_string(after.IntervalMs()) + " ms";
        if (after.NavRate != 1) {
            interval += " (" + std::to_string(after.NavRate) + " measurements of " + std::to_string(after.MeasRateMs) + " ms)";
        }
        changes.push_back(std::move(interval));
    }
    if (before.TimeRef != after.TimeRef) {
        changes.push_back("time reference " + std::to_string(after.TimeRef));
    }
    for (const TOutputRow& row : Outputs) {
        if (before.Rate(row.Output) != after.Rate(row.Output)) {
            changes.push_back(std::string(row.Name) + " " + EveryText(after.Rate(row.Output)));
        }
    }
    if (before.InProtocols != after.InProtocols) {
        changes.push_back("input " + ProtocolMaskText(after.InProtocols));
    }
    if (before.OutProtocols != after.OutProtocols) {
        changes.push_back("output " + ProtocolMaskText(after.OutProtocols));
    }
    if (before.Baud != after.Baud) {
        changes.push_back("baud " + std::to_string(after.Baud));
    }
    if (before.DynModel != after.DynModel) {
        changes.push_back("dynamic model " + std::to_string(after.DynModel));
    }
    return changes;
}

} // namespace norvgps::receiver
