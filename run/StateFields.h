// The receiver's state fields as a person writes them: one table that the command line's state
// options and the control channel's set both read, with the messages that refuse a value.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Echo.h"
#include "model/InputError.h"
#include "scenario/StateOptions.h"
#include "scenario/Values.h"

namespace norvgps {

// A value or a combination that cannot be carried out as written; what() names the option and says why.
class TUsageError : public TInputError {
public:
    using TInputError::TInputError;
};

// Throws the TUsageError of a value that is not of the form `expected`.
[[noreturn]] void Malformed(std::string_view name, std::string_view value, std::string_view expected);
// Throws the TUsageError of a value that is well formed but cannot be meant: `why` follows the value.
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
        throw TUsageError(std::string(name) + " is given twice");
    }
    slot = std::move(value);
}

// One state field: its option's name ("--lat"), the form of its value (empty for a flag), its help,
// and how its text goes into a state (`name` is what a refusal names).
struct TStateFieldRule {
    std::string_view Name;
    std::string_view ValueForm;
    std::string_view Help;
    void (*Read)(TStateOptions& state, std::string_view name, std::string_view value);
};

// Every state field, in the order help lists them.
std::span<const TStateFieldRule> StateFieldRules();

// The rule of the state field called `name` without its dashes ("lat"); nullptr for any other name.
const TStateFieldRule* StateFieldNamed(std::string_view name);

// The state options by the name the control channel's set gives them (without dashes); true for a flag.
std::vector<std::pair<std::string, bool>> StateOptionNames();

// Reads state options given by name (without dashes) and text, by the command line's own rules; a
// flag's text is "true" (given) or "false" (left out). Throws TUsageError naming the option.
TStateOptions ReadStateOptions(const std::vector<std::pair<std::string, std::string>>& fields);

} // namespace norvgps
