// The catalogue of sentence types and the table of systems: where real receivers' sentences keep
// their facts, and how talkers, system IDs and satellite IDs are read.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string_view>

#include "nmea/Catalogue.h"
#include "nmea/Fields.h"
#include "nmea/Systems.h"

namespace norvgps::nmea {
namespace {

// Goes the way a reader of sentences does: the address gives the type, the type gives the field's
// position, and FieldAt cuts the text out there. A wrong position in the catalogue shows as a
// neighbouring field's text.
TEST(NmeaCatalogue, FindsEachFactInRealSentences)
{
    struct TCase {
        std::string_view Sentence;
        EField Field;
        std::string_view Text;
    };
    // Texts are compared as they stand in the sentence, leading zeros included, as in "03" or
    // "005.3". For lists the position is that of the first entry: UsedIds gives "04", field 3 of
    // the GSA sentence, and SatelliteBlocks gives "201", field 4 of the GSV one.
    const TCase cases[] = {
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", EField::Time, "112257.00"},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", EField::LongitudeHemisphere, "W"},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", EField::Quality, "1"},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", EField::UsedCount, "03"},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", EField::HDOP, "10.5"},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", EField::Altitude, "545.4"},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", EField::GeoidSeparation, "46.9"},
        {"$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B", EField::Status, "A"},
        {"$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B", EField::Latitude, "3238.9148"},
        {"$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B", EField::SpeedKnots, "005.3"},
        {"$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B", EField::Course, "247.1"},
        {"$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B", EField::Date, "181022"},
        {"$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B", EField::VariationDirection, "E"},
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A*70", EField::Time, "112257.00"},
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A*70", EField::Status, "A"},
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A*70", EField::Mode, "A"},
        {"$GPZDA,081411.000,26,05,2014,,*5D", EField::Day, "26"},
        {"$GPZDA,081411.000,26,05,2014,,*5D", EField::Month, "05"},
        {"$GPZDA,081411.000,26,05,2014,,*5D", EField::Year, "2014"},
        {"$GPVTG,0.00,T,,M,0.000,N,0.000,K,N*32", EField::SpeedKmh, "0.000"},
        {"$GPVTG,0.00,T,,M,0.000,N,0.000,K,N*32", EField::Mode, "N"},
        {"$GNGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1,1*39", EField::FixMode, "3"},
        {"$GNGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1,1*39", EField::UsedIds, "04"},
        {"$GNGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1,1*39", EField::PDOP, "2.5"},
        {"$GNGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1,1*39", EField::VDOP, "2.1"},
        {"$GNGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1,1*39", EField::SystemId, "1"},
        {"$GBGSV,2,1,05,201,00,000,44,202,14,089,35,204,00,000,42,205,27,091,*66", EField::PartNumber, "1"},
        {"$GBGSV,2,1,05,201,00,000,44,202,14,089,35,204,00,000,42,205,27,091,*66", EField::InView, "05"},
        {"$GBGSV,2,1,05,201,00,000,44,202,14,089,35,204,00,000,42,205,27,091,*66", EField::SatelliteBlocks, "201"},
        {"$GNGNS,053229.438,,,,,NNNN,00,,,0.0,,0000*63", EField::Time, "053229.438"},
        {"$GNGNS,053229.438,,,,,NNNN,00,,,0.0,,0000*63", EField::Mode, "NNNN"},
        {"$GNGNS,053229.438,,,,,NNNN,00,,,0.0,,0000*63", EField::DgpsStation, "0000"},
        {"$GPGST,112257.00,0.387,317.719,3.872,1.791,317.563,10.659,180.746*61", EField::Time, "112257.00"},
        {"$GPGBS,112257.00,123.204,0.490,75.521,23,0.000,0.000,0.000*53", EField::Time, "112257.00"},
        {"$GPTXT,01,01,02,ANTSTATUS=OK*3B", EField::PartNumber, "01"},
        {"!AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E", EField::PartCount, "2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sentence);
        const TSentenceType* type = TypeOfSentence(c.Sentence);
        // Stops the test here, since the next lines go through the pointer.
        ASSERT_NE(type, nullptr);
        // Has comes before At, so a position is asked for only when the type has the field.
        ASSERT_TRUE(type->Has(c.Field)) << static_cast<int>(c.Field);
        // For Quality in the first GGA sentence the position has to be 6: the address is field 0,
        // then come time, latitude, N, longitude, W and "1".
        EXPECT_EQ(FieldAt(c.Sentence, type->At(c.Field)), c.Text) << static_cast<int>(c.Field);
    }
}

// Has must say no where a type has no such field, so that callers do not read some other field in
// its place.
TEST(NmeaCatalogue, KnowsWhatATypeLacks)
{
    struct TCase {
        std::string_view Type;
        EField Field;
    };
    // No time in GSV or VTG, no date in GGA, and after GSV's list of satellites no fixed place.
    const TCase cases[] = {
        {"GSV", EField::Time}, {"VTG", EField::Time}, {"GGA", EField::Date}, {"GSV", EField::SignalId},
        {"GSA", EField::Status}, {"ZDA", EField::Latitude}, {"GGA", EField::PartNumber},
    };
    for (const TCase& c : cases) {
        const TSentenceType* type = FindType(c.Type);
        ASSERT_NE(type, nullptr) << c.Type;
        EXPECT_FALSE(type->Has(c.Field)) << c.Type << " " << static_cast<int>(c.Field);
    }
}

TEST(NmeaCatalogue, LooksUpTypesNotAddresses)
{
    // The lookup takes a bare type: an unknown one gives null, and so does a known one with its
    // talker still in front.
    EXPECT_EQ(FindType("XYZ"), nullptr);
    EXPECT_EQ(FindType("GPGGA"), nullptr);
    EXPECT_EQ(TypeOfSentence("$PSRFEPE,053229.438,V,,,,,*23"), nullptr);
    // A proprietary sentence is its maker's, whatever its letters happen to spell.
    EXPECT_EQ(TypeOfSentence("$PGRMGGA,1*00"), nullptr);
    ASSERT_NE(TypeOfSentence("$GNRMC,1"), nullptr);
    EXPECT_EQ(TypeOfSentence("$GNRMC,1")->Type, "RMC");
    // Each entry must be found under its own name as the very same object. Two entries with one
    // name would fail here, since a lookup can return just one of them.
    for (const TSentenceType& type : Types()) {
        EXPECT_EQ(FindType(type.Type), &type);
    }
}

TEST(NmeaCatalogue, TellsWhichSentencesComeInPartsAndWhichFieldsCameLater)
{
    EXPECT_TRUE(FindType("GSV")->Parts());
    EXPECT_TRUE(FindType("TXT")->Parts());
    EXPECT_TRUE(FindType("VDM")->Parts());
    EXPECT_FALSE(FindType("GGA")->Parts());
    EXPECT_FALSE(FindType("RMC")->Parts());

    // Searches the slots themselves rather than asking Has, because GSV lists a slot for SignalId
    // although Has denies it a fixed place. A type without the slot gives an empty optional, which
    // equals no version, so a missing slot fails the checks below.
    const auto versionOf = [](std::string_view typeName, EField field) {
        for (const TSlot& slot : FindType(typeName)->Slots) {
            if (slot.Field == field) {
                return std::optional<EVersion>(slot.Since);
            }
        }
        return std::optional<EVersion>();
    };
    EXPECT_EQ(versionOf("RMC", EField::NavStatus), EVersion::V4_11);
    EXPECT_EQ(versionOf("GSA", EField::SystemId), EVersion::V4_11);
    EXPECT_EQ(versionOf("GSV", EField::SignalId), EVersion::V4_11);
    EXPECT_EQ(versionOf("RMC", EField::Mode), EVersion::V2_3);
}

TEST(NmeaSystems, TalkersAndSystemIds)
{
    // Two talkers, GB and BD, lead to BeiDou. A talker that names no system, or an empty one,
    // gives no value rather than a default.
    const struct {
        std::string_view Talker;
        std::optional<ESystem> System;
    } talkers[] = {
        {"GP", ESystem::Gps},    {"GL", ESystem::Glonass}, {"GA", ESystem::Galileo}, {"GB", ESystem::BeiDou},
        {"BD", ESystem::BeiDou}, {"GQ", ESystem::Qzss},    {"GN", ESystem::Combined}, {"AI", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& t : talkers) {
        EXPECT_EQ(SystemOfTalker(t.Talker), t.System) << t.Talker;
    }
    // The index is the system ID, 1 for GPS to 5 for QZSS. The empty entries at 0 and 6 check both
    // ends of the range.
    const std::optional<ESystem> ids[] = {std::nullopt,    ESystem::Gps,  ESystem::Glonass, ESystem::Galileo,
                                          ESystem::BeiDou, ESystem::Qzss, std::nullopt};
    for (int id = 0; id < static_cast<int>(std::size(ids)); ++id) {
        EXPECT_EQ(SystemOfId(id), ids[id]) << "system ID " << id;
    }
    ASSERT_NE(FactsOf(ESystem::BeiDou), nullptr);
    EXPECT_EQ(FactsOf(ESystem::BeiDou)->Talker, "GB");
    // The older talker is kept beside the current one, in line with both being read as BeiDou
    // above.
    EXPECT_EQ(FactsOf(ESystem::BeiDou)->OlderTalker, "BD");
    EXPECT_EQ(FactsOf(ESystem::Galileo)->L1SignalId, 7);
    EXPECT_EQ(FactsOf(ESystem::Combined)->Talker, "GN");
    // SBAS occurs as the system of a satellite but has no facts of its own, so callers of FactsOf
    // must be ready for null.
    EXPECT_EQ(FactsOf(ESystem::Sbas), nullptr);
}

// The same number can mean different satellites under different talkers, so the talker is part of
// the question. ID 36, for one, is SBAS 123 under the combined talker.
TEST(NmeaSystems, SatelliteIdsByTalker)
{
    struct TCase {
        ESystem Talker;
        int Id;
        std::optional<TSatelliteRef> Satellite;
    };
    // The shifts can be read off the rows: GLONASS 65 is 1 (less 64), SBAS 33 is 120 (plus 87),
    // Galileo 301 is 1 (less 300), BeiDou 201 is 1 (less 200) and 463 is 63 (less 400). QZSS keeps
    // 193 and up as its numbers, so its own ID 1 becomes 193. IDs outside the known ranges, such
    // as 97 under GPS or 0, give no satellite.
    const TCase cases[] = {
        {ESystem::Gps, 5, TSatelliteRef{ESystem::Gps, 5}},
        {ESystem::Gps, 33, TSatelliteRef{ESystem::Sbas, 120}},
        {ESystem::Gps, 65, TSatelliteRef{ESystem::Glonass, 1}},
        {ESystem::Gps, 195, TSatelliteRef{ESystem::Qzss, 195}},
        {ESystem::Gps, 97, std::nullopt},
        {ESystem::Glonass, 96, TSatelliteRef{ESystem::Glonass, 32}},
        {ESystem::Glonass, 3, TSatelliteRef{ESystem::Glonass, 3}},
        {ESystem::Galileo, 301, TSatelliteRef{ESystem::Galileo, 1}},
        {ESystem::BeiDou, 201, TSatelliteRef{ESystem::BeiDou, 1}},
        {ESystem::BeiDou, 463, TSatelliteRef{ESystem::BeiDou, 63}},
        {ESystem::Qzss, 1, TSatelliteRef{ESystem::Qzss, 193}},
        {ESystem::Combined, 70, TSatelliteRef{ESystem::Glonass, 6}},
        {ESystem::Combined, 205, TSatelliteRef{ESystem::BeiDou, 5}},
        {ESystem::Combined, 201, TSatelliteRef{ESystem::BeiDou, 1}},
        {ESystem::Combined, 194, TSatelliteRef{ESystem::Qzss, 194}},
        {ESystem::Combined, 336, TSatelliteRef{ESystem::Galileo, 36}},
        {ESystem::Combined, 36, TSatelliteRef{ESystem::Sbas, 123}},
        {ESystem::Combined, 0, std::nullopt},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(SatelliteOfId(c.Talker, c.Id), c.Satellite) << static_cast<int>(c.Talker) << " ID " << c.Id;
    }
}

// Under a system's own talker most numbers here are written as they are. GLONASS adds 64, so 24
// becomes 88, and QZSS takes off 192, so 193 becomes 1.
TEST(NmeaSystems, OwnTalkerIdsReadBackAsTheSameSatellite)
{
    const struct {
        ESystem System;
        int Number;
        int Id;
    } cases[] = {
        {ESystem::Gps, 7, 7}, {ESystem::Glonass, 1, 65}, {ESystem::Glonass, 24, 88}, {ESystem::Galileo, 36, 36},
        {ESystem::BeiDou, 14, 14}, {ESystem::Qzss, 193, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdOfSatellite(c.System, c.Number), c.Id) << static_cast<int>(c.System) << " " << c.Number;
        // The extra parentheses keep the preprocessor from taking the comma inside the braces as
        // the start of another macro argument.
        EXPECT_EQ(SatelliteOfId(c.System, c.Id), (TSatelliteRef{c.System, c.Number}));
    }
}

// One talker for all systems needs IDs that do not collide. Galileo 36 cannot go out as 36, which
// reads back as SBAS 123, so it becomes 336, and BeiDou 63 becomes 263.
TEST(NmeaSystems, IdsUnderTheCombinedTalkerReadBackAsTheSameSatellite)
{
    const struct {
        ESystem System;
        int Number;
        // Empty where the satellite has no ID under this talker: Galileo 37 lies just past the
        // last one with an ID, and number 0 is no satellite.
        std::optional<int> Id;
    } cases[] = {
        {ESystem::Gps, 32, 32},        {ESystem::Glonass, 1, 65},     {ESystem::Glonass, 24, 88},
        {ESystem::Galileo, 1, 301},    {ESystem::Galileo, 36, 336},   {ESystem::BeiDou, 1, 201},
        {ESystem::BeiDou, 63, 263},    {ESystem::Galileo, 37, std::nullopt}, {ESystem::Gps, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdUnderTalker(ESystem::Combined, c.System, c.Number), c.Id) << static_cast<int>(c.System) << " " << c.Number;
        // Without an ID there is nothing to read back.
        if (c.Id) {
            EXPECT_EQ(SatelliteOfId(ESystem::Combined, *c.Id), (TSatelliteRef{c.System, c.Number}));
            // The system's own talker reads the same ID as the same satellite.
            EXPECT_EQ(SatelliteOfId(c.System, *c.Id), (TSatelliteRef{c.System, c.Number}));
        }
    }
}

} // namespace
} // namespace norvgps::nmea
