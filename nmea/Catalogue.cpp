/*
 * Parses the address first, so a proprietary sentence never reaches the catalogue lookup.
 */
#include "nmea/Catalogue.h"

#include "nmea/Fields.h"

namespace norvgps::nmea {

const TSentenceType* TypeOfSentence(std::string_view sentence)
{
    const TAddress address = AddressOf(sentence);
    return address.Proprietary ? nullptr : FindType(address.Type);
}

} // namespace norvgps::nmea
