/*
 * Replays a recorded NMEA log: sentences are picked out of its lines, grouped into epochs and
 * given offsets in milliseconds that do not run backwards within a round. The constructor opens
 * the file and refuses binary data or a log without a sentence; Next then gives one epoch per
 * call, with ReadSentence filtering the lines beneath it, and Restart begins another round after
 * the last offset. Apart from the reader, stateless functions classify a line, read its time or
 * position, and rewrite its times and speeds with a matching checksum. They find fields by the
 * places the sentence catalogue gives.
 */
#include "scenario/NmeaLog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <system_error>
#include <vector>

#include "nmea/Catalogue.h"
#include "nmea/Checksum.h"
#include "nmea/Fields.h"
#include "model/Geodesy.h"
#include "units/Angles.h"
#include "units/Time.h"

namespace norvgps {
namespace {

// What a receiver standing still writes in its speed fields.
constexpr std::string_view StandingSpeedField = "0.0";

using nmea::EField;

constexpr char CommentMark = '#';
constexpr std::size_t MinimumAddressLength = 2;
constexpr char FirstPrintable = ' ';
constexpr char LastPrintable = '~';
// Bytes looked at for binary data before a log is read.
constexpr std::size_t BinaryProbeBytes = 4096;
// A time of day more than this much earlier than the one before is on the next day.
constexpr TSimMillis MidnightJump = 12 * MillisPerHour;
constexpr int TimeDigits = 6;
constexpr int MillisDigits = 3;
// A leap second shows as second 60.
constexpr int LastSecond = 60;
constexpr int YearsPerCentury = 100;
constexpr std::size_t LatitudeDegreeDigits = 2;
constexpr std::size_t LongitudeDegreeDigits = 3;

bool IsAddressCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsHexDigit(char c) { return nmea::HexValue(c).has_value(); }

// The catalogue's entry for a sentence; only the types of five-character addresses are looked up.
const nmea::TSentenceType* TypeOf(std::string_view sentence) {
    const nmea::TAddress address = nmea::AddressOf(sentence);
    if (address.Proprietary || address.Text.size() != nmea::TalkerLength + 3) {
        return nullptr;
    }
    return nmea::FindType(address.Type);
}

// Field `index` of a sentence when `index` is a place the catalogue gave (not 0).
std::string_view FieldOf(std::string_view sentence, std::size_t index) {
    return index == 0 ? std::string_view() : nmea::FieldAt(sentence, index);
}

// Reads exactly `count` digits from `at`, with no sign or space allowed; text that is too short
// gives nothing, which is also how an empty field is turned away.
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

// Milliseconds since midnight from hhmmss with optional decimals: "123519.25" is 43,200,000 +
// 2,100,000 + 19,000 + 250 = 45,319,250. An empty or malformed field gives nothing.
std::optional<TSimMillis> TimeOfDay(std::string_view field) {
    const auto hours = Digits(field, 0, 2);
    const auto minutes = Digits(field, 2, 2);
    const auto seconds = Digits(field, 4, 2);
    if (!hours || !minutes || !seconds || *hours >= units::HoursPerDay || *minutes >= units::MinutesPerHour || *seconds > LastSecond) {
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
            // For ".25" the scale is 100 and then 10, giving 200 + 50. From the fourth decimal on
            // it is 0, so finer digits are still checked but add nothing.
            scale /= 10;
            millis += (field[index] - '0') * scale;
        }
    }
    // Second 60 is read as 59, so 235960 stays within its day instead of reaching the length of a
    // whole one.
    return *hours * MillisPerHour + *minutes * MillisPerMinute + std::min(*seconds, LastSecond - 1) * MillisPerSecond +
           millis;
}

void AppendTwoDigits(std::string& out, int value) {
    // Keeps the last two digits, so a longer value loses its front instead of widening a field of
    // fixed width.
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
        // The field keeps its width: one decimal cuts 250 ms to ".2", and five decimals pad it to
        // ".25000".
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
    // Digits has found degreeDigits characters, so this substr cannot start past the end.
    const std::string minutesText(value.substr(degreeDigits));
    char* end = nullptr;
    const double minutes = std::strtod(minutesText.c_str(), &end);
    // The minutes must be a number to their last character; "07.0x" is refused rather than read as
    // 7.
    if (minutesText.empty() || end != minutesText.c_str() + minutesText.size()) {
        return std::nullopt;
    }
    // "4807.038" is 48 + 7.038 / 60 = 48.1173 degrees, negated for the hemisphere passed as
    // `negative`.
    const double magnitude = *degrees + minutes / units::MinutesPerDegree;
    return hemisphere.front() == negative ? -magnitude : magnitude;
}

} // namespace

// Judges the form alone: start mark, address, printable text and, if there is a '*', two hex
// digits that end the line. Whether the checksum agrees is not asked here, so a sentence with a
// wrong one still counts as a sentence and is replayed.
TLineKind ClassifyLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    // A blank line goes with the comments, so ReadSentence passes over it without counting it as
    // skipped.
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
    // The address must be followed by a field separator or the checksum mark; a line that stops
    // after its address is no sentence.
    if (at - 1 < MinimumAddressLength || at == line.size() || (line[at] != nmea::FieldSeparator && line[at] != nmea::ChecksumMark)) {
        return TLineKind::NotASentence;
    }
    const std::size_t mark = line.find(nmea::ChecksumMark);
    const std::size_t bodyEnd = mark == std::string_view::npos ? line.size() : mark;
    for (std::size_t index = at; index < bodyEnd; ++index) {
        if (line[index] < FirstPrintable || line[index] > LastPrintable) {
            return TLineKind::NotASentence;
        }
    }
    if (mark != std::string_view::npos &&
        (line.size() != mark + 1 + nmea::ChecksumLength || !IsHexDigit(line[mark + 1]) || !IsHexDigit(line[mark + 2]))) {
        return TLineKind::NotASentence;
    }
    return TLineKind::Sentence;
}

// Nothing is returned for a type the catalogue lacks, a type without a time and a time field that
// is empty or malformed; TNmeaLogReader::Next treats all three as untimed.
std::optional<TSimMillis> SentenceTimeOfDay(std::string_view sentence) {
    const nmea::TSentenceType* type = TypeOf(sentence);
    if (type == nullptr || !type->Has(EField::Time)) {
        return std::nullopt;
    }
    return TimeOfDay(FieldOf(sentence, type->At(EField::Time)));
}

namespace {

// Copies a sentence field by field, replacing times and dates with the reading and, when standing,
// speeds with zero. The number of fields stays the same. A sentence with nothing to replace comes
// back byte for byte, its checksum included.
std::string Rewritten(std::string_view sentence, const TDateTime& reading, bool standing) {
    const nmea::TSentenceType* type = TypeOf(sentence);
    // A type with a speed but no time or date is left alone by RestampSentence and rewritten by
    // HeldSentence, so the speed has to count as a reason to go on.
    const bool speeds = standing && type != nullptr && (type->Has(EField::SpeedKnots) || type->Has(EField::SpeedKmh));
    if (type == nullptr || (!type->Has(EField::Time) && !type->Has(EField::Date) && !type->Has(EField::Day) && !speeds)) {
        return std::string(sentence);
    }
    std::string out;
    out.reserve(sentence.size() + nmea::ChecksumLength);
    out += sentence.front();
    nmea::TFieldSplitter fields(sentence);
    std::string_view field;
    for (std::size_t index = 0; fields.Next(field); ++index) {
        if (index > 0) {
            out += nmea::FieldSeparator;
        }
        // Empty fields stay empty, so a receiver that reported no time is not given one. The
        // address has to be caught here as well: At gives 0 for a field the type lacks, and index
        // 0 would match it in the tests below.
        if (field.empty() || index == 0) {
            out += field;
        } else if (index == type->At(EField::Time)) {
            out += TimeField(field, reading);
        } else if (index == type->At(EField::Date)) {
            AppendTwoDigits(out, reading.Day);
            AppendTwoDigits(out, reading.Month);
            AppendTwoDigits(out, reading.Year % YearsPerCentury);
        } else if (index == type->At(EField::Day)) {
            AppendTwoDigits(out, reading.Day);
        } else if (index == type->At(EField::Month)) {
            AppendTwoDigits(out, reading.Month);
        } else if (index == type->At(EField::Year)) {
            // The year field has four digits and is written in two halves: 2024 gives "20" and
            // "24". The date field above takes the second half alone.
            AppendTwoDigits(out, reading.Year / YearsPerCentury);
            AppendTwoDigits(out, reading.Year % YearsPerCentury);
        } else if (standing && (index == type->At(EField::SpeedKnots) || index == type->At(EField::SpeedKmh))) {
            out += StandingSpeedField;
        } else {
            out += field;
        }
    }
    // A sentence that was wrong in the log stays wrong by the same bits. If it carried 4A where 47
    // was right, offBy is 0D, and a new sum of 62 is written as 6F. With a correct checksum offBy
    // is 0. A sentence without a '*' gets none.
    const nmea::TGivenChecksum given = nmea::GivenChecksum(sentence);
    if (sentence.find(nmea::ChecksumMark) != std::string_view::npos) {
        // Whatever the old checksum was off by, the new one is off by the same.
        const unsigned offBy = given.State == nmea::EChecksumState::Given ? given.Value ^ nmea::ChecksumOf(sentence) : 0U;
        const auto digits = nmea::HexDigits(nmea::ChecksumOf(out) ^ offBy);
        out += nmea::ChecksumMark;
        out += digits[0];
        out += digits[1];
    }
    return out;
}

} // namespace

std::string RestampSentence(std::string_view sentence, const TDateTime& reading) {
    return Rewritten(sentence, reading, false);
}

// As RestampSentence, but for a receiver that stands still: speed fields that hold a value become
// "0.0", while position and course stay as logged.
std::string HeldSentence(std::string_view sentence, const TDateTime& reading) {
    return Rewritten(sentence, reading, true);
}

// Merges one sentence into `truth`. On false nothing has been changed, since both coordinates are
// read before the first is stored. Altitude, speed and course that the sentence type does not
// carry keep their earlier values, so several sentences can fill in one truth.
bool ReadPositionInto(std::string_view sentence, TTruth& truth) {
    const nmea::TSentenceType* type = TypeOf(sentence);
    if (type == nullptr || !type->Has(EField::Latitude)) {
        return false;
    }
    const auto latitude = Coordinate(FieldOf(sentence, type->At(EField::Latitude)),
                                     FieldOf(sentence, type->At(EField::LatitudeHemisphere)), LatitudeDegreeDigits, 'S');
    const auto longitude = Coordinate(FieldOf(sentence, type->At(EField::Longitude)),
                                      FieldOf(sentence, type->At(EField::LongitudeHemisphere)), LongitudeDegreeDigits, 'W');
    if (!latitude || !longitude) {
        return false;
    }
    truth.Latitude = *latitude;
    truth.Longitude = *longitude;
    if (type->Has(EField::Altitude)) {
        const std::string altitude(FieldOf(sentence, type->At(EField::Altitude)));
        // An empty altitude leaves the earlier one in place, whereas an empty speed or course
        // below becomes 0.
        if (!altitude.empty()) {
            truth.Altitude = std::strtod(altitude.c_str(), nullptr);
        }
    }
    if (type->Has(EField::SpeedKnots)) {
        const std::string speed(FieldOf(sentence, type->At(EField::SpeedKnots)));
        const std::string course(FieldOf(sentence, type->At(EField::Course)));
        truth.SpeedMetresPerSecond = speed.empty() ? 0.0 : KnotsToMetresPerSecond(std::strtod(speed.c_str(), nullptr));
        truth.CourseDegrees = course.empty() ? 0.0 : std::strtod(course.c_str(), nullptr);
    }
    return true;
}

namespace {

// Some receivers end their lines in CR CR LF and some captures double the '$': the sentence
// within is what the receiver meant, and what a replay sends.
std::string_view SentenceWithin(std::string_view line) {
    while (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    while (line.size() > 1 && line[0] == '$' && line[1] == '$') {
        line.remove_prefix(1);
    }
    return line;
}

} // namespace

// Two passes over the start of the file come before any reading proper, one for binary data and
// one for a first sentence, and each ends in a rewind. The second calls the line reader directly,
// so the counts still start clean when Next is first called.
TNmeaLogReader::TNmeaLogReader(const TInputFileOpener& opener, const std::string& path, TSimMillis untimedEvery)
    : FPath(path), FFile(OpenForReading(opener, path)), FUntimedEvery(untimedEvery) {
    try {
        char probe[BinaryProbeBytes];
        const std::size_t got = FFile->Read(probe, sizeof probe);
        // Text has no zero byte, so a single one in the probe marks the file as binary.
        if (std::memchr(probe, '\0', got) != nullptr) {
            throw TInputError(path, "not an NMEA log: binary data");
        }
        FFile->Rewind();
    } catch (const std::system_error& error) {
        throw TInputError(path, std::string("cannot be read: ") + error.code().message());
    }
    // The extra byte leaves room for the CR that the line reader counts before removing it;
    // without it a sentence of full length could be cut.
    FLines = std::make_unique<TLineReader>(*FFile, MaximumSentenceLength + 1);
    // Refused before anything is sent: a file without a single sentence.
    bool found = false;
    try {
        std::string_view line;
        while (!found && FLines->Next(line)) {
            found = !FLines->Overlong() && ClassifyLine(SentenceWithin(line)) == TLineKind::Sentence;
        }
        FLines->Rewind();
    } catch (const std::system_error& error) {
        throw TInputError(path, std::string("cannot be read: ") + error.code().message());
    }
    if (!found) {
        throw TInputError(path, "not an NMEA log: no sentence in it");
    }
}

TNmeaLogReader::~TNmeaLogReader() = default;

// Gives the next sentence and its time, or false at the end of the file. Comments and blank lines
// pass uncounted; other lines that are no sentence, overlong ones included, add to Skipped.
bool TNmeaLogReader::ReadSentence(std::string& sentence, std::optional<TSimMillis>& time) {
    std::string_view line;
    try {
        for (;;) {
            if (!FLines->Next(line)) {
                return false;
            }
            line = SentenceWithin(line);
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
        // LineNumber still stands at the last line handed on, so one is added to name the line
        // where reading failed.
        throw TInputError(TLineAt{FPath, FLines->LineNumber() + 1}, "cannot be read: " + error.code().message());
    }
    // Copied because the view points into the line reader's buffer, which the next read
    // overwrites.
    sentence.assign(line);
    time = SentenceTimeOfDay(line);
    return true;
}

// Gathers sentences until one opens the next epoch, the size limit is reached or the file ends,
// then works out the offset. In a timed log a new time of day opens an epoch, and sentences
// without a time join the one under way. Where no time has been seen yet, a repeated address opens
// it. The sentence that opens the next epoch has already been read, so it waits in FPending for
// the next call.
bool TNmeaLogReader::Next(TEpoch& epoch) {
    epoch.Lines.clear();
    // The rest of an epoch cut at its size keeps the epoch's time.
    const bool continues = FCut;
    std::optional<TSimMillis> epochTime = continues ? FCutTime : std::nullopt;
    FCut = false;
    // The addresses in the epoch so far, for a log without times.
    std::set<std::string, std::less<>> addresses;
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
            const nmea::TSentenceType* type = TypeOf(sentence);
            // Long messages come as several sentences with the same address. Parts other than "1"
            // belong to the message under way, so their repeated address does not open an epoch.
            const bool continuation = type != nullptr && type->Parts() && FieldOf(sentence, type->At(EField::PartNumber)) != "1";
            const std::string_view address = nmea::AddressOf(sentence).Text;
            opensNext = !continuation && addresses.contains(address);
            // The set takes its own copy; `address` points into `sentence`, which is moved away
            // further down.
            addresses.emplace(address);
        }
        if (opensNext && !epoch.Lines.empty()) {
            FPending = std::move(sentence);
            FPendingTime = time;
            break;
        }
        // The first time found becomes the epoch's, so untimed sentences ahead of it share its
        // offset.
        if (time && !epochTime) {
            epochTime = time;
        }
        // Counted as it joins an epoch: the sentence read ahead that opens the next one may never be sent.
        ++FCounts.Sentences;
        if (!nmea::ChecksumMatches(sentence)) {
            ++FCounts.BadChecksums;
        }
        epoch.Lines.push_back(std::move(sentence));
        if (epoch.Lines.size() >= MaximumEpochSentences) {
            FCut = true;
            // Kept so that the next call carries on under this time and reaches the same offset
            // for the rest of the epoch.
            FCutTime = epochTime;
            break;
        }
    }
    if (epoch.Lines.empty()) {
        return false;
    }
    if (continues && !epochTime) {
        // The rest of an untimed epoch cut at its size leaves with it.
        epoch.Offset = FLastOffset;
        ++FCounts.Epochs;
        return true;
    }

    // The offset of an untimed epoch: FUntimedEvery after the one before, or the start of the
    // round if it is the first.
    TSimMillis offset = FAnyEpoch ? FLastOffset + FUntimedEvery : FRoundOffset;
    if (epochTime) {
        TSimMillis absolute = *epochTime + FDays * MillisPerDay;
        // After 23:59:59 (86,399,000) a time of 00:00:00 is far more than twelve hours earlier, so
        // a day is added: 86,400,000, one second on. A step back of a few seconds is no new day.
        if (FEpochTime && absolute < *FEpochTime - MidnightJump) {
            ++FDays;
            absolute += MillisPerDay;
        }
        if (!FFirstTime) {
            // Timed epochs count from the first of them, wherever it falls.
            FFirstTime = absolute - (FAnyEpoch ? offset - FRoundOffset : 0);
        }
        // A time slightly earlier than the one before would give a smaller offset; the maximum
        // holds it at the last one, so offsets do not decrease.
        offset = std::max(FRoundOffset + absolute - *FFirstTime, FAnyEpoch ? FLastOffset : FRoundOffset);
        FEpochTime = absolute;
    }
    epoch.Offset = offset;
    FLastOffset = offset;
    FAnyEpoch = true;
    ++FCounts.Epochs;
    return true;
}

// Begins the log again for another round, with offsets going on from the last epoch. FCounts is
// left as it is, so its totals run over all rounds.
void TNmeaLogReader::Restart() {
    try {
        FLines->Rewind();
    } catch (const std::system_error& error) {
        throw TInputError(FPath, std::string("cannot be read again: ") + error.code().message());
    }
    FPending.reset();
    FCut = false;
    // The new round starts one interval after the last epoch: 10,000 when that was at 9,000 and
    // the interval is 1,000.
    FRoundOffset = FLastOffset + FUntimedEvery;
    // Forgetting the last time and the days matters: otherwise the jump back to the log's first
    // time could pass for midnight and add a day.
    FEpochTime.reset();
    FFirstTime.reset();
    FDays = 0;
    // Makes Next place the first epoch at FRoundOffset itself rather than another interval later.
    FAnyEpoch = false;
}

} // namespace norvgps
