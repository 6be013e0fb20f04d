// RINEX navigation files: an 80-column header whose labels sit in columns 61-80, then records of
// an epoch line and seven lines of broadcast orbit parameters, four numbers of 19 characters each
// (Fortran D exponents allowed).
#include "sky/Rinex.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "model/Echo.h"

namespace norvgps::sky {
namespace {

// Counted from 0, as are the column constants below, so 60 is column 61 of the format.
constexpr std::size_t kLabelColumn = 60;
constexpr std::string_view kVersionLabel = "RINEX VERSION / TYPE";
constexpr std::string_view kLeapSecondsLabel = "LEAP SECONDS";
constexpr std::string_view kEndOfHeaderLabel = "END OF HEADER";
// Header: the version in columns 1-9, the file type in column 21, RINEX 3's system in column 41.
constexpr std::size_t kVersionWidth = 9;
constexpr std::size_t kFileTypeColumn = 20;
constexpr std::size_t kLeapSecondsWidth = 6;
constexpr char kNavigationType = 'N';

constexpr std::size_t kNumberWidth = 19;
constexpr std::size_t kNumbersPerLine = 4;
constexpr std::size_t kOrbitLines = 7;
constexpr std::size_t kOrbitValues = kOrbitLines * kNumbersPerLine;
// Where the numbers of an orbit line start.
constexpr std::size_t kVersion2OrbitColumn = 3;
constexpr std::size_t kVersion3OrbitColumn = 4;

// Version 2 years are written with two digits: 80-99 are 1980-1999.
constexpr int kTwoDigitPivot = 80;
constexpr int kNineteenHundred = 1900;
constexpr int kTwoThousand = 2000;

// A fit interval of 0 (or the flag 0/1 some files write) stands for the standard four hours.
constexpr double kStandardFitHours = 4.0;
// Galileo and BeiDou records state no fit interval: their nominal validity.
constexpr double kGalileoFitHours = 4.0;
constexpr double kBeiDouFitHours = 2.0;

// Square roots of semi-major axes (in m^1/2) any navigation satellite's orbit falls between: about
// the Earth's radius, and over twice a geostationary orbit's.
constexpr double kLeastSqrtA = 2500.0;
// Squared, the two limits are axes of 6250 km and 100000 km.
constexpr double kMostSqrtA = 10000.0;

// Places of the broadcast orbit values, counted from the first number of the first orbit line.
enum EOrbitValue : std::size_t {
    // An index is the line times 4 plus the place in it, both from 0: kFitInterval, 25 = 6 × 4 +
    // 1, is the second number of the seventh line.
    kCrs = 1, kDeltaN = 2, kM0 = 3,
    kCuc = 4, kEccentricity = 5, kCus = 6, kSqrtA = 7,
    kToe = 8, kCic = 9, kOmega0 = 10, kCis = 11,
    kI0 = 12, kCrc = 13, kOmega = 14, kOmegaDot = 15,
    kIdot = 16, kWeek = 18,
    kHealth = 21,
    kFitInterval = 25,
};

struct TSystemLetter {
    char Letter;
    TGnss System;
};
constexpr TSystemLetter kSystemLetters[] = {
    {'G', TGnss::GPS}, {'R', TGnss::GLONASS}, {'E', TGnss::Galileo}, {'C', TGnss::BeiDou},
};

// Holds one line at a time together with its number, so that a failure can name the place. The
// stream and the file name are kept by reference and must outlive the reader. A view returned by
// Field() points into the current line and is void once Next() reads another.
class TLineReader {
public:
    TLineReader(std::istream& in, const std::string& fileName) : FIn(in), FFileName(fileName) {}

    bool Next()
    {
        // The line and its number are still in place, so a line put back is not counted twice.
        // Only the current line can be put back.
        if (FPutBack) {
            FPutBack = false;
            return true;
        }
        // At the end of the input the number stays as it was, so a failure reported then names the
        // last line read, or 0 for an empty input.
        if (!std::getline(FIn, FLine)) {
            return false;
        }
        ++FNumber;
        // Files with CR LF line ends leave a CR here, which would spoil the comparison of labels
        // and the last number of a line.
        if (!FLine.empty() && FLine.back() == '\r') {
            FLine.pop_back();
        }
        return true;
    }
    // The next Next() yields the current line again.
    void PutBack() { FPutBack = true; }
    const std::string& Line() const { return FLine; }
    std::size_t Number() const { return FNumber; }
    [[noreturn]] void Fail(const std::string& reason) const
    {
        throw TEphemerisError(TLineAt{FFileName, FNumber}, reason);
    }
    // The text of columns [start, start + width) of the current line, blanks trimmed.
    std::string_view Field(std::size_t start, std::size_t width) const
    {
        std::string_view line = FLine;
        // Lines may be cut short where only blanks would follow: a field past the end is empty,
        // and one that straddles the end gives what is there.
        if (start >= line.size()) {
            return {};
        }
        std::string_view field = line.substr(start, width);
        const auto first = field.find_first_not_of(' ');
        if (first == std::string_view::npos) {
            return {};
        }
        const auto last = field.find_last_not_of(' ');
        return field.substr(first, last - first + 1);
    }
    // A number in Fortran notation; a blank field reads as 0.
    double Real(std::size_t start, std::size_t width, const char* what) const
    {
        const std::string_view text = Field(start, width);
        if (text.empty()) {
            return 0.0;
        }
        // std::from_chars knows neither the D exponent nor a leading plus sign, so the text is
        // copied, its D turned into E and the sign stepped over: "+1.5D-05" is read as "1.5E-05".
        // The length is tested before the copy because the buffer has room for a single number
        // field.
        std::array<char, kNumberWidth + 1> buffer{};
        if (text.size() > kNumberWidth) {
            Fail(BadNumber(text, what));
        }
        std::transform(text.begin(), text.end(), buffer.begin(), [](char c) { return c == 'D' || c == 'd' ? 'E' : c; });
        double value = 0.0;
        const char* end = buffer.data() + text.size();
        const char* begin = buffer.data() + (buffer[0] == '+' ? 1 : 0);
        const auto [ptr, error] = std::from_chars(begin, end, value);
        // Anything left over, such as a second number in the field, is refused. std::from_chars
        // also accepts "inf" and "nan", hence the test for a finite value.
        if (error != std::errc{} || ptr != end || !std::isfinite(value)) {
            Fail(BadNumber(text, what));
        }
        return value;
    }
    // Unlike Real(), a blank field is an error here: a satellite number or a date has no sensible
    // default.
    int Integer(std::size_t start, std::size_t width, const char* what) const
    {
        const std::string_view text = Field(start, width);
        int value = 0;
        const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc{} || ptr != text.data() + text.size()) {
            Fail(BadNumber(text, what));
        }
        return value;
    }

private:
    static std::string BadNumber(std::string_view text, const char* what)
    {
        return "bad number '" + Escaped(text) + "' for the " + what;
    }

    std::istream& FIn;
    const std::string& FFileName;
    std::string FLine;
    std::size_t FNumber = 0;
    bool FPutBack = false;
};

// Only trailing blanks are dropped, so a label must start exactly in column 61 to match.
std::string_view Label(const std::string& line)
{
    if (line.size() <= kLabelColumn) {
        return {};
    }
    std::string_view label = std::string_view(line).substr(kLabelColumn);
    const auto last = label.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : label.substr(0, last + 1);
}

std::optional<TGnss> SystemOfLetter(char letter)
{
    for (const TSystemLetter& entry : kSystemLetters) {
        if (entry.Letter == letter) {
            return entry.System;
        }
    }
    return std::nullopt;
}

// An empty line is no continuation. A version 2 epoch line may start with a blank as well, as in "
// 1" for satellite 1, so this marks the end of a record in version 3 files only.
bool IsContinuation(const std::string& line)
{
    return !line.empty() && line.front() == ' ';
}

bool IsBlank(const std::string& line)
{
    return line.find_first_not_of(' ') == std::string::npos;
}

// Reads one file, once: the header settles the major version, which then decides how each record
// is laid out and whose it is. Records gather in FResult, which Read() hands over at the end. The
// file name and the systems are only referred to, so they must outlive the reader.
class TNavigationReader {
public:
    TNavigationReader(std::istream& in, const std::string& fileName, std::span<const TGnss> systems)
        : FLines(in, fileName), FFileName(fileName), FSystems(systems)
    {
    }

    TEphemerides Read()
    {
        ReadHeader();
        while (FLines.Next()) {
            // Besides passing over blank lines, this ensures that ReadVersion3Record() finds a
            // first character to look at.
            if (IsBlank(FLines.Line())) {
                continue;
            }
            // Version 2 records carry no system letter and are all taken as GPS, whatever systems
            // were asked for; if GPS was not among them, the check by system below reports the one
            // that is absent.
            if (FMajorVersion == 2) {
                ReadRecord(TGnss::GPS, kVersion2OrbitColumn);
            } else {
                ReadVersion3Record();
            }
        }
        if (FResult.Records.empty()) {
            FLines.Fail("no usable record for " + SystemList());
        }
        // Every system asked for needs at least one record. GLONASS is left out, since Wanted()
        // never lets its records in.
        for (TGnss system : FSystems) {
            if (system != TGnss::GLONASS &&
                std::none_of(FResult.Records.begin(), FResult.Records.end(), [&](const TKeplerOrbit& orbit) { return orbit.System == system; })) {
                FLines.Fail("no usable record for " + std::string(SystemName(system)));
            }
        }
        // A member is not moved from implicitly on return, so the move is spelled out. It leaves
        // the reader spent.
        return std::move(FResult);
    }

private:
    static std::string_view SystemName(TGnss system)
    {
        // Indexed by TGnss, so the order must follow that of the enumeration.
        constexpr std::string_view kNames[] = {"GPS", "GLONASS", "Galileo", "BeiDou"};
        return kNames[static_cast<std::size_t>(system)];
    }
    std::string SystemList() const
    {
        std::string list;
        for (TGnss system : FSystems) {
            list += (list.empty() ? "" : ", ") + std::string(SystemName(system));
        }
        return list;
    }
    // GLONASS is refused even when asked for: it broadcasts positions and velocities, not the
    // Keplerian elements that FillOrbit() expects.
    bool Wanted(TGnss system) const
    {
        return system != TGnss::GLONASS && std::find(FSystems.begin(), FSystems.end(), system) != FSystems.end();
    }

    void ReadHeader()
    {
        if (!FLines.Next() || Label(FLines.Line()) != kVersionLabel) {
            FLines.Fail("not a RINEX file (no RINEX VERSION / TYPE line first)");
        }
        const double version = FLines.Real(0, kVersionWidth, "RINEX version");
        // Only the major version matters: 2.11 gives 2 and 3.04 gives 3. A blank field reads as 0
        // and is refused below.
        FMajorVersion = static_cast<int>(version);
        if (FMajorVersion != 2 && FMajorVersion != 3) {
            FLines.Fail("RINEX version " + Escaped(FLines.Field(0, kVersionWidth)) + " is not read (versions 2 and 3 are)");
        }
        if (FLines.Line().size() <= kFileTypeColumn || FLines.Line()[kFileTypeColumn] != kNavigationType) {
            FLines.Fail("not a RINEX navigation file (the file type is not N)");
        }
        // Labels other than these two are passed over. When the loop returns, the next line read
        // is the first one of the records.
        while (FLines.Next()) {
            const std::string_view label = Label(FLines.Line());
            if (label == kEndOfHeaderLabel) {
                return;
            }
            if (label == kLeapSecondsLabel) {
                FResult.LeapSeconds = FLines.Integer(0, kLeapSecondsWidth, "leap seconds");
            }
        }
        FLines.Fail("the header has no END OF HEADER line");
    }

    void ReadVersion3Record()
    {
        const std::string& line = FLines.Line();
        const std::optional<TGnss> system = SystemOfLetter(line.front());
        if (!system || !Wanted(*system)) {
            // A line starting with a blank belongs to no record at this point, for instance an
            // eighth orbit line, and is an error. Any other letter, be it unknown or of a system
            // not wanted, has its record skipped.
            if (IsContinuation(line)) {
                FLines.Fail("a record must start with its satellite (such as G01)");
            }
            SkipContinuations();
            return;
        }
        ReadRecord(*system, kVersion3OrbitColumn);
    }

    // Passes over the rest of a record of a system that is not kept.
    void SkipContinuations()
    {
        // The first line that does not continue the record is put back, so that Read() meets it as
        // the start of the next one. No count of lines is assumed, since records of other systems
        // differ in length.
        while (FLines.Next()) {
            if (!IsContinuation(FLines.Line())) {
                FLines.PutBack();
                return;
            }
        }
    }

    // Expects the epoch line as the current line and uses up the seven lines after it, so Read()
    // goes on with the next record. The columns are fixed by the version: version 2 starts with
    // the bare satellite number and a two-digit year, version 3 with a letter, the number and a
    // four-digit year.
    void ReadRecord(TGnss system, std::size_t orbitColumn)
    {
        TKeplerOrbit orbit;
        orbit.System = system;
        TDateTime epoch;
        if (FMajorVersion == 2) {
            orbit.Number = FLines.Integer(0, 2, "satellite number");
            const int year = FLines.Integer(2, 3, "year");
            // 97 becomes 1997 and 5 becomes 2005.
            epoch.Year = year + (year >= kTwoDigitPivot ? kNineteenHundred : kTwoThousand);
            epoch.Month = FLines.Integer(5, 3, "month");
            epoch.Day = FLines.Integer(8, 3, "day");
            epoch.Hour = FLines.Integer(11, 3, "hour");
            epoch.Minute = FLines.Integer(14, 3, "minute");
            // Version 2 writes the seconds with a fraction, which is dropped; the epoch only
            // serves to find the right week.
            const double second = FLines.Real(17, 5, "second");
            epoch.Second = static_cast<int>(second);
        } else {
            orbit.Number = FLines.Integer(1, 2, "satellite number");
            epoch.Year = FLines.Integer(4, 4, "year");
            epoch.Month = FLines.Integer(9, 2, "month");
            epoch.Day = FLines.Integer(12, 2, "day");
            epoch.Hour = FLines.Integer(15, 2, "hour");
            epoch.Minute = FLines.Integer(18, 2, "minute");
            epoch.Second = FLines.Integer(21, 2, "second");
        }
        ValidateEpoch(epoch);
        std::array<double, kOrbitValues> values{};
        for (std::size_t line = 0; line < kOrbitLines; ++line) {
            if (!FLines.Next() || !IsContinuation(FLines.Line())) {
                FLines.Fail("the record ends early: a navigation record has 7 lines of orbit parameters");
            }
            for (std::size_t k = 0; k < kNumbersPerLine; ++k) {
                // In version 3 the numbers start at 4, 23, 42 and 61, in version 2 one column
                // earlier. Numbers absent at the end of a line read as 0, which the fit interval
                // relies on.
                values[line * kNumbersPerLine + k] =
                    FLines.Real(orbitColumn + k * kNumberWidth, kNumberWidth, "broadcast orbit parameter");
            }
        }
        FillOrbit(orbit, values, epoch);
        FResult.Records.push_back(orbit);
    }

    void ValidateEpoch(const TDateTime& epoch) const
    {
        constexpr int kMonths = 12;
        constexpr int kDays = 31;
        constexpr int kHours = 24;
        constexpr int kMinutes = 60;
        // One more than usual, so that second 60, a leap second, is accepted.
        constexpr int kSeconds = 61;
        if (epoch.Month < 1 || epoch.Month > kMonths || epoch.Day < 1 || epoch.Day > kDays || epoch.Hour < 0 ||
            epoch.Hour >= kHours || epoch.Minute < 0 || epoch.Minute >= kMinutes || epoch.Second < 0 || epoch.Second >= kSeconds) {
            FLines.Fail("bad epoch of the record");
        }
    }

    void FillOrbit(TKeplerOrbit& orbit, const std::array<double, kOrbitValues>& v, const TDateTime& epoch) const
    {
        orbit.Crs = v[kCrs];
        orbit.MeanMotionDifference = v[kDeltaN];
        orbit.MeanAnomaly = v[kM0];
        orbit.Cuc = v[kCuc];
        orbit.Eccentricity = v[kEccentricity];
        orbit.Cus = v[kCus];
        orbit.SqrtA = v[kSqrtA];
        // Kept in the system's own week, as PositionAt() needs it for the Earth's turn since the
        // start of that week.
        orbit.ReferenceSecondsOfWeek = v[kToe];
        orbit.Cic = v[kCic];
        orbit.NodeLongitude = v[kOmega0];
        orbit.Cis = v[kCis];
        orbit.Inclination = v[kI0];
        orbit.Crc = v[kCrc];
        orbit.ArgumentOfPerigee = v[kOmega];
        orbit.NodeRate = v[kOmegaDot];
        orbit.InclinationRate = v[kIdot];
        // A satellite with any other health value is marked, not dropped; its record is still
        // stored.
        orbit.Healthy = v[kHealth] == 0.0;
        orbit.Geostationary = orbit.System == TGnss::BeiDou && IsBeiDouGeostationary(orbit.Number);
        // PositionAt() takes the root of 1 - e² and Kepler's equation divides by 1 - e cos E, so
        // the eccentricity must stay below 1.
        if (orbit.SqrtA <= 0.0 || orbit.Eccentricity < 0.0 || orbit.Eccentricity >= 1.0) {
            FLines.Fail("the orbit is not an ellipse (square root of the semi-major axis or eccentricity out of range)");
        }
        // Below the Earth's surface or far past any navigation satellite, positions would overflow.
        if (orbit.SqrtA < kLeastSqrtA || orbit.SqrtA > kMostSqrtA) {
            FLines.Fail("the orbit is no satellite's (square root of the semi-major axis outside 2500 to 10000)");
        }
        // The week goes with the reference time; the clock epoch settles a record sent across a week's end.
        const double clockEpoch = GpsSecondsOfSystemTime(orbit.System, epoch);
        // Both times are on the GPS scale; for BeiDou each includes the same 14 s, which cancel in
        // the difference.
        double reference = GpsSecondsOfWeek(orbit.System, static_cast<int>(v[kWeek])) + orbit.ReferenceSecondsOfWeek;
        // Moves the reference by whole weeks to within half a week of the clock epoch. If the
        // reference is the start of a week and the clock epoch lies 604784 s later, the quotient
        // is 0.99997, rounds to 1, and the reference moves on to the next week's start. A week
        // number that is short by 1024 is made good in the same way.
        reference += std::round((clockEpoch - reference) / SecondsPerWeek) * SecondsPerWeek;
        orbit.ReferenceGpsSeconds = reference;
        double fitHours = kStandardFitHours;
        if (orbit.System == TGnss::GPS) {
            // 0 and 1 both become 4 hours, while 6 stays 6.
            fitHours = std::max(v[kFitInterval], kStandardFitHours);
        } else if (orbit.System == TGnss::Galileo) {
            fitHours = kGalileoFitHours;
        } else {
            // Only BeiDou is left here, as GLONASS records are never read.
            fitHours = kBeiDouFitHours;
        }
        orbit.FitSeconds = fitHours * units::SecondsPerHour;
    }

    TLineReader FLines;
    const std::string& FFileName;
    std::span<const TGnss> FSystems;
    int FMajorVersion = 0;
    TEphemerides FResult;
};

} // namespace

// The reader lives only for this call, so the references it holds need not last any longer. Input
// that cannot be used ends in a TEphemerisError, and no partial result is returned.
TEphemerides ReadNavigation(std::istream& in, const std::string& fileName, std::span<const TGnss> systems)
{
    return TNavigationReader(in, fileName, systems).Read();
}

} // namespace norvgps::sky
