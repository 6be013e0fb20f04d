/*
 * Picks single fields out of a sentence and splits its address into parts, all as views that hold
 * only while the sentence's text does.
 */
#include "nmea/Fields.h"

namespace norvgps::nmea {

std::string_view FieldAt(std::string_view sentence, std::size_t index)
{
    TFieldSplitter splitter(sentence);
    std::string_view field;
    // Each call splits from the start again, so index 2 takes three Next calls.
    for (std::size_t at = 0; at <= index; ++at) {
        if (!splitter.Next(field)) {
            return {};
        }
    }
    return field;
}

TAddress AddressOf(std::string_view sentence)
{
    TAddress address;
    if (sentence.empty()) {
        return address;
    }
    const std::size_t end = sentence.find_first_of(",*", 1);
    // In "$GPGGA,1" the comma is at 6, which leaves five characters after the start mark.
    address.Text = sentence.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    address.Encapsulated = sentence.front() == EncapsulatedStart;
    if (!address.Text.empty() && address.Text.front() == ProprietaryMark) {
        address.Proprietary = true;
        address.Maker = address.Text.substr(1, MakerLength);
        // An address such as "PG" is shorter than 4, where substr would throw.
        address.Type = address.Text.size() > 1 + MakerLength ? address.Text.substr(1 + MakerLength) : std::string_view();
        return address;
    }
    if (address.Text.size() > TalkerLength) {
        address.Talker = address.Text.substr(0, TalkerLength);
        address.Type = address.Text.substr(TalkerLength);
    }
    return address;
}

std::string_view TypeName(const TAddress& address)
{
    return address.Proprietary || address.Type.empty() ? address.Text : address.Type;
}

} // namespace norvgps::nmea
