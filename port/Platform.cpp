// Placeholder until the platform seams land: keeps every target linking.
#include "Platform.h"

#include <stdexcept>

namespace norvgps {

std::unique_ptr<TClock> MakeSystemClock() { throw std::logic_error("not built yet"); }
std::unique_ptr<TRegionalSettings> MakeEnvironmentRegionalSettings() { throw std::logic_error("not built yet"); }
std::unique_ptr<TFileSystem> MakePosixFileSystem() { throw std::logic_error("not built yet"); }

} // namespace norvgps
