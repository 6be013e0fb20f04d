// Placeholder until the simulator lands: keeps every target linking.
#include "NorvGPSSimulator.h"

#include <stdexcept>

namespace norvgps {

TNorvGPSSimulator::TNorvGPSSimulator(TSimulatorSeams) { throw std::logic_error("not built yet"); }
TNorvGPSSimulator::~TNorvGPSSimulator() = default;

} // namespace norvgps
