// The simulator's state: defaults, the validating setters and their messages, and Port.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "SimulatorFakes.h"

namespace norvgps::testing {
namespace {

// Reads each property straight after rig.Make(), before a setter has run, so the values can come
// from construction alone. The rig's fake port and map are checked as well, because construction
// must leave the outside world almost untouched.
TEST(SimulatorState, Defaults)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    EXPECT_EQ(sim->Latitude_Degree(), 0);
    EXPECT_EQ(sim->Latitude_Minute(), 0);
    EXPECT_EQ(sim->Latitude_Second(), 0.0);
    EXPECT_EQ(sim->Latitude_Direction(), TLatDirection::North);
    EXPECT_EQ(sim->Longitude_Degree(), 0);
    EXPECT_EQ(sim->Longitude_Minute(), 0);
    EXPECT_EQ(sim->Longitude_Second(), 0.0);
    EXPECT_EQ(sim->Longitude_Direction(), TLongDirection::East);
    // Each value travels with its name, so a failure inside the loop says which property was
    // wrong. Comparing with == is exact here because 0.0 has an exact representation.
    const std::vector<std::pair<const char*, double>> reals = {
        {"Altitude", sim->Altitude()},     {"Heading", sim->Heading()},
        {"Speed", sim->Speed()},           {"PDOP", sim->PDOP()},
        {"HDOP", sim->HDOP()},             {"VDOP", sim->VDOP()},
        {"Geo_Height", sim->Geo_Height()}, {"Magnetic_Variation", sim->Magnetic_Variation()},
        {"Magnetic_Heading", sim->Magnetic_Heading()},
    };
    for (const auto& [name, value] : reals) {
        EXPECT_EQ(value, 0.0) << name;
    }
    EXPECT_EQ(sim->Declination(), TLongDirection::East);
    EXPECT_EQ(sim->GetPort(), TCommPort::COM5);
    const std::vector<std::pair<const char*, bool>> flags = {
        {"GPGLL_Enabled", sim->GPGLL_Enabled()}, {"GPGGA_Enabled", sim->GPGGA_Enabled()},
        {"GPVTG_Enabled", sim->GPVTG_Enabled()}, {"GPRMC_Enabled", sim->GPRMC_Enabled()},
        {"GPGSA_Enabled", sim->GPGSA_Enabled()}, {"GPGSV_Enabled", sim->GPGSV_Enabled()},
        {"GPZDA_Enabled", sim->GPZDA_Enabled()}, {"MessageAlert", sim->MessageAlert()},
    };
    for (const auto& [name, value] : flags) {
        EXPECT_TRUE(value) << name;
    }
    EXPECT_FALSE(sim->NMEALog());
    EXPECT_FALSE(sim->Strict_NMEA());
    EXPECT_FALSE(sim->Active());
    // Construction sets DeleteOnExit and nothing else on the port.
    EXPECT_EQ(rig.Port->Calls, (std::vector<std::string>{"SetDeleteOnExit(true)"}));
    // Building a simulator must not read the map.
    EXPECT_EQ(rig.Map->Reads, 0);
}

// One validating setter, driven through doubles so integer and real setters share the table.
struct TSetterCase {
    const char* Name;
    // Takes a double even for integer setters; the conversion to std::int32_t happens inside the
    // closure that SetterCases builds.
    std::function<void(TNorvGPSSimulator&, double)> Set;
    std::function<double(const TNorvGPSSimulator&)> Get;
    // The exact text expected in rig.Shown after a refusal while message alerts are on.
    const char* Message;
    std::vector<double> Accepted;
    // No value here may equal what the rejection test stores beforehand, or a wrongly accepted
    // value would go unnoticed.
    std::vector<double> Rejected;
};

// Builds the table afresh on each call; the acceptance and the rejection test both walk it, so a
// new row is covered by both.
std::vector<TSetterCase> SetterCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Captures the member pointer and returns a closure that narrows the double. The value must
    // fit std::int32_t, since converting NaN, an infinity or an out-of-range double to an integer
    // is undefined. That is why nan and inf stand only in rows built with real.
    auto integer = [](void (TNorvGPSSimulator::*set)(std::int32_t)) {
        return [set](TNorvGPSSimulator& sim, double v) { (sim.*set)(static_cast<std::int32_t>(v)); };
    };
    auto real = [](void (TNorvGPSSimulator::*set)(double)) {
        return [set](TNorvGPSSimulator& sim, double v) { (sim.*set)(v); };
    };
    // The limits are inclusive and apply to fractions too: 59.0 seconds is accepted while 59.5 is
    // refused, and heading 359.5 is refused although it is below 360. NaN needs its own attention
    // because it compares false with both limits, so a check of the form "below 0 or above 59"
    // would let it through.
    return {
        {"Latitude_Degree", integer(&TNorvGPSSimulator::SetLatitude_Degree),
         [](const TNorvGPSSimulator& s) { return double(s.Latitude_Degree()); },
         "Latitude Degree must be between 0 and 90.", {0, 45, 90}, {-1, 91, -2147483648.0, 2147483647.0}},
        {"Latitude_Minute", integer(&TNorvGPSSimulator::SetLatitude_Minute),
         [](const TNorvGPSSimulator& s) { return double(s.Latitude_Minute()); },
         "Latitude Minute must be between 0 and 59.", {0, 59}, {-1, 60}},
        {"Latitude_Second", real(&TNorvGPSSimulator::SetLatitude_Second),
         [](const TNorvGPSSimulator& s) { return s.Latitude_Second(); },
         "Latitude Second must be between 0 and 59.", {0.0, 30.25, 59.0}, {59.5, 60.0, -0.001, nan, inf, -inf}},
        {"Longitude_Degree", integer(&TNorvGPSSimulator::SetLongitude_Degree),
         [](const TNorvGPSSimulator& s) { return double(s.Longitude_Degree()); },
         "Longitude Degree must be between 0 and 180.", {0, 180}, {-1, 181}},
        {"Longitude_Minute", integer(&TNorvGPSSimulator::SetLongitude_Minute),
         [](const TNorvGPSSimulator& s) { return double(s.Longitude_Minute()); },
         "Longitude Minute must be between 0 and 59.", {0, 59}, {-1, 60}},
        {"Longitude_Second", real(&TNorvGPSSimulator::SetLongitude_Second),
         [](const TNorvGPSSimulator& s) { return s.Longitude_Second(); },
         "Longitude Second must be between 0 and 59.", {0.0, 0.5, 59.0}, {59.000001, -0.0001, nan}},
        {"Heading", real(&TNorvGPSSimulator::SetHeading), [](const TNorvGPSSimulator& s) { return s.Heading(); },
         "Heading must be between 0 and 359.", {0.0, 84.0, 358.75, 359.0}, {359.5, 360.0, -1.0, nan, inf}},
    };
}

// Each GPxxx switch is the switch of its sentence kind; a kind only a profile writes has none.
TEST(SimulatorState, SentenceSwitchesByKind)
{
    using nmea::ESentenceKind;
    // Ties a kind to its named getter and setter, so access by kind and access by name can be
    // checked against each other.
    struct TSwitch {
        ESentenceKind Kind;
        bool (TNorvGPSSimulator::*Get)() const;
        void (TNorvGPSSimulator::*Set)(bool);
    };
    const TSwitch switches[] = {
        {ESentenceKind::ZDA, &TNorvGPSSimulator::GPZDA_Enabled, &TNorvGPSSimulator::SetGPZDA_Enabled},
        {ESentenceKind::GGA, &TNorvGPSSimulator::GPGGA_Enabled, &TNorvGPSSimulator::SetGPGGA_Enabled},
        {ESentenceKind::GLL, &TNorvGPSSimulator::GPGLL_Enabled, &TNorvGPSSimulator::SetGPGLL_Enabled},
        {ESentenceKind::VTG, &TNorvGPSSimulator::GPVTG_Enabled, &TNorvGPSSimulator::SetGPVTG_Enabled},
        {ESentenceKind::RMC, &TNorvGPSSimulator::GPRMC_Enabled, &TNorvGPSSimulator::SetGPRMC_Enabled},
        {ESentenceKind::GSA, &TNorvGPSSimulator::GPGSA_Enabled, &TNorvGPSSimulator::SetGPGSA_Enabled},
        {ESentenceKind::GSV, &TNorvGPSSimulator::GPGSV_Enabled, &TNorvGPSSimulator::SetGPGSV_Enabled},
    };
    // Stops the test if the number of original kinds and this table drift apart, since a missing
    // row would leave a switch unchecked.
    ASSERT_EQ(std::size(switches), nmea::OriginalSentenceCount);
    TSimulatorRig rig;
    auto sim = rig.Make();
    // Every pass starts with all switches on: the first through the defaults, later ones because
    // the pass before turned its own switch back on.
    for (const TSwitch& each : switches) {
        SCOPED_TRACE(nmea::Written(each.Kind).Type);
        EXPECT_TRUE(sim->SentenceEnabled(each.Kind));
        ((*sim).*each.Set)(false);
        EXPECT_FALSE(sim->SentenceEnabled(each.Kind));
        // Turning one switch off must not touch the others: with GGA off, GPGGA_Enabled() is false
        // and the other six getters are true.
        for (const TSwitch& other : switches) {
            EXPECT_EQ(((*sim).*other.Get)(), other.Kind != each.Kind);
        }
        // Checks the opposite direction, written by kind and read by name, and restores the state
        // the next pass relies on.
        sim->SetSentenceEnabled(each.Kind, true);
        EXPECT_TRUE(((*sim).*each.Get)());
    }
    // These kinds have no switch, so setting one to true is ignored without an error and it still
    // reads as false.
    for (const ESentenceKind kind : {ESentenceKind::GNS, ESentenceKind::GST, ESentenceKind::GBS}) {
        sim->SetSentenceEnabled(kind, true);
        EXPECT_FALSE(sim->SentenceEnabled(kind));
    }
}

TEST(SimulatorState, SettersAcceptTheirRangeInclusive)
{
    for (const TSetterCase& c : SetterCases()) {
        // A fresh rig for each setter keeps messages of one case out of the next.
        TSimulatorRig rig;
        auto sim = rig.Make();
        for (double value : c.Accepted) {
            c.Set(*sim, value);
            // The getter must return exactly what went in; integer rows hold whole numbers, which
            // survive the trip from double to integer and back.
            EXPECT_EQ(c.Get(*sim), value) << c.Name << " = " << value;
        }
        EXPECT_TRUE(rig.Shown->empty()) << c.Name;
    }
}

TEST(SimulatorState, RejectedValueKeepsEveryFieldAndShowsOneMessage)
{
    // The alert flag decides only whether a message appears; the value is refused either way.
    for (const bool alert : {true, false}) {
        for (const TSetterCase& c : SetterCases()) {
            TSimulatorRig rig;
            auto sim = rig.Make();
            sim->SetMessageAlert(alert);
            // Other fields set to something recognisable, to check that a refusal touches none.
            sim->SetLatitude_Degree(12);
            // The presets differ from zero, from the limits and from each rejected value, so
            // storing, clamping or resetting would all show. Clamping a latitude degree of 91
            // would give 90, not 12.
            sim->SetLatitude_Minute(34);
            sim->SetLatitude_Second(5.5);
            sim->SetLongitude_Degree(123);
            sim->SetLongitude_Minute(45);
            sim->SetLongitude_Second(6.25);
            sim->SetHeading(77.5);
            for (double value : c.Rejected) {
                // Cleared for each value, so the comparison below sees the messages of this one
                // call.
                rig.Shown->clear();
                c.Set(*sim, value);
                EXPECT_EQ(sim->Latitude_Degree(), 12) << c.Name << " = " << value;
                EXPECT_EQ(sim->Latitude_Minute(), 34) << c.Name << " = " << value;
                EXPECT_EQ(sim->Latitude_Second(), 5.5) << c.Name << " = " << value;
                EXPECT_EQ(sim->Longitude_Degree(), 123) << c.Name << " = " << value;
                EXPECT_EQ(sim->Longitude_Minute(), 45) << c.Name << " = " << value;
                EXPECT_EQ(sim->Longitude_Second(), 6.25) << c.Name << " = " << value;
                EXPECT_EQ(sim->Heading(), 77.5) << c.Name << " = " << value;
                if (alert) {
                    // Comparing the whole vector demands exactly one message, neither none nor a
                    // repeat.
                    EXPECT_EQ(*rig.Shown, std::vector<std::string>{c.Message}) << c.Name << " = " << value;
                } else {
                    EXPECT_TRUE(rig.Shown->empty()) << c.Name << " = " << value;
                }
            }
        }
    }
}

TEST(SimulatorState, UncheckedPropertiesStoreAnyValue)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    sim->SetSpeed(-3.0);
    sim->SetAltitude(-100.0);
    sim->SetPDOP(-1e300);
    // Infinity compares equal to itself, so storing it can be checked with ==, which would not
    // work for NaN.
    sim->SetGeo_Height(std::numeric_limits<double>::infinity());
    EXPECT_EQ(sim->Speed(), -3.0);
    EXPECT_EQ(sim->Altitude(), -100.0);
    EXPECT_EQ(sim->PDOP(), -1e300);
    EXPECT_EQ(sim->Geo_Height(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(rig.Shown->empty());
}

TEST(SimulatorState, PortMapsToItsName)
{
    // Runs parallel to names: the same index must mean the same port in both arrays.
    const TCommPort ports[] = {TCommPort::COM5, TCommPort::COM6, TCommPort::COM7, TCommPort::COM8, TCommPort::COM9};
    const char* names[] = {"COM5", "COM6", "COM7", "COM8", "COM9"};
    for (std::size_t i = 0; i < std::size(ports); ++i) {
        TSimulatorRig rig;
        auto sim = rig.Make();
        sim->SetPort(ports[i]);
        EXPECT_EQ(sim->GetPort(), ports[i]);
        // The name is what the activation looks for and creates.
        sim->Open();
        // back() needs CreatePort to be the last control call that Open() makes.
        EXPECT_EQ(rig.Port->ControlCalls().back(), std::string("CreatePort(") + names[i] + ")");
    }
}

TEST(SimulatorState, PortOutsideTheEnumerationMeansCom5)
{
    TSimulatorRig rig;
    auto sim = rig.Make();
    // Moves away from the default first; otherwise COM5 below could simply be the value left from
    // construction.
    sim->SetPort(TCommPort::COM8);
    sim->SetPort(static_cast<TCommPort>(7));
    EXPECT_EQ(sim->GetPort(), TCommPort::COM5);
    sim->Open();
    EXPECT_EQ(rig.Port->ControlCalls().back(), "CreatePort(COM5)");
}

TEST(SimulatorState, StandardErrorReportWritesOneLine)
{
    std::ostringstream captured;
    // Diverts std::cerr into the string stream and keeps the old buffer for restoring.
    std::streambuf* const original = std::cerr.rdbuf(captured.rdbuf());
    MakeStandardErrorReport()->ShowError("Heading must be between 0 and 359.");
    // Must happen before captured goes out of scope, or std::cerr would be left pointing at a
    // destroyed buffer.
    std::cerr.rdbuf(original);
    EXPECT_EQ(captured.str(), "Heading must be between 0 and 359.\n");
}

} // namespace
} // namespace norvgps::testing
