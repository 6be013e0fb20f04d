// The control channel under load, on a real Unix socket: the player's paced loop, as send runs it,
// at ten bursts a second, one client that subscribes and sends 10,000 random sets without waiting,
// and another that asks get after get. Every burst the subscriber receives is read back from its
// text (GGA and RMC) and compared with the state that the sets answered before it make: a burst
// that shows an earlier such state missed a set answered before it (late); one that shows none of
// them carries fields of two different sets (torn). Reports the get round trip (p50, p99, max).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "control/ControlServer.h"
#include "port/LineClient.h"
#include "port/LineServer.h"
#include "scenario/InputError.h"
#include "port/NullPort.h"
#include "run/Run.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int SetCount = 10000;
constexpr int GetCount = 10000;
constexpr norvgps::TSimMillis BurstEvery = 100;  // ten bursts a second at rate 1
constexpr auto SetSpacing = 2ms;       // about fifty sets between two bursts
constexpr double MicrosecondsPerSecond = 1e6;
constexpr double MinutesPerDegree = 60.0;
constexpr double SecondsPerMinute = 60.0;
// What the sentences' resolution lets through: 0.0001 minute, a tenth for courses and altitudes, 0.01 knot.
constexpr double MinuteTolerance = 0.00006;
constexpr double TenthTolerance = 0.051;
constexpr double KnotTolerance = 0.0051;

// One random set: a non-empty subset of the fields, each with a value of the command line's form.
struct TRandomSet {
    std::map<std::string, std::string> Fields;
};

std::string Angle(int degree, int minute, int second, char hemisphere, int width)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*d:%02d:%02d%c", width, degree, minute, second, hemisphere);
    return text;
}

TRandomSet MakeSet(std::mt19937& random)
{
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    TRandomSet set;
    while (set.Fields.empty()) {
        if (pick(0, 1) != 0)
            set.Fields["lat"] = Angle(pick(0, 89), pick(0, 59), pick(0, 59), pick(0, 1) != 0 ? 'N' : 'S', 2);
        if (pick(0, 1) != 0)
            set.Fields["lon"] = Angle(pick(0, 179), pick(0, 59), pick(0, 59), pick(0, 1) != 0 ? 'E' : 'W', 3);
        if (pick(0, 1) != 0)
            set.Fields["heading"] = std::to_string(pick(0, 359));
        if (pick(0, 1) != 0)
            set.Fields["speed-kmh"] = std::to_string(pick(0, 200));
        if (pick(0, 1) != 0)
            set.Fields["altitude"] = std::to_string(pick(-100, 5000));
    }
    return set;
}

// "48:07:02N" as the minutes a sentence writes ("4807.0333") and its hemisphere.
std::pair<double, std::string> SentenceAngle(const std::string& text)
{
    const int degree = std::stoi(text.substr(0, text.find(':')));
    const int minute = std::stoi(text.substr(text.find(':') + 1, 2));
    const int second = std::stoi(text.substr(text.rfind(':') + 1, 2));
    return {degree * 100.0 + minute + second / SecondsPerMinute, std::string(1, text.back())};
}

std::vector<std::string> Fields(const std::string& sentence)
{
    std::vector<std::string> fields;
    std::stringstream stream(sentence);
    for (std::string field; std::getline(stream, field, ',');)
        fields.push_back(field);
    return fields;
}

std::string Sentence(const std::string& burst, const std::string& identifier)
{
    const auto start = burst.find(identifier + ",");
    return start == std::string::npos ? std::string() : burst.substr(start, burst.find('\r', start) - start);
}

// Whether the burst's GGA and RMC show exactly the state `model` (each field as last set).
bool Shows(const std::string& burst, const std::map<std::string, std::string>& model)
{
    const auto gga = Fields(Sentence(burst, "$GPGGA"));
    const auto rmc = Fields(Sentence(burst, "$GPRMC"));
    constexpr std::size_t GgaLatitude = 2, GgaLongitude = 4, GgaAltitude = 9, RmcSpeed = 7, RmcCourse = 8;
    if (gga.size() <= GgaAltitude || rmc.size() <= RmcCourse)
        return false;
    const auto near = [](const std::string& text, double expected, double tolerance) {
        return !text.empty() && std::abs(std::stod(text) - expected) <= tolerance;
    };
    for (const auto& [name, value] : model) {
        bool same = true;
        if (name == "lat" || name == "lon") {
            const auto [minutes, hemisphere] = SentenceAngle(value);
            const std::size_t at = name == "lat" ? GgaLatitude : GgaLongitude;
            same = near(gga[at], minutes, MinuteTolerance) && gga[at + 1] == hemisphere;
        } else if (name == "altitude") {
            same = near(gga[GgaAltitude], std::stod(value), TenthTolerance);
        } else if (name == "heading") {
            same = near(rmc[RmcCourse], std::stod(value), TenthTolerance);
        } else if (name == "speed-kmh") {
            same = near(rmc[RmcSpeed], norvgps::TNorvGPSSimulator::KmhToKnots(std::stod(value)), KnotTolerance);
        }
        if (!same)
            return false;
    }
    return true;
}

// The wall clock, stopped by a flag.
class TBenchTicker final : public norvgps::TTicker {
public:
    explicit TBenchTicker(const std::atomic<bool>& stop) : FStop(stop) {}
    TTimePoint Now() const override { return TTimePoint::clock::now(); }
    bool WaitUntil(TTimePoint deadline) override
    {
        std::this_thread::sleep_until(deadline);
        return !FStop;
    }
    bool StopRequested() override { return FStop; }

private:
    const std::atomic<bool>& FStop;
};

// The port of send, without a device behind it.

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

void ControlSetsAgainstSubscriber(benchmark::State& state)
{
    for (auto _ : state) {
        norvgps::testing::TTempDir directory;
        // As send runs it: every sentence on, its port writing nowhere.
        norvgps::TRunDescription description;
        description.State.Sentences = std::vector<bool>(norvgps::SentenceNames().size(), true);
        description.Time.EverySeconds = static_cast<double>(BurstEvery) / static_cast<double>(norvgps::MillisPerSecond);
        norvgps::TRunSetup setup;
        setup.Seams.Port = norvgps::MakeNullPort();
        setup.Seams.DeviceMap = norvgps::MakeEmptySerialDeviceMap();
        setup.CommandPoll = norvgps::DefaultCommandPoll;
        setup.Steered = true;
        const std::unique_ptr<norvgps::TRun> run = norvgps::BuildRun(description, {}, std::move(setup));
        run->Simulator().Open();
        norvgps::TPlayer& player = run->Player();
        norvgps::TRunControl& control = run->Control("COM5");
        norvgps::control::TControlServer server(control, [&](norvgps::TLineHandler& handler) {
            norvgps::TLineServerOptions options;
            options.Directory = directory.Path().string();
            options.SocketName = "COM5.ctl";
            return norvgps::MakeLineServer(std::move(options), handler);
        });

        std::atomic<bool> stop{false};
        TBenchTicker ticker(stop);
        std::thread loop([&] { player.Run(ticker); });

        // The subscriber that also sets: its stream orders answers and bursts as the receiver did.
        auto setter = norvgps::ConnectLineSocket(directory.Path().string(), "COM5.ctl");
        setter->Write("{\"cmd\":\"subscribe\"}\n");
        std::vector<TRandomSet> sets;
        std::mt19937 random(20261215);
        for (int index = 0; index < SetCount; ++index)
            sets.push_back(MakeSet(random));
        std::thread writer([&] {
            const auto start = TClock::now();
            for (int index = 0; index < SetCount; ++index) {
                std::this_thread::sleep_until(start + index * SetSpacing);
                nlohmann::json request = {{"cmd", "set"}};
                for (const auto& [name, value] : sets[static_cast<std::size_t>(index)].Fields)
                    request[name] = value;
                setter->Write(request.dump() + "\n");
            }
        });

        // Meanwhile another client asks get after get.
        std::vector<double> roundTrips;
        std::thread getter([&] {
            auto client = norvgps::ConnectLineSocket(directory.Path().string(), "COM5.ctl");
            for (int index = 0; index < GetCount; ++index) {
                const auto asked = TClock::now();
                client->Write("{\"cmd\":\"get\"}\n");
                if (!client->ReadLine())
                    break;
                roundTrips.push_back(std::chrono::duration<double>(TClock::now() - asked).count() * MicrosecondsPerSecond);
            }
        });

        std::map<std::string, std::string> model;
        // The states the answers made since the burst before: what a late burst still shows.
        std::vector<std::map<std::string, std::string>> earlier;
        int answered = 0;
        int refused = 0;
        std::int64_t checked = 0;
        std::int64_t late = 0;
        std::int64_t torn = 0;
        int burstsAfterLastAnswer = 0;
        if (const auto first = setter->ReadLine(); !first || *first != "{\"ok\":true}")
            state.SkipWithError("subscribe was not answered");
        while (burstsAfterLastAnswer < 2) {
            const auto line = setter->ReadLine();
            if (!line)
                break;
            const auto message = nlohmann::json::parse(*line);
            if (message.contains("ok")) {
                if (message["ok"] != true)
                    ++refused;
                if (!model.empty())
                    earlier.push_back(model);
                for (const auto& [name, value] : sets[static_cast<std::size_t>(answered)].Fields)
                    model[name] = value;
                ++answered;
                continue;
            }
            if (answered == SetCount)
                ++burstsAfterLastAnswer;
            if (model.empty())
                continue;
            ++checked;
            const std::string text = message["text"].get<std::string>();
            if (!Shows(text, model)) {
                const bool shownBefore = std::any_of(earlier.begin(), earlier.end(), [&](const auto& before) { return Shows(text, before); });
                ++(shownBefore ? late : torn);
            }
            earlier.clear();
        }
        writer.join();
        getter.join();
        stop = true;
        loop.join();

        state.counters["sets"] = answered;
        state.counters["sets_refused"] = refused;
        state.counters["bursts"] = static_cast<double>(player.Bursts());
        state.counters["bursts_checked"] = static_cast<double>(checked);
        state.counters["bursts_late"] = static_cast<double>(late);
        state.counters["bursts_torn"] = static_cast<double>(torn);
        state.counters["gets"] = static_cast<double>(roundTrips.size());
        state.counters["get_p50_us"] = Percentile(roundTrips, 0.5);
        state.counters["get_p99_us"] = Percentile(roundTrips, 0.99);
        state.counters["get_max_us"] = Percentile(roundTrips, 1.0);
    }
}

BENCHMARK(ControlSetsAgainstSubscriber)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
