// What the one-burst benchmarks share: the four nominal constellations and a receiver over Munich
// driving east, written in NMEA 4.11.
#pragma once

#include <iterator>

#include "receiver/NmeaProfile.h"
#include "sky/Sky.h"

namespace norvgps::bench {

inline constexpr TGnss FourSystems[] = {TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou};

struct TFourSystemScene {
    sky::TOrbitSky Orbits = sky::TOrbitSky::Nominal(FourSystems);
    receiver::TProfileOptions Options = [] {
        receiver::TProfileOptions options;
        options.Profile = receiver::TNmeaProfile::Nmea411;
        options.Systems.assign(std::begin(FourSystems), std::end(FourSystems));
        return options;
    }();
    TTruth Truth = [] {
        TTruth truth;
        truth.Time = InstantOf(TDateTime{2026, 12, 15, 6, 0, 0, 0});
        truth.Latitude = 48.1172;
        truth.Longitude = 11.5167;
        truth.Altitude = 545.0;
        truth.SpeedMetresPerSecond = 27.8;
        truth.CourseDegrees = 84.0;
        return truth;
    }();
};

} // namespace norvgps::bench
