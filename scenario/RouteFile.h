// Routes as files give them: GPX, KML, GeoJSON and CSV, read into one list of points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/InputError.h"
#include "model/SimTime.h"

namespace norvgps {

struct TRoutePoint {
    double Latitude = 0.0;   // degrees, [-90, 90]
    double Longitude = 0.0;  // degrees, [-180, 180]
    std::optional<double> Altitude;  // metres
    std::optional<TSimMillis> Time;
    // Where the point is written, for messages: "FILE:LINE" or "FILE: JSON path".
    std::string Where;
};

// The formats a route is read from.
enum class TRouteFormat : std::uint8_t { Gpx, Kml, GeoJson, Csv };

// Each format by the name users give it, in the order help lists them.
inline constexpr std::array<std::pair<std::string_view, TRouteFormat>, 4> RouteFormatNames{{
    {"gpx", TRouteFormat::Gpx},
    {"kml", TRouteFormat::Kml},
    {"geojson", TRouteFormat::GeoJson},
    {"csv", TRouteFormat::Csv},
}};

// The format called `name`; nothing for any other name.
std::optional<TRouteFormat> RouteFormatNamed(std::string_view name);

// The largest route file read, in bytes: routes are read whole.
inline constexpr std::uint64_t MaximumRouteFileBytes = 256ULL * 1024 * 1024;
// The deepest nesting of elements an XML route may have.
inline constexpr std::size_t MaximumXmlDepth = 64;

// Reads the route in `path`, its format known by its content:
// - GPX: the track points, else the route points, else the waypoints, each in file order;
// - KML: every LineString and gx:Track in file order;
// - GeoJSON: a LineString, a MultiLineString, a Feature or a FeatureCollection of them;
// - CSV: a header naming lat and lon (and optionally alt and time, ISO 8601), then one point a line.
// Either every point has a time or none has, and times never go backwards. Throws TInputError:
// "FILE:LINE: reason" (GeoJSON: "FILE: /json/path: reason").
std::vector<TRoutePoint> ReadRouteFile(const TInputFileOpener& opener, const std::string& path);

// The same from text already in memory (a route loaded through the control channel); `name`
// stands for the file in messages. A `format` given chooses the reader, and content of another
// format is refused by it; without one, the content tells.
std::vector<TRoutePoint> ReadRouteText(const std::string& text, const std::string& name,
                                       std::optional<TRouteFormat> format = std::nullopt);

} // namespace norvgps
