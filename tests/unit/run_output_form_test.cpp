// The forms a front end offers: each named once, the form a receiver's switches and sky write in,
// which forms can write a sky from orbits, and a renderer given a chosen sky whole.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "player/ReceiverRenderer.h"
#include "port/NullPort.h"
#include "run/OutputForm.h"

namespace norvgps::testing {
namespace {

using receiver::TNmeaProfile;
using receiver::TSkySource;

// Checks how the choice of a strict switch, a sky source and an optional profile leads to one
// entry in the OutputForms table, and how an entry chosen there is turned back into sky options.
// The first tests work on the table and the options alone. The last one hands such options to a
// live renderer and checks both a refused and an accepted change of sky.
struct TFormCase {
    const char* Name;
    bool Strict;
    TSkySource Sky;
    std::optional<TNmeaProfile> Profile;
    std::string_view Key;
};

void PrintTo(const TFormCase& form, std::ostream* out) { *out << form.Name; }

class OutputFormOfTest : public ::testing::TestWithParam<TFormCase> {};

TEST_P(OutputFormOfTest, NamesTheFormWritten)
{
    const TFormCase& test = GetParam();
    receiver::TSkyOptions sky;
    sky.Sky = test.Sky;
    sky.Profile = test.Profile;
    // OutputFormOf answers with an index into the table, so the test compares the key found there
    // and does not depend on the order of the entries.
    EXPECT_EQ(OutputForms[OutputFormOf(test.Strict, sky)].Key, test.Key);
}

// The rows fix which choice wins. A profile decides first, whatever strict says; a sky from orbits
// without a profile is written as nmea-2.3; strict counts only when neither applies.
INSTANTIATE_TEST_SUITE_P(
    Forms, OutputFormOfTest,
    ::testing::Values(TFormCase{"Original", false, TSkySource::Fixed, std::nullopt, "original"},
                      TFormCase{"Strict", true, TSkySource::Fixed, std::nullopt, "strict"},
                      TFormCase{"ProfileWinsOverStrict", true, TSkySource::Fixed, TNmeaProfile::Nmea23, "nmea-2.3"},
                      TFormCase{"Profile411", false, TSkySource::Fixed, TNmeaProfile::Nmea411, "nmea-4.11"},
                      TFormCase{"OrbitsWithoutProfileWrite23", false, TSkySource::Orbits, std::nullopt, "nmea-2.3"},
                      TFormCase{"StrictOrbitsWithoutProfileWrite23", true, TSkySource::Orbits, std::nullopt, "nmea-2.3"},
                      TFormCase{"Orbits411", false, TSkySource::Orbits, TNmeaProfile::Nmea411, "nmea-4.11"}),
    [](const ::testing::TestParamInfo<TFormCase>& p) { return std::string(p.param.Name); });

TEST(OutputFormTest, EachFormIsFoundByItsOwnNameAndOnlyProfilesWriteOrbits)
{
    std::set<std::string_view> keys;
    for (std::size_t index = 0; index < OutputForms.size(); ++index) {
        const TOutputForm& form = OutputForms[index];
        // The insert reports false for a key already in the set, so a name used twice fails here.
        EXPECT_TRUE(keys.insert(form.Key).second) << form.Key;
        EXPECT_EQ(OutputFormNamed(form.Key), index);
        EXPECT_TRUE(OutputFormFits(form, TSkySource::Fixed));
        // Only a form with a profile can write a sky from orbits; a fixed sky fits them all.
        EXPECT_EQ(OutputFormFits(form, TSkySource::Orbits), form.Profile.has_value()) << form.Key;
    }
    EXPECT_EQ(OutputFormNamed("nmea-5"), std::nullopt);
    EXPECT_EQ(OutputFormNamed(""), std::nullopt);
    // The first is the simulator's own form, the default.
    EXPECT_EQ(OutputForms.front().Key, "original");
    EXPECT_FALSE(OutputForms.front().Strict);
}

TEST(OutputFormTest, ChosenSkyKeepsTheMaskAndEphemerisAndDropsAProfileTheFormHasNot)
{
    receiver::TSkyOptions base;
    base.MaskDegrees = 12.5;
    base.EphemerisFile = "brdc0010.22n";
    base.Profile = TNmeaProfile::Nmea411;
    // The first form has no profile, so the 4.11 of the base must go; left in, it would win over
    // the chosen form.
    const receiver::TSkyOptions chosen = ChosenSky(base, OutputForms[0], TSkySource::Fixed, {TGnss::GPS, TGnss::BeiDou});
    EXPECT_EQ(chosen.Sky, TSkySource::Fixed);
    EXPECT_EQ(chosen.Systems, (std::vector<TGnss>{TGnss::GPS, TGnss::BeiDou}));
    EXPECT_EQ(chosen.Profile, std::nullopt);
    EXPECT_EQ(chosen.MaskDegrees, 12.5);
    EXPECT_EQ(chosen.EphemerisFile, "brdc0010.22n");
}

TEST(OutputFormTest, ReplacedSkyDropsTheProfileAndARefusalChangesNothing)
{
    TSimulatorSeams seams;
    seams.Port = MakeNullPort();
    seams.DeviceMap = MakeEmptySerialDeviceMap();
    TNorvGPSSimulator simulator(std::move(seams));
    const TInputFileOpener open = OpenInputFile;
    receiver::TSkyOptions profiled;
    profiled.Profile = TNmeaProfile::Nmea411;
    TReceiverRenderer renderer(simulator, nullptr, receiver::TSkyReceiver(profiled, open), {}, open);
    // With a profile set, the renderer does not write the simulator's own burst. The end of the
    // test relies on this to show that the last change took effect.
    ASSERT_FALSE(renderer.Sky().SimulatorBurst());

    receiver::TSkyOptions missing = ChosenSky(renderer.Sky().Options(), OutputForms[*OutputFormNamed("nmea-4.11")], TSkySource::Orbits, {TGnss::GPS});
    missing.EphemerisFile = "/nonexistent/brdc.22n";
    // ReplaceSky returns its complaints as a list, empty when the sky was replaced. The missing
    // file gives one, and the old source and profile are then still in place.
    EXPECT_EQ(renderer.ReplaceSky(missing).size(), 1u);
    EXPECT_EQ(renderer.Sky().Options().Sky, TSkySource::Fixed);
    EXPECT_EQ(renderer.Sky().Options().Profile, TNmeaProfile::Nmea411);

    EXPECT_TRUE(renderer.ReplaceSky(ChosenSky(renderer.Sky().Options(), OutputForms[0], TSkySource::Fixed, {TGnss::GPS})).empty());
    EXPECT_TRUE(renderer.Sky().SimulatorBurst());
}

} // namespace
} // namespace norvgps::testing
