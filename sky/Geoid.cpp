/*
 * Embeds the EGM96 grid in the program's read-only data and interpolates the geoid's height from
 * it. A grid's header is read word by word in the order of the format, and the Offset and Scale
 * comments are picked up between the words. The bytes after it must match the width and height
 * exactly, so later lookups index them without checks. The geoid keeps a view of the bytes, not a
 * copy, and converts a value to metres only when it is read.
 */
#include "sky/Geoid.h"
#include "units/Angles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

// The grid's bytes, assembled into the read-only data of this object file.
extern "C" const unsigned char norvgps_egm96_grid[];
extern "C" const unsigned char norvgps_egm96_grid_end[];
// NORVGPS_EGM96_GRID is a string literal holding the path, joined to the text around it.
// `.previous` returns to the section in use before; without it, what the compiler emits next could
// land in .rodata.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global norvgps_egm96_grid\n"
    "norvgps_egm96_grid:\n"
    ".incbin \"" NORVGPS_EGM96_GRID "\"\n"
    ".global norvgps_egm96_grid_end\n"
    "norvgps_egm96_grid_end:\n"
    ".previous\n");

namespace norvgps::sky {
namespace {

constexpr unsigned kLargestValue = 65535;
constexpr unsigned kByteBits = 8;

// Reads the PGM header, a word or a comment at a time.
class THeader {
public:
    THeader(std::span<const unsigned char> bytes, std::string_view name)
        : FText(reinterpret_cast<const char*>(bytes.data()), bytes.size()), FName(name)
    {
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::invalid_argument(std::string(FName) + ": not a geoid grid: " + what);
    }

    // The next word, gathering the "# Offset" and "# Scale" comments on the way.
    std::string_view Word()
    {
        while (true) {
            while (FAt < FText.size() && std::isspace(static_cast<unsigned char>(FText[FAt])) != 0) {
                ++FAt;
            }
            // A '#' opens a comment only where a word could start. FAt is left on the newline,
            // which the next turn skips as white space; a comment without one runs to the end of
            // the text.
            if (FAt < FText.size() && FText[FAt] == '#') {
                const std::size_t end = std::min(FText.find('\n', FAt), FText.size());
                Comment(FText.substr(FAt + 1, end - FAt - 1));
                FAt = end;
                continue;
            }
            const std::size_t start = FAt;
            while (FAt < FText.size() && std::isspace(static_cast<unsigned char>(FText[FAt])) == 0) {
                ++FAt;
            }
            if (start == FAt) {
                Fail("the header ends early");
            }
            return FText.substr(start, FAt - start);
        }
    }

    template <typename T>
    T Number(std::string_view what)
    {
        const std::string_view word = Word();
        T value{};
        // The whole word must be used up, so "1440x" fails, as does a value too large for T.
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc{} || end != word.data() + word.size()) {
            Fail(std::string(what) + " is not a number: " + std::string(word));
        }
        return value;
    }

    // After the maximum value: one white-space byte, then the values.
    std::size_t DataStart() const { return FAt + 1; }

    std::optional<double> Offset;
    std::optional<double> Scale;

private:
    void Comment(std::string_view line)
    {
        // The text after '#' in "# Offset -108" is " Offset -108", so the key is matched with its
        // blanks. Text after the number is ignored, and a repeated comment replaces the earlier
        // value.
        const auto take = [&](std::string_view key, std::optional<double>& into) {
            const std::size_t at = line.find(key);
            if (at == std::string_view::npos) {
                return;
            }
            std::string_view rest = line.substr(at + key.size());
            while (!rest.empty() && rest.front() == ' ') {
                rest.remove_prefix(1);
            }
            double value = 0.0;
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            if (error != std::errc{}) {
                Fail(std::string(key) + " is not a number");
            }
            into = value;
        };
        take(" Offset ", Offset);
        take(" Scale ", Scale);
    }

    std::string_view FText;
    std::string_view FName;
    std::size_t FAt = 0;
};

} // namespace

TGeoid TGeoid::Egm96()
{
    return FromPgm({norvgps_egm96_grid, static_cast<std::size_t>(norvgps_egm96_grid_end - norvgps_egm96_grid)},
                   "the built-in EGM96 grid");
}

TGeoid TGeoid::FromPgm(std::span<const unsigned char> bytes, std::string_view name)
{
    THeader header(bytes, name);
    if (header.Word() != "P5") {
        header.Fail("it does not start with P5");
    }
    TGeoid geoid;
    geoid.FWidth = header.Number<std::size_t>("the width");
    geoid.FHeight = header.Number<std::size_t>("the height");
    if (header.Number<unsigned>("the largest value") != kLargestValue) {
        header.Fail("its values are not 16-bit");
    }
    // Word() gathers the comments that stand before the word it returns, so both must have come
    // before the largest value; anything after that counts as data.
    if (!header.Offset || !header.Scale) {
        header.Fail("it has no Offset or no Scale");
    }
    // Whole circles of longitude and both poles: width = 2 × (height − 1).
    if (geoid.FHeight < 2 || geoid.FWidth != 2 * (geoid.FHeight - 1)) {
        header.Fail("it does not cover the globe");
    }
    // Two bytes a value: a 15-minute grid of 1440 by 721 needs 2076480.
    const std::size_t size = geoid.FWidth * geoid.FHeight * 2;
    // DataStart() is one past the end when nothing follows the last number, so the first test
    // keeps the unsigned subtraction from wrapping.
    if (bytes.size() < header.DataStart() || bytes.size() - header.DataStart() != size) {
        header.Fail("it has " + std::to_string(bytes.size() - std::min(bytes.size(), header.DataStart())) +
                    " bytes of values, not " + std::to_string(size));
    }
    geoid.FValues = bytes.subspan(header.DataStart());
    geoid.FOffset = *header.Offset;
    geoid.FScale = *header.Scale;
    return geoid;
}

// The caller keeps row below FHeight and column below FWidth. The high byte comes first: 1 then 2
// is 258.
double TGeoid::At(std::size_t row, std::size_t column) const
{
    const std::size_t at = 2 * (row * FWidth + column);
    return FOffset + FScale * static_cast<double>((static_cast<unsigned>(FValues[at]) << kByteBits) | FValues[at + 1]);
}

double TGeoid::SeparationMetres(double latitude, double longitude) const
{
    // One scale serves both axes, because FromPgm accepts only a width of twice the height less
    // one.
    const double perDegree = static_cast<double>(FWidth) / units::FullTurnDegrees;
    const double y = (units::RightAngleDegrees - std::clamp(latitude, -units::RightAngleDegrees, units::RightAngleDegrees)) * perDegree;
    double east = std::fmod(longitude, units::FullTurnDegrees);
    // fmod keeps the sign of the longitude. With 1440 columns, -0.1° becomes 359.9° and x 1439.6:
    // column 1439, its neighbour column 0, and 0.6 of the way across.
    east = east < 0.0 ? east + units::FullTurnDegrees : east;
    const double x = east * perDegree;
    // The last row is the south pole: a point there takes the row above as its top.
    const std::size_t row = std::min(static_cast<std::size_t>(y), FHeight - 2);
    // A tiny negative longitude can round up to a full 360°. The column then stays at the last one
    // and `across` is 1, which yields the value of column 0.
    const std::size_t column = std::min(static_cast<std::size_t>(x), FWidth - 1);
    const std::size_t next = (column + 1) % FWidth;
    const double down = y - static_cast<double>(row);
    const double across = x - static_cast<double>(column);
    const double top = At(row, column) + (At(row, next) - At(row, column)) * across;
    const double bottom = At(row + 1, column) + (At(row + 1, next) - At(row + 1, column)) * across;
    return top + (bottom - top) * down;
}

} // namespace norvgps::sky
