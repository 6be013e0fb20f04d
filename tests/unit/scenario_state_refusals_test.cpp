// A state checked without a simulator refuses exactly what the simulator's setters refuse, with
// their messages in their order.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "SimulatorFakes.h"
#include "scenario/StateOptions.h"

namespace norvgps::testing {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

const std::string LatDegree = "Latitude Degree must be between 0 and 90.";
const std::string LatMinute = "Latitude Minute must be between 0 and 59.";
const std::string LatSecond = "Latitude Second must be between 0 and 59.";
const std::string LonDegree = "Longitude Degree must be between 0 and 180.";
const std::string LonMinute = "Longitude Minute must be between 0 and 59.";
const std::string LonSecond = "Longitude Second must be between 0 and 59.";
const std::string HeadingRange = "Heading must be between 0 and 359.";

struct TRefusalCase {
    const char* Name;
    TStateOptions State;
    std::vector<std::string> Refusals;
};

TStateOptions Latitude(std::int32_t degree, std::int32_t minute, double second) {
    TStateOptions state;
    state.Latitude = TLatitudeOption{degree, minute, second, TLatDirection::South};
    return state;
}

TStateOptions Longitude(std::int32_t degree, std::int32_t minute, double second) {
    TStateOptions state;
    state.Longitude = TLongitudeOption{degree, minute, second, TLongDirection::West};
    return state;
}

TStateOptions Heading(double heading) {
    TStateOptions state;
    state.Heading = heading;
    return state;
}

std::vector<TRefusalCase> RefusalCases() {
    TStateOptions everything = Latitude(91, 60, 59.5);
    everything.Longitude = TLongitudeOption{-1, 59, -0.001, TLongDirection::East};
    everything.Heading = 360.0;
    TStateOptions unlimited;
    unlimited.SpeedKmh = -5.0;
    unlimited.Altitude = -1e9;
    unlimited.MagneticHeading = 720.0;
    unlimited.PDOP = NaN;
    TStateOptions edges = Latitude(90, 59, 59.0);
    edges.Longitude = TLongitudeOption{180, 0, -0.0, TLongDirection::East};
    edges.Heading = 359.0;
    return {
        {"nothing given", {}, {}},
        {"fields without limits", unlimited, {}},
        {"every limit at its edge", edges, {}},
        {"latitude degree beyond 90", Latitude(91, 0, 0.0), {LatDegree}},
        {"latitude degree below 0", Latitude(-1, 0, 0.0), {LatDegree}},
        {"latitude minute 60", Latitude(0, 60, 0.0), {LatMinute}},
        {"latitude second just past 59", Latitude(0, 0, 59.000001), {LatSecond}},
        {"latitude second NaN", Latitude(0, 0, NaN), {LatSecond}},
        {"longitude degree 181", Longitude(181, 0, 0.0), {LonDegree}},
        {"longitude minute below 0", Longitude(0, -1, 0.0), {LonMinute}},
        {"longitude second infinite", Longitude(0, 0, Infinity), {LonSecond}},
        {"heading 359.5", Heading(359.5), {HeadingRange}},
        {"heading below 0", Heading(-0.01), {HeadingRange}},
        {"heading NaN", Heading(NaN), {HeadingRange}},
        {"every field refused, in setter order", everything,
         {LatDegree, LatMinute, LatSecond, LonDegree, LonSecond, HeadingRange}},
    };
}

// What the simulator's own setters show when ApplyState gives them `state`.
std::vector<std::string> SimulatorRefusals(const TStateOptions& state) {
    TSimulatorRig rig;
    const auto simulator = rig.Make();
    ApplyState(*simulator, state);
    return *rig.Shown;
}

TEST(StateRefusals, AgreeWithTheSimulatorsSetters) {
    for (const TRefusalCase& example : RefusalCases()) {
        SCOPED_TRACE(example.Name);
        EXPECT_EQ(StateRefusals(example.State), example.Refusals);
        EXPECT_EQ(SimulatorRefusals(example.State), example.Refusals);
    }
}

} // namespace
} // namespace norvgps::testing
