// The fixed sky: the eleven GPS satellites the simulator's own burst always reports, four of
// them used, for the NMEA profiles to render when no orbits are chosen.
#pragma once

#include "model/ReceiverReport.h"

namespace norvgps::sky {

// The report of the fixed sky at `truth`, with the dilutions given.
TReceiverReport FixedSkyReport(const TTruth& truth, double pdop, double hdop, double vdop);
// The report of the fixed sky at `truth` without dilutions, into `report`, whose room for the
// satellites is kept from burst to burst.
void FillFixedSkyReport(const TTruth& truth, TReceiverReport& report);

} // namespace norvgps::sky
