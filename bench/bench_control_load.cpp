// What busy control clients cost the thread that sends the bursts. ControlBurstToSubscribers
// times the telling of one burst (a four-system burst of about 2 KB) to 0, 20 or 200
// subscribers on a real Unix socket that never read, below the backlog that cuts them off.
// InlineRoute times the two halves of a route sent through the channel: reading its 45 KB of
// GPX (on the thread that received it) and building the player's route from the points read
// (on the player's thread, between two bursts).
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "control/ControlServer.h"
#include "port/LineServer.h"
#include "run/RunBuilder.h"
#include "run/RunControl.h"
#include "TempDir.h"
#include "control_client.h"
#include "control_fakes.h"

namespace {

using namespace norvgps;

// A burst as long as a four-system NMEA 4.11 epoch.
std::string FourSystemBurst()
{
    std::string burst;
    while (burst.size() < 2000)
        burst += "$GPGSV,4,1,14,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45,1*6E\r\n";
    return burst;
}

void ControlBurstToSubscribers(benchmark::State& state)
{
    testing::TTempDir root;
    testing::TFakeTarget target;
    control::TControlServer server(target, [&](TLineHandler& handler) {
        TLineServerOptions options;
        options.Directory = (root.Path() / "vserial").string();
        options.SocketName = "COM5.ctl";
        return MakeLineServer(std::move(options), handler);
    });
    std::vector<std::unique_ptr<testing::TLineClient>> subscribers;
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        subscribers.push_back(std::make_unique<testing::TLineClient>(server.Lines().SocketPath()));
        if (subscribers.back()->Ask(R"({"cmd":"subscribe"})") != R"({"ok":true})") {
            state.SkipWithError("a subscriber was not answered");
            return;
        }
    }
    TTruth truth;
    truth.Latitude = 48.1;
    truth.Longitude = 11.5;
    const std::string burst = FourSystemBurst();
    for (auto _ : state)
        target.Burst(truth, burst);
    state.counters["subscribers"] = static_cast<double>(state.range(0));
}
// 300 bursts stay below the backlog at which a subscriber that never reads is cut off.
BENCHMARK(ControlBurstToSubscribers)->Arg(0)->Arg(20)->Arg(200)->Iterations(300)->Unit(benchmark::kMicrosecond);

// A GPX of `points` track points with elevations and times, as a logger writes it.
std::string Gpx(int points)
{
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"bench\"><trk><trkseg>\n";
    for (int index = 0; index < points; ++index) {
        const int second = index % 60;
        const int minute = index / 60 % 60;
        char point[160];
        std::snprintf(point, sizeof point,
                      "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%d</ele><time>2024-05-01T10:%02d:%02dZ</time></trkpt>\n",
                      48.0 + index * 1e-4, 11.0 + index * 1e-4, 500 + index % 7, minute, second);
        text += point;
    }
    return text + "</trkseg></trk></gpx>\n";
}

void InlineRouteRead(benchmark::State& state)
{
    const std::string gpx = Gpx(440);
    if (const TPreparedCommand once = Prepare(control::TRouteCommand{gpx, "gpx", false}); !once.Refusal.empty()) {
        state.SkipWithError(once.Refusal.c_str());
        return;
    }
    for (auto _ : state) {
        const TPreparedCommand prepared = Prepare(control::TRouteCommand{gpx, "gpx", false});
        benchmark::DoNotOptimize(prepared.RoutePoints.data());
    }
    state.counters["bytes"] = static_cast<double>(gpx.size());
}
BENCHMARK(InlineRouteRead)->Unit(benchmark::kMicrosecond);

void InlineRouteBuild(benchmark::State& state)
{
    const TPreparedCommand prepared = Prepare(control::TRouteCommand{Gpx(440), "gpx", false});
    if (!prepared.Refusal.empty()) {
        state.SkipWithError(prepared.Refusal.c_str());
        return;
    }
    TTruth here;
    for (auto _ : state) {
        TRunScenario route = BuildRoute(prepared.RoutePoints, "route (gpx)", here, false, SetSpeedHint);
        benchmark::DoNotOptimize(route.Scenario.get());
    }
}
BENCHMARK(InlineRouteBuild)->Unit(benchmark::kMicrosecond);

} // namespace
