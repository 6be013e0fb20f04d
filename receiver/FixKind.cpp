/*
 * Turns fix-kind names into kinds and back through the FixKinds table, and range-checks correction
 * settings, throwing std::invalid_argument with the expected input as its text.
 */
#include "receiver/FixKind.h"

#include <cmath>
#include <stdexcept>

namespace norvgps::receiver {

TFixKind FixKindOf(std::string_view text)
{
    for (const TFixKindFacts& facts : FixKinds) {
        if (facts.Name == text) {
            return facts.Kind;
        }
    }
    throw std::invalid_argument("one of " + FixKindNames(", "));
}

std::string_view NameOf(TFixKind kind) { return FactsOf(kind).Name; }

std::string FixKindNames(std::string_view separator)
{
    std::string names;
    for (const TFixKindFacts& facts : FixKinds) {
        // The separator precedes every name but the first, so none trails.
        names += (names.empty() ? "" : std::string(separator)) + std::string(facts.Name);
    }
    return names;
}

double CheckedCorrectionAge(double seconds)
{
    // Negated so that NaN, which fails both comparisons, is refused too.
    if (!(seconds >= 0.0 && seconds <= LargestCorrectionAgeSeconds)) {
        throw std::invalid_argument("an age from 0 to 999.9 seconds");
    }
    return seconds;
}

int CheckedReferenceStation(double number)
{
    // 12.5 is refused as its floor is 12; the range test keeps the cast below within int.
    if (!(number >= 0.0 && number <= LargestReferenceStation) || number != std::floor(number)) {
        throw std::invalid_argument("a station ID, a whole number from 0 to 1023");
    }
    return static_cast<int>(number);
}

} // namespace norvgps::receiver
