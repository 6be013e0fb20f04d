#include "scenario/NmeaLog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <vector>

#include "scenario/Geodesy.h"

namespace norvgps {
namespace {

constexpr char FieldSeparator = ',';
constexpr char ChecksumMark = '*';
constexpr char CommentMark = '#';
constexpr char ProprietaryMark = 'P';
constexpr std::size_t ChecksumDigits = 2;
constexpr std::size_t FormatterLength = 3;
constexpr std::size_t MinimumAddressLength = 2;
constexpr char FirstPrintable = ' ';
constexpr char LastPrintable = '~';
constexpr unsigned NibbleBits = 4;
constexpr unsigned NibbleMask = 0x0F;
constexpr char HexDigits[] = "0123456789ABCDEF";
// Bytes looked at for binary data before a log is read.
constexpr std::size_t BinaryProbeBytes = 4096;
// A time of day more than this much earlier than the one before is on the next day.
constexpr TSimMillis MidnightJump = 12 * MillisPerHour;
constexpr int TimeDigits = 6;
constexpr int MillisDigits = 3;
constexpr int HoursPerDay = 24;
constexpr int MinutesPerHour = 60;
// A leap second shows as second 60.
constexpr int LastSecond = 60;
constexpr int YearsPerCentury = 100;
constexpr double MinutesPerDegree = 60.0;
constexpr std::size_t LatitudeDegreeDigits = 2;
constexpr std::size_t LongitudeDegreeDigits = 3;

// Where a kind of sentence keeps its time and date (field numbers after the address, 0: none),
// and whether it comes in numbered parts (part number in field 2).
struct TSentenceLayout {
    std::string_view Formatter;
    int Time;
    int ShortDate;  // ddmmyy
    int Day;
    int Month;
    int Year;       // yyyy
    bool Parts;
};

constexpr std::array SentenceLayouts{
    // $GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
    TSentenceLayout{"GGA", 1, 0, 0, 0, 0, false},
    // $GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
    TSentenceLayout{"RMC", 1, 9, 0, 0, 0, false},
    // $GPGLL,4916.45,N,12311.12,W,225444,A*31
    TSentenceLayout{"GLL", 5, 0, 0, 0, 0, false},
    // $GPZDA,201530.00,04,07,2002,00,00*60
    TSentenceLayout{"ZDA", 1, 0, 2, 3, 4, false},
    // $GNGNS,014035.00,4332.69262,S,17235.48549,E,RR,13,0.9,25.63,11.24,,*70
    TSentenceLayout{"GNS", 1, 0, 0, 0, 0, false},
    // $GPGBS,125027,23.43,M,13.91,M,34.01,M*07
    TSentenceLayout{"GBS", 1, 0, 0, 0, 0, false},
    // $GPGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031*6A
    TSentenceLayout{"GST", 1, 0, 0, 0, 0, false},
    // $GPGRS,220320.0,0,-0.8,-0.2,-0.1,-0.2,0.8,0.6,,,,,,,*55
    TSentenceLayout{"GRS", 1, 0, 0, 0, 0, false},
    // $GPBWC,220516,5130.02,N,00046.34,W,213.8,T,218.0,M,0004.6,N,EGLM*21
    TSentenceLayout{"BWC", 1, 0, 0, 0, 0, false},
    // $GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74
    TSentenceLayout{"GSV", 0, 0, 0, 0, 0, true},
    // $GPTXT,01,01,02,ANTSTATUS=OK*3B
    TSentenceLayout{"TXT", 0, 0, 0, 0, 0, true},
    // !AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E
    TSentenceLayout{"VDM", 0, 0, 0, 0, 0, true},
    TSentenceLayout{"VDO", 0, 0, 0, 0, 0, true},
};

bool IsAddressCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The address ("GPGGA", "PGRMO", "AIVDM"): from after the start mark to the first separator.
std::string_view AddressOf(std::string_view sentence) {
    const std::size_t end = sentence.find_first_of(",*", 1);
    return sentence.substr(1, (end == std::string_view::npos ? sentence.size() : end) - 1);
}

const TSentenceLayout* LayoutOf(std::string_view sentence) {
    const std::string_view address = AddressOf(sentence);
    if (address.size() < FormatterLength + MinimumAddressLength || address.front() == ProprietaryMark) {
        return nullptr;
    }
    const std::string_view formatter = address.substr(address.size() - FormatterLength);
    for (const TSentenceLayout& layout : SentenceLayouts) {
        if (layout.Formatter == formatter) {
            return &layout;
        }
    }
    return nullptr;
}

// The body of a sentence: without its checksum.
std::string_view BodyOf(std::string_view sentence) {
    const std::size_t mark = sentence.find(ChecksumMark);
    return mark == std::string_view::npos ? sentence : sentence.substr(0, mark);
}

// Field `index` of the body (0: the address); empty when there is none.
std::string_view FieldOf(std::string_view sentence, int index) {
    std::string_view body = BodyOf(sentence);
    for (int at = 0; at < index; ++at) {
        const std::size_t comma = body.find(FieldSeparator);
        if (comma == std::string_view::npos) {
            return {};
        }
        body.remove_prefix(comma + 1);
    }
    return body.substr(0, body.find(FieldSeparator));
}

unsigned XorOf(std::string_view text) {
    unsigned sum = 0;
    for (const char c : text) {
        sum ^= static_cast<unsigned char>(c);
    }
    return sum;
}

std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        if (text[index] < '0' || text[index] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

std::optional<TSimMillis> TimeOfDay(std::string_view field) {
    const auto hours = Digits(field, 0, 2);
    const auto minutes = Digits(field, 2, 2);
    const auto seconds = Digits(field, 4, 2);
    if (!hours || !minutes || !seconds || *hours >= HoursPerDay || *minutes >= MinutesPerHour || *seconds > LastSecond) {
        return std::nullopt;
    }
    TSimMillis millis = 0;
    if (field.size() > static_cast<std::size_t>(TimeDigits)) {
        if (field[TimeDigits] != '.') {
            return std::nullopt;
        }
        TSimMillis scale = MillisPerSecond;
        for (std::size_t index = TimeDigits + 1; index < field.size(); ++index) {
            if (field[index] < '0' || field[index] > '9') {
                return std::nullopt;
            }
            scale /= 10;
            millis += (field[index] - '0') * scale;
        }
    }
    return *hours * MillisPerHour + *minutes * MillisPerMinute + std::min(*seconds, LastSecond - 1) * MillisPerSecond +
           millis;
}

void AppendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// A time field as the reading gives it, with as many decimals as `original` had.
std::string TimeField(std::string_view original, const TDateTime& reading) {
    std::string text;
    AppendTwoDigits(text, reading.Hour);
    AppendTwoDigits(text, reading.Minute);
    AppendTwoDigits(text, reading.Second);
    const std::size_t point = original.find('.');
    if (point != std::string_view::npos) {
        const std::size_t decimals = original.size() - point - 1;
        text += '.';
        char millis[MillisDigits];
        millis[0] = static_cast<char>('0' + reading.Millisecond / 100 % 10);
        millis[1] = static_cast<char>('0' + reading.Millisecond / 10 % 10);
        millis[2] = static_cast<char>('0' + reading.Millisecond % 10);
        for (std::size_t index = 0; index < decimals; ++index) {
            text += index < MillisDigits ? millis[index] : '0';
        }
    }
    return text;
}

// "4807.038" and "N" as signed degrees.
std::optional<double> Coordinate(std::string_view value, std::string_view hemisphere, std::size_t degreeDigits,
                                 char negative) {
    const auto degrees = Digits(value, 0, degreeDigits);
    if (!degrees || hemisphere.size() != 1) {
        return std::nullopt;
    }
    const std::string minutesText(value.substr(degreeDigits));
    char* end = nullptr;
    const double minutes = std::strtod(minutesText.c_str(), &end);
    if (minutesText.empty() || end != minutesText.c_str() + minutesText.size()) {
        return std::nullopt;
    }
    const double magnitude = *degrees + minutes / MinutesPerDegree;
    return hemisphere.front() == negative ? -magnitude : magnitude;
}

} // namespace

TLineKind ClassifyLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return TLineKind::Comment;
    }
    if (line.front() == CommentMark) {
        return TLineKind::Comment;
    }
    if ((line.front() != '$' && line.front() != '!') || line.size() > MaximumSentenceLength) {
        return TLineKind::NotASentence;
    }
    std::size_t at = 1;
    while (at < line.size() && IsAddressCharacter(line[at])) {
        ++at;
    }
    if (at - 1 < MinimumAddressLength || at == line.size() || (line[at] != FieldSeparator && line[at] != ChecksumMark)) {
        return TLineKind::NotASentence;
    }
    const std::size_t mark = line.find(ChecksumMark);
    const std::size_t bodyEnd = mark == std::string_view::npos ? line.size() : mark;
    for (std::size_t index = at; index < bodyEnd; ++index) {
        if (line[index] < FirstPrintable || line[index] > LastPrintable) {
            return TLineKind::NotASentence;
        }
    }
    if (mark != std::string_view::npos &&
        (line.size() != mark + 1 + ChecksumDigits || HexValue(line[mark + 1]) < 0 || HexValue(line[mark + 2]) < 0)) {
        return TLineKind::NotASentence;
    }
    return TLineKind::Sentence;
}

bool ChecksumMatches(std::string_view sentence) {
    const std::size_t mark = sentence.find(ChecksumMark);
    if (mark == std::string_view::npos || mark + 1 + ChecksumDigits > sentence.size()) {
        return true;
    }
    const int given = HexValue(sentence[mark + 1]) << NibbleBits | HexValue(sentence[mark + 2]);
    return static_cast<unsigned>(given) == XorOf(sentence.substr(1, mark - 1));
}

std::optional<TSimMillis> SentenceTimeOfDay(std::string_view sentence) {
    const TSentenceLayout* layout = LayoutOf(sentence);
    if (layout == nullptr || layout->Time == 0) {
        return std::nullopt;
    }
    return TimeOfDay(FieldOf(sentence, layout->Time));
}

std::string RestampSentence(std::string_view sentence, const TDateTime& reading) {
    const TSentenceLayout* layout = LayoutOf(sentence);
    if (layout == nullptr || (layout->Time == 0 && layout->ShortDate == 0 && layout->Day == 0)) {
        return std::string(sentence);
    }
    const std::string_view body = BodyOf(sentence);
    std::string out;
    out.reserve(sentence.size() + ChecksumDigits);
    int index = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = body.find(FieldSeparator, at);
        const std::string_view field = body.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        if (field.empty() || index == 0) {
            out += field;
        } else if (index == layout->Time) {
            out += TimeField(field, reading);
        } else if (index == layout->ShortDate) {
            AppendTwoDigits(out, reading.Day);
            AppendTwoDigits(out, reading.Month);
            AppendTwoDigits(out, reading.Year % YearsPerCentury);
        } else if (index == layout->Day) {
            AppendTwoDigits(out, reading.Day);
        } else if (index == layout->Month) {
            AppendTwoDigits(out, reading.Month);
        } else if (index == layout->Year) {
            AppendTwoDigits(out, reading.Year / YearsPerCentury);
            AppendTwoDigits(out, reading.Year % YearsPerCentury);
        } else {
            out += field;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        out += FieldSeparator;
        at = comma + 1;
        ++index;
    }
    if (body.size() < sentence.size()) {
        // Whatever the old checksum was off by, the new one is off by the same.
        const unsigned offBy = ChecksumMatches(sentence) ? 0U
                                                         : static_cast<unsigned>(HexValue(sentence[body.size() + 1]) << NibbleBits |
                                                                                 HexValue(sentence[body.size() + 2])) ^
                                                               XorOf(body.substr(1));
        const unsigned sum = XorOf(std::string_view(out).substr(1)) ^ offBy;
        out += ChecksumMark;
        out += HexDigits[(sum >> NibbleBits) & NibbleMask];
        out += HexDigits[sum & NibbleMask];
    }
    return out;
}

bool ReadPositionInto(std::string_view sentence, TTruth& truth) {
    const TSentenceLayout* layout = LayoutOf(sentence);
    if (layout == nullptr) {
        return false;
    }
    int latitudeField = 0;
    if (layout->Formatter == "GGA") {
        latitudeField = 2;
    } else if (layout->Formatter == "RMC") {
        latitudeField = 3;
    } else if (layout->Formatter == "GLL") {
        latitudeField = 1;
    } else {
        return false;
    }
    const auto latitude = Coordinate(FieldOf(sentence, latitudeField), FieldOf(sentence, latitudeField + 1),
                                     LatitudeDegreeDigits, 'S');
    const auto longitude = Coordinate(FieldOf(sentence, latitudeField + 2), FieldOf(sentence, latitudeField + 3),
                                      LongitudeDegreeDigits, 'W');
    if (!latitude || !longitude) {
        return false;
    }
    truth.Latitude = *latitude;
    truth.Longitude = *longitude;
    if (layout->Formatter == "GGA") {
        const std::string altitude(FieldOf(sentence, 9));
        if (!altitude.empty()) {
            truth.Altitude = std::strtod(altitude.c_str(), nullptr);
        }
    } else if (layout->Formatter == "RMC") {
        const std::string speed(FieldOf(sentence, 7));
        const std::string course(FieldOf(sentence, 8));
        truth.SpeedMetresPerSecond = speed.empty() ? 0.0 : KnotsToMetresPerSecond(std::strtod(speed.c_str(), nullptr));
        truth.CourseDegrees = course.empty() ? 0.0 : std::strtod(course.c_str(), nullptr);
    }
    return true;
}

TNmeaLogReader::TNmeaLogReader(const TInputFileOpener& opener, const std::string& path, TSimMillis untimedEvery)
    : FPath(path), FFile(OpenForReading(opener, path)), FUntimedEvery(untimedEvery) {
    try {
        char probe[BinaryProbeBytes];
        const std::size_t got = FFile->Read(probe, sizeof probe);
        if (std::memchr(probe, '\0', got) != nullptr) {
            throw TInputError(path + ": not an NMEA log: binary data");
        }
        FFile->Rewind();
    } catch (const std::system_error& error) {
        throw TInputError(path + ": cannot be read: " + error.code().message());
    }
    FLines = std::make_unique<TLineReader>(*FFile, MaximumSentenceLength + 1);
    // Refused before anything is sent: a file without a single sentence.
    bool found = false;
    try {
        std::string_view line;
        while (!found && FLines->Next(line)) {
            found = !FLines->Overlong() && ClassifyLine(line) == TLineKind::Sentence;
        }
        FLines->Rewind();
    } catch (const std::system_error& error) {
        throw TInputError(path + ": cannot be read: " + error.code().message());
    }
    if (!found) {
        throw TInputError(path + ": not an NMEA log: no sentence in it");
    }
}

TNmeaLogReader::~TNmeaLogReader() = default;

bool TNmeaLogReader::ReadSentence(std::string& sentence, std::optional<TSimMillis>& time) {
    std::string_view line;
    try {
        for (;;) {
            if (!FLines->Next(line)) {
                return false;
            }
            const TLineKind kind = FLines->Overlong() ? TLineKind::NotASentence : ClassifyLine(line);
            if (kind == TLineKind::Comment) {
                continue;
            }
            if (kind == TLineKind::NotASentence) {
                ++FCounts.Skipped;
                continue;
            }
            break;
        }
    } catch (const std::system_error& error) {
        throw TInputError(FPath + ":" + std::to_string(FLines->LineNumber() + 1) + ": cannot be read: " + error.code().message());
    }
    sentence.assign(line);
    time = SentenceTimeOfDay(line);
    return true;
}

bool TNmeaLogReader::Next(TEpoch& epoch) {
    epoch.Lines.clear();
    std::optional<TSimMillis> epochTime;
    std::vector<std::string_view> addresses;
    for (;;) {
        std::string sentence;
        std::optional<TSimMillis> time;
        if (FPending) {
            sentence = std::move(*FPending);
            time = FPendingTime;
            FPending.reset();
        } else if (!ReadSentence(sentence, time)) {
            break;
        }
        bool opensNext = false;
        if (time) {
            FTimed = true;
            opensNext = epochTime && *time != *epochTime;
        } else if (!FTimed && !epochTime) {
            const TSentenceLayout* layout = LayoutOf(sentence);
            const bool continuation = layout != nullptr && layout->Parts && FieldOf(sentence, 2) != "1";
            const std::string_view address = AddressOf(sentence);
            opensNext = !continuation && std::find(addresses.begin(), addresses.end(), address) != addresses.end();
        }
        if (opensNext && !epoch.Lines.empty()) {
            FPending = std::move(sentence);
            FPendingTime = time;
            break;
        }
        if (time && !epochTime) {
            epochTime = time;
        }
        // Counted as it joins an epoch: the sentence read ahead that opens the next one may never be sent.
        ++FCounts.Sentences;
        if (!ChecksumMatches(sentence)) {
            ++FCounts.BadChecksums;
        }
        epoch.Lines.push_back(std::move(sentence));
        if (!FTimed) {
            addresses.clear();
            for (const std::string& line : epoch.Lines) {
                addresses.push_back(AddressOf(line));
            }
        }
    }
    if (epoch.Lines.empty()) {
        return false;
    }

    TSimMillis offset = FAnyEpoch ? FLastOffset + FUntimedEvery : FRoundOffset;
    if (epochTime) {
        TSimMillis absolute = *epochTime + FDays * MillisPerDay;
        if (FEpochTime && absolute < *FEpochTime - MidnightJump) {
            ++FDays;
            absolute += MillisPerDay;
        }
        if (!FFirstTime) {
            // Timed epochs count from the first of them, wherever it falls.
            FFirstTime = absolute - (FAnyEpoch ? offset - FRoundOffset : 0);
        }
        offset = std::max(FRoundOffset + absolute - *FFirstTime, FAnyEpoch ? FLastOffset : FRoundOffset);
        FEpochTime = absolute;
    }
    epoch.Offset = offset;
    FLastOffset = offset;
    FAnyEpoch = true;
    ++FCounts.Epochs;
    return true;
}

void TNmeaLogReader::Restart() {
    try {
        FLines->Rewind();
    } catch (const std::system_error& error) {
        throw TInputError(FPath + ": cannot be read again: " + error.code().message());
    }
    FPending.reset();
    FRoundOffset = FLastOffset + FUntimedEvery;
    FEpochTime.reset();
    FFirstTime.reset();
    FDays = 0;
    FAnyEpoch = false;
}

} // namespace norvgps
