// Random scenarios (every output form, every fault kind, places and dates anywhere) rendered as
// norvgps render writes them: every line is a sentence with a right checksum, numbers only where
// numbers go and each field within its range, 82 characters at most in the standard forms. The
// only lines that break these rules are those a fault breaks on purpose, and no more of them than
// the fault log records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FaultFixtures.h"
#include "Fuzz.h"
#include "cli/Commands.h"
#include "faults/Fault.h"
#include "nmea/Checksum.h"
#include "receiver/FixKind.h"

namespace norvgps::fuzz {
namespace {

// TScenarioMaker draws all scenarios in turn from one seeded generator, so raising this number
// keeps the earlier scenarios as they are and adds new ones after them.
constexpr int Scenarios = 240;

// Splits at each comma and keeps empty fields, so "A,,B" gives "A", "" and "B". Even an empty body
// gives one field, which lets Judge read fields[0] without a size check. The views point into the
// caller's text, which must outlive them.
std::vector<std::string_view> Fields(std::string_view body) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = body.find(',', at);
        fields.push_back(body.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (comma == std::string_view::npos) {
            return fields;
        }
        at = comma + 1;
    }
}

// Takes an optional sign, digits and at most one point, with at least one digit: "-0.6", ".5" and
// "5." pass, while "", "-", "1.2.3", "1e5" and " 7" do not. Exponents and padding are refused
// because std::stod would let them through.
bool IsNumber(std::string_view text) {
    std::size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; at < text.size(); ++at) {
        if (text[at] >= '0' && text[at] <= '9') {
            digits = true;
        } else if (text[at] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// std::stod reads the longest numeric prefix and throws when there is none, so the rules below
// call IsNumber on the whole field before they take the value of it or of a part.
double Value(std::string_view text) { return std::stod(std::string(text)); }

// The first rule a sentence's fields break, with the field; empty when they keep every rule.
class TFieldRules {
public:
    // Holds views only, so the sentence must outlive the rules. Each check returns at once when an
    // earlier call has already set FBroken.
    explicit TFieldRules(std::vector<std::string_view> fields) : F(std::move(fields)) {}

    std::string Broken() const { return FBroken; }

    // An optional number within [low, high].
    void Number(std::size_t index, double low, double high) {
        // A missing field passes like an empty one, so one set of rules serves layouts of
        // different lengths.
        if (index >= F.size() || F[index].empty() || !FBroken.empty()) {
            return;
        }
        if (!IsNumber(F[index])) {
            Break(index, "is not a number");
        } else if (const double value = Value(F[index]); !(value >= low && value <= high)) {
            Break(index, "is out of range");
        }
    }
    // An optional field that is one of `letters`.
    void Letter(std::size_t index, std::string_view letters) {
        // The size test matters as much as the letter: "AA" is refused although each of its
        // characters may be allowed.
        if (index < F.size() && !F[index].empty() && FBroken.empty() &&
            (F[index].size() != 1 || letters.find(F[index][0]) == std::string_view::npos)) {
            Break(index, "is not one of " + std::string(letters));
        }
    }
    // hhmmss(.s): a time of day; second 60 is the leap second.
    void Time(std::size_t index) {
        if (index >= F.size() || F[index].empty() || !FBroken.empty()) {
            return;
        }
        const std::string_view t = F[index];
        // The length test comes first, so that the parts at 2 and 4 exist. 235960.00 gives 23, 59
        // and 60.00, which is below 61 and passes; 250000.00 fails on 25 > 23.
        if (t.size() < 6 || !IsNumber(t) || t[0] == '-' || Value(t.substr(0, 2)) > 23 || Value(t.substr(2, 2)) > 59 ||
            Value(t.substr(4)) >= 61) {
            Break(index, "is not a time of day");
        }
    }
    // ddmmyy.
    void Date(std::size_t index) {
        if (index >= F.size() || F[index].empty() || !FBroken.empty()) {
            return;
        }
        const std::string_view d = F[index];
        // 311226 splits into day 31 and month 12 and passes; 320126 fails on day 32. The last two
        // digits, the year, may have any value.
        if (d.size() != 6 || !IsNumber(d) || Value(d.substr(0, 2)) < 1 || Value(d.substr(0, 2)) > 31 || Value(d.substr(2, 2)) < 1 ||
            Value(d.substr(2, 2)) > 12) {
            Break(index, "is not a date");
        }
    }
    // (d)ddmm.mmmm and its hemisphere: whole degrees up to `most`, minutes below 60.
    void Angle(std::size_t index, int degreeDigits, double most, std::string_view hemispheres) {
        if (index >= F.size() || F[index].empty() || !FBroken.empty()) {
            return;
        }
        const std::string_view a = F[index];
        const std::size_t point = a.find('.');
        // Without a point the whole field counts as the part before it.
        const std::size_t whole = point == std::string_view::npos ? a.size() : point;
        // The part before the point must be exactly the degree digits and two minute digits, so
        // leading zeros are required: 4807.0333 has 4 for a latitude, 01131.0000 has 5 for a
        // longitude.
        if (!IsNumber(a) || a[0] == '-' || whole != static_cast<std::size_t>(degreeDigits) + 2) {
            Break(index, "is not (d)ddmm.mmmm");
            return;
        }
        const double degrees = Value(a.substr(0, degreeDigits));
        const double minutes = Value(a.substr(degreeDigits));
        // 4807.0333 is 48 + 7.0333/60 and passes. 4860.0000 fails on its minutes, and 9107.0333
        // because about 91.12 is over 90. 9000.0000, the pole itself, is still allowed.
        if (minutes >= 60.0 || degrees + minutes / 60.0 > most) {
            Break(index, "is out of range");
        }
        // Once an angle is given its hemisphere is required, unlike the optional fields elsewhere.
        // With an empty angle the method has already returned and the hemisphere is not looked at.
        if (index + 1 >= F.size() || F[index + 1].size() != 1 || hemispheres.find(F[index + 1][0]) == std::string_view::npos) {
            Break(index + 1, "is not a hemisphere");
        }
    }

private:
    // The index may lie past the last field, as when a sentence ends right after an angle; the
    // message then shows an empty field.
    void Break(std::size_t index, const std::string& why) {
        FBroken = "field " + std::to_string(index) + " \"" + std::string(index < F.size() ? F[index] : "") + "\" " + why;
    }

    // Element 0 is the talker and type, such as "GPGGA", so index 1 is the first field after it.
    std::vector<std::string_view> F;
    std::string FBroken;
};

// The rules of the sentence kinds a burst holds; GSA and GSV in the 2.3 and the 4.11 layout.
std::string BrokenField(std::string_view type, const std::vector<std::string_view>& fields) {
    // The checks run in field order, so the reason given belongs to the earliest call that fails.
    // A type with no branch here returns an empty string, and only Judge's general checks apply to
    // it.
    TFieldRules r(fields);
    if (type == "GGA") {
        r.Time(1);
        r.Angle(2, 2, 90, "NS");
        r.Angle(4, 3, 180, "EW");
        // Fields 3 and 5 have no call of their own because Angle also checks the field after its
        // index.
        r.Number(6, 0, 8);
        r.Number(7, 0, 99);
        r.Number(8, 0, 99.99);
        r.Number(9, -9999.9, 99999.9);
        r.Letter(10, "M");
        r.Number(11, -9999.9, 9999.9);
    } else if (type == "GLL") {
        r.Angle(1, 2, 90, "NS");
        r.Angle(3, 3, 180, "EW");
        r.Time(5);
        r.Letter(6, "AV");
        r.Letter(7, "ADEFMNRS");
    } else if (type == "RMC") {
        r.Time(1);
        r.Letter(2, "AV");
        r.Angle(3, 2, 90, "NS");
        r.Angle(5, 3, 180, "EW");
        r.Number(7, 0, 99999);
        r.Number(8, 0, 360);
        r.Date(9);
        r.Number(10, 0, 180);
        r.Letter(11, "EW");
        r.Letter(12, "ADEFMNRS");
    } else if (type == "GST") {
        r.Time(1);
        for (std::size_t k = 2; k < 9; ++k) {
            r.Number(k, 0, 9999.999);
        }
    } else if (type == "GBS") {
        r.Time(1);
        for (std::size_t k = 2; k < 5; ++k) {
            r.Number(k, 0, 9999.999);
        }
    } else if (type == "GNS") {
        r.Time(1);
        r.Angle(2, 2, 90, "NS");
        r.Angle(4, 3, 180, "EW");
        // Field 6 is skipped: it holds several mode letters together, such as "NANA", which
        // neither Letter nor Number describes.
        r.Number(7, 0, 99);
    } else if (type == "VTG") {
        r.Number(1, 0, 360);
        r.Letter(2, "T");
        r.Number(3, 0, 360);
        r.Letter(4, "M");
        r.Number(5, 0, 99999);
        r.Letter(6, "N");
        r.Number(7, 0, 99999);
        r.Letter(8, "K");
    } else if (type == "ZDA") {
        r.Time(1);
        // The type, the time and five more fields make seven. "GNZDA,060000.00,15,12,-400,00,00"
        // therefore takes this branch and fails on the year -400.
        if (fields.size() >= 7) {  // the standard layout: day, month, four-digit year, zone
            r.Number(2, 1, 31);
            r.Number(3, 1, 12);
            r.Number(4, 1, 9999);
            r.Number(5, -13, 13);
            r.Number(6, 0, 59);
        } else {  // the original form's date, ddmmyy
            r.Date(2);
        }
    } else if (type == "GSA") {
        r.Letter(1, "AM");
        r.Number(2, 1, 3);
        // Twelve satellite places, of which the unused ones are empty and pass.
        for (std::size_t k = 3; k < 15; ++k) {
            r.Number(k, 1, 999);
        }
        r.Number(15, 0, 99.99);
        r.Number(16, 0, 99.99);
        r.Number(17, 0, 99.99);
        // Present in the 4.11 layout only; a 2.3 sentence ends at field 17 and passes here as a
        // missing field.
        r.Number(18, 1, 6);
    } else if (type == "GSV") {
        r.Number(1, 1, 9);
        r.Number(2, 1, 9);
        r.Number(3, 0, 99);
        // Satellites come in groups of four from field 4. The bound asks for a whole group, so one
        // field left at the end, as the 4.11 layout has, is not taken for a satellite: with 9
        // fields, k = 4 runs and k = 8 stops.
        for (std::size_t k = 4; k + 3 < fields.size(); k += 4) {
            r.Number(k, 1, 999);
            r.Number(k + 1, 0, 90);
            r.Number(k + 2, 0, 359);
            r.Number(k + 3, 0, 99);
        }
    }
    return r.Broken();
}

// What a written line is.
enum class TVerdict { Valid, BadChecksum, TooLong, BadField };

// Expects the line without its CR LF and adds 2 wherever length counts. The order decides the
// verdict when several rules are broken: framing and checksum, then bytes and fields, then length.
// An overlong line with a wrong checksum is therefore BadChecksum.
TVerdict Judge(std::string_view line, bool standard, std::string& why) {
    const std::size_t star = line.rfind('*');
    // The last star must have exactly two characters after it. A line cut short usually fails
    // here, and it gets the checksum verdict because the test sets that count against truncation
    // as well.
    if (line.size() < 7 || line[0] != '$' || star == std::string_view::npos || star + 3 != line.size()) {
        why = "is not framed as $...*hh";
        return TVerdict::BadChecksum;
    }
    // What stands between the "$" and the star, neither included.
    std::string_view body = line.substr(1, star - 1);
    // The overlong fault pads with empty ",0" fields; what it padded is judged without them.
    bool padded = false;
    if (line.size() + 2 > 82) {
        // Takes off one pair at a time, so a body ending in "A,0,0,0" becomes one ending in "A".
        // Only lines over the limit come here, so a short sentence that ends in a real ",0" keeps
        // it.
        while (body.size() > 2 && body.substr(body.size() - 2) == ",0") {
            body.remove_suffix(2);
            padded = true;
        }
    }
    char sum[3];
    // Computed over the line as written, with any padding still in it, since the checksum in the
    // line has to match that text. The digits are upper case, so lower-case ones count as wrong.
    std::snprintf(sum, sizeof sum, "%02X", nmea::ChecksumOf(std::string(line.substr(0, star))));
    if (line.substr(star + 1) != sum) {
        why = "has the checksum " + std::string(line.substr(star + 1)) + ", not " + sum;
        return TVerdict::BadChecksum;
    }
    for (const char c : body) {
        // Printable ASCII only, without the characters that frame a sentence. As the star above is
        // the last one in the line, an earlier star ends up in the body and is caught here.
        if (c < 0x20 || c > 0x7e || c == '$' || c == '*' || c == '!') {
            why = "holds a byte that no field may hold";
            return TVerdict::BadField;
        }
    }
    const std::vector<std::string_view> fields = Fields(body);
    // A field that printf made of a NaN or an infinity ("nan", "-inf"); letters such as GNS's
    // modes "NANA" are no number.
    for (const std::string_view field : fields) {
        // For a blank or empty field find_first_not_of returns npos; the min turns that into the
        // field's size, so that substr gives an empty view instead of throwing.
        std::string_view number = field.substr(std::min(field.find_first_not_of(' '), field.size()));
        std::string lowered(number.substr(!number.empty() && (number[0] == '-' || number[0] == '+') ? 1 : 0));
        for (char& c : lowered) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // This runs on every field, including those BrokenField has no rule for. "  -inf" loses
        // its blanks and sign and matches "inf", while "NANA" matches nothing because whole words
        // are compared.
        if (lowered == "nan" || lowered == "inf" || lowered == "infinity" || lowered.starts_with("nan(")) {
            why = "holds a number that is not finite";
            return TVerdict::BadField;
        }
    }
    // Two characters of talker and three of type, as in "GP" + "GGA"; the substr(2) below relies
    // on it.
    if (fields[0].size() != 5) {
        why = "has no talker and type";
        return TVerdict::BadField;
    }
    why = BrokenField(fields[0].substr(2), fields);
    if (!why.empty()) {
        return TVerdict::BadField;
    }
    // Outside the standard forms a long line is allowed, unless padding was taken off it. The
    // limit leaves 80 characters before the CR LF.
    if ((standard || padded) && line.size() + 2 > 82) {
        why = "is longer than 82 characters with its CR LF";
        return TVerdict::TooLong;
    }
    return TVerdict::Valid;
}

// Tests the judge itself, because the scenario test below proves nothing if Judge lets broken
// lines pass.
TEST(SentenceProperty, JudgeTellsEachFault) {
    struct TCase {
        std::string Line;
        TVerdict Verdict;
    };
    // Adds the right checksum, so that a case gets past that check and reaches the rule it is
    // meant for.
    const auto signed_ = [](std::string body) {
        char sum[3];
        std::snprintf(sum, sizeof sum, "%02X", nmea::ChecksumOf("$" + body));
        return "$" + body + "*" + sum;
    };
    const TCase cases[] = {
        {signed_("GPGGA,120000.00,4807.0333,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"), TVerdict::Valid},
        {"$GPGGA,120000.00,4807.0333,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*00", TVerdict::BadChecksum},
        {signed_("GPGGA,120000.00,4807.0333,N,01131.0000,E,1,08,0.9,NAN,M,46.9,M,,"), TVerdict::BadField},
        {signed_("GPGGA,120000.00,4807.0333,N,01131.0000,E,1,08,0.9,  -inf,M,46.9,M,,"), TVerdict::BadField},
        {signed_("GNGNS,191345.00,6206.2669,S,07656.4767,W,NANA,10,0.8,474.3,-0.6,,,S"), TVerdict::Valid},
        {signed_("GPGGA,120000.00,4807.0333,N,01131.0000,E,1,08,0.9,-INF,M,46.9,M,,"), TVerdict::BadField},
        {signed_("GPGGA,120000.00,9107.0333,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"), TVerdict::BadField},
        {signed_("GPGGA,120000.00,4860.0000,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"), TVerdict::BadField},
        {signed_("GPGGA,250000.00,4807.0333,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"), TVerdict::BadField},
        {signed_("GPRMC,235960.00,A,4807.0333,N,01131.0000,E,54.0,84.0,311226,0.0,E,A"), TVerdict::Valid},
        {signed_("GPRMC,120000.00,A,4807.0333,N,01131.0000,E,54.0,84.0,320126,0.0,E,A"), TVerdict::BadField},
        {signed_("GPGSV,1,1,01,07,-9223372036854775808,310,34"), TVerdict::BadField},
        {signed_("GNZDA,060000.00,15,12,-400,00,00"), TVerdict::BadField},
        {signed_("GPGLL,4807.0333,N,01131.0000,E,120000.00,A,A" + std::string(40, ',')), TVerdict::TooLong},
    };
    for (const TCase& c : cases) {
        std::string why;
        EXPECT_EQ(Judge(c.Line, true, why), c.Verdict) << c.Line << ": " << why;
    }
}

// A random scenario as render's arguments.
class TScenarioMaker {
public:
    // All choices come from this one generator, so adding, removing or moving a draw changes
    // everything made after it, later scenarios included.
    explicit TScenarioMaker(std::uint64_t seed) : FRandom(seed) {}

    struct TScenario {
        std::vector<std::string> Arguments;
        // Set when the arguments ask for --strict or a numbered --nmea form; Judge then holds
        // every line to 82 characters.
        bool Standard = false;
    };

    TScenario Make() {
        TScenario s;
        std::vector<std::string>& a = s.Arguments;
        a = {"render", "--fault-log", "faults.jsonl", "--seed", std::to_string(FRandom() % 100000)};
        switch (Below(4)) {
        case 0:
            break;
        case 1:
            a.push_back("--strict");
            s.Standard = true;
            break;
        case 2:
            a.insert(a.end(), {"--nmea", "2.3"});
            s.Standard = true;
            break;
        default:
            a.insert(a.end(), {"--nmea", "4.11"});
            s.Standard = true;
            break;
        }
        // Places anywhere, the poles and the antimeridian among them.
        a.insert(a.end(), {"--lat", Angle(90, "NS"), "--lon", Angle(180, "EW"), "--heading", Fixed(Uniform(0, 359), 1),
                           "--speed-kmh", Fixed(Below(4) == 0 ? 0.0 : Uniform(0, 1500), 2), "--altitude",
                           Fixed(Uniform(-400, 9000), 1)});
        if (Below(2) == 0) {
            a.push_back("--move");
        }
        // Dates from 1980 to 2099, often close to the end of a day, a month or a year.
        const int year = 1980 + static_cast<int>(Below(120));
        const int month = 1 + static_cast<int>(Below(12));
        // Stops at 28 so that the day exists in every month of every year.
        const int day = 1 + static_cast<int>(Below(28));
        char start[40];
        if (Below(3) == 0) {
            // Starts within the last 30 seconds of a year, so that a run can pass midnight and the
            // change of day, month and year together.
            std::snprintf(start, sizeof start, "%04d-12-31T23:59:%02dZ", year, 30 + static_cast<int>(Below(30)));
        } else {
            std::snprintf(start, sizeof start, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, static_cast<int>(Below(24)),
                          static_cast<int>(Below(60)), static_cast<int>(Below(60)));
        }
        a.insert(a.end(), {"--start", start});
        if (Below(2) == 0) {
            const char* systems[] = {"GP", "GP,GL", "GP,GA,GB", "GP,GL,GA,GB", "GA", "GB,GL"};
            a.insert(a.end(), {"--sky", "orbits", "--gnss", systems[Below(std::size(systems))]});
            if (Below(2) == 0) {
                a.insert(a.end(), {"--mask", std::to_string(Below(40))});
            }
        }
        // Only scenarios with --nmea or --sky may get --fix and --sentences; --strict alone does
        // not count.
        const bool profile = std::find(a.begin(), a.end(), "--nmea") != a.end() || std::find(a.begin(), a.end(), "--sky") != a.end();
        if (profile && Below(2) == 0) {
            // These are the ten types BrokenField has rules for. A type added here needs a branch
            // there, or its fields go almost unchecked.
            a.insert(a.end(), {"--fix", std::string(receiver::FixKinds[Below(receiver::FixKinds.size())].Name), "--sentences",
                               "ZDA,GGA,GNS,GLL,VTG,RMC,GST,GBS,GSA,GSV"});
        }
        const int count = 20 + static_cast<int>(Below(40));
        a.insert(a.end(), {"--count", std::to_string(count), "--every", Below(3) == 0 ? "0.5" : "1"});
        // Each kind is drawn on its own with a chance of one in three, so a scenario may have no
        // fault or several that overlap.
        for (std::size_t kind = 0; kind < KindCount; ++kind) {
            if (Below(3) == 0) {
                a.insert(a.end(), {"--fault", Fault(static_cast<faults::TFaultKind>(kind), count)});
            }
        }
        return s;
    }

private:
    // Counts the kinds by the last one, so ClockJump must stay at the end of the enum; a kind
    // placed after it would never be drawn.
    static constexpr std::size_t KindCount = static_cast<std::size_t>(faults::TFaultKind::ClockJump) + 1;

    // The argument must not be 0, as a remainder by zero is undefined.
    std::uint64_t Below(std::uint64_t n) { return FRandom() % n; }
    double Uniform(double low, double high) {
        // The top 53 bits divided by 2^53 give a fraction from 0 up to but not including 1, which
        // a double holds exactly. The standard library's distributions may give different numbers
        // in each implementation; this does not.
        return low + (high - low) * static_cast<double>(FRandom() >> 11) / static_cast<double>(1ULL << 53);
    }
    // D:M:S with its hemisphere, up to `most` degrees; now and then exactly `most`.
    std::string Angle(int most, const char* hemispheres) {
        char text[40];
        const char hemisphere = hemispheres[Below(2)];
        // At the limit the minutes and seconds must be zero, as anything more would lie outside
        // the range.
        if (Below(8) == 0) {
            std::snprintf(text, sizeof text, "%d:00:00%c", most, hemisphere);
        } else {
            // The degrees stay below the limit, so minutes and seconds can be added freely.
            // Seconds end at 58.9, so that rounding to one decimal never prints 60.0.
            std::snprintf(text, sizeof text, "%d:%02d:%04.1f%c", static_cast<int>(Below(static_cast<std::uint64_t>(most))),
                          static_cast<int>(Below(60)), Uniform(0, 58.9), hemisphere);
        }
        return text;
    }

    static std::string Fixed(double value, int decimals) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return text;
    }

    std::string Fault(faults::TFaultKind kind, int count) {
        using faults::TFaultKind;
        // With a count of 20 the start is 0 to 19 and the duration 1 to 20, so a fault may begin
        // near the end and last longer than the count.
        std::string text(faults::KindName(kind));
        text += ",start=" + std::to_string(Below(static_cast<std::uint64_t>(count))) + ",duration=" +
                std::to_string(1 + Below(static_cast<std::uint64_t>(count)));
        // Drawn for every kind, though only the kinds that damage, delay, drop or repeat lines put
        // it in their text.
        const std::string rate = ",rate=" + Fixed(Uniform(0.05, 1), 2);
        switch (kind) {
        case TFaultKind::Outage:
            return text + ",reacquisition=" + std::to_string(Below(5)) + ",fix-2d=" + std::to_string(Below(5));
        case TFaultKind::Noise: {
            const auto presets = faults::NoisePresets();
            return Below(2) == 0 ? text + ",preset=" + std::string(presets[Below(presets.size())].Name)
                                 : text + ",radius95=" + Fixed(Uniform(0.5, 500), 1) + ",correlation=" + Fixed(Uniform(1, 100), 1);
        }
        case TFaultKind::Jump:
            return text + ",distance=" + Fixed(Uniform(1, 20000), 1) + ",bearing=" + Fixed(Uniform(0, 359), 1);
        case TFaultKind::Dop:
            return text + ",hdop=" + Fixed(Uniform(0.5, 99), 1) + ",pdop=" + Fixed(Uniform(0.5, 99), 1) + ",vdop=" +
                   Fixed(Uniform(0.5, 99), 1);
        case TFaultKind::Satellites:
            return text + ",drop=G05+G07+R02+E11+C23+" + std::to_string(1 + Below(32));
        case TFaultKind::Garble:
            return text + rate + ",bytes=" + std::to_string(1 + Below(16));
        case TFaultKind::Split:
            return text + rate + ",delay=" + Fixed(Uniform(0, 0.5), 2);
        case TFaultKind::Overlong:
            // From 83 up, so the length asked for is always over the limit of 82.
            return text + rate + ",length=" + std::to_string(83 + Below(200));
        case TFaultKind::Checksum:
        case TFaultKind::Truncate:
        case TFaultKind::Drop:
        case TFaultKind::Duplicate:
            return text + rate + (Below(2) == 0 ? ",sentences=GGA+RMC+GSV" : "");
        case TFaultKind::Rollover:
            // Half the time 1024 weeks, the span after which the ten-bit GPS week number starts
            // again from zero; otherwise 1 to 2048.
            return text + ",weeks=" + std::to_string(Below(2) == 0 ? 1024 : 1 + Below(2048));
        case TFaultKind::LeapSecond:
            return text;
        case TFaultKind::ClockJump:
            return text + ",offset=" + Fixed(Uniform(-86400, 86400), 1);
        case TFaultKind::Fix:
            return text + ",to=" + std::string(receiver::FixKinds[Below(receiver::FixKinds.size())].Name);
        }
        return text;
    }

    std::mt19937_64 FRandom;
};

TEST(SentenceProperty, EveryLineOfRandomScenariosIsAValidSentence) {
    TScenarioMaker maker(0x5eed0100);
    std::map<std::string, int> damagedBy;  // what the runs' faults broke, for the summary
    int lines = 0;
    for (int index = 0; index < Scenarios; ++index) {
        const TScenarioMaker::TScenario scenario = maker.Make();
        std::string shown;
        for (const std::string& argument : scenario.Arguments) {
            shown += argument + " ";
        }
        std::string faultLog;
        cli::TCliServices services;
        // Keeps the fault log in memory whatever path is asked for. The string is declared before
        // the services and so outlives the callback that refers to it.
        services.AppendTextFile = [&faultLog](const std::string&) {
            return std::make_unique<testing::TMemoryFile>(faultLog);
        };
        std::ostringstream out;
        std::ostringstream err;
        // A refusal ends the whole test, so TScenarioMaker may only produce arguments that render
        // accepts.
        ASSERT_EQ(cli::RunNorvGPS(scenario.Arguments, services, out, err), 0) << "scenario " << index << ": " << shown << "\n" << err.str();

        // What the fault log says was broken on purpose.
        std::map<std::string, int> records;
        std::istringstream log(faultLog);
        for (std::string record; std::getline(log, record);) {
            const std::size_t kind = record.find("\"kind\":\"");
            if (kind != std::string::npos) {
                // The 8 is the length of the text searched for, so the name runs from there to the
                // next quote: in {"kind":"garble" the match is at 1, the name starts at 9 and the
                // quote at 15 gives 6 characters.
                ++records[record.substr(kind + 8, record.find('"', kind + 8) - kind - 8)];
            }
        }
        int badChecksums = 0;
        int tooLong = 0;
        std::istringstream text(out.str());
        for (std::string line; std::getline(text, line);) {
            // getline has removed the LF; the CR goes here, because Judge expects the two hex
            // digits to end the line.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.empty()) {
                continue;
            }
            ++lines;
            std::string why;
            switch (Judge(line, scenario.Standard, why)) {
            case TVerdict::Valid:
                break;
            case TVerdict::BadChecksum:
                ++badChecksums;
                break;
            case TVerdict::TooLong:
                ++tooLong;
                break;
            case TVerdict::BadField:
                ADD_FAILURE() << "scenario " << index << ": " << shown << "\nthe line " << line << " " << why;
                break;
            }
        }
        // A wrong or missing checksum comes only from the faults that break it, one line each.
        EXPECT_LE(badChecksums, records["checksum"] + records["garble"] + records["truncate"])
            << "scenario " << index << ": " << shown << "\n" << out.str();
        // A kind with no record reads as 0, so one long line without such a fault fails. It is a
        // bound and not an equality because an overlong line that also has a broken checksum is
        // counted there instead.
        EXPECT_LE(tooLong, records["overlong"]) << "scenario " << index << ": " << shown << "\n" << out.str();
        damagedBy["checksum"] += badChecksums;
        damagedBy["length"] += tooLong;
        // Stops after the first scenario that fails, so that its output is not buried under that
        // of later ones.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    std::printf("sentences: %d scenarios, %d lines, %d with a checksum broken by a fault, %d made overlong by a fault\n", Scenarios,
                lines, damagedBy["checksum"], damagedBy["length"]);
    // The faults must have had a chance to break lines, or the bounds above test nothing.
    EXPECT_GT(damagedBy["checksum"], 0);
    // Both totals depend on the seed and the number of scenarios, so after changing either, some
    // lines must still be broken in each way.
    EXPECT_GT(damagedBy["length"], 0);
}

} // namespace
} // namespace norvgps::fuzz
