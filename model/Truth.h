// Where the receiver truly is at one instant: what a scenario yields and a receiver reports on.
#pragma once

#include "model/SimTime.h"

namespace norvgps {

struct TTruth {
    TSimMillis Time = 0;
    // WGS84 geodetic position in signed decimal degrees (north and east positive);
    // longitude in (-180, 180].
    double Latitude = 0.0;
    double Longitude = 0.0;
    // Metres above mean sea level, as the sentences' altitude field.
    double Altitude = 0.0;
    // Speed over ground in metres per second, and the true course over ground in degrees [0, 360).
    double SpeedMetresPerSecond = 0.0;
    double CourseDegrees = 0.0;
};

} // namespace norvgps
