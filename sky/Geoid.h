// The EGM96 geoid: how far mean sea level lies above the WGS84 ellipsoid, from NGA's 15-minute grid
// (sky/geoid/egm96-15.pgm, built into the program).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace norvgps::sky {

class TGeoid {
public:
    // The grid built into the program.
    static TGeoid Egm96();
    // A grid in GeographicLib's PGM form: "P5", the "# Offset" and "# Scale" comments, a width of
    // 360° and a height of 180° with both poles, 16-bit big-endian values (metres = Offset + Scale ×
    // value) in rows from 90°N and columns from 0°E. `bytes` must outlive the geoid;
    // std::invalid_argument names `name` and what is wrong.
    static TGeoid FromPgm(std::span<const unsigned char> bytes, std::string_view name);

    // The geoid's height above the ellipsoid at a latitude and longitude in degrees, interpolated
    // bilinearly between the four grid points around it.
    double SeparationMetres(double latitude, double longitude) const;

private:
    TGeoid() = default;
    double At(std::size_t row, std::size_t column) const;

    std::span<const unsigned char> FValues;
    std::size_t FWidth = 0;
    std::size_t FHeight = 0;
    double FOffset = 0.0;
    double FScale = 0.0;
};

} // namespace norvgps::sky
