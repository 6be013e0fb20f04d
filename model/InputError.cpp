#include "model/InputError.h"

#include "model/Echo.h"

namespace norvgps {
namespace {

constexpr std::string_view ReasonSeparator = ": ";

std::string Joined(std::string_view where, std::string_view reason) {
    std::string message;
    message.reserve(where.size() + ReasonSeparator.size() + reason.size());
    message.append(where).append(ReasonSeparator).append(reason);
    return message;
}

} // namespace

std::string PlaceOf(const TLineAt& at) { return std::string(at.File) + ":" + std::to_string(at.Line); }

std::string PlaceOf(const TPointerAt& at) {
    // A pointer names members as the file spells them, so it is shown escaped like any value from a file.
    return at.Pointer.empty() ? std::string(at.File) : Joined(at.File, Escaped(at.Pointer));
}

TInputError::TInputError(const std::string& message) : std::runtime_error(message) {}

TInputError::TInputError(std::string_view where, std::string_view reason) : std::runtime_error(Joined(where, reason)) {}

TInputError::TInputError(const TLineAt& at, std::string_view reason) : std::runtime_error(Joined(PlaceOf(at), reason)) {}

TInputError::TInputError(const TPointerAt& at, std::string_view reason)
    : std::runtime_error(Joined(PlaceOf(at), reason)) {}

} // namespace norvgps
