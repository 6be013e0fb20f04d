// A state checked without a simulator refuses exactly what the simulator's setters refuse, with
// their messages in their order.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "SimulatorFakes.h"
#include "scenario/StateOptions.h"
#include "scenario/Values.h"

namespace norvgps::testing {
namespace {

// Checks states along two paths that have to agree: StateRefusals, which needs no simulator, and
// ApplyState on a simulator from a fresh rig, whose shown messages are collected. RefusalCases
// pairs each state with its expected messages, and both results are compared with that one list. A
// second test follows coordinate texts through ReadLatitude and ReadLongitude into the rendered
// GLL line.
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
    // Longitude minute 59 is in range, so the expected list has six messages and skips LonMinute.
    // The second -0.001 is refused, while the -0.0 used in the edge case compares equal to 0 and
    // passes.
    TStateOptions everything = Latitude(91, 60, 59.5);
    everything.Longitude = TLongitudeOption{-1, 59, -0.001, TLongDirection::East};
    everything.Heading = 360.0;
    TStateOptions unlimited;
    unlimited.SpeedKmh = -5.0;
    unlimited.Altitude = -1e9;
    unlimited.MagneticHeading = 720.0;
    // Accepted because this field has no limit. In a limited field NaN must be refused, although
    // it compares false with both bounds, so a plain test for below or above would let it through.
    unlimited.PDOP = NaN;
    // Each field is held to its own limit: 90 degrees 59 minutes 59 seconds passes, although
    // together it lies beyond 90 degrees.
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
        {"latitude second 60", Latitude(0, 0, 60.0), {LatSecond}},
        {"latitude second just short of 60", Latitude(48, 59, 59.9999), {}},
        {"longitude second past 59 at 180 degrees", Longitude(180, 0, 59.5), {LonSecond}},
        {"latitude second past 59 with a degree refused", Latitude(91, 0, 59.5), {LatDegree, LatSecond}},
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
    // A fresh rig for each state keeps the messages of one case out of the next; the list is
    // returned as a copy because the rig ends with this call.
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

// The GLL position fields the simulator renders after ApplyState gives it `state`.
std::string RenderedPosition(const TStateOptions& state) {
    TSimulatorRig rig;
    const auto simulator = rig.Make();
    ApplyState(*simulator, state);
    EXPECT_EQ(*rig.Shown, std::vector<std::string>{});
    // ZDA and GGA precede GLL in a burst. With both off the GLL line comes first, so the first
    // comma found is the one after its identifier.
    simulator->SetGPZDA_Enabled(false);
    simulator->SetGPGGA_Enabled(false);
    const std::string burst = simulator->RenderBurst();
    const std::size_t first = burst.find(',') + 1;
    std::size_t end = first;
    // Each pass moves end just past the next comma. For $GPGLL,4807.9833,N,01131.5000,E, first is
    // 7 and end stops at 32, so the 24 characters before the fourth comma are returned.
    for (int field = 0; field < 4; ++field) {
        end = burst.find(',', end) + 1;
    }
    return burst.substr(first, end - first - 1);
}

// Every decimal degree and every second below 60 is a position: the last second of a minute
// is carried where the sentences' rounding reaches the next minute, never written as 60.
TEST(StateRefusals, SecondsBetween59And60AreTakenAndWrittenWithinTheirFields) {
    struct TCase {
        const char* Latitude;
        const char* Longitude;
        const char* Gll;
    };
    // 48.99999 degrees leave 0.99999 * 60 = 59.9994 minutes, which fit four decimals. 48:59:59.999
    // gives 59.99998 minutes, which would round to 60.0000, so the degree is raised and the
    // minutes become 00.0000.
    const TCase cases[] = {
        {"48.99999", "-11.99999", "4859.9994,N,01159.9994,W"},
        {"48:07:59.5N", "011:31:59.99E", "4807.9917,N,01131.9998,E"},
        {"48:59:59.999N", "000:59:59.9999W", "4900.0000,N,00100.0000,W"},
        {"89.9999999", "179.9999999", "9000.0000,N,18000.0000,E"},
        {"-0.0166666", "0.99999999", "0001.0000,S,00100.0000,E"},
        // Whole seconds keep the setters' own path.
        {"48:07:59N", "011:31:30E", "4807.9833,N,01131.5000,E"},
    };
    for (const TCase& c : cases) {
        TStateOptions state;
        state.Latitude = ReadLatitude(c.Latitude);
        state.Longitude = ReadLongitude(c.Longitude);
        EXPECT_EQ(StateRefusals(state), std::vector<std::string>{}) << c.Latitude << " " << c.Longitude;
        EXPECT_EQ(RenderedPosition(state), c.Gll) << c.Latitude << " " << c.Longitude;
    }
}

} // namespace
} // namespace norvgps::testing
