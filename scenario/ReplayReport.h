// What a recorded log says its receiver reported, epoch by epoch: the fix, the dilutions and the
// satellites, read from the GGA, GSA, GSV, RMC and GLL sentences of any talker.
#pragma once

#include <string>
#include <vector>

#include "model/ReceiverReport.h"

namespace norvgps {

// Brings `report` up to date with one epoch's sentences: what they say replaces what it held,
// what they leave out (an empty field, a kind of sentence the epoch lacks, such as GSV sent every
// few seconds) keeps the value of the epochs before. The position is left to the caller.
//
// The fix mode is GSA's; without a GSA, GGA's quality or the status of RMC or GLL tell fix or no
// fix (3D when GGA gives an altitude), and a GGA quality 0 or a status "V" always mean no fix. The satellites
// are those GSV lists, one per system and number whatever signals it lists them for (the
// strongest signal kept); a satellite without elevation or azimuth is left out. GSA marks the
// ones the fix uses. The system comes from the talker (GP, GL, GA, GB or BD, GQ) or, for GN, from
// GSA's system ID or the ranges of satellite IDs; QZSS and SBAS satellites count as GPS under
// their PRNs. Lines that are not sentences or whose checksum is wrong are passed over: this never
// throws on what a log holds.
void ReadReplayReport(const std::vector<std::string>& lines, TReceiverReport& report);

} // namespace norvgps
