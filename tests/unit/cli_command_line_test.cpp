// Reading norvgps's command line: good lines give the right values, bad ones name the option.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace norvgps::cli {
namespace {

using Arguments = std::vector<std::string>;

struct TGoodLine {
    const char* Name;
    Arguments Line;
    std::function<void(const TCommandLine&)> Check;
};

class GoodCommandLine : public ::testing::TestWithParam<TGoodLine> {};

TEST_P(GoodCommandLine, IsReadAsWritten) {
    const TGoodLine& good = GetParam();
    TCommandLine line;
    ASSERT_NO_THROW(line = ParseCommandLine(good.Line));
    good.Check(line);
}

void ExpectLatitude(const TCommandLine& line, std::int32_t degree, std::int32_t minute, double second, TLatDirection direction) {
    ASSERT_TRUE(line.State.Latitude.has_value());
    EXPECT_EQ(line.State.Latitude->Degree, degree);
    EXPECT_EQ(line.State.Latitude->Minute, minute);
    EXPECT_EQ(line.State.Latitude->Second, second);
    EXPECT_EQ(line.State.Latitude->Direction, direction);
}

void ExpectLongitude(const TCommandLine& line, std::int32_t degree, std::int32_t minute, double second, TLongDirection direction) {
    ASSERT_TRUE(line.State.Longitude.has_value());
    EXPECT_EQ(line.State.Longitude->Degree, degree);
    EXPECT_EQ(line.State.Longitude->Minute, minute);
    EXPECT_EQ(line.State.Longitude->Second, second);
    EXPECT_EQ(line.State.Longitude->Direction, direction);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommandLine,
    ::testing::Values(
        TGoodLine{"RenderWithoutOptionsKeepsEveryDefault", {"render"},
                  [](const TCommandLine& l) {
                      EXPECT_EQ(l.Command, TCommand::Render);
                      EXPECT_FALSE(l.State.Latitude || l.State.Longitude || l.State.Heading || l.State.SpeedKmh ||
                                   l.State.SpeedKnots || l.State.Sentences || l.Time);
                      EXPECT_FALSE(l.State.Strict);
                  }},
        TGoodLine{"NorthAndEastWithDecimalSeconds", {"render", "--lat", "48:07:02N", "--lon", "011:31:00.5E"},
                  [](const TCommandLine& l) {
                      ExpectLatitude(l, 48, 7, 2.0, TLatDirection::North);
                      ExpectLongitude(l, 11, 31, 0.5, TLongDirection::East);
                  }},
        TGoodLine{"SouthAndWestWrittenWithEquals", {"send", "--lat=33:51:54.25S", "--lon=151:12:35W"},
                  [](const TCommandLine& l) {
                      ExpectLatitude(l, 33, 51, 54.25, TLatDirection::South);
                      ExpectLongitude(l, 151, 12, 35.0, TLongDirection::West);
                  }},
        TGoodLine{"OutOfRangeAnglesAreLeftToTheComponent", {"render", "--lat", "91:60:59.5N", "--lon", "-1:00:00E"},
                  [](const TCommandLine& l) {
                      ExpectLatitude(l, 91, 60, 59.5, TLatDirection::North);
                      ExpectLongitude(l, -1, 0, 0.0, TLongDirection::East);
                  }},
        TGoodLine{"EveryNumberReadWithAPoint",
                  {"render", "--heading", "359", "--speed-knots", "10", "--altitude", "-12", "--mag-heading", "346.5",
                   "--mag-variation", "12.5", "--declination", "W", "--pdop", "2.25", "--hdop", "1.5", "--vdop", "1.75",
                   "--geo-height", "34.2"},
                  [](const TCommandLine& l) {
                      EXPECT_EQ(l.State.Heading, 359.0);
                      EXPECT_EQ(l.State.SpeedKnots, 10.0);
                      EXPECT_FALSE(l.State.SpeedKmh.has_value());
                      EXPECT_EQ(l.State.Altitude, -12.0);
                      EXPECT_EQ(l.State.MagneticHeading, 346.5);
                      EXPECT_EQ(l.State.MagneticVariation, 12.5);
                      EXPECT_EQ(l.State.Declination, TLongDirection::West);
                      EXPECT_EQ(l.State.PDOP, 2.25);
                      EXPECT_EQ(l.State.HDOP, 1.5);
                      EXPECT_EQ(l.State.VDOP, 1.75);
                      EXPECT_EQ(l.State.GeoHeight, 34.2);
                  }},
        TGoodLine{"SpeedInKmh", {"send", "--speed-kmh", "100"},
                  [](const TCommandLine& l) {
                      EXPECT_EQ(l.State.SpeedKmh, 100.0);
                      EXPECT_FALSE(l.State.SpeedKnots.has_value());
                  }},
        TGoodLine{"SentencesInAnyOrderGiveFlagsInBurstOrder", {"render", "--sentences", "RMC,ZDA,GSV"},
                  [](const TCommandLine& l) {
                      ASSERT_TRUE(l.State.Sentences.has_value());
                      EXPECT_EQ(SentenceNames(), (std::vector<std::string_view>{"ZDA", "GGA", "GLL", "VTG", "RMC", "GSA", "GSV"}));
                      EXPECT_EQ(*l.State.Sentences, (std::vector<bool>{true, false, false, false, true, false, true}));
                  }},
        TGoodLine{"StrictAndAFixedTime", {"render", "--strict", "--time", "2010-01-01T09:05:03.042"},
                  [](const TCommandLine& l) {
                      EXPECT_TRUE(l.State.Strict);
                      ASSERT_TRUE(l.Time.has_value());
                      EXPECT_EQ(l.Time->Year, 2010);
                      EXPECT_EQ(l.Time->Month, 1);
                      EXPECT_EQ(l.Time->Day, 1);
                      EXPECT_EQ(l.Time->Hour, 9);
                      EXPECT_EQ(l.Time->Minute, 5);
                      EXPECT_EQ(l.Time->Second, 3);
                      EXPECT_EQ(l.Time->Millisecond, 42);
                  }},
        TGoodLine{"TimeWithoutMillisecondsOnALeapDay", {"render", "--time", "2004-02-29T23:59:59"},
                  [](const TCommandLine& l) {
                      ASSERT_TRUE(l.Time.has_value());
                      EXPECT_EQ(l.Time->Day, 29);
                      EXPECT_EQ(l.Time->Second, 59);
                      EXPECT_EQ(l.Time->Millisecond, 0);
                  }},
        TGoodLine{"SendWithEverySendOption",
                  {"send", "--port", "COM7", "--every", "0.2", "--count", "5", "--move", "--log", "--share"},
                  [](const TCommandLine& l) {
                      EXPECT_EQ(l.Command, TCommand::Send);
                      EXPECT_EQ(l.Port, TCommPort::COM7);
                      EXPECT_EQ(l.EverySeconds, 0.2);
                      EXPECT_EQ(l.Count, 5);
                      EXPECT_TRUE(l.Move && l.Log && l.Share);
                  }},
        TGoodLine{"SendOnceByDefaultOnCOM5", {"send"},
                  [](const TCommandLine& l) {
                      EXPECT_FALSE(l.Port.has_value());
                      EXPECT_FALSE(l.EverySeconds.has_value());
                      EXPECT_FALSE(l.Count || l.Move || l.Log || l.Share);
                  }},
        TGoodLine{"EveryAtItsBounds", {"send", "--every", "3600", "--count", "1"},
                  [](const TCommandLine& l) { EXPECT_EQ(l.EverySeconds, 3600.0); }},
        TGoodLine{"EveryAtItsLowerBound", {"send", "--every", "0.1"},
                  [](const TCommandLine& l) { EXPECT_EQ(l.EverySeconds, 0.1); }},
        TGoodLine{"Ports", {"ports"}, [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Ports); }},
        TGoodLine{"HelpWinsAnywhere", {"send", "--lat", "nonsense", "--help"},
                  [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Help); }}),
    [](const ::testing::TestParamInfo<TGoodLine>& p) { return std::string(p.param.Name); });

struct TBadLine {
    Arguments Line;
    const char* Message;
};

class BadCommandLine : public ::testing::TestWithParam<TBadLine> {};

TEST_P(BadCommandLine, IsRefusedNamingTheCause) {
    const TBadLine& bad = GetParam();
    try {
        ParseCommandLine(bad.Line);
        FAIL() << "accepted: " << ::testing::PrintToString(bad.Line);
    } catch (const TUsageError& error) {
        EXPECT_EQ(std::string(error.what()), bad.Message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLine,
    ::testing::Values(
        TBadLine{{}, "a command is needed: render, send or ports (see --help)"},
        TBadLine{{"fly"}, "unknown command \"fly\" (see --help)"},
        TBadLine{{"render", "--bogus"}, "unknown option --bogus for render (see --help)"},
        TBadLine{{"render", "--port", "COM5"}, "unknown option --port for render (see --help)"},
        TBadLine{{"send", "--time", "2004-03-23T12:35:19.000"}, "unknown option --time for send (see --help)"},
        TBadLine{{"ports", "--lat", "1:2:3N"}, "unknown option --lat for ports (see --help)"},
        TBadLine{{"render", "extra"}, "unexpected argument \"extra\""},
        TBadLine{{"render", "--lat"}, "--lat needs a value: D:M:S{N|S}"},
        TBadLine{{"render", "--lat", "48:07N"}, "--lat: \"48:07N\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "48:07:02"}, "--lat: \"48:07:02\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "48:07:02E"}, "--lat: \"48:07:02E\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "48:07:02n"}, "--lat: \"48:07:02n\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "48:07:02:00N"}, "--lat: \"48:07:02:00N\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "48.5:07:02N"}, "--lat: \"48.5:07:02N\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "48::02N"}, "--lat: \"48::02N\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "48:07:1e1N"}, "--lat: \"48:07:1e1N\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "48:07:nanN"}, "--lat: \"48:07:nanN\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "48:07:02,5N"}, "--lat: \"48:07:02,5N\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lat", "99999999999:00:00N"}, "--lat: \"99999999999:00:00N\" is not D:M:S followed by N or S"},
        TBadLine{{"render", "--lon", "011:31:00N"}, "--lon: \"011:31:00N\" is not D:M:S followed by E or W"},
        TBadLine{{"render", "--heading", "8,4"}, "--heading: \"8,4\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"render", "--heading", "inf"}, "--heading: \"inf\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"render", "--altitude", " 5"}, "--altitude: \" 5\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"render", "--speed-kmh="}, "--speed-kmh: \"\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"render", "--declination", "East"}, "--declination: \"East\" is not E or W"},
        TBadLine{{"render", "--sentences", "GGA,XYZ"},
                 "--sentences: \"GGA,XYZ\" is not a comma-separated list of ZDA, GGA, GLL, VTG, RMC, GSA, GSV"},
        TBadLine{{"render", "--sentences", "GGA,"},
                 "--sentences: \"GGA,\" is not a comma-separated list of ZDA, GGA, GLL, VTG, RMC, GSA, GSV"},
        TBadLine{{"render", "--sentences", ""},
                 "--sentences: \"\" is not a comma-separated list of ZDA, GGA, GLL, VTG, RMC, GSA, GSV"},
        TBadLine{{"render", "--time", "2004-02-30T00:00:00.000"},
                 "--time: \"2004-02-30T00:00:00.000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--time", "2004-03-23 12:35:19.000"},
                 "--time: \"2004-03-23 12:35:19.000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--time", "2004-03-23T24:00:00.000"},
                 "--time: \"2004-03-23T24:00:00.000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--time", "2004-03-23T12:35:60.000"},
                 "--time: \"2004-03-23T12:35:60.000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--time", "2004-03-23T12:35:19.0000"},
                 "--time: \"2004-03-23T12:35:19.0000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--time", "2004-3-23T12:35:19.000"},
                 "--time: \"2004-3-23T12:35:19.000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--time", "2004-03-23T+2:35:19.000"},
                 "--time: \"2004-03-23T+2:35:19.000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"send", "--port", "COM4"}, "--port: \"COM4\" is not one of COM5, COM6, COM7, COM8, COM9"},
        TBadLine{{"send", "--port", "com5"}, "--port: \"com5\" is not one of COM5, COM6, COM7, COM8, COM9"},
        TBadLine{{"send", "--every", "0.05"}, "--every must be between 0.1 and 3600."},
        TBadLine{{"send", "--every", "3600.5"}, "--every must be between 0.1 and 3600."},
        TBadLine{{"send", "--every", "soon"}, "--every: \"soon\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"send", "--every", "1", "--count", "0"}, "--count: \"0\" is not a whole number from 1 up"},
        TBadLine{{"send", "--every", "1", "--count", "2.5"}, "--count: \"2.5\" is not a whole number from 1 up"},
        TBadLine{{"send", "--count", "5"}, "--count needs --every"},
        TBadLine{{"send", "--move"}, "--move needs --every"},
        TBadLine{{"send", "--speed-kmh", "1", "--speed-knots", "1"}, "--speed-kmh and --speed-knots exclude each other"},
        TBadLine{{"send", "--lat", "1:2:3N", "--lat", "1:2:3N"}, "--lat is given twice"},
        TBadLine{{"send", "--port", "COM6", "--port", "COM7"}, "--port is given twice"},
        TBadLine{{"send", "--strict", "--strict"}, "--strict is given twice"},
        TBadLine{{"send", "--share=yes"}, "--share takes no value"}));

TEST(HelpText, ShowsEveryCommandAndTheExitStatuses) {
    const std::string help = HelpText();
    for (const char* text : {"norvgps render", "norvgps send", "norvgps ports", "--time", "--every", "--sentences",
                             "Exit status", "SIGINT"}) {
        EXPECT_THAT(help, ::testing::HasSubstr(text));
    }
}

} // namespace
} // namespace norvgps::cli
