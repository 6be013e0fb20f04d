// Placeholder until the PTY port lands: keeps every target linking.
#include "Platform.h"
#include "VSPortLib_TLB.h"

#include <stdexcept>

namespace norvgps {

std::string DefaultPortDirectory() { throw std::logic_error("virtual ports are not built yet"); }
std::unique_ptr<TVSPort> MakePtyPort(const TPtyPortOptions&) { throw std::logic_error("virtual ports are not built yet"); }
std::unique_ptr<TSerialDeviceMap> MakeSerialDeviceMap(const std::string&) { throw std::logic_error("the serial device map is not built yet"); }

} // namespace norvgps
