// The forms a front end offers for its bursts, in the order it lists them: the simulator's own,
// its strict form, and the NMEA profiles. A new form is one more row.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "model/ReceiverReport.h"
#include "receiver/SkyReceiver.h"

namespace norvgps {

struct TOutputForm {
    // The name under which a choice is remembered.
    std::string_view Key;
    // The name a person picks it by.
    std::string_view Title;
    // The simulator's strict form; leaves the strict switch alone where a profile writes the burst.
    bool Strict = false;
    std::optional<receiver::TNmeaProfile> Profile;
};

inline constexpr std::array OutputForms{
    TOutputForm{"original", "Original form", false, std::nullopt},
    TOutputForm{"strict", "Standard NMEA", true, std::nullopt},
    TOutputForm{"nmea-2.3", "NMEA 2.3", false, receiver::TNmeaProfile::Nmea23},
    TOutputForm{"nmea-4.11", "NMEA 4.11", false, receiver::TNmeaProfile::Nmea411},
};

// The index in OutputForms of the form named `key`; nothing for an unknown name.
std::optional<std::size_t> OutputFormNamed(std::string_view key);

// Whether the form can write a burst of `sky`: only a profile writes satellites from orbits.
bool OutputFormFits(const TOutputForm& form, receiver::TSkySource sky);

// The index of the form a receiver with the simulator's `strict` switch and `sky` writes in: a
// sky from orbits without a profile writes NMEA 2.3.
std::size_t OutputFormOf(bool strict, const receiver::TSkyOptions& sky);

// `base` (its mask, ephemeris, fix and protocol kept) with the sky, systems and the profile of
// `form`, and its receiver where `form` is the receiver's profile; the simulator's own form takes
// the gps fix and NMEA, the only ones it writes.
receiver::TSkyOptions ChosenSky(receiver::TSkyOptions base, const TOutputForm& form, receiver::TSkySource sky,
                                std::vector<TGnss> systems);

} // namespace norvgps
