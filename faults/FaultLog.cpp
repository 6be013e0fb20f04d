/*
 * Turns each fault record into one JSON object and passes it to a text file writer as a single
 * line. A write the file refuses is counted instead of stopping the run, and is reported when its
 * reason is a new one. IsoInstant gives the record's time its text.
 */
#include "faults/FaultLog.h"

#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

namespace norvgps::faults {
namespace {


class TJsonLinesFaultLog final : public TFaultLog {
public:
    TJsonLinesFaultLog(std::unique_ptr<TTextFileWriter> file, TFaultLogFailureReport report)
        : FFile(std::move(file)), FReport(std::move(report)) {}
    void Record(const TFaultRecord& record) override {
        // The ordered form keeps members as inserted, so every line starts with time, offset and
        // kind.
        nlohmann::ordered_json line;
        line["time"] = IsoInstant(record.Instant);
        line["offset"] = static_cast<double>(record.SinceStart) / static_cast<double>(MillisPerSecond);
        line["kind"] = KindName(record.Kind);
        if (!record.Sentence.empty()) {
            line["sentence"] = record.Sentence;
        }
        if (!record.Detail.empty()) {
            line["detail"] = record.Detail;
        }
        try {
            FFile->Write(line.dump() + "\n");
        } catch (const std::system_error& error) {
            ++FFailures.Count;
            std::string reason = error.code().message();
            // The last reason outlives later successes: three refusals for one reason count 3 but
            // are reported once, while reasons A, B, A are reported three times.
            if (reason != FFailures.Reason && FReport) {
                FReport(reason);
            }
            FFailures.Reason = std::move(reason);
        }
    }
    TFaultLogFailures Failures() const override { return FFailures; }

private:
    std::unique_ptr<TTextFileWriter> FFile;
    TFaultLogFailureReport FReport;
    TFaultLogFailures FFailures;
};

} // namespace

std::unique_ptr<TFaultLog> MakeJsonLinesFaultLog(std::unique_ptr<TTextFileWriter> file, TFaultLogFailureReport report) {
    return std::make_unique<TJsonLinesFaultLog>(std::move(file), std::move(report));
}

std::string IsoInstant(TSimMillis instant) {
    const TDateTime reading = CalendarOf(instant);
    // A four-digit year makes 24 characters and a terminator, which fit in 32.
    constexpr std::size_t Capacity = 32;
    char text[Capacity];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", reading.Year, reading.Month, reading.Day,
                  reading.Hour, reading.Minute, reading.Second, reading.Millisecond);
    return text;
}

} // namespace norvgps::faults
