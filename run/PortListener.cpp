#include "run/PortListener.h"

#include <algorithm>
#include <exception>

#include "run/Line.h"

namespace norvgps {

namespace {

// What one poll reads at most, so that a chatty reader never holds a burst back.
constexpr std::size_t MaxInputPerPoll = 4096;

} // namespace

nlohmann::json ReceiverStateOf(const receiver::TListener& listener) {
    const receiver::TConfiguration& configuration = listener.Configuration();
    nlohmann::json rates = nlohmann::json::object();
    for (const receiver::TOutputRow& row : receiver::Outputs) {
        rates[std::string(row.Name)] = configuration.Rate(row.Output);
    }
    return {
        {"interval-ms", configuration.IntervalMs()},
        {"meas-rate-ms", configuration.MeasRateMs},
        {"nav-rate", configuration.NavRate},
        {"rates", rates},
        {"in", receiver::ProtocolMaskText(configuration.InProtocols)},
        {"out", receiver::ProtocolMaskText(configuration.OutProtocols)},
        {"baud", configuration.Baud},
        {"dyn-model", configuration.DynModel},
        {"commands", listener.Counts().Commands},
        {"unknown-bytes", listener.Counts().UnknownBytes},
    };
}

TPortListener::TPortListener(TOutlet& outlet, TReceiverRenderer& renderer, TSimMillis every, TTell tell,
                             unsigned baud)
    : FOutlet(outlet), FRenderer(renderer), FTell(std::move(tell)), FBaud(baud) {
    // An unpaced line still has a receiver whose port reports its own speed.
    if (const std::optional<unsigned> reported = ReportedBaudOf(baud, FRenderer.Sky().Options().Receiver)) {
        FRenderer.Listener().Configuration().Baud = *reported;
    }
    constexpr TSimMillis Longest = 0xFFFF;
    if (every > 0 && every <= Longest) {
        receiver::TConfiguration& configuration = FRenderer.Listener().Configuration();
        configuration.MeasRateMs = static_cast<std::uint16_t>(every);
        configuration.NavRate = 1;
    }
}

void TPortListener::Poll(TPlayer& player) {
    std::string input;
    try {
        input = FOutlet.ReadPortInput(MaxInputPerPoll);
    } catch (const std::exception&) {
        return;  // the port's failure is told where its bursts fail
    }
    if (input.empty()) {
        return;
    }
    const std::int64_t before = FRenderer.Listener().Configuration().IntervalMs();
    const std::uint32_t baudBefore = FRenderer.Listener().Configuration().Baud;
    receiver::TListened heard;
    FRenderer.Listen(input, heard);
    if (!heard.Answer.empty()) {
        FOutlet.AnswerPort(heard.Answer);
    }
    const std::int64_t after = FRenderer.Listener().Configuration().IntervalMs();
    if (after != before) {
        player.Post([after](TPlayerControl& control) { control.SetEvery(after); });
    }
    const std::uint32_t baudAfter = FRenderer.Listener().Configuration().Baud;
    if (baudAfter != baudBefore && LineBaudOf(player.Snapshot().State).value_or(FBaud) > 0) {
        // A real receiver's port changes its speed as CFG-PRT says; the line's budget follows.
        player.Post([baudAfter](TPlayerControl& control) {
            TStateOptions paced;
            paced.Baud = baudAfter;
            control.SetState(paced);
        });
    }
    if (FTell) {
        for (const std::string& change : heard.Changes) {
            FTell(change);
        }
    }
}

bool TListeningTicker::WaitUntil(TTimePoint deadline) {
    for (;;) {
        const TTimePoint until = std::min(deadline, FInner.Now() + Slice);
        if (!FInner.WaitUntil(until)) {
            return false;
        }
        FListen();
        const TTimePoint now = FInner.Now();
        // Reached, or the wall clock was set: the caller compares the clock with its deadline.
        if (until == deadline || now >= deadline || now < until) {
            return true;
        }
    }
}

} // namespace norvgps
