// Splitting sentences into fields and reading their addresses: empty fields, no checksum,
// encapsulated and proprietary sentences.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "nmea/Fields.h"

namespace norvgps::nmea {
namespace {

// Field 0 is the address without its start mark, and the fields after it count from 1.
TEST(NmeaFields, FieldAtFindsEachFieldAndNothingBeyond)
{
    struct TCase {
        std::string_view Sentence;
        std::size_t Index;
        std::string_view Field;
    };
    // An empty field and one past the end both give empty text: in the GGA sentence field 14 is
    // the last and is empty, and 15 does not exist. FieldAt alone cannot tell them apart.
    const TCase cases[] = {
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", 0, "GPGGA"},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", 1, "112257.00"},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", 8, "10.5"},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", 9, ""},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", 14, ""},
        {"$GPGGA,112257.00,3844.24011,N,00908.43828,W,1,03,10.5,,,,,,*72", 15, ""},
        // The last field ends at the "*", or at the end of a sentence without one.
        {"$GBGSV,2,2,05,209,07,033,*62", 6, "033"},
        {"$GBGSV,2,2,05,209,07,033,*62", 7, ""},
        {"$GPGLL,3844.24011,N,00908.43828,W,112257.00,A,A", 7, "A"},
        {"$GNGSA,A,1,,,,,,,,,,,,,,,*00", 2, "1"},
        {"$GNGSA,A,1,,,,,,,,,,,,,,,*00", 3, ""},
        {"!AIVDM,2,1,3,B,55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53,0*3E", 5,
         "55P5TL01VIaAL@7WKO@mBplU@<PDhh000000001S;AJ::4A80?4i@E53"},
        {"$PSRFEPE,053229.438,V,,,,,*23", 2, "V"},
        {"$GPZDA", 0, "GPZDA"},
        {"$GPZDA", 1, ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FieldAt(c.Sentence, c.Index), c.Field) << c.Sentence << " field " << c.Index;
    }
}

// Splits each sentence twice, with the one-field-at-a-time splitter and with the indexed TFields,
// and expects the same fields from both.
TEST(NmeaFields, SplitterCountsEveryFieldEmptyOnesIncluded)
{
    // A comma always opens another field, so "$GPGGA,*47" has two and the ZDA sentence ends in two
    // empty ones. Even "$" has one field, an empty address.
    const struct {
        std::string_view Sentence;
        std::vector<std::string_view> Fields;
    } cases[] = {
        {"$GPVTG,0.00,T,,M,0.000,N,0.000,K,N*32", {"GPVTG", "0.00", "T", "", "M", "0.000", "N", "0.000", "K", "N"}},
        {"$GPZDA,081411.000,26,05,2014,,*5D", {"GPZDA", "081411.000", "26", "05", "2014", "", ""}},
        {"$GPTXT,01,01,02,ANTSTATUS=OK", {"GPTXT", "01", "01", "02", "ANTSTATUS=OK"}},
        {"$GPGGA,*47", {"GPGGA", ""}},
        {"$", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sentence);
        std::vector<std::string_view> split;
        TFieldSplitter splitter(c.Sentence);
        // The return value of Next ends the loop, not an empty field, since empty fields occur in
        // the middle of sentences.
        for (std::string_view field; splitter.Next(field);) {
            split.push_back(field);
        }
        EXPECT_EQ(split, c.Fields);
        // Room for 16 is more than the longest case needs, which has 10 fields, so nothing is cut
        // off here.
        const TFields<16> fields(c.Sentence);
        // The counts must agree before the loop compares the fields one by one.
        ASSERT_EQ(fields.Count(), c.Fields.size());
        for (std::size_t i = 0; i < c.Fields.size(); ++i) {
            EXPECT_EQ(fields[i], c.Fields[i]);
        }
        // The index one past the last field is allowed and reads as empty.
        EXPECT_EQ(fields[c.Fields.size()], "");
    }
}

TEST(NmeaFields, FieldsKeepOnlyTheirCapacity)
{
    // The sentence has eight fields and the capacity is three, so GPGSV, 3 and 1 are kept. The
    // rest are dropped without an error and are not counted, and index 3 reads as empty although
    // the sentence has "11" there.
    const TFields<3> fields("$GPGSV,3,1,11,02,60,319,36*74");
    EXPECT_EQ(fields.Count(), 3U);
    EXPECT_EQ(fields[2], "1");
    EXPECT_EQ(fields[3], "");
}

// A proprietary address starts with P and has a three-letter maker in place of the talker: PGRMZ
// splits into GRM and Z. Other addresses split into a two-letter talker and the type.
TEST(NmeaFields, AddressTellsTalkerTypeAndKind)
{
    struct TCase {
        std::string_view Sentence;
        std::string_view Text;
        std::string_view Talker;
        std::string_view Maker;
        std::string_view Type;
        bool Proprietary;
        bool Encapsulated;
        std::string_view Name;
    };
    // "GP" is too short to hold a type, so its parts stay empty while the text is kept.
    const TCase cases[] = {
        {"$GPGGA,112257.00,,*72", "GPGGA", "GP", "", "GGA", false, false, "GGA"},
        {"$GNGSA,A,1,,,,,,,,,,,,,,,*00", "GNGSA", "GN", "", "GSA", false, false, "GSA"},
        {"$PSRFEPE,053229.438,V,,,,,*23", "PSRFEPE", "", "SRF", "EPE", true, false, "PSRFEPE"},
        {"$PGRMZ,246,f,3*1B", "PGRMZ", "", "GRM", "Z", true, false, "PGRMZ"},
        {"!AIVDM,2,1,3,B,55P5TL01,0*3E", "AIVDM", "AI", "", "VDM", false, true, "VDM"},
        {"$GPZDA*48", "GPZDA", "GP", "", "ZDA", false, false, "ZDA"},
        {"$GPZDA", "GPZDA", "GP", "", "ZDA", false, false, "ZDA"},
        {"$GP,1", "GP", "", "", "", false, false, "GP"},
        {"$,1", "", "", "", "", false, false, ""},
        {"", "", "", "", "", false, false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sentence);
        const TAddress address = AddressOf(c.Sentence);
        EXPECT_EQ(address.Text, c.Text);
        EXPECT_EQ(address.Talker, c.Talker);
        EXPECT_EQ(address.Maker, c.Maker);
        EXPECT_EQ(address.Type, c.Type);
        EXPECT_EQ(address.Proprietary, c.Proprietary);
        EXPECT_EQ(address.Encapsulated, c.Encapsulated);
        // The name is the type for ordinary sentences, but the whole address for proprietary ones,
        // where a type such as "Z" says little without its maker. An address too short to split is
        // its own name, as "GP" is.
        EXPECT_EQ(TypeName(address), c.Name);
    }
}

} // namespace
} // namespace norvgps::nmea
