// The ranges the simulator's validating setters accept and the refusal each one reports, so that a
// state can be checked without building a simulator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace norvgps {

// The properties whose setters refuse a value, in the order a whole state is given to them.
enum class TLimitedField : std::uint8_t {
    LatitudeDegree,
    LatitudeMinute,
    LatitudeSecond,
    LongitudeDegree,
    LongitudeMinute,
    LongitudeSecond,
    Heading,
};

// A setter accepts 0 to Upper, both included; any other value keeps the field and shows Message.
struct TStateLimit {
    TLimitedField Field;
    double Upper;
    const char* Message;

    // NaN fails the lower test; every std::int32_t is exact as a double.
    constexpr bool Accepts(double value) const { return value >= 0 && !(value > Upper); }
};

inline constexpr std::array StateLimits{
    TStateLimit{TLimitedField::LatitudeDegree, 90, "Latitude Degree must be between 0 and 90."},
    TStateLimit{TLimitedField::LatitudeMinute, 59, "Latitude Minute must be between 0 and 59."},
    TStateLimit{TLimitedField::LatitudeSecond, 59, "Latitude Second must be between 0 and 59."},
    TStateLimit{TLimitedField::LongitudeDegree, 180, "Longitude Degree must be between 0 and 180."},
    TStateLimit{TLimitedField::LongitudeMinute, 59, "Longitude Minute must be between 0 and 59."},
    TStateLimit{TLimitedField::LongitudeSecond, 59, "Longitude Second must be between 0 and 59."},
    TStateLimit{TLimitedField::Heading, 359, "Heading must be between 0 and 359."},
};

constexpr const TStateLimit& LimitOf(TLimitedField field) { return StateLimits[static_cast<std::size_t>(field)]; }

// The table is indexed by its own fields.
static_assert([] {
    for (std::size_t index = 0; index < StateLimits.size(); ++index) {
        if (static_cast<std::size_t>(StateLimits[index].Field) != index) {
            return false;
        }
    }
    return true;
}());

} // namespace norvgps
