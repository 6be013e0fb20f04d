// The EGM96 geoid built into the program: independent values, GeographicLib's reading of the same
// grid, and grids that are not one.
#include <gtest/gtest.h>

#include <GeographicLib/Geoid.hpp>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sky/Geoid.h"

namespace norvgps::testing {
namespace {

using sky::TGeoid;

TEST(GeoidTest, AgreesWithIndependentValues)
{
    // NGA's published checks for its 15-minute grid (INTPT.DAT and OUTINTPT.DAT), and values read
    // off geoid maps for Munich and the geoid's low south of Sri Lanka.
    const struct {
        const char* Place;
        double Latitude, Longitude, Separation;
    } cases[] = {
        {"Munich", 48.137, 11.575, 45.6},
        {"south of Sri Lanka", 4.7, 78.8, -107.0},
        {"NGA 1", 38.6281550, 269.7791550, -31.628},
        {"NGA 2", -14.6212170, 305.0211140, -2.969},
        {"NGA 3", 46.8743190, 102.4487290, -43.575},
        {"NGA 4", -23.6174460, 133.8747120, 15.871},
        {"NGA 5 (next to 0°E)", 38.6254730, 359.9995000, 50.066},
        {"NGA 6 (next to 0°E)", -0.4667440, 0.0023000, 17.329},
        {"north pole", 90.0, 123.0, 13.606},
        {"south pole", -90.0, -45.0, -29.534},
    };
    const TGeoid geoid = TGeoid::Egm96();
    for (const auto& c : cases) {
        EXPECT_NEAR(geoid.SeparationMetres(c.Latitude, c.Longitude), c.Separation, 0.5) << c.Place;
        // West longitudes are the same places as their eastern equivalents.
        EXPECT_NEAR(geoid.SeparationMetres(c.Latitude, c.Longitude - 360.0), geoid.SeparationMetres(c.Latitude, c.Longitude), 1e-9)
            << c.Place;
    }
}

TEST(GeoidTest, InterpolatesAsGeographicLibDoesOnTheSameGrid)
{
    const GeographicLib::Geoid reference("egm96-15", NORVGPS_SOURCE_DIR "/sky/geoid", false);
    const TGeoid geoid = TGeoid::Egm96();
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> latitude(-90.0, 90.0);
    std::uniform_real_distribution<double> longitude(-180.0, 180.0);
    for (int i = 0; i < 2000; ++i) {
        const double lat = latitude(random);
        const double lon = longitude(random);
        ASSERT_NEAR(geoid.SeparationMetres(lat, lon), reference(lat, lon), 1e-6) << lat << " " << lon;
    }
    // Grid points and the edges: the last column before 360°, the equator, both poles.
    for (const auto& [lat, lon] : std::vector<std::pair<double, double>>{
             {0.0, 0.0}, {0.0, 359.75}, {0.0, 359.999}, {-89.9, 10.0}, {89.9, -170.0}, {45.25, -0.25}}) {
        EXPECT_NEAR(geoid.SeparationMetres(lat, lon), reference(lat, lon), 1e-6) << lat << " " << lon;
    }
}

std::vector<unsigned char> Pgm(const std::string& header, std::size_t values)
{
    std::vector<unsigned char> bytes(header.begin(), header.end());
    bytes.resize(bytes.size() + 2 * values, 0x80);
    return bytes;
}

TEST(GeoidTest, AGridThatIsNotOneIsRefusedWithWhatIsWrong)
{
    const std::string comments = "# Offset -108\n# Scale 0.003\n";
    // A 1° grid: 360 × 181 points.
    const std::size_t whole = 360 * 181;
    const struct {
        std::string Header;
        std::size_t Values;
        const char* Reason;
    } cases[] = {
        {"P2\n" + comments + "360 181\n65535\n", whole, "P5"},
        {"P5\n# Scale 0.003\n360 181\n65535\n", whole, "Offset"},
        {"P5\n" + comments + "360 180\n65535\n", 360 * 180, "globe"},
        {"P5\n" + comments + "360 181\n255\n", whole, "16-bit"},
        {"P5\n" + comments + "360 181\n65535\n", whole - 1, "bytes of values"},
        {"P5\n" + comments + "360 x\n65535\n", whole, "not a number"},
        {"P5\n" + comments + "360", 0, "ends early"},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> bytes = Pgm(c.Header, c.Values);
        try {
            TGeoid::FromPgm(bytes, "grid.pgm");
            ADD_FAILURE() << "accepted: " << c.Reason;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("grid.pgm: "), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.Reason), std::string::npos) << error.what();
        }
    }
    // The same grid, well formed: every point 0x8080 × 0.003 − 108 metres.
    const std::vector<unsigned char> bytes = Pgm("P5\n" + comments + "360 181\n65535\n", whole);
    EXPECT_NEAR(TGeoid::FromPgm(bytes, "grid.pgm").SeparationMetres(12.3, 45.6), 0x8080 * 0.003 - 108, 1e-9);
}

} // namespace
} // namespace norvgps::testing
