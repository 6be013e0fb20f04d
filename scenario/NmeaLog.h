// A recorded NMEA 0183 log, read as a stream of epochs for replay, and the rewriting of its
// sentences' times.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scenario/InputError.h"
#include "port/Platform.h"
#include "scenario/Scenario.h"
#include "model/Truth.h"

namespace norvgps {

// Lines longer than this are not sentences (NMEA allows 82 characters; proprietary ones run longer).
inline constexpr std::size_t MaximumSentenceLength = 1024;
// The most sentences an epoch holds, far beyond any receiver's, so that an epoch's memory is bounded;
// the sentences after them leave at once as epochs of their own.
inline constexpr std::size_t MaximumEpochSentences = 1000;

// What a replay met, for the summary at its end.
struct TReplayCounts {
    std::uint64_t Epochs = 0;
    std::uint64_t Sentences = 0;
    // Sentences passed on although their checksum is wrong.
    std::uint64_t BadChecksums = 0;
    // Lines that are not sentences (comments and blank lines are not counted).
    std::uint64_t Skipped = 0;
};

// What a line is to a replay.
enum class TLineKind : std::uint8_t { Sentence, Comment, NotASentence };

// A line (without its end) classified: "$" or "!", an address of letters and digits, fields of
// printable characters, and an optional "*hh" checksum; "#" comments and blank lines.
TLineKind ClassifyLine(std::string_view line);

// The time of day a sentence carries, in milliseconds since midnight; nothing when its kind has no
// time field or the field is empty or malformed.
std::optional<TSimMillis> SentenceTimeOfDay(std::string_view sentence);

// The sentence with its time of day and date fields set to `reading` (the time keeps the number of
// decimals it had) and its checksum recomputed; a checksum that was wrong stays wrong by as much.
// A sentence of a kind without such fields comes back unchanged.
std::string RestampSentence(std::string_view sentence, const TDateTime& reading);
// RestampSentence, and the speed fields that are not empty saying 0.0: the sentence of a receiver
// held where it stands.
std::string HeldSentence(std::string_view sentence, const TDateTime& reading);

// The position a sentence of a kind that carries one gives (GGA, RMC, GLL, GNS), into `truth`, with
// its altitude, speed and course where the kind has them; false when the sentence gives none.
bool ReadPositionInto(std::string_view sentence, TTruth& truth);

// Reads a log epoch by epoch, holding only the epoch at hand: a log of any size takes the same
// memory. Sentences are grouped by their time field; those without one join the epoch they follow,
// up to MaximumEpochSentences, beyond which the rest follows at the same offset in further epochs.
// A log without times is cut into epochs where a sentence kind comes again, one `untimedEvery` apart.
// A time earlier than the one before is taken as the next day when it is more than 12 hours earlier,
// else it leaves at once.
class TNmeaLogReader {
public:
    // Throws TInputError when the file cannot be opened or read, holds binary data, or has no
    // sentence at all: a log is refused before anything of it is sent.
    TNmeaLogReader(const TInputFileOpener& opener, const std::string& path, TSimMillis untimedEvery);
    ~TNmeaLogReader();

    // The next epoch into `epoch`; false at the end of the log. Throws TInputError when reading fails.
    bool Next(TEpoch& epoch);
    // Back to the start of the log, keeping the counts; the next epochs' offsets go on from the last.
    void Restart();
    const TReplayCounts& Counts() const { return FCounts; }
    // Whether the log carries times (known once the first epoch has been read).
    bool Timed() const { return FTimed; }

private:
    bool ReadSentence(std::string& sentence, std::optional<TSimMillis>& time);

    std::string FPath;
    std::unique_ptr<TInputFile> FFile;
    std::unique_ptr<TLineReader> FLines;
    TSimMillis FUntimedEvery;
    TReplayCounts FCounts;
    bool FTimed = false;
    // The sentence read ahead that opens the next epoch.
    std::optional<std::string> FPending;
    std::optional<TSimMillis> FPendingTime;
    // Time of day of the current epoch, the days added for midnights passed, and where offsets count from.
    std::optional<TSimMillis> FEpochTime;
    std::optional<TSimMillis> FFirstTime;
    TSimMillis FDays = 0;
    TSimMillis FLastOffset = 0;
    // Offset added after a restart, so that a looped log keeps going forward.
    TSimMillis FRoundOffset = 0;
    bool FAnyEpoch = false;
    // The epoch before was cut at MaximumEpochSentences, and its time of day.
    bool FCut = false;
    std::optional<TSimMillis> FCutTime;
};

} // namespace norvgps
