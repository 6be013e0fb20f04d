/*
 * Turns the text of a GPX, KML, GeoJSON or CSV route into one flat list of points. ReadRouteFile
 * loads the text and hands it to ReadRouteText, which picks a reader by the given format or by the
 * first character that is not blank. The readers find coordinates in their own syntax and pass
 * them to a TPointList, which checks ranges and times as points arrive, so the formats share one
 * set of rules. Separate tracks or lines in a file are joined in document order. Problems in the
 * content are thrown as TInputError with the place where they were found.
 */
#include "scenario/RouteFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string_view>

#include "model/Echo.h"
#include "model/JsonText.h"
#include "scenario/Values.h"

namespace norvgps {
namespace {

constexpr double MaximumLatitude = 90.0;
constexpr double MaximumLongitude = 180.0;
constexpr double MaximumAltitude = 1e7;
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
// Holds CR, so trimming a line cut at LF also takes off the rest of a CRLF line end.
constexpr std::string_view Whitespace = " \t\r\n";

// Returns a view into the caller's text, so it is good only as long as that text is. Blank text
// gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(Whitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    // The search from the back cannot fail here, because a character that is not blank has already
    // been found.
    return text.substr(first, text.find_last_not_of(Whitespace) - first + 1);
}

// Takes the number only if it fills the whole trimmed text: " +12.5 " gives 12.5, while "12.5m"
// and an empty text give nothing. The result does not depend on the locale.
std::optional<double> ReadDouble(std::string_view text) {
    text = Trimmed(text);
    double value = 0.0;
    // Taken before the sign is dropped; remove_prefix moves only the start, so this end stays
    // right.
    const char* end = text.data() + text.size();
    // std::from_chars does not accept a leading plus, so it is removed first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // std::from_chars reads "inf" and "nan" as values, so finiteness has to be tested separately.
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::size_t LineAt(std::string_view text, std::size_t offset) { return LineOfOffset(text, offset); }

std::string At(const std::string& name, std::size_t line) { return PlaceOf(TLineAt{name, line}); }

// Gathers points and holds the rules every format shares.
class TPointList {
public:
    explicit TPointList(std::string name) : FName(std::move(name)) {}

    // Checks one point and appends it; the point joins the list only once all the checks have
    // passed. `where` is the place used in error messages and stays with the point.
    void Add(std::string where, double latitude, double longitude, std::optional<double> altitude,
             std::optional<std::string_view> time) {
        // Written as a negated comparison so that NaN, for which every ordering comparison is
        // false, is refused too. Exactly 90 and -90 pass.
        if (!(std::fabs(latitude) <= MaximumLatitude)) {
            throw TInputError(where, std::string("latitude ") + Number(latitude) + " is out of range (-90 to 90)");
        }
        if (!(std::fabs(longitude) <= MaximumLongitude)) {
            throw TInputError(where, std::string("longitude ") + Number(longitude) + " is out of range (-180 to 180)");
        }
        // Beyond this no altitude means a place near the Earth, and between two such points the
        // interpolated height would no longer be a finite number.
        if (altitude && !(std::fabs(*altitude) <= MaximumAltitude)) {
            throw TInputError(where, std::string("altitude ") + Number(*altitude) + " is out of range (-10000000 to 10000000 metres)");
        }
        // `where` is moved from here, so the messages below must use point.Where.
        TRoutePoint point{latitude, longitude, altitude, std::nullopt, std::move(where)};
        if (time) {
            try {
                // The time is a view into the source text; it is turned into a value here, so the
                // point does not depend on that text later.
                point.Time = ReadIsoInstant(Trimmed(*time));
            } catch (const TValueError& error) {
                throw TInputError(point.Where, "the time " + Echo(Trimmed(*time)) + " is not " + error.what());
            }
        }
        // Comparing with the first point is enough, since each point already in the list agreed
        // with it. This check must come before the next two: it ensures that when this point has a
        // time, the last one has too, so reading Points.back().Time is valid.
        if (!Points.empty() && Points.front().Time.has_value() != point.Time.has_value()) {
            throw TInputError(point.Where + (point.Time ? ": this point has a time but the first point has none"
                                                        : ": this point has no time but the first point has one"));
        }
        // Only a strictly earlier time is refused here. An equal time goes on to the next check,
        // which lets it pass if the place is the same, as when a receiver at rest is recorded
        // twice.
        if (!Points.empty() && point.Time && *point.Time < *Points.back().Time) {
            throw TInputError(point.Where, "the time goes backwards (earlier than the point before)");
        }
        // Two places at one time would be a jump with no time to move in.
        if (!Points.empty() && point.Time && *point.Time == *Points.back().Time &&
            (point.Latitude != Points.back().Latitude || point.Longitude != Points.back().Longitude)) {
            throw TInputError(point.Where, "the time is the same as the point before's, at another place");
        }
        Points.push_back(std::move(point));
    }

    // Gives the points away, so it is called once, as the last step of a reader. A file that
    // parsed well but held no points ends here with an error.
    std::vector<TRoutePoint> Finish() {
        if (Points.empty()) {
            throw TInputError(FName, "empty route: no points");
        }
        // Points is a member, so without the move the whole list would be copied.
        return std::move(Points);
    }

    // Writes the shortest text that reads back as the same double, so a message shows 90.5 rather
    // than a padded or rounded form. The 32 characters are enough for any double in this form.
    static std::string Number(double value) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        // std::to_chars writes no terminating null, so the length comes from result.ptr.
        return std::string(text, result.ptr);
    }

    // Kept in reading order. Either all the points have times or none has, and the times never
    // decrease.
    std::vector<TRoutePoint> Points;

private:
    std::string FName;
};

// ----- XML: GPX and KML -----

std::string_view LocalName(const char* name) {
    // pugixml does not resolve namespaces and leaves the prefix in the name, so it is cut here:
    // "gx:coord" becomes "coord" and "coord" stays as it is. The view points into the given name.
    const std::string_view full(name);
    const std::size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// Looks at direct children only and returns the first match. Without a match the result is a null
// node, which tests as false, so callers can use it as a condition.
pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && LocalName(child.name()) == local) {
            return child;
        }
    }
    return {};
}

// Visits every element in document order without recursion; `visit` answers whether to go into
// the element's children.
template <typename TVisit>
void WalkElements(pugi::xml_node root, TVisit visit) {
    pugi::xml_node node = root;
    while (node) {
        // Text and other nodes that are not elements are stepped over without a call to `visit`.
        // The root itself is visited first, so answering false there ends the walk.
        const bool descend = node.type() == pugi::node_element && visit(node);
        if (descend && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // No way down, so climb to the nearest ancestor that has a next sibling. Stopping at the
        // root keeps the walk from running on into the root's own siblings.
        while (node && node != root && !node.next_sibling()) {
            node = node.parent();
        }
        if (!node || node == root) {
            return;
        }
        node = node.next_sibling();
    }
}

// The deepest nesting of elements under `root`; siblings are not nesting.
std::size_t Depth(pugi::xml_node root) {
    // The walk goes by sibling and parent links instead of recursion, so deep nesting does not use
    // up the stack. Children of `root` count as level 1: for a document holding <gpx><trk/></gpx>
    // the answer is 2, and for an empty one 0.
    std::size_t deepest = 0;
    std::size_t depth = 1;
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            // Text nodes also raise `depth` as the walk enters their level, but only elements are
            // allowed to set the result.
            deepest = std::max(deepest, depth);
        }
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Each step up must undo one ++depth, or the branches that follow would be counted too
        // deep. Reaching the root means that nothing is left to visit.
        while (!node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == root) {
                return deepest;
            }
        }
        node = node.next_sibling();
    }
    return deepest;
}

// Reads a GPX or KML text once. It keeps references to the text and the name, so both must outlive
// it, and it gathers points in FList while walking the parsed tree.
class TXmlRoute {
public:
    // `format`, when given, is the only root taken: <gpx> or <kml>.
    TXmlRoute(const std::string& text, const std::string& name, std::optional<TRouteFormat> format)
        : FText(text), FName(name), FFormat(format), FList(name) {}

    std::vector<TRoutePoint> Read() {
        // Entity declarations could make a small file expand into a huge one: such a file is
        // refused rather than parsed, whatever the parser would do with it.
        for (const std::string_view declaration : {"<!DOCTYPE", "<!ENTITY"}) {
            // A plain search through the raw text before parsing, so the words are refused
            // wherever they stand, even inside a comment.
            const std::size_t found = FText.find(declaration);
            if (found != std::string::npos) {
                // Dropping the first two characters turns "<!DOCTYPE" into "DOCTYPE" for the
                // message.
                throw TInputError(TLineAt{FName, LineAt(FText, found)}, std::string(declaration.substr(2)) +
                                  " declarations are refused in a route");
            }
        }
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_buffer(FText.data(), FText.size(), pugi::parse_default);
        if (!parsed) {
            throw TInputError(TLineAt{FName, LineAt(FText, static_cast<std::size_t>(parsed.offset))}, std::string("not well-formed XML: ") + parsed.description());
        }
        // Checked before the content is read, and by a walk that does not recurse itself.
        if (Depth(document) > MaximumXmlDepth) {
            throw TInputError(FName, std::string("elements nested deeper than ") + std::to_string(MaximumXmlDepth) +
                              " levels are refused");
        }
        const pugi::xml_node root = document.document_element();
        const std::string_view kind = LocalName(root.name());
        // A requested format is checked against the root element, so a KML file read as GPX fails
        // with a message saying so. Without a request the root alone decides below.
        if (FFormat) {
            const bool gpx = *FFormat == TRouteFormat::Gpx;
            if (kind != (gpx ? "gpx" : "kml")) {
                throw TInputError(TLineAt{FName, Line(root)}, std::string("not ") + (gpx ? "GPX" : "KML") + ": the root element is <" +
                                  Escaped(root.name()) + ">, not <" + (gpx ? "gpx" : "kml") + ">");
            }
        }
        if (kind == "gpx") {
            ReadGpx(root);
        } else if (kind == "kml") {
            ReadKml(root);
        } else {
            throw TInputError(TLineAt{FName, Line(root)}, std::string("not a route: an XML file whose root is <") + Escaped(root.name()) +
                              ">, not <gpx> or <kml>");
        }
        return FList.Finish();
    }

private:
    // Looked up among the line ends found once, so that a track of any length is read in linear time.
    std::size_t Line(pugi::xml_node node) {
        // The table is built at the first call. Because the text's end is appended as well, it is
        // not empty afterwards even for a text without any LF, so it is built just once.
        if (FLineEnds.empty()) {
            for (std::size_t at = FText.find('\n'); at != std::string::npos; at = FText.find('\n', at + 1)) {
                FLineEnds.push_back(at);
            }
            FLineEnds.push_back(FText.size());
        }
        const auto offset = static_cast<std::size_t>(node.offset_debug());
        return 1 + static_cast<std::size_t>(std::lower_bound(FLineEnds.begin(), FLineEnds.end(), offset) - FLineEnds.begin());
    }

    // Uses a single kind of point: track points if there are any, else route points, else
    // waypoints. Points of several tracks or segments become one sequence. With none of the three,
    // nothing is added and Finish reports the empty route.
    void ReadGpx(pugi::xml_node root) {
        std::vector<pugi::xml_node> kinds[3];  // track points, route points, waypoints
        WalkElements(root, [&kinds](pugi::xml_node node) {
            const std::string_view name = LocalName(node.name());
            const int kind = name == "trkpt" ? 0 : name == "rtept" ? 1 : name == "wpt" ? 2 : -1;
            if (kind >= 0) {
                kinds[kind].push_back(node);
                // A point's own children are looked up later by name, so the walk need not go into
                // it.
                return false;
            }
            return true;
        });
        for (const auto& points : kinds) {
            if (points.empty()) {
                continue;
            }
            for (const pugi::xml_node point : points) {
                const std::string where = At(FName, Line(point));
                const auto latitude = Attribute(point, "lat", where);
                const auto longitude = Attribute(point, "lon", where);
                std::optional<double> altitude;
                if (const pugi::xml_node elevation = Child(point, "ele")) {
                    altitude = ReadDouble(elevation.child_value());
                    // A missing <ele> is allowed and leaves the altitude unset, but one that is
                    // present must hold a number.
                    if (!altitude) {
                        throw TInputError(TLineAt{FName, Line(elevation)}, "the elevation " + Echo(Trimmed(elevation.child_value())) + " is not a number");
                    }
                }
                std::optional<std::string_view> time;
                if (const pugi::xml_node stamp = Child(point, "time")) {
                    // The view points into the parsed document, which lives until Read returns. A
                    // <time> that is present but empty still counts as a given time.
                    time = stamp.child_value();
                }
                FList.Add(where, latitude, longitude, altitude, time);
            }
            // Stops after the first kind that has points, so waypoints are not mixed into a track.
            return;
        }
    }

    // Both a missing attribute and one that is not a number are errors, since a point cannot do
    // without its latitude and longitude.
    static double Attribute(pugi::xml_node node, const char* name, const std::string& where) {
        const pugi::xml_attribute attribute = node.attribute(name);
        if (!attribute) {
            throw TInputError(where, std::string("<") + Escaped(node.name()) + "> has no " + name + " attribute");
        }
        const std::optional<double> value = ReadDouble(attribute.value());
        if (!value) {
            throw TInputError(where, std::string(name) + "=" + Echo(attribute.value()) + " is not a number");
        }
        return *value;
    }

    // Appends each LineString and Track in document order to the same list; other geometry adds
    // nothing. A timed Track and an untimed LineString in one file therefore fail the check in
    // TPointList::Add that times are given throughout or not at all.
    void ReadKml(pugi::xml_node root) {
        WalkElements(root, [this](pugi::xml_node node) {
            const std::string_view name = LocalName(node.name());
            if (name == "LineString") {
                ReadCoordinates(Child(node, "coordinates"), node);
                return false;
            }
            if (name == "Track") {
                ReadTrack(node);
                return false;
            }
            return true;
        });
    }

    // "lon,lat[,alt] lon,lat[,alt] ...", tuples apart by whitespace.
    void ReadCoordinates(pugi::xml_node coordinates, pugi::xml_node owner) {
        if (!coordinates) {
            throw TInputError(TLineAt{FName, Line(owner)}, "<LineString> has no <coordinates>");
        }
        const pugi::xml_node text = coordinates.first_child();
        const std::string_view tuples = text ? text.value() : "";
        // Lines are counted from where the text begins, because its tuples are not nodes with
        // offsets of their own.
        const std::size_t baseLine = text ? Line(text) : Line(coordinates);
        std::size_t at = 0;
        std::size_t line = baseLine;
        std::size_t counted = 0;
        while (at < tuples.size()) {
            const std::size_t start = tuples.find_first_not_of(Whitespace, at);
            if (start == std::string_view::npos) {
                break;
            }
            std::size_t end = tuples.find_first_of(Whitespace, start);
            end = end == std::string_view::npos ? tuples.size() : end;
            line += static_cast<std::size_t>(std::count(tuples.begin() + static_cast<std::ptrdiff_t>(counted),
                                                        tuples.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
            counted = start;
            AddTuple(tuples.substr(start, end - start), ',', At(FName, line), std::nullopt);
            at = end;
        }
    }

    // <when> and <gx:coord> ("lon lat alt") in pairs, in order.
    void ReadTrack(pugi::xml_node track) {
        // Times and coordinates are gathered separately and paired by index, so they may alternate
        // or come as two blocks.
        std::vector<pugi::xml_node> whens;
        std::vector<pugi::xml_node> coords;
        for (pugi::xml_node child = track.first_child(); child; child = child.next_sibling()) {
            const std::string_view name = LocalName(child.name());
            if (name == "when") {
                whens.push_back(child);
            } else if (name == "coord") {
                coords.push_back(child);
            }
        }
        // No <when> at all means an untimed track. Otherwise the counts must match, or the
        // indexing below would run past the end of `whens` or pair the wrong values.
        if (!whens.empty() && whens.size() != coords.size()) {
            throw TInputError(TLineAt{FName, Line(track)}, std::string("<gx:Track> has ") + std::to_string(whens.size()) + " <when> and " +
                              std::to_string(coords.size()) + " <gx:coord>");
        }
        for (std::size_t index = 0; index < coords.size(); ++index) {
            const std::optional<std::string_view> time =
                whens.empty() ? std::nullopt : std::optional<std::string_view>(whens[index].child_value());
            AddTuple(Trimmed(coords[index].child_value()), ' ', At(FName, Line(coords[index])), time);
        }
    }

    // Splits one tuple into its numbers and adds the point. A space as separator stands for any
    // run of whitespace; with a comma, blanks around a number are left for ReadDouble to trim.
    void AddTuple(std::string_view tuple, char separator, const std::string& where, std::optional<std::string_view> time) {
        std::vector<std::string_view> parts;
        std::size_t at = 0;
        for (;;) {
            std::size_t next = tuple.find(separator, at);
            if (separator == ' ') {
                next = tuple.find_first_of(Whitespace, at);
            }
            parts.push_back(tuple.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
            if (next == std::string_view::npos) {
                break;
            }
            // Skips a whole run of separators, so "10  59" gives two parts. If nothing follows the
            // run the split ends, and a trailing separator adds no empty part.
            at = tuple.find_first_not_of(separator == ' ' ? Whitespace : std::string_view(&separator, 1), next);
            if (at == std::string_view::npos) {
                break;
            }
        }
        // With any count other than two or three, both values stay empty and the check below
        // refuses the tuple.
        const auto longitude = parts.size() >= 2 && parts.size() <= 3 ? ReadDouble(parts[0]) : std::nullopt;
        const auto latitude = parts.size() >= 2 && parts.size() <= 3 ? ReadDouble(parts[1]) : std::nullopt;
        const auto altitude = parts.size() == 3 ? ReadDouble(parts[2]) : std::nullopt;
        // The part count tells an altitude that was left out, which is fine, from one that could
        // not be read, which is an error.
        if (!longitude || !latitude || (parts.size() == 3 && !altitude)) {
            throw TInputError(where, Echo(tuple) + " is not a coordinate (longitude" +
                              std::string(1, separator) + "latitude[" + std::string(1, separator) + "altitude])");
        }
        // The tuple has longitude first while Add takes latitude first, so the two change places
        // here.
        FList.Add(where, *latitude, *longitude, altitude, time);
    }

    const std::string& FText;
    const std::string& FName;
    std::optional<TRouteFormat> FFormat;
    TPointList FList;
    // Offsets of every LF in the text, then the text's end.
    std::vector<std::size_t> FLineEnds;
};

// ----- GeoJSON -----

class TJsonRoute {
public:
    // Keeps references to the text and the name, which must outlive the reader.
    TJsonRoute(const std::string& text, const std::string& name) : FText(text), FName(name), FList(name) {}

    std::vector<TRoutePoint> Read() {
        nlohmann::json document;
        try {
            document = ParseJsonText(FText);
        } catch (const TJsonTextError& error) {
            throw TInputError(TLineAt{FName, LineOfOffset(FText, error.Offset)}, error.Syntax ? "not valid JSON" : error.what());
        }
        // The tests rely on their order: contains comes before the index, because operator[] on a
        // json object that is not const would insert a missing key.
        if (!document.is_object() || !document.contains("type") || !document["type"].is_string()) {
            throw TInputError(FName, "not a route: a JSON file without a GeoJSON \"type\"");
        }
        // The path starts empty and grows as a JSON pointer on the way down, for example
        // /features/0/geometry/coordinates/3, so that an error can name the exact element.
        Geometry(document, "");
        return FList.Finish();
    }

private:
    [[noreturn]] void Fail(const std::string& path, const std::string& reason) const {
        throw TInputError(TPointerAt{FName, path.empty() ? "/" : path}, reason);
    }

    // Fetches a required member after checking its type with the predicate `is`, such as is_array.
    // It returns a reference into the document, so nothing is copied.
    const nlohmann::json& Member(const nlohmann::json& object, const char* key, const std::string& path,
                                 bool (nlohmann::json::*is)() const noexcept, const char* kind) const {
        // contains must come before the index: operator[] on a const json object requires the key
        // to exist.
        if (!object.is_object() || !object.contains(key) || !(object[key].*is)()) {
            Fail(path + "/" + key, std::string("missing or not ") + kind);
        }
        return object[key];
    }

    // Goes down through collections and features by calling itself, and adds the positions of each
    // line it meets. The lines end up in one list in document order, whichever feature they came
    // from.
    void Geometry(const nlohmann::json& node, const std::string& path) {
        if (!node.is_object()) {
            Fail(path, "not a GeoJSON object");
        }
        const std::string type = Member(node, "type", path, &nlohmann::json::is_string, "a string").get<std::string>();
        if (type == "FeatureCollection") {
            const auto& features = Member(node, "features", path, &nlohmann::json::is_array, "an array");
            for (std::size_t index = 0; index < features.size(); ++index) {
                Geometry(features[index], path + "/features/" + std::to_string(index));
            }
        } else if (type == "Feature") {
            // A feature may have no geometry, or a null one; it is passed over rather than
            // refused.
            if (node.contains("geometry") && !node["geometry"].is_null()) {
                Geometry(node["geometry"], path + "/geometry");
            }
        } else if (type == "GeometryCollection") {
            const auto& geometries = Member(node, "geometries", path, &nlohmann::json::is_array, "an array");
            for (std::size_t index = 0; index < geometries.size(); ++index) {
                Geometry(geometries[index], path + "/geometries/" + std::to_string(index));
            }
        } else if (type == "LineString") {
            Line(Member(node, "coordinates", path, &nlohmann::json::is_array, "an array"), path + "/coordinates");
        } else if (type == "MultiLineString") {
            const auto& lines = Member(node, "coordinates", path, &nlohmann::json::is_array, "an array");
            for (std::size_t index = 0; index < lines.size(); ++index) {
                Line(lines[index], path + "/coordinates/" + std::to_string(index));
            }
        }
        // Points and polygons are not part of a route: they are passed over.
    }

    void Line(const nlohmann::json& positions, const std::string& path) {
        if (!positions.is_array()) {
            Fail(path, "not an array of positions");
        }
        for (std::size_t index = 0; index < positions.size(); ++index) {
            const std::string where = path + "/" + std::to_string(index);
            const nlohmann::json& position = positions[index];
            if (!position.is_array() || position.size() < 2 || position.size() > 3 ||
                !std::all_of(position.begin(), position.end(), [](const nlohmann::json& v) { return v.is_number(); })) {
                Fail(where, "not a position [longitude, latitude(, altitude)]");
            }
            const std::optional<double> altitude =
                position.size() == 3 ? std::optional<double>(position[2].get<double>()) : std::nullopt;
            // GeoJSON puts longitude first, so index 1 is passed as the latitude. No time is read
            // from this format, so its routes are always untimed.
            FList.Add(FName + ": " + where, position[1].get<double>(), position[0].get<double>(), altitude, std::nullopt);
        }
    }

    const std::string& FText;
    const std::string& FName;
    TPointList FList;
};

// ----- CSV -----

std::string Lowered(std::string_view text) {
    // Changes only A to Z and leaves other bytes as they are, so UTF-8 text survives and the
    // locale has no influence.
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

// Splits at commas first, then trims each field and takes off one pair of surrounding quotes. An
// empty field is kept: "10, 20," gives three fields, the last one empty, so that positions keep
// matching the header.
std::vector<std::string_view> CsvFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = line.find(',', at);
        std::string_view field = Trimmed(line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
            field = field.substr(1, field.size() - 2);
        }
        fields.push_back(field);
        if (comma == std::string_view::npos) {
            return fields;
        }
        at = comma + 1;
    }
}

// The first line that is not blank is the header and fixes where each column is; each later one
// that is not blank is a point. Columns with other names are ignored, though they still count as
// fields.
std::vector<TRoutePoint> ReadCsv(const std::string& text, const std::string& name) {
    struct TColumn {
        std::initializer_list<std::string_view> Names;
        // Stays empty when the header does not name the column.
        std::optional<std::size_t> Index;
    };
    TColumn latitude{{"lat", "latitude"}, {}};
    TColumn longitude{{"lon", "lng", "long", "longitude"}, {}};
    TColumn altitude{{"alt", "altitude", "ele", "elevation"}, {}};
    TColumn time{{"time", "timestamp"}, {}};
    // Pointers, so that the header loop sets Index in the four variables themselves and not in
    // copies.
    TColumn* columns[] = {&latitude, &longitude, &altitude, &time};

    TPointList list(name);
    std::size_t lineNumber = 0;
    std::size_t fieldCount = 0;
    std::size_t at = 0;
    bool header = true;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string_view line = Trimmed(std::string_view(text).substr(at, end - at));
        at = end + 1;
        // Blank lines are counted before they are skipped, so the numbers in messages match the
        // file.
        ++lineNumber;
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> fields = CsvFields(line);
        const std::string where = At(name, lineNumber);
        if (header) {
            for (std::size_t index = 0; index < fields.size(); ++index) {
                const std::string field = Lowered(fields[index]);
                for (TColumn* column : columns) {
                    if (std::find(column->Names.begin(), column->Names.end(), field) != column->Names.end()) {
                        // Two spellings of one column also clash, as it would be unclear which to
                        // use: "lat,lon,latitude" is reported as naming lat twice, in columns 1
                        // and 3.
                        if (column->Index) {
                            throw TInputError(where, "the header names " + std::string(*column->Names.begin()) + " twice (columns " +
                                                         std::to_string(*column->Index + 1) + " and " + std::to_string(index + 1) + ")");
                        }
                        column->Index = index;
                    }
                }
            }
            // Text not recognised as another format is read as CSV, so this is where an unrelated
            // text file usually ends up; hence the message lists all the formats.
            if (!latitude.Index || !longitude.Index) {
                throw TInputError(where, "not a route: GPX, KML, GeoJSON, or CSV whose header names lat and lon");
            }
            fieldCount = fields.size();
            header = false;
            continue;
        }
        // Equal counts also guarantee that the column indexes found in the header are valid for
        // this line.
        if (fields.size() != fieldCount) {
            throw TInputError(where, std::string("") + std::to_string(fields.size()) + " fields where the header has " +
                              std::to_string(fieldCount));
        }
        // An absent column and an empty field both give no value, and the caller decides whether
        // that is allowed; a field with text that is not a number is an error at once.
        const auto number = [&](const TColumn& column, const char* what) -> std::optional<double> {
            if (!column.Index || fields[*column.Index].empty()) {
                return std::nullopt;
            }
            const std::optional<double> value = ReadDouble(fields[*column.Index]);
            if (!value) {
                throw TInputError(where, std::string("the ") + what + " " + Echo(fields[*column.Index]) + " is not a number");
            }
            return value;
        };
        const std::optional<double> lat = number(latitude, "latitude");
        const std::optional<double> lon = number(longitude, "longitude");
        if (!lat || !lon) {
            throw TInputError(where, "a point needs both lat and lon");
        }
        // An empty time field counts as no time. If the first point has a time, such a line is
        // then refused by Add.
        const std::optional<std::string_view> stamp =
            time.Index && !fields[*time.Index].empty() ? std::optional<std::string_view>(fields[*time.Index]) : std::nullopt;
        list.Add(where, *lat, *lon, number(altitude, "altitude"), stamp);
    }
    if (header) {
        throw TInputError(name, "empty route: the file has nothing in it");
    }
    // A header with no data lines after it reaches this point and is refused as an empty route.
    return list.Finish();
}

} // namespace

// The name must match exactly, including case; an unknown name gives nothing and the caller has to
// deal with it.
std::optional<TRouteFormat> RouteFormatNamed(std::string_view name) {
    for (const auto& [text, format] : RouteFormatNames) {
        if (text == name) {
            return format;
        }
    }
    return std::nullopt;
}

std::vector<TRoutePoint> ReadRouteText(const std::string& text, const std::string& name,
                                       std::optional<TRouteFormat> format) {
    std::string_view content = text;
    // Left in place, the mark would be taken for the first character and send XML or JSON to the
    // CSV reader. In a CSV file it would stick to the first column name, so that "lat" would not
    // be recognised.
    if (content.starts_with(ByteOrderMark)) {
        content.remove_prefix(ByteOrderMark.size());
    }
    const std::size_t first = content.find_first_not_of(Whitespace);
    if (first == std::string_view::npos) {
        throw TInputError(name, "empty route: the file has nothing in it");
    }
    // A text format has no null characters. UTF-16 text is refused here too when it holds ASCII
    // characters, since each of those carries a zero byte.
    if (content.find('\0') != std::string_view::npos) {
        throw TInputError(name, "not a route: binary data, not GPX, KML, GeoJSON or CSV");
    }
    // The content is guessed only when no format is given. A leading '[' goes to the GeoJSON
    // reader, which refuses it with a message about GeoJSON, clearer than a complaint about CSV
    // columns.
    if (!format) {
        switch (content[first]) {
        case '<':
            // The first character cannot tell GPX from KML, so no format is passed and the root
            // element decides.
            return TXmlRoute(text, name, std::nullopt).Read();
        case '{':
        case '[':
            format = TRouteFormat::GeoJson;
            break;
        default:
            format = TRouteFormat::Csv;
            break;
        }
    }
    switch (*format) {
    case TRouteFormat::Gpx:
    case TRouteFormat::Kml:
        return TXmlRoute(text, name, format).Read();
    case TRouteFormat::GeoJson:
        return TJsonRoute(text, name).Read();
    case TRouteFormat::Csv:
        break;
    }
    // Uses the content without the byte order mark; the mark is on the first line, so line numbers
    // stay the same.
    return ReadCsv(std::string(content), name);
}

// The path also serves as the name that error messages give for the route.
std::vector<TRoutePoint> ReadRouteFile(const TInputFileOpener& opener, const std::string& path) {
    const std::unique_ptr<TInputFile> file = OpenForReading(opener, path);
    return ReadRouteText(ReadAll(*file, path, MaximumRouteFileBytes), path);
}

} // namespace norvgps
