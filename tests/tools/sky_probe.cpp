// Prints where every GPS satellite of a navigation file stands from one place at one instant,
// for the reference check of the sky: norvgps_sky_probe FILE LATITUDE LONGITUDE HEIGHT UTC_MILLIS
// One line a satellite: number, elevation and azimuth in degrees, range in metres.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "sky/Rinex.h"
#include "sky/Sky.h"

int main(int argc, char** argv)
{
    constexpr int kArguments = 6;
    if (argc != kArguments) {
        std::fprintf(stderr, "usage: %s FILE LATITUDE LONGITUDE HEIGHT UTC_MILLIS\n", argv[0]);
        return 2;
    }
    try {
        using namespace norvgps;
        const TGnss systems[] = {TGnss::GPS};
        std::ifstream stream(argv[1]);
        const sky::TOrbitSky orbits = sky::TOrbitSky::FromEphemerides(sky::ReadNavigation(stream, argv[1], systems), systems);
        const double latitude = std::stod(argv[2]);
        const double longitude = std::stod(argv[3]);
        const double height = std::stod(argv[4]);
        std::vector<sky::TOrbitSky::TPlaced> placed;
        orbits.Place(std::stoll(argv[5]), placed);
        for (const auto& satellite : placed) {
            const sky::TLookAngles angles = sky::LookAngles(latitude, longitude, height, satellite.Position);
            std::printf("%d %.6f %.6f %.3f\n", satellite.Number, angles.ElevationDegrees, angles.AzimuthDegrees, angles.RangeMetres);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
