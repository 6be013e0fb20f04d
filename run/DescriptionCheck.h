// The fields of a run that cannot take effect as given together: refused when the run would go
// wrong or empty without them, warned about when it can go on. Every front end checks a run it
// reads here, naming each field the way its own source named it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run/RunDescription.h"
#include "run/StateFields.h"

namespace norvgps {

// Names a field of a run ("nmea", "replay": a state field's or a scenario member's name) the way
// the person gave it: "--nmea" on the command line, "/profile" in a scenario file.
using TFieldNamer = std::function<std::string(std::string_view field)>;

// The command line's name of a field: "--nmea".
std::string OptionNameOf(std::string_view field);

// A run refused for a field that cannot take effect: what() is the field's shown name followed by
// Reason; Field is the field (as TFieldNamer takes it), so a source can place the refusal itself.
class TDescriptionRefusal : public TUsageError {
public:
    TDescriptionRefusal(std::string field, std::string_view shownName, std::string reason);
    std::string Field;
    std::string Reason;
};

// Throws TDescriptionRefusal for the first field of `run` that cannot take effect where the bursts
// would then be wrong or empty: a profile that contradicts the receiver, a sentence list of which
// the receiver writes none, and motion or fix options beside a replay. Returns a warning for each
// field the run goes on without: strict beside a profile that writes its own layout, and a
// sentence list with some sentences the receiver never writes. `named` names the fields.
std::vector<std::string> CheckDescription(const TRunDescription& run, const TFieldNamer& named = OptionNameOf);

} // namespace norvgps
