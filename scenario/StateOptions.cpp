/*
 * Moves receiver state between the optional fields a front end fills and the simulator's
 * properties. MergeState layers one set of options over another, StateRefusals lists what the
 * latitude, longitude and heading limits would refuse, and ApplyState hands the present fields to
 * the simulator's setters. ApplyState and StateRefusals both ask ThroughDegrees about seconds
 * between 59 and 60, so a value the check lets pass is one that is applied through decimal
 * degrees. The speed, degree and port helpers convert single values and hold no state.
 */
#include "scenario/StateOptions.h"

#include "units/Units.h"

#include <array>
#include <utility>

#include "nmea/Written.h"
#include "simulator/StateLimits.h"
#include "units/Angles.h"

namespace norvgps {
namespace {

// An exclusive bound: 59.0 itself goes through the ordinary setters, while 59.5 needs the route
// through degrees.
constexpr double LastWholeSecond = 59.0;

// The fields hold magnitudes and the hemisphere gives the sign, which is applied to the whole sum.
// So 0 degrees 30 minutes south gives -0.5, a sign that the degree field alone could not carry.
double SignedDegrees(std::int32_t degree, std::int32_t minute, double second, bool negative) {
    const double magnitude = degree + minute / units::MinutesPerDegree + second / units::SecondsPerDegree;
    return negative ? -magnitude : magnitude;
}

// Seconds past the setters' whole 59 and below 60, which only degrees can set.
bool LastSecond(double second) { return second > LastWholeSecond && second < units::SecondsPerArcMinute; }

// A second between 59 and 60 with a degree and minute the setters take; the degree at its limit
// takes no more.
template <typename TAngle>
bool ThroughDegrees(const TAngle& angle, TLimitedField degree, TLimitedField minute) {
    const TStateLimit& degrees = LimitOf(degree);
    // The degree must be strictly below its upper limit even where Accepts would take the limit
    // itself, because 59.5 seconds on top of it would pass the limit.
    return LastSecond(angle.Second) && degrees.Accepts(angle.Degree) && angle.Degree < degrees.Upper &&
           LimitOf(minute).Accepts(angle.Minute);
}

// A snapshot of the four fields, in the order TLatitudeOption declares them. It is taken before
// SetPositionDegrees overwrites both coordinates.
TLatitudeOption LatitudeOf(const TNorvGPSSimulator& simulator) {
    return {simulator.Latitude_Degree(), simulator.Latitude_Minute(), simulator.Latitude_Second(), simulator.Latitude_Direction()};
}

TLongitudeOption LongitudeOf(const TNorvGPSSimulator& simulator) {
    return {simulator.Longitude_Degree(), simulator.Longitude_Minute(), simulator.Longitude_Second(), simulator.Longitude_Direction()};
}

// Gives a coordinate the simulator held back to it: through the setters, or, when it was set
// through the degrees with a second past 59, through the degrees again, which give the same fields.
void SetLatitude(TNorvGPSSimulator& simulator, const TLatitudeOption& latitude) {
    if (LastSecond(latitude.Second)) {
        // SetPositionDegrees sets both coordinates at once, so the longitude is read back from the
        // simulator at this moment and handed over unchanged in meaning. That includes a longitude
        // set just before this call.
        simulator.SetPositionDegrees(DegreesOf(latitude), DegreesOf(LongitudeOf(simulator)));
        return;
    }
    simulator.SetLatitude_Degree(latitude.Degree);
    simulator.SetLatitude_Minute(latitude.Minute);
    simulator.SetLatitude_Second(latitude.Second);
    simulator.SetLatitude_Direction(latitude.Direction);
}

void SetLongitude(TNorvGPSSimulator& simulator, const TLongitudeOption& longitude) {
    if (LastSecond(longitude.Second)) {
        // The mirror of SetLatitude: the latitude the simulator now holds goes along with the
        // restored longitude.
        simulator.SetPositionDegrees(DegreesOf(LatitudeOf(simulator)), DegreesOf(longitude));
        return;
    }
    simulator.SetLongitude_Degree(longitude.Degree);
    simulator.SetLongitude_Minute(longitude.Minute);
    simulator.SetLongitude_Second(longitude.Second);
    simulator.SetLongitude_Direction(longitude.Direction);
}

} // namespace

// The position of a name here is the index of its flag in TStateOptions::Sentences, so the table's
// order must match on both sides.
std::vector<std::string_view> SentenceNames() {
    std::vector<std::string_view> names;
    for (const nmea::TWrittenSentence& sentence : nmea::WrittenSentences) {
        names.push_back(sentence.Type);
    }
    return names;
}

std::size_t SimulatorSentenceCount() { return nmea::OriginalSentenceCount; }

// Absent fields cause no setter call, so the simulator keeps what it has. Latitude comes before
// longitude, and each branch through degrees restores the other coordinate.
void ApplyState(TNorvGPSSimulator& simulator, const TStateOptions& state) {
    // A second between 59 and 60 (from decimal degrees, or D:M:S) goes through the degrees, which
    // carry it into the minute where the sentences' rounding would write 60; the window's whole
    // seconds never reach it.
    if (state.Latitude && ThroughDegrees(*state.Latitude, TLimitedField::LatitudeDegree, TLimitedField::LatitudeMinute)) {
        // Must be read before the next call, whose 0.0 is only a placeholder that overwrites the
        // longitude. Restoring it field by field spares an ordinary longitude the rounding of a
        // trip through decimal degrees.
        const TLongitudeOption kept = LongitudeOf(simulator);
        simulator.SetPositionDegrees(DegreesOf(*state.Latitude), 0.0);
        SetLongitude(simulator, kept);
    } else if (state.Latitude) {
        // The ordinary route, which also takes seconds that ThroughDegrees turned down, such as 75
        // or 59.5 at the highest degree, so that the setter judges them.
        simulator.SetLatitude_Degree(state.Latitude->Degree);
        simulator.SetLatitude_Minute(state.Latitude->Minute);
        simulator.SetLatitude_Second(state.Latitude->Second);
        simulator.SetLatitude_Direction(state.Latitude->Direction);
    }
    if (state.Longitude && ThroughDegrees(*state.Longitude, TLimitedField::LongitudeDegree, TLimitedField::LongitudeMinute)) {
        // By now this holds the latitude applied above, if the state gave one, so setting the
        // longitude does not lose it.
        const TLatitudeOption kept = LatitudeOf(simulator);
        simulator.SetPositionDegrees(0.0, DegreesOf(*state.Longitude));
        SetLatitude(simulator, kept);
    } else if (state.Longitude) {
        simulator.SetLongitude_Degree(state.Longitude->Degree);
        simulator.SetLongitude_Minute(state.Longitude->Minute);
        simulator.SetLongitude_Second(state.Longitude->Second);
        simulator.SetLongitude_Direction(state.Longitude->Direction);
    }
    if (state.Heading) {
        simulator.SetHeading(*state.Heading);
    }
    if (const std::optional<double> knots = SpeedKnotsOf(state)) {
        simulator.SetSpeed(*knots);
    }
    // Pairs each optional, by reference into `state`, with the setter for it. Only setters taking
    // one double fit here, and StateRefusals checks none of these values.
    const std::pair<const std::optional<double>&, void (TNorvGPSSimulator::*)(double)> plain[] = {
        {state.Altitude, &TNorvGPSSimulator::SetAltitude},
        {state.MagneticHeading, &TNorvGPSSimulator::SetMagnetic_Heading},
        {state.MagneticVariation, &TNorvGPSSimulator::SetMagnetic_Variation},
        {state.PDOP, &TNorvGPSSimulator::SetPDOP},
        {state.HDOP, &TNorvGPSSimulator::SetHDOP},
        {state.VDOP, &TNorvGPSSimulator::SetVDOP},
        {state.GeoHeight, &TNorvGPSSimulator::SetGeo_Height},
    };
    for (const auto& [value, set] : plain) {
        if (value) {
            (simulator.*set)(*value);
        }
    }
    if (state.Declination) {
        simulator.SetDeclination(*state.Declination);
    }
    if (state.Sentences) {
        // The sentences only a profile writes have no switch here; the renderer takes them.
        for (std::size_t index = 0; index < nmea::OriginalSentenceCount && index < state.Sentences->size(); ++index) {
            // The loop stops at the shorter of the two counts, so a list with too few flags leaves
            // the remaining switches as they were.
            simulator.SetSentenceEnabled(nmea::SentenceKindAt(index), (*state.Sentences)[index]);
        }
    }
    if (state.Strict) {
        simulator.SetStrict_NMEA(*state.Strict);
    }
}

// Needs no simulator and changes nothing. Each field is tested on its own, so one bad coordinate
// can add up to three messages.
std::vector<std::string> StateRefusals(const TStateOptions& state) {
    std::vector<std::string> refusals;
    // `throughDegrees` pardons a value outside its limit. For 48:07:59.5 the second is pardoned,
    // since ApplyState will set it through degrees; with the degree at its upper limit it is not,
    // and the message is listed.
    const auto check = [&refusals](TLimitedField field, double value, bool throughDegrees = false) {
        if (const TStateLimit& limit = LimitOf(field); !limit.Accepts(value) && !throughDegrees) {
            refusals.emplace_back(limit.Message);
        }
    };
    if (state.Latitude) {
        check(TLimitedField::LatitudeDegree, state.Latitude->Degree);
        check(TLimitedField::LatitudeMinute, state.Latitude->Minute);
        check(TLimitedField::LatitudeSecond, state.Latitude->Second,
              ThroughDegrees(*state.Latitude, TLimitedField::LatitudeDegree, TLimitedField::LatitudeMinute));
    }
    if (state.Longitude) {
        check(TLimitedField::LongitudeDegree, state.Longitude->Degree);
        check(TLimitedField::LongitudeMinute, state.Longitude->Minute);
        check(TLimitedField::LongitudeSecond, state.Longitude->Second,
              ThroughDegrees(*state.Longitude, TLimitedField::LongitudeDegree, TLimitedField::LongitudeMinute));
    }
    if (state.Heading) {
        check(TLimitedField::Heading, *state.Heading);
    }
    return refusals;
}

// Where both give a field, `from` wins, so layers are merged from the weakest to the strongest. A
// field added to TStateOptions needs its own line here, or merging drops it.
void MergeState(TStateOptions& into, const TStateOptions& from) {
    // Tests presence, not the value: a given `false`, 0 or null pointer still replaces the target.
    // Coordinates and lists are replaced whole, never combined.
    const auto take = [](auto& target, const auto& source) {
        if (source) {
            target = source;
        }
    };
    take(into.Latitude, from.Latitude);
    take(into.Longitude, from.Longitude);
    take(into.Heading, from.Heading);
    // Both units are copied together, the empty one too. If 50 km/h were merged over 10 knots
    // without clearing the knots, SpeedKnotsOf would still answer 10.
    if (from.SpeedKmh || from.SpeedKnots) {
        into.SpeedKmh = from.SpeedKmh;
        into.SpeedKnots = from.SpeedKnots;
    }
    take(into.Altitude, from.Altitude);
    take(into.MagneticHeading, from.MagneticHeading);
    take(into.MagneticVariation, from.MagneticVariation);
    take(into.Declination, from.Declination);
    take(into.PDOP, from.PDOP);
    take(into.HDOP, from.HDOP);
    take(into.VDOP, from.VDOP);
    take(into.GeoHeight, from.GeoHeight);
    take(into.Sentences, from.Sentences);
    take(into.Strict, from.Strict);
    take(into.Sky, from.Sky);
    take(into.Gnss, from.Gnss);
    take(into.Mask, from.Mask);
    take(into.Ephemeris, from.Ephemeris);
    take(into.Nmea, from.Nmea);
    take(into.Receiver, from.Receiver);
    take(into.Protocol, from.Protocol);
    take(into.Baud, from.Baud);
    take(into.Fix, from.Fix);
    take(into.DgpsAge, from.DgpsAge);
    take(into.DgpsStation, from.DgpsStation);
    take(into.Dynamics, from.Dynamics);
}

// Knots win when both units are given, the same precedence as in SpeedMetresPerSecondOf; the two
// must agree.
std::optional<double> SpeedKnotsOf(const TStateOptions& state) {
    if (state.SpeedKnots) {
        return state.SpeedKnots;
    }
    if (state.SpeedKmh) {
        return TNorvGPSSimulator::KmhToKnots(*state.SpeedKmh);
    }
    return std::nullopt;
}

// Converts straight from the unit given rather than through KmhToKnots, so a km/h speed takes one
// conversion, not two.
std::optional<double> SpeedMetresPerSecondOf(const TStateOptions& state) {
    if (state.SpeedKnots) {
        return units::KnotsToMetresPerSecond(*state.SpeedKnots);
    }
    if (state.SpeedKmh) {
        return units::KmhToMetresPerSecond(*state.SpeedKmh);
    }
    return std::nullopt;
}

// Both units are kept so that their precedence survives. Passing the result to ApplyState touches
// nothing but the speed.
TStateOptions SpeedOf(const TStateOptions& state) {
    TStateOptions speed;
    speed.SpeedKmh = state.SpeedKmh;
    speed.SpeedKnots = state.SpeedKnots;
    return speed;
}

double DegreesOf(const TLatitudeOption& latitude) {
    return SignedDegrees(latitude.Degree, latitude.Minute, latitude.Second, latitude.Direction == TLatDirection::South);
}

double DegreesOf(const TLongitudeOption& longitude) {
    return SignedDegrees(longitude.Degree, longitude.Minute, longitude.Second, longitude.Direction == TLongDirection::West);
}

// The match is exact and case-sensitive: "COM5" is found, "com5" is not.
std::optional<TCommPort> PortNamed(std::string_view name)
{
    for (const TPortChoice& choice : PortChoices) {
        if (choice.Name == name)
            return choice.Port;
    }
    return std::nullopt;
}

std::string_view PortName(TCommPort port)
{
    for (const TPortChoice& choice : PortChoices) {
        if (choice.Port == port)
            return choice.Name;
    }
    // A port outside the table is answered with the first name, so the result is a name from the
    // table in every case.
    return PortChoices.front().Name;
}

} // namespace norvgps
