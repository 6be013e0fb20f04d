// The receiver's state as a front end gives it (the command line, a scenario file, the control
// channel, the window): one struct, one way to give it to the simulator, one set of checks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/Dynamics.h"
#include "simulator/NorvGPSSimulator.h"
#include "receiver/SkyReceiver.h"

namespace norvgps {

// A virtual port by the name users give it.
struct TPortChoice {
    std::string_view Name;
    TCommPort Port;
};

// Every virtual port, by name, in the order help and completion list them.
inline constexpr std::array PortChoices{
    TPortChoice{"COM5", TCommPort::COM5}, TPortChoice{"COM6", TCommPort::COM6}, TPortChoice{"COM7", TCommPort::COM7},
    TPortChoice{"COM8", TCommPort::COM8}, TPortChoice{"COM9", TCommPort::COM9},
};

// The port called `name`, if there is one.
std::optional<TCommPort> PortNamed(std::string_view name);
// "COM5" for COM5, and so on.
std::string_view PortName(TCommPort port);

struct TLatitudeOption {
    std::int32_t Degree = 0;
    std::int32_t Minute = 0;
    double Second = 0.0;
    TLatDirection Direction = TLatDirection::North;
};

struct TLongitudeOption {
    std::int32_t Degree = 0;
    std::int32_t Minute = 0;
    double Second = 0.0;
    TLongDirection Direction = TLongDirection::East;
};

// The fastest speed a front end accepts: the speed of light, in km/h. Faster speeds would only
// overflow the sentences' numbers and the moving position.
inline constexpr double MaximumSpeedKmh = 1'079'252'848.8;

// The simulator's state; what is absent keeps the component's current value.
struct TStateOptions {
    std::optional<TLatitudeOption> Latitude;
    std::optional<TLongitudeOption> Longitude;
    std::optional<double> Heading;
    std::optional<double> SpeedKmh;
    std::optional<double> SpeedKnots;
    std::optional<double> Altitude;
    std::optional<double> MagneticHeading;
    std::optional<double> MagneticVariation;
    std::optional<TLongDirection> Declination;
    std::optional<double> PDOP;
    std::optional<double> HDOP;
    std::optional<double> VDOP;
    std::optional<double> GeoHeight;
    // One flag for each entry of SentenceNames(), in that order.
    std::optional<std::vector<bool>> Sentences;
    std::optional<bool> Strict;
    // The receiver's sky and NMEA profile (receiver/SkyReceiver.h); the renderer applies them.
    std::optional<receiver::TSkySource> Sky;
    std::optional<std::vector<TGnss>> Gnss;
    std::optional<double> Mask;
    std::optional<std::string> Ephemeris;
    std::optional<receiver::TNmeaProfile> Nmea;
    // A receiver's own layout of its profile (receiver/Receivers.h).
    std::optional<const receiver::TReceiverProfile*> Receiver;
    std::optional<receiver::TProtocol> Protocol;
    // The kind of fix the profiles report, and the age of corrections and the station they give.
    std::optional<TFixKind> Fix;
    std::optional<double> DgpsAge;
    std::optional<int> DgpsStation;
    // The serial line's speed in baud (faults/Line.h); 0 sends unpaced, as fast as the port takes it.
    std::optional<unsigned> Baud;
    // The limits a moving receiver keeps to; nothing: it changes its motion at once.
    std::optional<TDynamics> Dynamics;
};

// The names a sentence list takes, in the order of TStateOptions::Sentences: the simulator's own,
// in the order of its burst, then those only a profile writes.
std::vector<std::string_view> SentenceNames();
// How many of SentenceNames() come first as the simulator's own.
std::size_t SimulatorSentenceCount();

// Gives the simulator the state through its properties, the validated ones through their
// setters, which report each refused value to the simulator's error report.
void ApplyState(TNorvGPSSimulator& simulator, const TStateOptions& state);

// The simulator's refusals of `state` (its own messages, in the order ApplyState gives the values to
// its setters), read from the limits the setters check; empty when every value is accepted.
std::vector<std::string> StateRefusals(const TStateOptions& state);

// Copies every field `from` gives into `into` (a speed in one unit replaces the other).
void MergeState(TStateOptions& into, const TStateOptions& from);

// The state's speed in knots, when it gives one.
std::optional<double> SpeedKnotsOf(const TStateOptions& state);
// The state's speed in metres per second by the exact factors (knots win when both are given),
// when it gives one: the speed a moving receiver keeps to.
std::optional<double> SpeedMetresPerSecondOf(const TStateOptions& state);
// Only the speed of `state`, for those that take it apart from the rest.
TStateOptions SpeedOf(const TStateOptions& state);

// Signed decimal degrees of an angle as the state holds it.
double DegreesOf(const TLatitudeOption& latitude);
double DegreesOf(const TLongitudeOption& longitude);

} // namespace norvgps
