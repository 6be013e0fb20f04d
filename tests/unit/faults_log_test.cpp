// The fault log on a file that refuses records (a full disk): the run goes on, the failures are
// counted, and each new reason is told once.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "faults/FaultLog.h"

namespace norvgps::faults {
namespace {

// Takes the records whose number is not listed in `failing`, which fail with the errno given.
class TFailingFile final : public TTextFileWriter {
public:
    TFailingFile(std::string& into, std::vector<std::pair<int, int>> failing) : FInto(into), FFailing(std::move(failing)) {}
    void Write(std::string_view text) override {
        ++FWrites;
        for (const auto& [write, error] : FFailing) {
            if (write == FWrites) {
                throw std::system_error(error, std::generic_category(), "cannot write faults.jsonl");
            }
        }
        FInto += text;
    }

private:
    std::string& FInto;
    std::vector<std::pair<int, int>> FFailing;
    int FWrites = 0;
};

TEST(FaultLog, RecordsTheFileRefusesAreCountedAndTheRestWritten) {
    std::string written;
    std::vector<std::string> told;
    const auto log = MakeJsonLinesFaultLog(
        std::make_unique<TFailingFile>(written, std::vector<std::pair<int, int>>{{2, ENOSPC}, {3, ENOSPC}, {4, EIO}}),
        [&told](const std::string& reason) { told.push_back(reason); });
    for (TSimMillis second = 0; second < 5; ++second) {
        EXPECT_NO_THROW(log->Record(TFaultRecord{second * 1000, second * 1000, TFaultKind::Outage, {}, {}}));
    }
    EXPECT_EQ(written, "{\"time\":\"1970-01-01T00:00:00.000Z\",\"offset\":0.0,\"kind\":\"outage\"}\n"
                       "{\"time\":\"1970-01-01T00:00:04.000Z\",\"offset\":4.0,\"kind\":\"outage\"}\n");
    EXPECT_EQ(log->Failures().Count, 3u);
    EXPECT_EQ(log->Failures().Reason, std::generic_category().message(EIO));
    EXPECT_EQ(told, (std::vector<std::string>{std::generic_category().message(ENOSPC), std::generic_category().message(EIO)}));
}

} // namespace
} // namespace norvgps::faults
