// Reading norvgps's command line: good lines give the right values, bad ones name the option.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "run/RunControl.h"

namespace norvgps::cli {
namespace {

using Arguments = std::vector<std::string>;

// Line holds what follows the program's name, so its first entry is the command. Check receives
// the parsed result and does the comparing, which lets one test body serve rows that look at quite
// different options.
struct TGoodLine {
    // Ends up as the last part of the test's name, so GoogleTest needs it to be unique in the
    // table and made of letters, digits and underscores only.
    const char* Name;
    Arguments Line;
    // Has to return void, because ASSERT macros inside it leave by a plain return. Such a return
    // ends the check alone, not the test that called it.
    std::function<void(const TCommandLine&)> Check;
};

// Cases show as their names or their arguments in the test list and in failures.
void PrintTo(const TGoodLine& good, std::ostream* out) { *out << good.Name; }

// Keeps no state of its own; it exists so that the rows can be handed to the test through
// GetParam.
class GoodCommandLine : public ::testing::TestWithParam<TGoodLine> {};

// Parses the row's arguments, then hands the result to the row's own check. To cover another good
// line, add a row; this body stays as it is.
TEST_P(GoodCommandLine, IsReadAsWritten) {
    const TGoodLine& good = GetParam();
    // Declared outside the assertion because the macro runs its statement in a block of its own,
    // and the result is still needed after it.
    TCommandLine line;
    // A fatal assertion on purpose: after an exception the line would still hold its defaults, and
    // the check would bury the real cause under failures about single fields.
    ASSERT_NO_THROW(line = ParseCommandLine(good.Line));
    good.Check(line);
}

// Compares the parts as they were written, not an angle in degrees, so a parser that carried 60
// minutes over into a degree would fail here. The caller goes on after a fatal failure in this
// helper, since ASSERT returns from the helper only.
void ExpectLatitude(const TCommandLine& line, std::int32_t degree, std::int32_t minute, double second, TLatDirection direction) {
    // Must come before the other lines, which dereference the optional; on an empty one that is
    // undefined behaviour.
    ASSERT_TRUE(line.Run.State.Latitude.has_value());
    EXPECT_EQ(line.Run.State.Latitude->Degree, degree);
    EXPECT_EQ(line.Run.State.Latitude->Minute, minute);
    // Exact equality holds because the rows use seconds that binary floating point represents
    // exactly, such as 0.5, 54.25 and 59.5. A new row with 0.1 would depend on the parser rounding
    // just as the compiler does.
    EXPECT_EQ(line.Run.State.Latitude->Second, second);
    EXPECT_EQ(line.Run.State.Latitude->Direction, direction);
}

// The longitude twin of ExpectLatitude, kept apart because the direction has another type, with
// East and West in place of North and South.
void ExpectLongitude(const TCommandLine& line, std::int32_t degree, std::int32_t minute, double second, TLongDirection direction) {
    ASSERT_TRUE(line.Run.State.Longitude.has_value());
    EXPECT_EQ(line.Run.State.Longitude->Degree, degree);
    EXPECT_EQ(line.Run.State.Longitude->Minute, minute);
    EXPECT_EQ(line.Run.State.Longitude->Second, second);
    EXPECT_EQ(line.Run.State.Longitude->Direction, direction);
}

// Each row becomes one test, named by the lambda at the end of the table. Where a value may not be
// accepted at all, its counterpart stands in the table of bad lines, so a change of a limit
// usually touches both.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommandLine,
    ::testing::Values(
        TGoodLine{"RenderWithoutOptionsKeepsEveryDefault", {"render"},
                  [](const TCommandLine& l) {
                      EXPECT_EQ(l.Command, TCommand::Render);
                      // Asks whether the options are present, not what they hold: a speed given as
                      // 0 would count as present and fail here. One combined condition covers them
                      // all, so a failure does not tell which option was set.
                      EXPECT_FALSE(l.Run.State.Latitude || l.Run.State.Longitude || l.Run.State.Heading || l.Run.State.SpeedKmh ||
                                   l.Run.State.SpeedKnots || l.Run.State.Sentences || l.Run.Time.Time);
                      EXPECT_FALSE(l.Run.State.Strict);
                  }},
        TGoodLine{"NorthAndEastWithDecimalSeconds", {"render", "--lat", "48:07:02N", "--lon", "011:31:00.5E"},
                  [](const TCommandLine& l) {
                      ExpectLatitude(l, 48, 7, 2.0, TLatDirection::North);
                      // The leading zero must not switch the number to octal: "011" has to give
                      // 11, where an octal reading would give 9.
                      ExpectLongitude(l, 11, 31, 0.5, TLongDirection::East);
                  }},
        TGoodLine{"SouthAndWestWrittenWithEquals", {"send", "--lat=33:51:54.25S", "--lon=151:12:35W"},
                  [](const TCommandLine& l) {
                      // The option and its value arrive as one argument here, joined by "=", and
                      // must give the same result as the two-argument form in the row above.
                      ExpectLatitude(l, 33, 51, 54.25, TLatDirection::South);
                      ExpectLongitude(l, 151, 12, 35.0, TLongDirection::West);
                  }},
        TGoodLine{"OutOfRangeAnglesAreLeftToTheComponent", {"render", "--lat", "91:60:59.5N", "--lon", "-1:00:00E"},
                  [](const TCommandLine& l) {
                      // A degree of 91 and a minute of 60 pass through untouched, as each is out
                      // of range by itself. The table of bad lines refuses 90:59:59N, whose parts
                      // are each in range while the angle as a whole lies beyond 90 degrees. Both
                      // rows have to hold after a change to the range check.
                      ExpectLatitude(l, 91, 60, 59.5, TLatDirection::North);
                      // The minus sign stays on the degree and does not turn East into West.
                      ExpectLongitude(l, -1, 0, 0.0, TLongDirection::East);
                  }},
        TGoodLine{"EveryNumberReadWithAPoint",
                  {"render", "--heading", "359", "--speed-knots", "10", "--altitude", "-12", "--mag-heading", "346.5",
                   "--mag-variation", "12.5", "--declination", "W", "--pdop", "2.25", "--hdop", "1.5", "--vdop", "1.75",
                   "--geo-height", "34.2"},
                  [](const TCommandLine& l) {
                      EXPECT_EQ(l.Run.State.Heading, 359.0);
                      EXPECT_EQ(l.Run.State.SpeedKnots, 10.0);
                      // A speed in knots is kept in its own unit and is not converted into the
                      // other field. The two options exclude each other, so a filled km/h field
                      // would look like a second speed.
                      EXPECT_FALSE(l.Run.State.SpeedKmh.has_value());
                      // "-12" begins with a dash and is still taken as the value of --altitude,
                      // unlike "-h" or "--every", which cannot stand as the value of an option
                      // before them.
                      EXPECT_EQ(l.Run.State.Altitude, -12.0);
                      EXPECT_EQ(l.Run.State.MagneticHeading, 346.5);
                      EXPECT_EQ(l.Run.State.MagneticVariation, 12.5);
                      // The declination shares its type with the direction of a longitude, so W
                      // arrives as West.
                      EXPECT_EQ(l.Run.State.Declination, TLongDirection::West);
                      EXPECT_EQ(l.Run.State.PDOP, 2.25);
                      EXPECT_EQ(l.Run.State.HDOP, 1.5);
                      EXPECT_EQ(l.Run.State.VDOP, 1.75);
                      EXPECT_EQ(l.Run.State.GeoHeight, 34.2);
                  }},
        TGoodLine{"SpeedInKmh", {"send", "--speed-kmh", "100"},
                  [](const TCommandLine& l) {
                      EXPECT_EQ(l.Run.State.SpeedKmh, 100.0);
                      EXPECT_FALSE(l.Run.State.SpeedKnots.has_value());
                  }},
        TGoodLine{"SentencesInAnyOrderGiveFlagsInBurstOrder", {"render", "--sentences", "RMC,ZDA,GSV"},
                  [](const TCommandLine& l) {
                      // Guards the dereference two lines below; a missing list ends this check
                      // instead of reading an empty optional.
                      ASSERT_TRUE(l.Run.State.Sentences.has_value());
                      // Pins the order of the names, because the flags below carry no names and
                      // mean something only by their position. A sentence added to the list or
                      // moved within it has to be followed in both lines.
                      EXPECT_EQ(SentenceNames(), (std::vector<std::string_view>{"ZDA", "GGA", "GLL", "VTG", "RMC", "GSA", "GSV", "GNS", "GST", "GBS"}));
                      // RMC, ZDA and GSV were asked for in that order, yet the flags follow the
                      // list above: ZDA is at index 0, RMC at 4 and GSV at 6, so these three are
                      // true and the other seven false.
                      EXPECT_EQ(*l.Run.State.Sentences, (std::vector<bool>{true, false, false, false, true, false, true, false, false, false}));
                  }},
        TGoodLine{"StrictAndAFixedTime", {"render", "--strict", "--time", "2010-01-01T09:05:03.042"},
                  [](const TCommandLine& l) {
                      EXPECT_TRUE(l.Run.State.Strict);
                      // Needed before the fields are read, since each line below dereferences the
                      // optional time.
                      ASSERT_TRUE(l.Run.Time.Time.has_value());
                      EXPECT_EQ(l.Run.Time.Time->Year, 2010);
                      EXPECT_EQ(l.Run.Time.Time->Month, 1);
                      EXPECT_EQ(l.Run.Time.Time->Day, 1);
                      // "09" is no valid octal number, so this hour also shows that a leading zero
                      // leaves the reading decimal.
                      EXPECT_EQ(l.Run.Time.Time->Hour, 9);
                      EXPECT_EQ(l.Run.Time.Time->Minute, 5);
                      EXPECT_EQ(l.Run.Time.Time->Second, 3);
                      // The three digits after the point count thousandths: ".042" is 42
                      // milliseconds.
                      EXPECT_EQ(l.Run.Time.Time->Millisecond, 42);
                  }},
        TGoodLine{"TimeWithoutMillisecondsOnALeapDay", {"render", "--time", "2004-02-29T23:59:59"},
                  [](const TCommandLine& l) {
                      ASSERT_TRUE(l.Run.Time.Time.has_value());
                      // 2004 is divisible by 4 and no century year, so 29 February exists. The
                      // table of bad lines has the opposite case, 2023-02-29, which is refused as
                      // a date that does not exist.
                      EXPECT_EQ(l.Run.Time.Time->Day, 29);
                      EXPECT_EQ(l.Run.Time.Time->Second, 59);
                      // Leaving out the fraction is allowed and means 0 milliseconds. A fraction
                      // of four digits, by contrast, is refused.
                      EXPECT_EQ(l.Run.Time.Time->Millisecond, 0);
                  }},
        TGoodLine{"SendWithEverySendOption",
                  {"send", "--port", "COM7", "--every", "0.2", "--count", "5", "--move", "--log", "--share"},
                  [](const TCommandLine& l) {
                      EXPECT_EQ(l.Command, TCommand::Send);
                      EXPECT_EQ(l.Run.Outputs.Port, TCommPort::COM7);
                      // Comparing with == works although 0.2 has no exact binary form: the text
                      // and the literal must both round to the same nearest double.
                      EXPECT_EQ(l.Run.Time.EverySeconds, 0.2);
                      EXPECT_EQ(l.Run.Time.Count, 5);
                      // --move and --count are accepted here only because --every is given too;
                      // without it each of them is refused with a message of its own.
                      EXPECT_TRUE(l.Run.Move && l.Run.Outputs.Log && l.Run.Outputs.Share);
                  }},
        TGoodLine{"SendOnceByDefaultOnCOM5", {"send"},
                  [](const TCommandLine& l) {
                      // The parser leaves the port empty when none is named and puts no default
                      // into the options, so "not given" can still be told from an explicit COM5.
                      EXPECT_FALSE(l.Run.Outputs.Port.has_value());
                      // An empty interval is how sending once shows in the options; there is no
                      // special number such as 0 for it.
                      EXPECT_FALSE(l.Run.Time.EverySeconds.has_value());
                      EXPECT_FALSE(l.Run.Time.Count || l.Run.Move || l.Run.Outputs.Log || l.Run.Outputs.Share);
                  }},
        TGoodLine{"EveryAtItsBounds", {"send", "--every", "3600", "--count", "1"},
                  [](const TCommandLine& l) { EXPECT_EQ(l.Run.Time.EverySeconds, 3600.0); }},
        TGoodLine{"EveryAtItsLowerBound", {"send", "--every", "0.1"},
                  [](const TCommandLine& l) { EXPECT_EQ(l.Run.Time.EverySeconds, 0.1); }},
        TGoodLine{"Ports", {"ports"}, [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Ports); }},
        TGoodLine{"Receivers", {"receivers"}, [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Receivers); }},
        TGoodLine{"ReceiverWithItsOwnVersion", {"render", "--receiver", "ublox-f9p", "--nmea", "4.11"},
                  [](const TCommandLine& l) {
                      // Checked first because the next line goes through two levels, the option
                      // itself and then the pointer it holds.
                      ASSERT_TRUE(l.Run.State.Receiver);
                      // Naming the version is allowed as long as it agrees with the receiver. With
                      // ublox-m8 the same 4.11 is refused as a contradiction, since that receiver
                      // writes another version.
                      EXPECT_EQ((*l.Run.State.Receiver)->Name, "ublox-f9p");
                  }},
        TGoodLine{"HelpWinsOverAWrongValue", {"send", "--lat", "nonsense", "--help"},
                  [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Help); }},
        TGoodLine{"ShortHelpAmongOptions", {"render", "-h", "--heading", "400"},
                  [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Help); }},
        TGoodLine{"HelpAlone", {"--help"}, [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Help); }},
        TGoodLine{"ShortHelpAlone", {"-h"}, [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Help); }},
        TGoodLine{"HelpAsACommand", {"help"}, [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Help); }},
        TGoodLine{"Version", {"--version"}, [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Version); }},
        TGoodLine{"ShortVersion", {"-V"}, [](const TCommandLine& l) { EXPECT_EQ(l.Command, TCommand::Version); }},
        TGoodLine{"LogBesideTheExecutable", {"send", "--log", "--every", "1"},
                  [](const TCommandLine& l) {
                      EXPECT_TRUE(l.Run.Outputs.Log);
                      // --log may stand without a path. The next argument is an option, so it must
                      // not be swallowed as the file's name; the interval checked below shows that
                      // --every was still read as an option.
                      EXPECT_FALSE(l.Run.Outputs.LogPath.has_value());
                      EXPECT_EQ(l.Run.Time.EverySeconds, 1.0);
                  }},
        TGoodLine{"LogToAPath", {"send", "--log", "/tmp/drive.log", "--every", "1"},
                  [](const TCommandLine& l) {
                      EXPECT_TRUE(l.Run.Outputs.Log);
                      // Here the argument after --log does not look like an option, so it becomes
                      // the path. A path that begins with a dash has to be joined with "=", as the
                      // next row does.
                      EXPECT_EQ(l.Run.Outputs.LogPath, "/tmp/drive.log");
                  }},
        TGoodLine{"LogToAPathThatLooksLikeAnOption", {"send", "--log=-drive.log"},
                  [](const TCommandLine& l) { EXPECT_EQ(l.Run.Outputs.LogPath, "-drive.log"); }},
        TGoodLine{"LogAsTheLastArgument", {"send", "--log"},
                  [](const TCommandLine& l) {
                      // With --log in last place there is no next argument to look at. The parser
                      // must not read past the end, and the log is still switched on.
                      EXPECT_TRUE(l.Run.Outputs.Log);
                      EXPECT_FALSE(l.Run.Outputs.LogPath.has_value());
                  }},
        TGoodLine{"TheWholeLatitudeAndLongitudeAtTheirLimits", {"render", "--lat", "90:00:00S", "--lon", "180:00:00.0W"},
                  [](const TCommandLine& l) {
                      // The limit itself belongs to the allowed range: 90:00:00 passes, while
                      // 90:00:00.5 in the other table is half a second too far.
                      ExpectLatitude(l, 90, 0, 0.0, TLatDirection::South);
                      ExpectLongitude(l, 180, 0, 0.0, TLongDirection::West);
                  }},
        TGoodLine{"ZeroSpeedAndDilutions", {"render", "--speed-knots", "0", "--pdop", "0", "--hdop", "0", "--vdop", "0"},
                  [](const TCommandLine& l) {
                      // Zero is a given value, not a missing one, and the lower limit includes it;
                      // -0.001 knots is already refused as negative.
                      EXPECT_EQ(l.Run.State.SpeedKnots, 0.0);
                      EXPECT_EQ(l.Run.State.VDOP, 0.0);
                  }},
        TGoodLine{"TheSpeedOfLightItself", {"render", "--speed-kmh", "1079252848.8"},
                  [](const TCommandLine& l) { EXPECT_EQ(l.Run.State.SpeedKmh, MaximumSpeedKmh); }}),
    [](const ::testing::TestParamInfo<TGoodLine>& p) { return std::string(p.param.Name); });

// A test name from the arguments: their letters and digits, then the case's number to keep it unique.
std::string CaseName(const Arguments& line, std::size_t index) {
    // Keeps names readable when an argument is very long, such as the altitude of 251 characters.
    // The limit is tested before each character is added; only the underscore that closes an
    // argument may go past it, so the text before the number has at most 49 characters.
    constexpr std::size_t MaximumLength = 48;
    std::string name;
    for (const std::string& argument : line) {
        for (const char c : argument) {
            // The cast matters: isalnum has undefined behaviour for a negative char, which a byte
            // above 127 can be where char is signed. Once the name is full, letters and digits
            // fall through to the second condition, which the same limit makes false, so the rest
            // is dropped.
            if (std::isalnum(static_cast<unsigned char>(c)) != 0 && name.size() < MaximumLength) {
                name += c;
            } else if (!name.empty() && name.back() != '_' && name.size() < MaximumLength) {
                // One underscore stands for a whole run of other characters, and none is written
                // at the very start. The dashes of "--lat" thus vanish after the underscore that
                // closed the argument before it.
                name += '_';
            }
        }
        // Separates this argument from the next one, unless it already ended in an underscore. For
        // example, render, --lat and 48:07N at index 8 give "render_lat_48_07N_8".
        if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    // GoogleTest refuses empty and repeated names. An empty command line, first in its table,
    // becomes "Empty_0". The number is needed because signs and punctuation are lost: "-5" and "5"
    // would otherwise give the same name.
    return (name.empty() ? "Empty_" : name) + std::to_string(index);
}

// A row has no name field; its test name is derived from the arguments by CaseName. Moving a row
// therefore changes the number at the end of its name and of those it passes.
struct TBadLine {
    Arguments Line;
    // The complete text of the error, not a part of it, so even a changed comma in a message has
    // to be followed here.
    std::string Message;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the same
// namespace as TBadLine; otherwise the rows would be printed in some default form.
void PrintTo(const TBadLine& bad, std::ostream* out) {
    constexpr std::size_t MaximumShown = 80;  // the test list stays readable with a very long value
    // The text is built in full first and cut afterwards, so the limit counts the quotes, braces
    // and escapes that GoogleTest adds, not just the characters of the arguments.
    const std::string shown = ::testing::PrintToString(bad.Line);
    *out << (shown.size() > MaximumShown ? shown.substr(0, MaximumShown) + "..." : shown);
}

class BadCommandLine : public ::testing::TestWithParam<TBadLine> {};

// Uses try and catch instead of EXPECT_THROW because the message has to be compared as well. An
// exception of another type is not caught here, and GoogleTest reports it as a failure of this
// row.
TEST_P(BadCommandLine, IsRefusedNamingTheCause) {
    const TBadLine& bad = GetParam();
    try {
        ParseCommandLine(bad.Line);
        // Reached only when the parser took the line; without it a wrongly accepted line would
        // pass the test in silence.
        FAIL() << "accepted: " << ::testing::PrintToString(bad.Line);
    } catch (const TUsageError& error) {
        EXPECT_EQ(std::string(error.what()), bad.Message);
    }
}

// The rows also fix how messages show a value: control characters appear as escapes, so an ESC
// becomes \x1B, and 250 nines with an x are cut to 200 nines and an ellipsis. They also limit what
// --help wins over: a wrong value gives way to it, but an unknown command, an unknown option or a
// missing value is still reported.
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
        TBadLine{{"render", "--lat"}, "--lat needs a value: D:M:S{N|S}|DEG"},
        TBadLine{{"render", "--lat", "48:07N"}, "--lat: \"48:07N\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "48:07:02"}, "--lat: \"48:07:02\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "48:07:02E"}, "--lat: \"48:07:02E\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "48:07:02n"}, "--lat: \"48:07:02n\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "48:07:02:00N"}, "--lat: \"48:07:02:00N\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "48.5:07:02N"}, "--lat: \"48.5:07:02N\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "48::02N"}, "--lat: \"48::02N\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "48:07:1e1N"}, "--lat: \"48:07:1e1N\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "48:07:nanN"}, "--lat: \"48:07:nanN\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "48:07:02,5N"}, "--lat: \"48:07:02,5N\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lat", "99999999999:00:00N"}, "--lat: \"99999999999:00:00N\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--lon", "011:31:00N"}, "--lon: \"011:31:00N\" is not D:M:S followed by E or W, or decimal degrees"},
        TBadLine{{"render", "--heading", "8,4"}, "--heading: \"8,4\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"render", "--heading", "inf"}, "--heading: \"inf\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"render", "--altitude", " 5"}, "--altitude: \" 5\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"render", "--speed-kmh="}, "--speed-kmh: \"\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"render", "--declination", "East"}, "--declination: \"East\" is not E or W"},
        TBadLine{{"render", "--nmea", "2.3", "--fix", "RTK"},
                 "--fix: \"RTK\" is not one of gps, dgps, rtk-float, rtk-fixed, dead-reckoning, manual, simulator"},
        TBadLine{{"render", "--nmea", "2.3", "--dgps-age", "-1"}, "--dgps-age: \"-1\" is not an age from 0 to 999.9 seconds"},
        TBadLine{{"render", "--nmea", "2.3", "--dgps-station", "7.5"},
                 "--dgps-station: \"7.5\" is not a station ID, a whole number from 0 to 1023"},
        TBadLine{{"render", "--nmea", "2.3", "--fix", "dgps", "--fix", "gps"}, "--fix is given twice"},
        TBadLine{{"render", "--sentences", "GGA,XYZ"},
                 "--sentences: \"GGA,XYZ\" is not a comma-separated list of ZDA, GGA, GLL, VTG, RMC, GSA, GSV, GNS, GST, GBS"},
        TBadLine{{"render", "--sentences", "GGA,"},
                 "--sentences: \"GGA,\" is not a comma-separated list of ZDA, GGA, GLL, VTG, RMC, GSA, GSV, GNS, GST, GBS"},
        TBadLine{{"render", "--sentences", ""},
                 "--sentences: \"\" is not a comma-separated list of ZDA, GGA, GLL, VTG, RMC, GSA, GSV, GNS, GST, GBS"},
        TBadLine{{"render", "--time", "2024-02-30T00:00:00.000"},
                 "--time: \"2024-02-30T00:00:00.000\": the date 2024-02-30 does not exist"},
        TBadLine{{"render", "--time", "2023-02-29T00:00:00"}, "--time: \"2023-02-29T00:00:00\": the date 2023-02-29 does not exist"},
        TBadLine{{"render", "--time", "2024-13-01T00:00:00"}, "--time: \"2024-13-01T00:00:00\": the date 2024-13-01 does not exist"},
        TBadLine{{"render", "--time", "2004-03-23 12:35:19.000"},
                 "--time: \"2004-03-23 12:35:19.000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--time", "2004-03-23T24:00:00.000"},
                 "--time: \"2004-03-23T24:00:00.000\": the time of day 24:00:00 does not exist"},
        TBadLine{{"render", "--time", "2004-03-23T12:35:60.000"},
                 "--time: \"2004-03-23T12:35:60.000\": the time of day 12:35:60 does not exist"},
        TBadLine{{"render", "--time", "2004-03-23T12:35:19.0000"},
                 "--time: \"2004-03-23T12:35:19.0000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--time", "2004-3-23T12:35:19.000"},
                 "--time: \"2004-3-23T12:35:19.000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--time", "2004-03-23T+2:35:19.000"},
                 "--time: \"2004-03-23T+2:35:19.000\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS.mmm"},
        TBadLine{{"render", "--every", "1", "--count", "1", "--start", "2023-02-29T00:00:00Z"},
                 "--start: \"2023-02-29T00:00:00Z\": the date 2023-02-29 does not exist"},
        TBadLine{{"render", "--every", "1", "--count", "1", "--start", "2023-02-28T23:60:00.000"},
                 "--start: \"2023-02-28T23:60:00.000\": the time of day 23:60:00 does not exist"},
        TBadLine{{"render", "--every", "1", "--count", "1", "--start", "2023-02-29T00:00Z"},
                 "--start: \"2023-02-29T00:00Z\" is not a date and time of the form YYYY-MM-DDTHH:MM:SS[.mmm][Z]"},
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
        TBadLine{{"send", "--share=yes"}, "--share takes no value"},
        // What a new user typed, each refused with what is wrong.
        TBadLine{{"send", "--udp", "localhost"}, "--udp: \"localhost\" is not HOST:PORT: the port is missing"},
        TBadLine{{"send", "--udp", "10110"}, "--udp: \"10110\" is not HOST:PORT: the host is missing"},
        TBadLine{{"render", "--speed-kmh", "-5"}, "--speed-kmh: \"-5\" is negative: a speed over ground is 0 or more"},
        TBadLine{{"render", "--speed-knots", "-5"}, "--speed-knots: \"-5\" is negative: a speed over ground is 0 or more"},
        TBadLine{{"render", "--speed-knots", "-0.001"}, "--speed-knots: \"-0.001\" is negative: a speed over ground is 0 or more"},
        TBadLine{{"render", "--speed-kmh", "1e300"},
                 "--speed-kmh: \"1e300\" is faster than light: a speed is at most 1079252848.8 km/h"},
        TBadLine{{"send", "--speed-knots", "1e308", "--every", "1", "--move"},
                 "--speed-knots: \"1e308\" is faster than light: a speed is at most 582472762.49736 knots"},
        TBadLine{{"render", "--pdop", "-1"}, "--pdop: \"-1\" is negative: a dilution of precision is 0 or more"},
        TBadLine{{"render", "--hdop", "-0.5"}, "--hdop: \"-0.5\" is negative: a dilution of precision is 0 or more"},
        TBadLine{{"render", "--vdop", "-2"}, "--vdop: \"-2\" is negative: a dilution of precision is 0 or more"},
        TBadLine{{"render", "--lat", "90:59:59N"}, "--lat: \"90:59:59N\" is beyond 90 degrees: a latitude is at most 90:00:00"},
        TBadLine{{"render", "--lat", "90:00:00.5S"},
                 "--lat: \"90:00:00.5S\" is beyond 90 degrees: a latitude is at most 90:00:00"},
        TBadLine{{"render", "--lon", "180:00:01E"},
                 "--lon: \"180:00:01E\" is beyond 180 degrees: a longitude is at most 180:00:00"},
        TBadLine{{"render", "--lat", "48:07:02\x1b[2JN"}, "--lat: \"48:07:02\\x1B[2JN\" is not D:M:S followed by N or S, or decimal degrees"},
        TBadLine{{"render", "--heading", "1\n2"}, "--heading: \"1\\n2\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"render", "--bo\tgus"}, "unknown option --bo\\tgus for render (see --help)"},
        TBadLine{{"send", "--udp", "bad\rhost"}, "--udp: \"bad\\rhost\" is not HOST:PORT: the port is missing"},
        TBadLine{{"render", "--altitude", std::string(250, '9') + "x"},
                 "--altitude: \"" + std::string(200, '9') + "\u2026\" is not a number (with \".\" as the decimal separator)"},
        TBadLine{{"bogus", "--help"}, "unknown command \"bogus\" (see --help)"},
        TBadLine{{"send", "--lat", "--help"}, "--lat needs a value: D:M:S{N|S}|DEG"},
        TBadLine{{"send", "--lat", "-h"}, "--lat needs a value: D:M:S{N|S}|DEG"},
        TBadLine{{"send", "--port", "--every", "1"}, "--port needs a value: COM5..COM9"},
        TBadLine{{"send", "--bogus", "--help"}, "unknown option --bogus for send (see --help)"},
        TBadLine{{"send", "--log="}, "--log= needs a value: [PATH]"},
        TBadLine{{"send", "--log", "a.log", "--log", "b.log"}, "--log is given twice"},
        TBadLine{{"render", "--receiver", "ublox-m8", "--nmea", "4.11"},
                 "--nmea 4.11 contradicts --receiver ublox-m8, which writes NMEA 4.0 (the fields of --nmea 2.3)"},
        TBadLine{{"render", "--receiver", "sirf"}, "--receiver: \"sirf\" is not one of ublox-m8, ublox-f9p, quectel-l76k, mtk3339, teseo-liv4f, generic-2.3"},
        TBadLine{{"receivers", "--lat", "1"}, "unknown option --lat for receivers (see --help)"}),
    [](const ::testing::TestParamInfo<TBadLine>& p) { return CaseName(p.param.Line, p.index); });

// Looks for fragments instead of comparing the whole text, so descriptions can be reworded freely
// while the commands, the chosen options and the exit statuses have to stay.
TEST(HelpText, ShowsEveryCommandAndTheExitStatuses) {
    const std::string help = HelpText();
    for (const char* text : {"norvgps render", "norvgps send", "norvgps ports", "--time", "--every", "--sentences",
                             "Exit status", "SIGINT"}) {
        EXPECT_THAT(help, ::testing::HasSubstr(text));
    }
    // Every option stands apart from its value, as the usage lines and the parser have it.
    for (const char* text : {"  --log [PATH]\n", "  --tcp [ADDR:]PORT\n", "  --control-tcp [ADDR:]PORT\n"}) {
        // The two spaces in front and the line break at the end are part of the match: each option
        // must be indented by at least two spaces, with its value closing the line and the
        // description elsewhere.
        EXPECT_THAT(help, ::testing::HasSubstr(text));
    }
}

} // namespace
} // namespace norvgps::cli

namespace norvgps::cli {
namespace {

// One bound of the field table, reached from each source: the value as the command line and set
// write it, as a scenario file writes it (JSON), and what follows the field's name in the refusal.
struct TFieldBound {
    // The name as the field table has it, without dashes. The test puts "--" in front for the
    // command line and uses it unchanged as the member of the JSON document and as the key of set.
    const char* Field;
    const char* Text;
    // Pasted into the document as raw JSON, so a text needs its own quotes: the row for
    // declination holds "N" with quotes, the one for mask the bare number 95.
    const char* Json;
    // Starts with the quoted value and leaves out the option's name. A scenario file's error gives
    // the place separately, so only the other two sources put "--", the name and a colon in front.
    std::string Reason;
};

// Shows a failing row as its field and text, for instance "mask 95".
void PrintTo(const TFieldBound& bound, std::ostream* out) { *out << bound.Field << " " << bound.Text; }

class FieldBound : public ::testing::TestWithParam<TFieldBound> {};

// Sends one bad value through the command line, a scenario file and set in turn, expecting the
// same reason each time. A check written into just one of these readers would show up as a missing
// or differing message from another.
TEST_P(FieldBound, IsCheckedOnceWithOneMessageWhereverTheFieldComesFrom) {
    const TFieldBound& bound = GetParam();
    const std::string option = std::string("--") + bound.Field;
    try {
        ParseCommandLine({"render", option, bound.Text});
        // Not fatal, unlike FAIL in the test of bad lines, so the two remaining sources are still
        // tried and one run shows which of them disagree.
        ADD_FAILURE() << "the command line took " << bound.Text;
    } catch (const TUsageError& error) {
        EXPECT_EQ(std::string(error.what()), option + ": " + bound.Reason);
    }

    // The row tells where the field belongs in a scenario file, so the test needs no second list
    // of places that could drift away from the table.
    const TStateFieldRule* rule = StateFieldNamed(bound.Field);
    // Has to stop the test: the row is dereferenced right below, and a misspelt field name in the
    // table would otherwise crash the whole run.
    ASSERT_NE(rule, nullptr);
    const std::string member = "{\"" + std::string(bound.Field) + "\": " + bound.Json + "}";
    // An empty group means the field stands at the top level, as in {"mask": 95}; otherwise that
    // object becomes the value of a member named after the group.
    const std::string document = rule->FileGroup.empty() ? member : "{\"" + std::string(rule->FileGroup) + "\": " + member + "}";
    try {
        ParseScenarioFile(document, "trip.json");
        ADD_FAILURE() << "the scenario file took " << document;
    } catch (const TScenarioFileError& error) {
        // Where the error lies and why are compared separately, and the pointer must lead to the
        // field inside its group. The file name passed above takes no part in the comparison.
        EXPECT_EQ(error.Pointer, rule->FilePointer());
        EXPECT_EQ(error.Reason, bound.Reason);
    }

    TStateOptions state;
    // Unlike the other two sources, this one returns its refusal as a text instead of throwing.
    // The text must equal the command line's message, dashes included, though set is given the
    // bare field name.
    EXPECT_EQ(TSetReader().Read(control::TSetCommand{{{bound.Field, bound.Text}}}, false, state), option + ": " + bound.Reason);
}

// The common end of the dynamics refusals; each row puts its own quoted value in front. Both
// minimums are part of the text, so changing one means changing it here too.
const std::string DynamicsFloors =
    ": acceleration and braking must be at least 0.01 metres per second squared, and the turn rate at least 0.01 degrees a second";

// The first two dynamics rows hold numbers that are positive but tiny, so a test for "above zero"
// would let them through. In "2.5,6,0.001" only the third number is below 0.01, which shows that
// each is checked by itself. The sentences row is an array in JSON, yet its reason quotes the
// names joined by a comma, as the command line writes them.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldBound,
    ::testing::Values(
        TFieldBound{"dgps-age", "1000", "1000", "\"1000\" is not an age from 0 to 999.9 seconds"},
        TFieldBound{"dgps-age", "-1", "-1", "\"-1\" is not an age from 0 to 999.9 seconds"},
        TFieldBound{"dgps-station", "7.5", "7.5", "\"7.5\" is not a station ID, a whole number from 0 to 1023"},
        TFieldBound{"dynamics", "5e-324,5e-324,5e-324", "\"5e-324,5e-324,5e-324\"", "\"5e-324,5e-324,5e-324\"" + DynamicsFloors},
        TFieldBound{"dynamics", "1e-200,1e-200,1e-200", "\"1e-200,1e-200,1e-200\"", "\"1e-200,1e-200,1e-200\"" + DynamicsFloors},
        TFieldBound{"dynamics", "2.5,6,0.001", "\"2.5,6,0.001\"", "\"2.5,6,0.001\"" + DynamicsFloors},
        TFieldBound{"mask", "95", "95", "\"95\" is not an elevation from 0 to 90 degrees"},
        TFieldBound{"pdop", "-1", "-1", "\"-1\" is negative: a dilution of precision is 0 or more"},
        TFieldBound{"speed-kmh", "2000000000", "2000000000",
                    "\"2000000000\" is faster than light: a speed is at most 1079252848.8 km/h"},
        TFieldBound{"declination", "N", "\"N\"", "\"N\" is not E or W"},
        TFieldBound{"fix", "rtk", "\"rtk\"", "\"rtk\" is not one of gps, dgps, rtk-float, rtk-fixed, dead-reckoning, manual, simulator"},
        TFieldBound{"baud", "9601", "9601",
                    "\"9601\" is not a UART rate (4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800 or 921600), or 0 "
                    "or off for a line without pacing"},
        TFieldBound{"sentences", "GGA,XYZ", "[\"GGA\", \"XYZ\"]",
                    "\"GGA,XYZ\" is not a comma-separated list of ZDA, GGA, GLL, VTG, RMC, GSA, GSV, GNS, GST, GBS"}),
    [](const ::testing::TestParamInfo<TFieldBound>& p) { return CaseName({p.param.Field, p.param.Text}, p.index); });

// Every state field is one row: the command line offers it, set and get know it under one name,
// and a scenario file reads it where the row says.
TEST(FieldTable, EveryRowReachesEverySource) {
    // Both lists are fetched once and every row is held against them, so a field added to the
    // table is covered here without a new test.
    const std::string help = HelpText();
    const std::vector<control::TStateField> set = StateFieldsOfOptions();
    for (const TStateFieldRule& rule : StateFieldRules()) {
        // Searches for the bare name anywhere in the help, so a name that is also part of a longer
        // word there would be found as well.
        EXPECT_NE(help.find(std::string(rule.Name)), std::string::npos) << rule.Name;
        // The row's name for the help and its field name for set are read separately, and this
        // line compares the second. A row that set does not offer fails here and is named in the
        // message.
        EXPECT_TRUE(std::any_of(set.begin(), set.end(), [&](const control::TStateField& f) { return f.Name == rule.Field(); }))
            << rule.Name;
        // Compares addresses, not contents: the lookup must return this very row. If two rows
        // shared a group and a field name, one of them would fail here, since the lookup can
        // return only one.
        EXPECT_EQ(StateFieldInFile(rule.FileGroup, rule.Field()), &rule);
        // An empty old name means the field has had no other, so there is nothing to look up.
        // Where one exists, it must lead to the same row as the current name.
        if (!rule.OldName.empty()) {
            EXPECT_EQ(StateFieldInFile(rule.FileGroup, rule.OldName), &rule);
        }
    }
    // The empty group stands for the top level of the file. The loop above takes old names from
    // the rows themselves, so this line pins one pair by hand and fails if the old name disappears
    // from its row.
    EXPECT_EQ(StateFieldInFile("", "profile"), StateFieldNamed("nmea")) << "the older name of nmea in a scenario file";
    // Covers two freedoms at once: the current or the older name, and the version as a text or as
    // a number. Both documents must give the same setting.
    EXPECT_EQ(ParseScenarioFile(R"({"nmea": "4.11"})", "t.json").State.Nmea, ParseScenarioFile(R"({"profile": 4.11})", "t.json").State.Nmea);
}

} // namespace
} // namespace norvgps::cli
