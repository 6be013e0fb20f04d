/*
 * Turns fault descriptions, given as JSON objects or as member=value text, into TFault values and
 * gathers them in a timeline that refuses two overlapping faults of one kind. Text is first made
 * into a JSON object, so both forms pass through the same table of member rules, which says what
 * kinds a member belongs to and how its value is checked and stored. Refusals are thrown as
 * TFaultError with a JSON pointer to the place, or the source's name for text. The calendar check
 * is a separate step after parsing, because it needs the instant at which the run starts.
 */
#include "faults/FaultParse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "model/Calendar.h"
#include "model/Echo.h"
#include "receiver/FixKind.h"
#include "units/Angles.h"

namespace norvgps::faults {
namespace {

using nlohmann::json;

// Times in files are seconds; the longest a start or duration may be (about 31 years).
constexpr double kMaximumSeconds = 1.0e9;
// A dilution beyond this fits no NMEA field.
constexpr double kMaximumDop = 99.99;
// The longest sentence NMEA 0183 allows, line end included; overlong goes beyond it.
constexpr int kLongestNmeaSentence = 82;
// Used when an overlong fault gives no length; it has to stay within the range the length member
// accepts, 83 to 1000.
constexpr int kDefaultOverlongLength = 100;
constexpr int kLongestOverlongLength = 1000;
constexpr int kMostGarbledBytes = 16;
// GPS's legacy navigation message counts weeks in ten bits, so the count wraps after 1024 of them;
// this is the default for weeks.
constexpr int kGpsRolloverWeeks = 1024;
constexpr int kMostRolloverWeeks = 4096;
constexpr double kDefaultReacquisitionSeconds = 3.0;
constexpr double kDefaultFix2DSeconds = 2.0;
constexpr double kDefaultSplitDelaySeconds = 0.05;
constexpr double kLongestSplitDelaySeconds = 10.0;
constexpr int kMostSatellitesUsed = 64;
// Satellite numbers run from 1 to this in every system.
constexpr int kHighestSatelliteNumber = 63;
// Sentence types are the three to five characters after the address's talker.
constexpr std::size_t kShortestSentenceType = 3;
constexpr std::size_t kLongestSentenceType = 5;
constexpr char kTextListSeparator = '+';

// Extends a JSON pointer by one step: "/faults" and "0" give "/faults/0". The root pointer is the
// empty string, so the first step from it gives "/0".
std::string Member(const std::string& pointer, std::string_view name) {
    // A JSON pointer escapes "~" and "/" in member names.
    std::string escaped;
    // One pass over the original characters keeps the "~" of a freshly written "~1" from being
    // escaped again: "a/b" becomes "a~1b".
    for (const char c : name) {
        escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    }
    return pointer + "/" + escaped;
}

// Being noreturn lets functions such as SatelliteId and Preset end in a refusal without a return
// value after it.
[[noreturn]] void Refuse(const std::string& pointer, const std::string& reason) { throw TFaultError(pointer, reason); }

// Gives the shortest text that reads back as the same double, so messages show 99.99 and not
// 99.990000; the limit of 1.0e9 shows as 1e+09. No terminator is written, hence the length taken
// from written.ptr.
std::string Shown(double value) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), written.ptr);
}

// Both bounds are allowed values; callers that exclude one, such as Positive and the bearing rule,
// test for it afterwards. The unit is only added to the message.
double Number(const json& value, const std::string& pointer, double lowest, double highest, std::string_view unit = {}) {
    if (!value.is_number()) {
        Refuse(pointer, "must be a number");
    }
    const double number = value.get<double>();
    // NaN compares false with both bounds and would pass them, so finiteness is tested on its own.
    // The text form can yield such values, since from_chars reads "nan" and "inf" as numbers.
    if (!std::isfinite(number) || number < lowest || number > highest) {
        Refuse(pointer, "must be between " + Shown(lowest) + " and " + Shown(highest) + std::string(unit));
    }
    return number;
}

// A value below 0 is refused by Number with the range; exactly 0 passes there and is refused here.
double Positive(const json& value, const std::string& pointer, double highest) {
    const double number = Number(value, pointer, 0.0, highest);
    if (number <= 0.0) {
        Refuse(pointer, "must be more than 0");
    }
    return number;
}

// Goes through a double because numbers from the text form are doubles: "5" arrives as 5.0 and is
// accepted, 5.5 is not. The range check comes before the cast, so the cast cannot overflow.
int Integer(const json& value, const std::string& pointer, int lowest, int highest) {
    const double number = Number(value, pointer, lowest, highest);
    if (number != std::floor(number)) {
        Refuse(pointer, "must be a whole number");
    }
    return static_cast<int>(number);
}

// Rounds to the nearest millisecond instead of cutting off: 1.005 times 1000 falls just under 1005
// in a double, and a plain cast would make it 1004. Anything under half a millisecond becomes 0,
// which the callers that need a nonzero time must check after the conversion.
TSimMillis Millis(double seconds) { return static_cast<TSimMillis>(std::llround(seconds * static_cast<double>(MillisPerSecond))); }

TSimMillis Seconds(const json& value, const std::string& pointer) {
    // A negative time gets its own message before Number would answer with the whole range.
    if (value.is_number() && value.get<double>() < 0.0) {
        Refuse(pointer, "must not be negative");
    }
    return Millis(Number(value, pointer, 0.0, kMaximumSeconds, " seconds"));
}

// The reference points into the JSON value and lasts only as long as that value does.
const std::string& Text(const json& value, const std::string& pointer) {
    if (!value.is_string()) {
        Refuse(pointer, "must be a string");
    }
    return value.get_ref<const std::string&>();
}

// Hands back the same value once checked, so a loop can call it in its condition; an empty list is
// refused the first time the condition is evaluated, before any element is read.
const json& List(const json& value, const std::string& pointer) {
    if (!value.is_array() || value.empty()) {
        Refuse(pointer, "must be a list that is not empty");
    }
    return value;
}

// "G5", "G05", "R12", "E3", "C20" (the RINEX system letters), or a plain number for GPS.
TSatelliteId SatelliteId(const json& value, const std::string& pointer) {
    constexpr std::string_view Expected = "must be a satellite such as G05, R12, E03 or C20, or a GPS number";
    constexpr std::pair<char, TGnss> Letters[] = {
        {'G', TGnss::GPS}, {'R', TGnss::GLONASS}, {'E', TGnss::Galileo}, {'C', TGnss::BeiDou}};
    // A bare number needs no letter, and 5 and "G05" give the same satellite. From the text form
    // it arrives as 5.0, which Integer accepts.
    if (value.is_number()) {
        return TSatelliteId{TGnss::GPS, Integer(value, pointer, 1, kHighestSatelliteNumber)};
    }
    if (!value.is_string()) {
        Refuse(pointer, std::string(Expected));
    }
    const std::string& text = value.get_ref<const std::string&>();
    for (const auto& [letter, system] : Letters) {
        if (!text.empty() && text.front() == letter) {
            int number = 0;
            const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), number);
            // The whole rest of the text must be digits of a number from 1 to 63: "G05" gives 5,
            // while "G", "G5x", "G0" and "G64" fall through to the refusal after the loop.
            if (error == std::errc{} && end == text.data() + text.size() && text.size() > 1 && number >= 1 &&
                number <= kHighestSatelliteNumber) {
                return TSatelliteId{system, number};
            }
        }
    }
    Refuse(pointer, std::string(Expected));
}

std::string SentenceType(const json& value, const std::string& pointer) {
    const std::string& text = Text(value, pointer);
    // Only capitals and digits pass, so "gga" is refused, and so is "GP" for being too short. An
    // address with its talker, such as "GPGGA", has five characters and passes the shape check.
    const bool shaped = text.size() >= kShortestSentenceType && text.size() <= kLongestSentenceType &&
                        std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    if (!shaped) {
        Refuse(pointer, "must be a sentence type such as GGA or RMC");
    }
    return text;
}

// "2016-12-31": a day, as days since 1970-01-01.
std::int64_t Day(const json& value, const std::string& pointer) {
    const std::string& text = Text(value, pointer);
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    constexpr std::size_t DateLength = 10;
    // Reads exactly `count` characters: from_chars stops at the first character that is no digit,
    // so "1a" ends early and fails the test on `end`.
    const auto digits = [&text](std::size_t at, std::size_t count, auto& into) {
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, into);
        return error == std::errc{} && end == text.data() + at + count;
    };
    // The length is tested first, and the tests after it depend on that: they read fixed positions
    // up to the tenth character. The order of the && terms must stay.
    const bool shaped = text.size() == DateLength && text[4] == '-' && text[7] == '-' && digits(0, 4, year) &&
                        digits(5, 2, month) && digits(8, 2, day);
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // The calendar's own check refuses days that have the right shape but do not exist, such as
    // 2023-02-29.
    if (!shaped || !date.ok()) {
        Refuse(pointer, "must be a date of the form YYYY-MM-DD");
    }
    // 2016-12-31 gives 17166.
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

// Returns the preset's whole model, which replaces everything in the fault's noise so far. The
// names passed on the way are collected, so that a refusal can list all of them.
TNoiseModel Preset(const json& value, const std::string& pointer) {
    const std::string& name = Text(value, pointer);
    std::string names;
    for (const TNoisePreset& preset : NoisePresets()) {
        if (preset.Name == name) {
            return preset.Model;
        }
        names += (names.empty() ? "" : ", ") + std::string(preset.Name);
    }
    Refuse(pointer, "must be one of " + names);
}

using TKindMask = unsigned;
// Gives each kind the bit at its enum value, so a set of kinds fits in one unsigned and membership
// is a single &. The enum value must stay below the number of bits in an unsigned.
constexpr TKindMask Bit(TFaultKind kind) { return 1U << static_cast<unsigned>(kind); }
constexpr TKindMask kAnyKind = ~0U;
constexpr TKindMask kLineKinds = Bit(TFaultKind::Checksum) | Bit(TFaultKind::Truncate) | Bit(TFaultKind::Garble) |
                                 Bit(TFaultKind::Drop) | Bit(TFaultKind::Duplicate) | Bit(TFaultKind::Split) |
                                 Bit(TFaultKind::Overlong);
constexpr TKindMask kDopKinds = Bit(TFaultKind::Dop) | Bit(TFaultKind::Noise);

using TRead = void (*)(TFault& fault, const json& value, const std::string& pointer);

// Read is a plain function pointer, which lambdas without captures convert to, so the table can be
// constexpr. A reader knows only the fault as built so far, the value and its pointer.
struct TMemberRule {
    std::string_view Name;
    TKindMask Kinds;
    // Called only after ParseFault has found the kind among Kinds; it stores the value in the
    // fault or throws.
    TRead Read;
};

// The members a fault object may have, and the kinds each belongs to. "kind" is read first.
constexpr std::array kMembers{
    TMemberRule{"kind", kAnyKind, [](TFault&, const json&, const std::string&) {}},
    TMemberRule{"start", kAnyKind, [](TFault& f, const json& v, const std::string& p) { f.Start = Seconds(v, p); }},
    TMemberRule{"duration", kAnyKind,
                [](TFault& f, const json& v, const std::string& p) {
                    // Tested after the conversion, so a duration of 0.0004 seconds, which rounds
                    // to 0 milliseconds, is refused too.
                    f.Duration = Seconds(v, p);
                    if (f.Duration <= 0) {
                        Refuse(p, "must be more than 0");
                    }
                }},
    TMemberRule{"reacquisition", Bit(TFaultKind::Outage),
                [](TFault& f, const json& v, const std::string& p) { f.Reacquisition = Seconds(v, p); }},
    TMemberRule{"fix-2d", Bit(TFaultKind::Outage),
                [](TFault& f, const json& v, const std::string& p) { f.Fix2D = Seconds(v, p); }},
    TMemberRule{"preset", Bit(TFaultKind::Noise),
                [](TFault& f, const json& v, const std::string& p) { f.Noise = Preset(v, p); }},
    TMemberRule{"radius95", Bit(TFaultKind::Noise),
                [](TFault& f, const json& v, const std::string& p) { f.Noise.Radius95Metres = Positive(v, p, kMaximumSeconds); }},
    TMemberRule{"correlation", Bit(TFaultKind::Noise),
                [](TFault& f, const json& v, const std::string& p) {
                    f.Noise.CorrelationSeconds = Positive(v, p, kMaximumSeconds);
                }},
    TMemberRule{"vertical-ratio", Bit(TFaultKind::Noise),
                [](TFault& f, const json& v, const std::string& p) { f.Noise.VerticalRatio = Number(v, p, 0.0, kMaximumDop); }},
    TMemberRule{"satellites", Bit(TFaultKind::Noise),
                [](TFault& f, const json& v, const std::string& p) { f.Noise.SatellitesUsed = Integer(v, p, 0, kMostSatellitesUsed); }},
    TMemberRule{"distance", Bit(TFaultKind::Jump),
                [](TFault& f, const json& v, const std::string& p) { f.DistanceMetres = Positive(v, p, kMaximumSeconds); }},
    TMemberRule{"bearing", Bit(TFaultKind::Jump),
                [](TFault& f, const json& v, const std::string& p) {
                    // Number allows its upper bound, so a full turn has to be refused separately;
                    // north is written 0.
                    f.BearingDegrees = Number(v, p, 0.0, units::FullTurnDegrees);
                    if (f.BearingDegrees >= units::FullTurnDegrees) {
                        Refuse(p, "must be less than 360");
                    }
                }},
    TMemberRule{"pdop", Bit(TFaultKind::Dop),
                [](TFault& f, const json& v, const std::string& p) { f.PDOP = Positive(v, p, kMaximumDop); }},
    TMemberRule{"hdop", kDopKinds,
                [](TFault& f, const json& v, const std::string& p) {
                    // One name serves two kinds and two fields: a dop fault sets its own HDOP, a
                    // noise fault the one in its noise model. This relies on the kind being set
                    // before the members are read.
                    const double hdop = Positive(v, p, kMaximumDop);
                    (f.Kind == TFaultKind::Dop ? f.HDOP : f.Noise.HDOP) = hdop;
                }},
    TMemberRule{"vdop", kDopKinds,
                [](TFault& f, const json& v, const std::string& p) {
                    const double vdop = Positive(v, p, kMaximumDop);
                    (f.Kind == TFaultKind::Dop ? f.VDOP : f.Noise.VDOP) = vdop;
                }},
    TMemberRule{"drop", Bit(TFaultKind::Satellites),
                [](TFault& f, const json& v, const std::string& p) {
                    // Each element gets a pointer of its own, so a bad second entry is reported at
                    // "/drop/1" below the fault. Entries are kept in the order given, and repeated
                    // ones are kept too.
                    for (std::size_t i = 0; i < List(v, p).size(); ++i) {
                        f.Dropped.push_back(SatelliteId(v[i], Member(p, std::to_string(i))));
                    }
                }},
    TMemberRule{"to", Bit(TFaultKind::Fix),
                [](TFault& f, const json& v, const std::string& p) {
                    // FixKindOf reports an unknown name by exception, whose text is used as the
                    // end of the message after "is not". It is turned into a TFaultError here so
                    // that the pointer is not lost.
                    const std::string& name = Text(v, p);
                    try {
                        f.FixTo = receiver::FixKindOf(name);
                    } catch (const std::invalid_argument& error) {
                        Refuse(p, Echo(name) + " is not " + error.what());
                    }
                }},
    TMemberRule{"rate", kLineKinds,
                [](TFault& f, const json& v, const std::string& p) { f.Rate = Number(v, p, 0.0, 1.0); }},
    TMemberRule{"sentences", kLineKinds,
                [](TFault& f, const json& v, const std::string& p) {
                    for (std::size_t i = 0; i < List(v, p).size(); ++i) {
                        f.Sentences.push_back(SentenceType(v[i], Member(p, std::to_string(i))));
                    }
                }},
    TMemberRule{"delay", Bit(TFaultKind::Split),
                [](TFault& f, const json& v, const std::string& p) {
                    // Uses Number and not Seconds because the limit is 10 seconds; 0 is allowed
                    // and leaves no pause between the pieces.
                    f.SplitDelay = Millis(Number(v, p, 0.0, kLongestSplitDelaySeconds, " seconds"));
                }},
    TMemberRule{"bytes", Bit(TFaultKind::Garble),
                [](TFault& f, const json& v, const std::string& p) { f.GarbleBytes = Integer(v, p, 1, kMostGarbledBytes); }},
    TMemberRule{"length", Bit(TFaultKind::Overlong),
                [](TFault& f, const json& v, const std::string& p) {
                    // The lower bound is 83, since a sentence of 82 characters is still a legal
                    // one.
                    f.OverlongLength = Integer(v, p, kLongestNmeaSentence + 1, kLongestOverlongLength);
                }},
    TMemberRule{"weeks", Bit(TFaultKind::Rollover),
                [](TFault& f, const json& v, const std::string& p) { f.RolloverWeeks = Integer(v, p, 1, kMostRolloverWeeks); }},
    TMemberRule{"date", Bit(TFaultKind::LeapSecond),
                [](TFault& f, const json& v, const std::string& p) { f.LeapDay = Day(v, p); }},
    TMemberRule{"offset", Bit(TFaultKind::ClockJump),
                [](TFault& f, const json& v, const std::string& p) {
                    // The one time that may be negative, which sets the clock back. As with
                    // duration, the test for 0 follows the rounding, so an offset of 0.0004
                    // seconds is refused.
                    f.ClockOffset = Millis(Number(v, p, -kMaximumSeconds, kMaximumSeconds, " seconds"));
                    if (f.ClockOffset == 0) {
                        Refuse(p, "must not be 0");
                    }
                }},
};

// The members each kind cannot do without.
struct TRequired {
    // An entry covers several kinds at once. Members of which any one is enough, such as preset or
    // radius95, cannot be expressed here and are checked at the end of ParseFault.
    TKindMask Kinds;
    std::string_view Member;
};
constexpr std::array kRequired{
    TRequired{kAnyKind, "duration"},
    TRequired{Bit(TFaultKind::Jump), "distance"},
    TRequired{kLineKinds, "rate"},
    TRequired{Bit(TFaultKind::Satellites), "drop"},
    TRequired{Bit(TFaultKind::ClockJump), "offset"},
    TRequired{Bit(TFaultKind::Fix), "to"},
};

// The defaults that depend on the kind, set before the members are read.
TFault DefaultFault(TFaultKind kind) {
    TFault fault;
    // The readers of hdop and vdop look at the kind to choose their field, so it must be in place
    // before any member is read.
    fault.Kind = kind;
    switch (kind) {
    case TFaultKind::Outage:
        fault.Reacquisition = Millis(kDefaultReacquisitionSeconds);
        fault.Fix2D = Millis(kDefaultFix2DSeconds);
        break;
    case TFaultKind::Split: fault.SplitDelay = Millis(kDefaultSplitDelaySeconds); break;
    case TFaultKind::Overlong: fault.OverlongLength = kDefaultOverlongLength; break;
    case TFaultKind::Rollover: fault.RolloverWeeks = kGpsRolloverWeeks; break;
    default: break;
    }
    return fault;
}

} // namespace

// Finds the kind first, since the defaults, the members allowed and the members required all
// depend on it. The members are then read through the table, and only after that are missing ones
// looked for, so a bad value is reported before a missing member. The first problem found ends the
// parse.
TFault ParseFault(const json& value, const std::string& pointer) {
    if (!value.is_object()) {
        Refuse(pointer, "must be an object with a kind, a start and a duration");
    }
    const auto kindMember = value.find("kind");
    if (kindMember == value.end()) {
        Refuse(pointer, "needs a kind: one of " + KindNames());
    }
    const std::string& kindName = Text(*kindMember, Member(pointer, "kind"));
    const std::optional<TFaultKind> kind = KindNamed(kindName);
    if (!kind) {
        Refuse(Member(pointer, "kind"), "unknown kind " + Echo(kindName) + "; the kinds are " + KindNames());
    }
    TFault fault = DefaultFault(*kind);
    // The preset is read before the members that adjust it, whatever their order in the object.
    std::vector<std::string_view> order{"preset"};
    // The names are views of the keys inside `value`, which is not changed while they are in use.
    // "kind" goes through the table like the others, where its reader does nothing.
    for (const auto& [name, member] : value.items()) {
        if (name != "preset") {
            order.push_back(name);
        }
    }
    for (const std::string_view name : order) {
        const auto found = value.find(name);
        // Only "preset" can be missing here, because it was put in the list without looking.
        if (found == value.end()) {
            continue;
        }
        const auto rule = std::find_if(kMembers.begin(), kMembers.end(), [name](const TMemberRule& r) { return r.Name == name; });
        // A misspelt member and one that belongs to another kind are refused alike, so a setting
        // that would have no effect is never passed over in silence.
        if (rule == kMembers.end() || (rule->Kinds & Bit(*kind)) == 0) {
            Refuse(Member(pointer, name), "is not a member of " + kindName + " faults");
        }
        rule->Read(fault, *found, Member(pointer, name));
    }
    for (const TRequired& required : kRequired) {
        if ((required.Kinds & Bit(*kind)) != 0 && !value.contains(required.Member)) {
            Refuse(pointer, kindName + " faults need " + std::string(required.Member));
        }
    }
    // Either member sets the radius and one is enough, so the result is tested and not the
    // presence of a name.
    if (*kind == TFaultKind::Noise && fault.Noise.Radius95Metres <= 0.0) {
        Refuse(pointer, "noise faults need a preset or radius95");
    }
    if (*kind == TFaultKind::Dop && !fault.PDOP && !fault.HDOP && !fault.VDOP) {
        Refuse(pointer, "dop faults need pdop, hdop or vdop");
    }
    return fault;
}

// Tests for the member and not for a start of 0, so an explicit "start" of 0 is kept and does not
// become `now`.
TFault ParseFaultFrom(const json& value, const std::string& pointer, TSimMillis now) {
    TFault fault = ParseFault(value, pointer);
    if (!value.contains("start")) {
        fault.Start = now;
    }
    return fault;
}

// Splits at commas: "checksum,duration=5,rate=1,sentences=GGA+RMC" becomes
// {"kind":"checksum","duration":5.0,"rate":1.0,"sentences":["GGA","RMC"]}. Only the form is
// checked here; names and ranges are left to ParseFault. When a name is repeated, the last value
// stays.
json FaultTextMembers(std::string_view text, const std::string& source) {
    json object = json::object();
    std::string_view rest = text;
    bool first = true;
    // `first` makes the loop run once even for empty text, which gives an object whose kind is
    // empty.
    while (!rest.empty() || first) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const std::size_t equals = item.find('=');
        // Only the first item may leave out its name and is then the kind; "kind=checksum" works
        // as well, at any place.
        if (first && equals == std::string_view::npos) {
            object["kind"] = std::string(item);
            first = false;
            continue;
        }
        first = false;
        if (equals == std::string_view::npos || equals == 0) {
            throw TFaultError(source, Echo(item) + " is not of the form member=value");
        }
        const std::string name(item.substr(0, equals));
        const std::string_view valueText = item.substr(equals + 1);
        // A value that reads wholly as a number is one; lists are items joined by "+".
        const auto read = [](std::string_view part) -> json {
            double number = 0.0;
            // The number must take up the whole part: for "2016-12-31" from_chars reads 2016 and
            // stops at the hyphen, so the date stays a string as Day needs it.
            const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
            if (!part.empty() && error == std::errc{} && end == part.data() + part.size()) {
                return number;
            }
            return std::string(part);
        };
        // These two are always made lists, even with a single item, because their readers accept
        // nothing else. "drop=" gives a list of one empty string, which SatelliteId then refuses.
        if (name == "drop" || name == "sentences") {
            json list = json::array();
            std::string_view items = valueText;
            for (;;) {
                const std::size_t plus = items.find(kTextListSeparator);
                list.push_back(read(items.substr(0, plus)));
                if (plus == std::string_view::npos) {
                    break;
                }
                items.remove_prefix(plus + 1);
            }
            object[name] = std::move(list);
        } else {
            object[name] = read(valueText);
        }
    }
    return object;
}

TFault ParseFaultText(std::string_view text, const std::string& source) {
    // Stays outside the try block: errors from here already carry the source, and the handler
    // below would take it for a JSON pointer and cut off its first character.
    const json object = FaultTextMembers(text, source);
    try {
        // Parsed from the root, so an error's pointer is just the member's path: "/rate" turns
        // into the source followed by " rate".
        return ParseFault(object, "");
    } catch (const TFaultError& error) {
        // The text form has no pointer of its own: the member's name follows the source.
        const std::string member = error.Pointer.empty() ? "" : " " + error.Pointer.substr(1);
        throw TFaultError(source + member, error.Reason);
    }
}

// Checks against every fault already held before storing anything, so a refused fault leaves the
// timeline as it was.
void TFaultTimeline::Add(const TFault& fault, const std::string& pointer) {
    for (std::size_t i = 0; i < FFaults.size(); ++i) {
        const TFault& other = FFaults[i];
        // Both comparisons are strict, so a fault may start at the very millisecond another of its
        // kind ends. Faults of different kinds may overlap freely.
        if (other.Kind == fault.Kind && fault.Start < other.End() && other.Start < fault.End()) {
            throw TFaultError(pointer, "overlaps the " + std::string(KindName(fault.Kind)) + " fault " +
                                           (FPointers[i].empty() ? std::string("given before") : "at " + FPointers[i]) +
                                           " (from " + Shown(static_cast<double>(other.Start) / static_cast<double>(MillisPerSecond)) +
                                           " s to " + Shown(static_cast<double>(other.End()) / static_cast<double>(MillisPerSecond)) + " s)");
        }
    }
    // The two lists run in parallel: entry i of FPointers says where fault i came from, for the
    // messages here and in CheckCalendar. They must grow together.
    FFaults.push_back(fault);
    FPointers.push_back(pointer);
}

void CheckCalendar(const TFault& fault, TSimMillis runStart, const std::string& pointer) {
    // A fault that does not shift the clock cannot take the dates out of the calendar.
    const TSimMillis shift = fault.ClockShift();
    if (shift == 0) {
        return;
    }
    // The clock only moves forward during the fault, so its first and last bursts bound the dates.
    const TSimMillis first = runStart + fault.Start + shift;
    // The duration's end is not part of it: a start of 10000 and a duration of 5000 make 14999 the
    // last millisecond.
    const TSimMillis last = runStart + fault.Start + fault.Duration - 1 + shift;
    if (!InCalendar(first) || !InCalendar(last)) {
        // If `first` is not before the calendar, the failed check can only mean that one of the
        // two lies past its end.
        Refuse(pointer, std::string("would date the bursts ") + (first < CalendarFirstInstant ? "before year 1" : "after year 9999") +
                            " (the receiver's dates run from 0001-01-01 to 9999-12-31)");
    }
}

void TFaultTimeline::CheckCalendar(TSimMillis runStart) const {
    for (std::size_t i = 0; i < FFaults.size(); ++i) {
        // The namespace is needed because the member function of the same name hides the free one.
        faults::CheckCalendar(FFaults[i], runStart, FPointers[i]);
    }
}

// Looks at the whole timeline, whatever the time of its faults, so the answer can change only when
// a fault is added.
bool TFaultTimeline::NeedsReportRendering() const {
    return std::any_of(FFaults.begin(), FFaults.end(), [](const TFault& fault) { return TargetOf(fault.Kind) == TFaultTarget::Report; });
}

// Unlike the lists inside a fault, this one may be empty and then gives an empty timeline.
TFaultTimeline ParseTimeline(const json& value, const std::string& pointer) {
    if (!value.is_array()) {
        Refuse(pointer, "must be a list of faults");
    }
    TFaultTimeline timeline;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string at = Member(pointer, std::to_string(i));
        // The same pointer serves parsing and adding, so of two overlapping faults the later in
        // the list is the one refused, with the earlier named in the message.
        timeline.Add(ParseFault(value[i], at), at);
    }
    return timeline;
}

} // namespace norvgps::faults
