// A sentence's fields as views into its text (none is copied or allocated), and its address:
// talker and type, proprietary ("$P" and a maker's code) or encapsulated ("!").
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "nmea/Checksum.h"

namespace norvgps::nmea {

// The fields of a sentence one after another, field 0 being the address: what lies between the
// start mark and the "*" (or the end), cut at every ",".
class TFieldSplitter {
public:
    explicit TFieldSplitter(std::string_view sentence) : FRest(ChecksummedPart(sentence)) {}

    // The next field into `field`; false when there is none left.
    bool Next(std::string_view& field)
    {
        if (FDone) {
            return false;
        }
        const std::size_t comma = FRest.find(FieldSeparator);
        field = FRest.substr(0, comma);
        if (comma == std::string_view::npos) {
            FDone = true;
        } else {
            FRest.remove_prefix(comma + 1);
        }
        return true;
    }

private:
    std::string_view FRest;
    bool FDone = false;
};

// Field `index` of a sentence (0: the address); empty when it has fewer fields.
std::string_view FieldAt(std::string_view sentence, std::size_t index);

// The first `Capacity` fields of a sentence, split once for reading many of them; any further
// fields are not kept.
template <std::size_t Capacity>
class TFields {
public:
    explicit TFields(std::string_view sentence)
    {
        TFieldSplitter splitter(sentence);
        while (FCount < Capacity && splitter.Next(FValues[FCount])) {
            ++FCount;
        }
    }

    // Empty past the last field.
    std::string_view operator[](std::size_t index) const
    {
        return index < Capacity && index < FCount ? FValues[index] : std::string_view();
    }
    std::size_t Count() const { return FCount; }

private:
    std::array<std::string_view, Capacity> FValues{};
    std::size_t FCount = 0;
};

inline constexpr char ProprietaryMark = 'P';
inline constexpr std::size_t TalkerLength = 2;
inline constexpr std::size_t MakerLength = 3;

// A sentence's address read: "$GPGGA" is talker GP, type GGA; "$PGRMZ" is proprietary, maker GRM,
// type Z; "!AIVDM" is encapsulated, talker AI, type VDM.
struct TAddress {
    std::string_view Text;    // the whole address
    std::string_view Talker;  // empty for a proprietary sentence
    std::string_view Maker;   // a proprietary sentence's maker's code
    std::string_view Type;    // the sentence formatter
    bool Proprietary = false;
    bool Encapsulated = false;
};

// The address of a sentence starting with "$" or "!"; an address too short for a talker and a type
// has both empty.
TAddress AddressOf(std::string_view sentence);

// The name a sentence goes by in a list of types ("GGA"): its type, or its whole address when it is
// proprietary or too short to have a type.
std::string_view TypeName(const TAddress& address);

} // namespace norvgps::nmea
