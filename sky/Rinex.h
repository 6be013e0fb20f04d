// Reading broadcast ephemerides from RINEX navigation files, versions 2 (GPS) and 3 (GPS,
// Galileo and BeiDou records; other systems' records are passed over).
#pragma once

#include <istream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/InputError.h"
#include "sky/Orbit.h"

namespace norvgps::sky {

// A file that cannot serve as ephemerides; what() reads "FILE:LINE: reason".
class TEphemerisError : public TInputError {
public:
    using TInputError::TInputError;
};

struct TEphemerides {
    // GPS - UTC in seconds, from the header (DefaultLeapSeconds when it states none).
    int LeapSeconds = DefaultLeapSeconds;
    // Every record of the wanted systems, in file order.
    std::vector<TKeplerOrbit> Records;
};

// Reads the navigation file `in`, named `fileName` in errors, keeping the records of `systems`
// (GLONASS records, which are not Keplerian, are never kept). Throws TEphemerisError when the
// text is not a RINEX 2 or 3 navigation file, a number is malformed, a record is cut short, or
// no record of any of `systems` is found.
TEphemerides ReadNavigation(std::istream& in, const std::string& fileName, std::span<const TGnss> systems);

} // namespace norvgps::sky
