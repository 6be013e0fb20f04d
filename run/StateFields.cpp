/*
 * Holds the one table of receiver state fields and the functions that look a field up, read its
 * text into a TStateOptions and show its present value as JSON. A value goes from text through the
 * field's Read, which parses and bounds it, into an optional slot that SetOnce fills a single
 * time. A bad value leaves as a TFieldRefusal built by Malformed or Refused, so messages share one
 * shape whichever source gave the text. The way back is ShownStateFields, which calls the table's
 * Shown functions on a running receiver. The lookups return pointers into the constant table, so
 * callers may keep them.
 */
#include "run/StateFields.h"

#include <algorithm>
#include <array>
#include <limits>
#include <sstream>

#include "faults/Line.h"
#include "nmea/Written.h"
#include "scenario/Dynamics.h"
#include "receiver/FixKind.h"
#include "receiver/SkyReceiver.h"

namespace norvgps {
namespace {

// How a coordinate is read and refused.
struct TCoordinateRule {
    // Malformed puts this after "is not ", so it reads as a noun phrase without a leading space.
    std::string_view Expected;
    // The largest whole angle, in degrees, and the refusal of one beyond it.
    std::int32_t MaximumDegrees;
    // Refused joins this straight to the echoed value, so the text must bring its own leading
    // space.
    std::string_view Beyond;
};

// MaximumDegrees has to agree with the number spelled out in the Beyond text; nothing ties the two
// together.
constexpr TCoordinateRule LatitudeRule{"D:M:S followed by N or S, or decimal degrees", 90,
                                       " is beyond 90 degrees: a latitude is at most 90:00:00"};
constexpr TCoordinateRule LongitudeRule{"D:M:S followed by E or W, or decimal degrees", 180,
                                        " is beyond 180 degrees: a longitude is at most 180:00:00"};

// D:M:S or decimal degrees by `read`; each part is range-tested by the simulator's setters, which
// accept the largest degree with any minutes and seconds, so the whole angle beyond it is refused here.
template <typename TAngle>
TAngle ReadCoordinate(std::string_view name, std::string_view value, const TCoordinateRule& rule,
                      TAngle (*read)(std::string_view)) {
    // Left unset until `read` returns. The handler below ends in Malformed, which never returns,
    // so no path goes on with an unset angle.
    TAngle angle;
    try {
        angle = read(value);
    } catch (const TValueError&) {
        Malformed(name, value, rule.Expected);
    }
    // Only the exact limit needs this test. For a latitude, 90:00:00 passes, 90:00:01 is refused,
    // and 48:07:02 does not get past the first comparison. A larger whole degree such as 91 also
    // passes here and is left to the setters.
    if (angle.Degree == rule.MaximumDegrees && (angle.Minute > 0 || angle.Second > 0.0)) {
        Refused(name, value, rule.Beyond);
    }
    return angle;
}

// A dilution of precision: a number from 0 up.
double DilutionValue(std::string_view name, std::string_view value) {
    // Text that is not a number is refused inside RealValue, so the sign test below only sees a
    // parsed number.
    const double dilution = RealValue(name, value);
    if (dilution < 0.0) {
        Refused(name, value, " is negative: a dilution of precision is 0 or more");
    }
    return dilution;
}

// A speed from 0 up to MaximumSpeedKmh, given in the unit that `kmhPerUnit` converts to km/h.
double SpeedValue(std::string_view name, std::string_view value, double kmhPerUnit, std::string_view unit) {
    // The number stays in the unit it was typed in; the result is not converted, and the caller
    // stores it in the slot of that unit.
    const double speed = RealValue(name, value);
    if (speed < 0.0) {
        Refused(name, value, " is negative: a speed over ground is 0 or more");
    }
    // The limit is brought to the caller's unit rather than the speed to km/h, so the refusal can
    // quote a maximum in the unit the user wrote. With a factor of 1.0 it is MaximumSpeedKmh
    // itself; for knots it is that figure divided by the km/h in one knot.
    const double limit = MaximumSpeedKmh / kmhPerUnit;
    if (speed > limit) {
        std::ostringstream why;
        // A stream shows six significant digits by default, which would round the quoted limit;
        // digits10 prints as many as a double reliably holds, 15 on the usual platforms.
        why.precision(std::numeric_limits<double>::digits10);
        why << " is faster than light: a speed is at most " << limit << " " << unit;
        Refused(name, value, why.str());
    }
    return speed;
}

// A sky option's text read by `read`, its refusal turned into a usage error that names the option.
template <typename TRead>
auto SkyText(std::string_view name, std::string_view value, TRead read) {
    // The counterpart of ReadValue for readers that refuse with std::invalid_argument. The
    // exception's text lands after "is not ", so such a reader has to word its message as what was
    // expected.
    try {
        return read(value);
    } catch (const std::invalid_argument& error) {
        Malformed(name, value, error.what());
    }
}

// A flag's text: given alone (empty) or "true" sets it, "false" clears it.
bool FlagValue(std::string_view name, std::string_view value) {
    // Empty text counts as set because an option written without a value arrives that way.
    // ReadStateOptions turns empty text away before it gets here, so this case serves callers that
    // use the rule's Read directly.
    if (value.empty() || value == "true") {
        return true;
    }
    if (value != "false") {
        Malformed(name, value, "true or false");
    }
    return false;
}

// Packs the simulator's separate parts into the same type ReadLatitude yields, so that DegreesOf
// can turn them into the one number get shows.
TLatitudeOption LatitudeOf(const TNorvGPSSimulator& s) {
    return {s.Latitude_Degree(), s.Latitude_Minute(), s.Latitude_Second(), s.Latitude_Direction()};
}

// The longitude counterpart of LatitudeOf, in the member order TLongitudeOption is filled in:
// degree, minute, second, side.
TLongitudeOption LongitudeOf(const TNorvGPSSimulator& s) {
    return {s.Longitude_Degree(), s.Longitude_Minute(), s.Longitude_Second(), s.Longitude_Direction()};
}

// The simulator's switched-on sentences, as a sentence list names them.
std::string SentenceList(const TNorvGPSSimulator& simulator) {
    // The order is that of WrittenSentences, not the order in which the user listed the sentences.
    // With nothing switched on the result is an empty string.
    std::string list;
    for (const nmea::TWrittenSentence& sentence : nmea::WrittenSentences) {
        if (simulator.SentenceEnabled(sentence.Kind)) {
            // The comma goes in front of every name but the first, so the list has no trailing
            // comma.
            list += (list.empty() ? "" : ",") + std::string(sentence.Type);
        }
    }
    return list;
}

// Rows follow the member order of TStateFieldRule: name, file group, old name, value form, help,
// Read, Shown. The lambdas capture nothing, which lets them convert to plain function pointers,
// and the Shown ones spell out the json return type because the pointer type demands it. A new
// field needs just a row here to reach the lookups, get and set. Row order is the order of help.
constexpr std::array Fields{
    TStateFieldRule{"--lat", "state", "", "D:M:S{N|S}|DEG",
                "latitude, for example 48:07:02N; the seconds may have decimals (48:07:02.25N); or decimal degrees, "
                "signed or with the letter (48.1172, -11.5, 11.5S)",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // The value is parsed before SetOnce looks at the slot, so a second value that
                    // is also malformed is reported as malformed, not as given twice. The same
                    // holds for the other rows.
                    SetOnce(s.Latitude, n, ReadCoordinate<TLatitudeOption>(n, v, LatitudeRule, ReadLatitude));
                },
                [](const TShownState& s) -> nlohmann::json { return DegreesOf(LatitudeOf(s.Simulator)); }},
    TStateFieldRule{"--lon", "state", "", "D:M:S{E|W}|DEG",
                "longitude, for example 011:31:00.5E; or decimal degrees, signed or with the letter (11.5167, -0.5, 11.5E)",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    SetOnce(s.Longitude, n, ReadCoordinate<TLongitudeOption>(n, v, LongitudeRule, ReadLongitude));
                },
                [](const TShownState& s) -> nlohmann::json { return DegreesOf(LongitudeOf(s.Simulator)); }},
    TStateFieldRule{"--heading", "state", "", "DEG", "course over ground in degrees true, 0 to 359",
                [](TStateOptions& s, std::string_view n, std::string_view v) { SetOnce(s.Heading, n, RealValue(n, v)); },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.Heading(); }},
    TStateFieldRule{"--speed-kmh", "state", "", "KMH", "speed over ground in km/h, 0 up to the speed of light (held in knots, times 0.5397)",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // Kept in its own slot, apart from SpeedKnots, so that ReadStateOptions can
                    // tell when both were given.
                    SetOnce(s.SpeedKmh, n, SpeedValue(n, v, 1.0, "km/h"));
                },
                [](const TShownState& s) -> nlohmann::json { return TNorvGPSSimulator::KnotsToKmh(s.Simulator.Speed()); }},
    TStateFieldRule{"--speed-knots", "state", "", "KN", "speed over ground in knots, 0 or more",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // KnotsToKmh(1.0) is the km/h in one knot; SpeedValue uses it only to scale
                    // the limit, and the knots are stored as typed.
                    SetOnce(s.SpeedKnots, n, SpeedValue(n, v, TNorvGPSSimulator::KnotsToKmh(1.0), "knots"));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.Speed(); }},
    TStateFieldRule{"--altitude", "state", "", "M", "altitude in metres",
                [](TStateOptions& s, std::string_view n, std::string_view v) { SetOnce(s.Altitude, n, RealValue(n, v)); },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.Altitude(); }},
    TStateFieldRule{"--mag-heading", "state", "", "DEG", "course over ground in degrees magnetic",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    SetOnce(s.MagneticHeading, n, RealValue(n, v));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.Magnetic_Heading(); }},
    TStateFieldRule{"--mag-variation", "state", "", "DEG", "magnetic variation in degrees",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    SetOnce(s.MagneticVariation, n, RealValue(n, v));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.Magnetic_Variation(); }},
    TStateFieldRule{"--declination", "state", "", "E|W", "side of the magnetic variation",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // The comparison is exact: "e" or "East" is refused. Because anything but the
                    // two letters ends here, the conditional below can take its second branch for
                    // W alone.
                    if (v != "E" && v != "W") {
                        Malformed(n, v, "E or W");
                    }
                    SetOnce(s.Declination, n, v == "E" ? TLongDirection::East : TLongDirection::West);
                },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.Declination() == TLongDirection::East ? "E" : "W"; }},
    TStateFieldRule{"--pdop", "state", "", "X", "position dilution of precision, 0 or more",
                [](TStateOptions& s, std::string_view n, std::string_view v) { SetOnce(s.PDOP, n, DilutionValue(n, v)); },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.PDOP(); }},
    TStateFieldRule{"--hdop", "state", "", "X", "horizontal dilution of precision, 0 or more",
                [](TStateOptions& s, std::string_view n, std::string_view v) { SetOnce(s.HDOP, n, DilutionValue(n, v)); },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.HDOP(); }},
    TStateFieldRule{"--vdop", "state", "", "X", "vertical dilution of precision, 0 or more",
                [](TStateOptions& s, std::string_view n, std::string_view v) { SetOnce(s.VDOP, n, DilutionValue(n, v)); },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.VDOP(); }},
    TStateFieldRule{"--geo-height", "state", "", "M", "geoidal separation in metres",
                [](TStateOptions& s, std::string_view n, std::string_view v) { SetOnce(s.GeoHeight, n, RealValue(n, v)); },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.Geo_Height(); }},
    TStateFieldRule{"--sentences", "", "", "LIST",
                "the sentences a burst carries, comma-separated from ZDA,GGA,GLL,VTG,RMC,GSA,GSV "
                "(default all; the burst keeps its fixed order), and with an NMEA profile also GNS,GST,GBS "
                "(never by default)",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // ReadValue rather than SkyText, because it tells a malformed list
                    // (TValueError) from a well-formed one that is refused (TValueRefusal) and
                    // words the two differently.
                    SetOnce(s.Sentences, n, ReadValue(n, v, ReadSentenceList));
                },
                [](const TShownState& s) -> nlohmann::json { return SentenceList(s.Simulator); }},
    TStateFieldRule{"--strict", "state", "", "",
                "standard NMEA 0183: UTC time and date, the standard $GPZDA fields, no empty line after a burst, "
                "numbers to a tenth so that no sentence passes 82 characters",
                [](TStateOptions& s, std::string_view n, std::string_view v) { SetOnce(s.Strict, n, FlagValue(n, v)); },
                [](const TShownState& s) -> nlohmann::json { return s.Simulator.Strict_NMEA(); }},
    TStateFieldRule{"--sky", "sky", "", "fixed|orbits",
                "fixed: the simulator's eleven satellites (default); orbits: satellites placed from orbits at the "
                "simulated time",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // SetOnce deduces its type from both the slot and the value, so the reader
                    // must return exactly the type the optional holds; a merely convertible type
                    // does not compile.
                    SetOnce(s.Sky, n, SkyText(n, v, receiver::SkySourceOf));
                },
                [](const TShownState& s) -> nlohmann::json { return receiver::NameOf(s.Sky.Sky); }},
    TStateFieldRule{"--gnss", "sky", "", "LIST",
                "the systems of --sky orbits, comma-separated from GP (GPS), GL (GLONASS), GA (Galileo), GB (BeiDou) "
                "(default GP)",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    SetOnce(s.Gnss, n, SkyText(n, v, receiver::SystemsOf));
                },
                [](const TShownState& s) -> nlohmann::json { return receiver::SystemsText(s.Sky.Systems); }},
    TStateFieldRule{"--mask", "sky", "", "DEG", "elevation mask of --sky orbits, 0 to 90 degrees (default 5)",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // Parsed outside SkyText so that text which is no number gets RealValue's
                    // refusal, and only a number out of range gets the one from CheckedMask.
                    const double mask = RealValue(n, v);
                    // The lambda ignores the text it is handed and checks the number already
                    // parsed. SkyText still takes the text, since a refusal echoes what the user
                    // typed, not the parsed number.
                    SetOnce(s.Mask, n, SkyText(n, v, [mask](std::string_view) { return receiver::CheckedMask(mask); }));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Sky.MaskDegrees; }},
    TStateFieldRule{"--ephemeris", "sky", "", "FILE",
                "broadcast ephemerides for --sky orbits, a RINEX 2 or 3 navigation file (default: nominal "
                "constellations)",
                [](TStateOptions& s, std::string_view n, std::string_view v) { SetOnce(s.Ephemeris, n, std::string(v)); },
                [](const TShownState& s) -> nlohmann::json { return s.Sky.EphemerisFile; }},
    TStateFieldRule{"--nmea", "", "profile", "2.3|4.11",
                "standard NMEA 0183 of that version, rendered from the receiver's report (UTC, standard ZDA, no "
                "empty line); a sky from orbits is written as 2.3 unless 4.11 is chosen",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // The slot stays empty when the option is not given, which differs from
                    // choosing a version. On the way out, a sky without a profile is shown as an
                    // empty string.
                    SetOnce(s.Nmea, n, SkyText(n, v, receiver::ProfileOf));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Sky.Profile ? std::string(receiver::NameOf(*s.Sky.Profile)) : std::string(); }},
    TStateFieldRule{"--receiver", "", "", "NAME",
                "write as that receiver does (norvgps receivers lists them): its NMEA version, sentences, decimals, "
                "talkers and signals, and its systems with --sky orbits; --nmea may repeat its version, not contradict it",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // Stores the address of what ReceiverOf returns, not a copy, so that object
                    // has to outlive the state. The lambda exists to turn the reference into the
                    // pointer the slot holds; get shows a null pointer as an empty name.
                    SetOnce(s.Receiver, n, SkyText(n, v, [](std::string_view name) { return &receiver::ReceiverOf(name); }));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Sky.Receiver != nullptr ? std::string(s.Sky.Receiver->Name) : std::string(); }},
    TStateFieldRule{"--protocol", "", "", "nmea|ubx|both",
                "what the bursts are written in: NMEA sentences (default), u-blox UBX binary messages, or both, the "
                "sentences first; UBX needs --nmea or --sky orbits",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    SetOnce(s.Protocol, n, SkyText(n, v, receiver::ProtocolOf));
                },
                [](const TShownState& s) -> nlohmann::json { return receiver::NameOf(s.Sky.Protocol); }},
    TStateFieldRule{"--fix", "state", "", "gps|dgps|rtk-float|rtk-fixed|dead-reckoning|manual|simulator",
                "the kind of fix an NMEA profile reports (default gps): GGA's quality and the mode letters follow it; "
                "any kind but gps needs --nmea or --sky orbits",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    SetOnce(s.Fix, n, SkyText(n, v, receiver::FixKindOf));
                },
                [](const TShownState& s) -> nlohmann::json { return receiver::NameOf(s.Sky.Fix); }},
    TStateFieldRule{"--dgps-age", "state", "", "S",
                "age of the differential corrections in seconds, 0 to 999.9, in GGA and GNS of the dgps and rtk kinds "
                "(default 1.0)",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // The same two steps as for --mask: first the number, with its own refusal,
                    // then the range, with the typed text kept for the message.
                    const double age = RealValue(n, v);
                    SetOnce(s.DgpsAge, n, SkyText(n, v, [age](std::string_view) { return receiver::CheckedCorrectionAge(age); }));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Sky.CorrectionAgeSeconds; }},
    TStateFieldRule{"--dgps-station", "state", "", "N",
                "ID of the reference station, 0 to 1023, in GGA and GNS of the dgps and rtk kinds (default 0)",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // Read as a real number like the others; turning it into a station ID, or
                    // refusing it, is left to CheckedReferenceStation.
                    const double station = RealValue(n, v);
                    SetOnce(s.DgpsStation, n,
                            SkyText(n, v, [station](std::string_view) { return receiver::CheckedReferenceStation(station); }));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Sky.ReferenceStation; }},
    TStateFieldRule{"--baud", "", "", "N|off",
                "the serial line's speed: the port sends N/10 bytes a second (8N1), and a burst that does not fit "
                "between two bursts loses its last messages, counted; 4800 to 921600; 0 or off sends without "
                "pacing; default: the --receiver's own rate, else off",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // The whole text goes to ReadBaud, not through RealValue, because the word
                    // "off" is a valid value here beside the numbers.
                    SetOnce(s.Baud, n, SkyText(n, v, faults::ReadBaud));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Baud; }},
    TStateFieldRule{"--dynamics", "state", "", "pedestrian|car|boat|aircraft|A,B,T",
                "the limits of a route without times and of a change of course or speed while moving: a vehicle, "
                "or acceleration and braking in metres per second squared and turn rate in degrees a second "
                "(2.5,6,20); without it the motion changes at once",
                [](TStateOptions& s, std::string_view n, std::string_view v) {
                    // ReadDynamics takes both forms, a vehicle's name or three numbers. When no
                    // limits are set, get shows an empty string.
                    SetOnce(s.Dynamics, n, ReadValue(n, v, ReadDynamics));
                },
                [](const TShownState& s) -> nlohmann::json { return s.Player.Dynamics ? DynamicsText(*s.Player.Dynamics) : std::string(); }},
};

// Its length is what gets cut from a rule's Name to give the bare field name, so every Name in the
// table must start with it. TStateFieldRule::Field cuts the same two characters by number.
constexpr std::string_view OptionDashes = "--";

} // namespace

// The base class is built before the member, so `reason` is still whole when it is copied into the
// message and is moved from only afterwards. With the name "--lat", the separator " " and the
// reason "is given twice", what() is "--lat is given twice" and Reason is "is given twice".
TFieldRefusal::TFieldRefusal(std::string_view name, std::string_view separator, std::string reason)
    : TUsageError(std::string(name) + std::string(separator) + reason), Reason(std::move(reason)) {}

// Reason gets the echoed value and the expectation but not the name, so a scenario file can put
// its own JSON pointer in front. For --declination and the text X it ends in "is not E or W".
void Malformed(std::string_view name, std::string_view value, std::string_view expected) {
    throw TFieldRefusal(name, ": ", Echo(value) + " is not " + std::string(expected));
}

// Nothing is put between the value and `why`, so `why` must start with its own space or
// punctuation.
void Refused(std::string_view name, std::string_view value, std::string_view why) {
    throw TFieldRefusal(name, ": ", Echo(value) + std::string(why));
}

// The form is derived from ValueForm, so that string is more than help text: rewording "LIST" or
// "FILE" in a row would turn the field into plain Text for scenario files. For example "DEG" gives
// Text, "LIST" gives List and an empty form gives Flag.
TFileForm TStateFieldRule::FileForm() const {
    if (ValueForm.empty()) {
        return TFileForm::Flag;
    }
    if (ValueForm == "LIST") {
        return TFileForm::List;
    }
    return ValueForm == "FILE" ? TFileForm::Path : TFileForm::Text;
}

// A rule in the "sky" group named "--mask" gives "/sky/mask"; one without a group gets a single
// slash. The old name is not considered. The table's names hold no "~" or "/", so they need no
// JSON pointer escaping.
std::string TStateFieldRule::FilePointer() const {
    return (FileGroup.empty() ? "" : "/" + std::string(FileGroup)) + "/" + std::string(Field());
}

// The shared entry for plain numbers: it sets no bounds of its own, so a field with a range adds
// its test after the call.
double RealValue(std::string_view name, std::string_view value) { return ReadValue(name, value, ReadNumber); }

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const TStateFieldRule> StateFieldRules() { return Fields; }

// Expects the bare name: "lat" is found, "--lat" is not. The match is exact, and the result points
// into the table, so it must not be freed.
const TStateFieldRule* StateFieldNamed(std::string_view name) {
    const auto found = std::find_if(Fields.begin(), Fields.end(), [name](const TStateFieldRule& field) {
        return field.Name.substr(OptionDashes.size()) == name;
    });
    return found == Fields.end() ? nullptr : &*found;
}

// Group and name must both match: "lat" is found in the group "state" but not at the top level,
// and "profile" at the top level leads to the --nmea rule.
const TStateFieldRule* StateFieldInFile(std::string_view group, std::string_view name) {
    const auto found = std::find_if(Fields.begin(), Fields.end(), [&](const TStateFieldRule& field) {
        // The test for an empty OldName matters because most rows have none. Without it, a member
        // with an empty name in the group "state" would match the first row there, --lat.
        return field.FileGroup == group && (field.Field() == name || (!field.OldName.empty() && field.OldName == name));
    });
    return found == Fields.end() ? nullptr : &*found;
}

// Reads through the references in `shown`, so the result is a snapshot of the moment of the call.
// Starting from an explicit object keeps the result an object and not null. The default nlohmann
// object sorts its keys, so the table's order does not carry over.
nlohmann::json ShownStateFields(const TShownState& shown) {
    nlohmann::json fields = nlohmann::json::object();
    for (const TStateFieldRule& field : Fields) {
        fields[std::string(field.Field())] = field.Shown(shown);
    }
    return fields;
}

// A field counts as a flag when its ValueForm is empty, the same test FileForm and
// ReadStateOptions use.
std::vector<std::pair<std::string, bool>> StateOptionNames() {
    std::vector<std::pair<std::string, bool>> names;
    for (const TStateFieldRule& field : Fields) {
        names.emplace_back(std::string(field.Name.substr(OptionDashes.size())), field.ValueForm.empty());
    }
    return names;
}

// Starts from an empty state and stops at the first bad field by throwing, so the caller gets
// either a complete set or nothing and never applies half of a request.
TStateOptions ReadStateOptions(const std::vector<std::pair<std::string, std::string>>& fields) {
    TStateOptions state;
    for (const auto& [name, text] : fields) {
        const TStateFieldRule* field = StateFieldNamed(name);
        if (field == nullptr) {
            throw TUsageError("unknown state option " + Echo(name));
        }
        // Fields come in without dashes, but refusals name the option as the command line spells
        // it: "lat" is reported as "--lat".
        const std::string shown = std::string(OptionDashes) + name;
        // FlagValue would take empty text as true. Here a flag must be spelled out, so an empty
        // value is refused before it can switch something on.
        if (field->ValueForm.empty() && text != "true" && text != "false") {
            Malformed(shown, text, "true or false");
        }
        field->Read(state, shown, text);
    }
    // Checked after the loop, so the order of the two fields does not matter. It is the one
    // combination tested here; others that the help texts mention are not looked at in this
    // function.
    if (state.SpeedKmh && state.SpeedKnots) {
        throw TUsageError("--speed-kmh and --speed-knots exclude each other");
    }
    return state;
}

} // namespace norvgps
