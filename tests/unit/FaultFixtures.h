// Small fixtures for the fault tests: a receiver's report, sentences with right checksums, and a
// fault log that keeps its lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "faults/FaultLog.h"
#include "simulator/NorvGPSSimulator.h"
#include "model/ReceiverReport.h"

namespace norvgps::testing {

// A 3D fix at 48°N 11°E with eight satellites, all heard and used.
inline TReceiverReport EightSatelliteReport(TSimMillis time = 0) {
    TReceiverReport report;
    report.Position.Time = time;
    report.Position.Latitude = 48.0;
    report.Position.Longitude = 11.0;
    report.Position.Altitude = 500.0;
    report.Fix = TFixMode::Fix3D;
    report.PDOP = 1.8;
    report.HDOP = 1.0;
    report.VDOP = 1.5;
    constexpr double Elevations[] = {75, 60, 45, 40, 30, 20, 15, 10};
    int number = 1;
    for (const double elevation : Elevations) {
        report.Satellites.push_back(TSatellite{TGnss::GPS, number++, elevation, 90.0, 40.0, true});
    }
    return report;
}

// "$" + body + "*" + its checksum.
inline std::string Sentence(std::string_view body) {
    const std::string text = "$" + std::string(body);
    return text + "*" + TNorvGPSSimulator::CalcChecksum(text);
}

// Whether the checksum after "*" is the one the body has.
inline bool ChecksumMatches(std::string_view sentence) {
    const std::size_t star = sentence.find('*');
    return star != std::string_view::npos && sentence.substr(star + 1, 2) == TNorvGPSSimulator::CalcChecksum(sentence.substr(0, star));
}

class TMemoryFile final : public TTextFileWriter {
public:
    explicit TMemoryFile(std::string& into) : FInto(into) {}
    void Write(std::string_view text) override { FInto += text; }

private:
    std::string& FInto;
};

// A JSON-lines fault log written to memory, and its lines read back.
struct TMemoryFaultLog {
    std::string Text;
    std::unique_ptr<faults::TFaultLog> Log = faults::MakeJsonLinesFaultLog(std::make_unique<TMemoryFile>(Text));

    std::vector<nlohmann::json> Records() const {
        std::vector<nlohmann::json> records;
        std::size_t start = 0;
        while (start < Text.size()) {
            const std::size_t end = Text.find('\n', start);
            records.push_back(nlohmann::json::parse(Text.substr(start, end - start)));
            start = end + 1;
        }
        return records;
    }
};

} // namespace norvgps::testing
