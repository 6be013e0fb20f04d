// The sentences NorvGPS writes, one row each: every list of them (the simulator's switches, the
// profiles' sentence set, a sentence list's names, the configuration's outputs and their rates)
// is this table in this order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nmea/Catalogue.h"

namespace norvgps::nmea {

enum class ESentenceKind : std::uint8_t { ZDA, GGA, GLL, VTG, RMC, GSA, GSV, GNS, GST, GBS };

struct TWrittenSentence {
    ESentenceKind Kind;
    // The catalogue's name of its type.
    std::string_view Type;
    // Whether the original burst writes it; the others only a profile writes, and a burst carries
    // them only when asked for.
    bool Original;
};

// The original burst's sentences first, in the order it writes them.
inline constexpr std::array WrittenSentences{
    TWrittenSentence{ESentenceKind::ZDA, "ZDA", true},  TWrittenSentence{ESentenceKind::GGA, "GGA", true},
    TWrittenSentence{ESentenceKind::GLL, "GLL", true},  TWrittenSentence{ESentenceKind::VTG, "VTG", true},
    TWrittenSentence{ESentenceKind::RMC, "RMC", true},  TWrittenSentence{ESentenceKind::GSA, "GSA", true},
    TWrittenSentence{ESentenceKind::GSV, "GSV", true},  TWrittenSentence{ESentenceKind::GNS, "GNS", false},
    TWrittenSentence{ESentenceKind::GST, "GST", false}, TWrittenSentence{ESentenceKind::GBS, "GBS", false},
};

inline constexpr std::size_t WrittenSentenceCount = WrittenSentences.size();

constexpr std::size_t IndexOf(ESentenceKind kind) { return static_cast<std::size_t>(kind); }
constexpr const TWrittenSentence& Written(ESentenceKind kind) { return WrittenSentences[IndexOf(kind)]; }
constexpr ESentenceKind SentenceKindAt(std::size_t index) { return static_cast<ESentenceKind>(index); }

// The bit of a kind in a set of sentences.
constexpr std::uint16_t BitOf(ESentenceKind kind) { return static_cast<std::uint16_t>(1U << IndexOf(kind)); }

// How many of the table's first rows are the original burst's.
inline constexpr std::size_t OriginalSentenceCount = [] {
    std::size_t count = 0;
    while (count < WrittenSentences.size() && WrittenSentences[count].Original) {
        ++count;
    }
    return count;
}();

// The set of the original burst's sentences.
inline constexpr std::uint16_t OriginalSentenceBits = [] {
    std::uint16_t bits = 0;
    for (const TWrittenSentence& row : WrittenSentences) {
        bits = static_cast<std::uint16_t>(bits | (row.Original ? BitOf(row.Kind) : 0U));
    }
    return bits;
}();

static_assert([] {
    for (std::size_t index = 0; index < WrittenSentences.size(); ++index) {
        const TWrittenSentence& row = WrittenSentences[index];
        if (IndexOf(row.Kind) != index || FindType(row.Type) == nullptr || row.Original != (index < OriginalSentenceCount)) {
            return false;
        }
    }
    return true;
}(), "each row sits at its kind's place, names a catalogued type, and the original burst's come first");
static_assert(WrittenSentenceCount <= 16, "a set of sentences fits its 16 bits");

} // namespace norvgps::nmea
