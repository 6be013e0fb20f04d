// The receiver's state fields: one table that the command line's state options, a scenario file's
// state members, the control channel's set and get all read, with the one bound of each field and
// the message that refuses a value beyond it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Echo.h"
#include "model/InputError.h"
#include "player/Player.h"
#include "receiver/SkyReceiver.h"
#include "scenario/StateOptions.h"
#include "scenario/Values.h"

namespace norvgps {

// A value or a combination that cannot be carried out as written; what() names the option and says why.
class TUsageError : public TInputError {
public:
    using TInputError::TInputError;
};

// A field's value refused: what() is "NAME: reason" (or "NAME reason" for a value given twice), and
// Reason is what follows the name, for a source that names the field its own way (a scenario file).
class TFieldRefusal : public TUsageError {
public:
    TFieldRefusal(std::string_view name, std::string_view separator, std::string reason);
    std::string Reason;
};

// Throws the TFieldRefusal of a value that is not of the form `expected`.
[[noreturn]] void Malformed(std::string_view name, std::string_view value, std::string_view expected);
// Throws the TFieldRefusal of a value that is well formed but cannot be meant: `why` follows the value.
[[noreturn]] void Refused(std::string_view name, std::string_view value, std::string_view why);

// A value read by `read`, its refusal turned into a usage error that names the option.
template <typename TRead>
auto ReadValue(std::string_view name, std::string_view value, TRead read) {
    try {
        return read(value);
    } catch (const TValueRefusal& error) {
        Refused(name, value, error.what());
    } catch (const TValueError& error) {
        Malformed(name, value, error.what());
    }
}

double RealValue(std::string_view name, std::string_view value);

// Fills `slot` once; a second value for the same option is refused.
template <typename TValue>
void SetOnce(std::optional<TValue>& slot, std::string_view name, TValue value) {
    if (slot) {
        throw TFieldRefusal(name, " ", "is given twice");
    }
    slot = std::move(value);
}

// What a get shows of a running receiver's state fields.
struct TShownState {
    const TNorvGPSSimulator& Simulator;
    const receiver::TSkyOptions& Sky;
    const TPlayerState& Player;
    // The line's speed in baud; 0 unpaced.
    unsigned Baud = 0;
};

// The form a scenario file gives a field's value in.
enum class TFileForm {
    Text,  // a string, or a number written as its shortest text
    List,  // a list of strings joined by commas, or one such string
    Path,  // a file name, taken from the scenario file's directory when relative
    Flag,  // true or false
};

// One state field: its option's name ("--lat"; without the dashes its name in set and get), where
// a scenario file keeps it (an object of the document, or the document itself, under the same name
// or OldName), the form of its value on the command line (empty for a flag), its help, how its
// text goes into a state with its bounds checked (`name` is what a refusal names; a flag's text is
// "true" or "false"), and what get shows of it.
struct TStateFieldRule {
    std::string_view Name;
    std::string_view FileGroup;
    std::string_view OldName;
    std::string_view ValueForm;
    std::string_view Help;
    void (*Read)(TStateOptions& state, std::string_view name, std::string_view value);
    nlohmann::json (*Shown)(const TShownState& shown);

    // Its name without the dashes: in set, in get, and as a member of a scenario file.
    std::string_view Field() const { return Name.substr(2); }
    TFileForm FileForm() const;
    // Its JSON pointer in a scenario file under its own name ("/state/lat", "/nmea").
    std::string FilePointer() const;
};

// Every state field, in the order help lists them.
std::span<const TStateFieldRule> StateFieldRules();

// The rule of the state field called `name` without its dashes ("lat"); nullptr for any other name.
const TStateFieldRule* StateFieldNamed(std::string_view name);

// The rule of the state field a scenario file writes as member `name` of the object `group` (empty
// for the document itself), by its name or its old one; nullptr for any other member.
const TStateFieldRule* StateFieldInFile(std::string_view group, std::string_view name);

// Every state field as get shows it.
nlohmann::json ShownStateFields(const TShownState& shown);

// The state options by the name the control channel's set gives them (without dashes); true for a flag.
std::vector<std::pair<std::string, bool>> StateOptionNames();

// Reads state options given by name (without dashes) and text, by the command line's own rules; a
// flag's text is "true" or "false". Throws TUsageError naming the option.
TStateOptions ReadStateOptions(const std::vector<std::pair<std::string, std::string>>& fields);

} // namespace norvgps
