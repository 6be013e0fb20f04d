// The fixed sky's report against the sky the simulator's own burst lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sky/FixedSky.h"
#include "model/Truth.h"
#include "SimulatorFakes.h"

namespace norvgps::testing {
namespace {

// The burst's lines that start with `identifier`, without the identifier and the checksum.
std::vector<std::string> Bodies(const std::string& burst, const std::string& identifier)
{
    std::vector<std::string> bodies;
    std::size_t at = 0;
    while (at < burst.size()) {
        // Lines end in CR LF; text after the last one still counts as a line and runs to the end
        // of the burst.
        std::size_t end = burst.find("\r\n", at);
        if (end == std::string::npos)
            end = burst.size();
        const std::string line = burst.substr(at, end - at);
        // The comma keeps a longer identifier with the same beginning from matching. For "$GPGSV"
        // the body starts at index 7 and runs up to the '*', which is left out.
        if (line.starts_with(identifier + ","))
            bodies.push_back(line.substr(identifier.size() + 1, line.find('*') - identifier.size() - 1));
        // Skips the two end-of-line characters. If there were none, at passes burst.size() and the
        // loop ends.
        at = end + 2;
    }
    return bodies;
}

// One satellite's four $GPGSV fields: number, elevation, azimuth, SNR (empty without signal).
std::string GsvFields(const TSatellite& satellite)
{
    char text[32];
    // A negative SNR marks a satellite without signal. Its text still ends in a comma, so the
    // fourth field exists but is empty.
    if (satellite.SnrDbHz < 0)
        std::snprintf(text, sizeof text, "%02d,%02.0f,%03.0f,", satellite.Number, satellite.ElevationDegrees,
                      satellite.AzimuthDegrees);
    else
        std::snprintf(text, sizeof text, "%02d,%02.0f,%03.0f,%02.0f", satellite.Number, satellite.ElevationDegrees,
                      satellite.AzimuthDegrees, satellite.SnrDbHz);
    return text;
}

TEST(FixedSkyBurst, ListsTheBurstsSatellitesInOrder)
{
    TSimulatorRig rig;
    const std::string burst = rig.Make()->RenderBurst();
    const std::vector<std::string> gsv = Bodies(burst, "$GPGSV");
    ASSERT_EQ(gsv.size(), 3u);
    const std::vector<TSatellite> satellites = sky::FixedSkyReport(TTruth{}, 0, 0, 0).Satellites;
    // Eleven satellites at four a sentence make three sentences, with 4, 4 and 3 satellites.
    constexpr std::size_t kPerSentence = 4;
    ASSERT_EQ(satellites.size(), 11u);
    for (std::size_t sentence = 0; sentence < gsv.size(); ++sentence) {
        std::string expected = "3," + std::to_string(sentence + 1) + ",11";
        // The minimum stops the last sentence at index 10 instead of running to 11.
        for (std::size_t i = sentence * kPerSentence; i < std::min(satellites.size(), (sentence + 1) * kPerSentence); ++i)
            expected += "," + GsvFields(satellites[i]);
        EXPECT_EQ(gsv[sentence], expected) << "sentence " << sentence + 1;
    }
}

TEST(FixedSkyBurst, UsedAreTheSatellitesOfTheFix)
{
    TSimulatorRig rig;
    const std::vector<std::string> gsa = Bodies(rig.Make()->RenderBurst(), "$GPGSA");
    ASSERT_EQ(gsa.size(), 1u);
    // Mode, fix type, then the twelve ID places.
    std::vector<std::string> fields;
    std::size_t at = 0;
    // Collects only fields that a comma follows. The text after the last comma is dropped, which
    // is harmless because the ID places come earlier.
    for (std::size_t comma; (comma = gsa[0].find(',', at)) != std::string::npos; at = comma + 1)
        fields.push_back(gsa[0].substr(at, comma - at));
    constexpr std::size_t kFirstId = 2;
    constexpr std::size_t kIdPlaces = 12;
    ASSERT_GE(fields.size(), kFirstId + kIdPlaces);
    // Unfilled ID places are empty and are skipped, as std::stoi would throw on them.
    std::vector<int> named;
    for (std::size_t i = kFirstId; i < kFirstId + kIdPlaces; ++i)
        if (!fields[i].empty())
            named.push_back(std::stoi(fields[i]));
    std::vector<int> used;
    for (const TSatellite& satellite : sky::FixedSkyReport(TTruth{}, 0, 0, 0).Satellites) {
        EXPECT_EQ(satellite.System, TGnss::GPS);
        if (satellite.Used)
            used.push_back(satellite.Number);
    }
    // Compares order as well as content: the IDs must appear in the order of the satellite list.
    EXPECT_EQ(used, named);
}

} // namespace
} // namespace norvgps::testing
