// The serial device map on Linux: the virtual ports that live owners hold, then
// the machine's serial devices.
#pragma once

#include "port/Platform.h"

#include <memory>
#include <string>

namespace norvgps {

// Where the kernel lists terminal devices; those with a "device" link are the machine's serial ports.
inline constexpr const char* kTtyClassDirectory = "/sys/class/tty";

// As MakeSerialDeviceMap, reading the machine's devices from `ttyClassDirectory`.
std::unique_ptr<TSerialDeviceMap> MakeSerialDeviceMap(const std::string& portDirectory,
                                                      const std::string& ttyClassDirectory);

} // namespace norvgps
