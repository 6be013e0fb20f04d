// Setting the whole position from signed decimal degrees, read back through the sentences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "SimulatorFakes.h"

namespace norvgps::testing {
namespace {

struct TGllPosition {
    std::string Latitude;
    std::string LatitudeLetter;
    std::string Longitude;
    std::string LongitudeLetter;
};

// The position fields of the $GPGLL sentence that the simulator renders now.
TGllPosition RenderedPosition(TNorvGPSSimulator& sim)
{
    sim.SetGPZDA_Enabled(false);
    sim.SetGPGGA_Enabled(false);
    const std::string burst = sim.RenderBurst();
    const std::string gll = burst.substr(0, burst.find("\r\n"));
    std::vector<std::string> fields;
    std::size_t at = gll.find(',') + 1;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = gll.find(',', at);
        fields.push_back(gll.substr(at, end - at));
        at = end + 1;
    }
    return {fields[0], fields[1], fields[2], fields[3]};
}

// Signed degrees that a rendered field and its letter stand for.
double FieldDegrees(const std::string& field, const std::string& letter, std::size_t degreeDigits)
{
    const double degrees = std::stod(field.substr(0, degreeDigits));
    const double minutes = std::stod(field.substr(degreeDigits));
    const double value = degrees + minutes / 60.0;
    return letter == "S" || letter == "W" ? -value : value;
}

TEST(SimulatorPosition, RendersTheValueRoundedToATenThousandthOfAMinute)
{
    struct TCase {
        double Latitude;
        double Longitude;
        TGllPosition Expected;
    };
    const TCase cases[] = {
        {48.1172222, 11.5166667, {"4807.0333", "N", "01131.0000", "E"}},
        {-33.865, -151.2097222, {"3351.9000", "S", "15112.5833", "W"}},
        {90.0, 180.0, {"9000.0000", "N", "18000.0000", "E"}},
        {-90.0, -180.0, {"9000.0000", "S", "18000.0000", "W"}},
        {0.0, 0.0, {"0000.0000", "N", "00000.0000", "E"}},
        {-0.0, -0.0, {"0000.0000", "N", "00000.0000", "E"}},
        // Rounds to zero: no hemisphere letter for a value the fields show as nothing.
        {-1e-9, -1e-9, {"0000.0000", "N", "00000.0000", "E"}},
        // Up to a whole minute: the carry goes into the minutes, then the degrees.
        {10.99999999, -10.99999999, {"1100.0000", "N", "01100.0000", "W"}},
        {45.4999999, 45.4999999, {"4530.0000", "N", "04530.0000", "E"}},
        {89.99999999, 179.99999999, {"9000.0000", "N", "18000.0000", "E"}},
        {-89.999999999, -179.999999999, {"9000.0000", "S", "18000.0000", "W"}},
        // Just short of the carry: 59.9999 minutes, which the seconds setter could not give.
        {10.9999983, 0.9999983, {"1059.9999", "N", "00059.9999", "E"}},
        {0.0000008, -0.0000008, {"0000.0000", "N", "00000.0000", "E"}},
        {0.0000009, -0.0000009, {"0000.0001", "N", "00000.0001", "W"}},
    };
    for (const TCase& c : cases) {
        TSimulatorRig rig;
        auto sim = rig.Make();
        sim->SetPositionDegrees(c.Latitude, c.Longitude);
        const TGllPosition shown = RenderedPosition(*sim);
        EXPECT_EQ(shown.Latitude, c.Expected.Latitude) << c.Latitude;
        EXPECT_EQ(shown.LatitudeLetter, c.Expected.LatitudeLetter) << c.Latitude;
        EXPECT_EQ(shown.Longitude, c.Expected.Longitude) << c.Longitude;
        EXPECT_EQ(shown.LongitudeLetter, c.Expected.LongitudeLetter) << c.Longitude;
        EXPECT_LT(sim->Latitude_Second(), 60.0);
        EXPECT_LT(sim->Longitude_Second(), 60.0);
        EXPECT_TRUE(rig.Shown->empty());
    }
}

// Any value in range comes back from the fields within half a ten-thousandth of a minute,
// and the stored parts are exactly what the fields show.
TEST(SimulatorPosition, RoundTripsThroughTheFields)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    std::mt19937_64 random(20040323);
    std::uniform_real_distribution<double> latitudes(-90.0, 90.0);
    std::uniform_real_distribution<double> longitudes(-180.0, 180.0);
    const double tolerance = 0.5e-4 / 60.0 + 1e-12;
    for (int i = 0; i < 20000; ++i) {
        const double latitude = latitudes(random);
        const double longitude = longitudes(random);
        sim->SetPositionDegrees(latitude, longitude);
        const TGllPosition shown = RenderedPosition(*sim);
        ASSERT_NEAR(FieldDegrees(shown.Latitude, shown.LatitudeLetter, 2), latitude, tolerance) << shown.Latitude;
        ASSERT_NEAR(FieldDegrees(shown.Longitude, shown.LongitudeLetter, 3), longitude, tolerance) << shown.Longitude;
        // The seconds hold the fraction the field shows, so reading it back changes nothing.
        const double shownFraction = std::stod(shown.Latitude.substr(5));
        ASSERT_EQ(sim->Latitude_Second(), std::round(shownFraction) * 60.0 / 10000.0) << shown.Latitude;
    }
}

TEST(SimulatorPosition, RefusesValuesOutsideTheEarth)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> refused[] = {
        {90.0000001, 0}, {-90.5, 0}, {0, 180.0000001}, {0, -181}, {nan, 0}, {0, nan}, {inf, 0}, {0, -inf},
    };
    for (const auto& [latitude, longitude] : refused) {
        TSimulatorRig rig;
        auto sim = rig.Make();
        sim->SetPositionDegrees(12.5, -45.25);
        const TGllPosition before = RenderedPosition(*sim);
        EXPECT_THROW(sim->SetPositionDegrees(latitude, longitude), std::invalid_argument)
            << latitude << ", " << longitude;
        const TGllPosition after = RenderedPosition(*sim);
        EXPECT_EQ(after.Latitude, before.Latitude);
        EXPECT_EQ(after.LatitudeLetter, before.LatitudeLetter);
        EXPECT_EQ(after.Longitude, before.Longitude);
        EXPECT_EQ(after.LongitudeLetter, before.LongitudeLetter);
    }
}

TEST(SimulatorPosition, SettersKeepTheirLimits)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    sim->SetPositionDegrees(10.9999983, 0);
    ASSERT_GT(sim->Latitude_Second(), 59.0);
    sim->SetLatitude_Second(59.5);
    EXPECT_EQ(*rig.Shown, std::vector<std::string>{"Latitude Second must be between 0 and 59."});
}

} // namespace
} // namespace norvgps::testing
