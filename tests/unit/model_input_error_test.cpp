// Bad input of every kind is one family: the places its messages name, and each reader's refusal
// caught as the base.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>

#include "cli/CommandLine.h"
#include "control/Protocol.h"
#include "faults/FaultParse.h"
#include "model/InputError.h"
#include "run/ScenarioFile.h"
#include "scenario/InputError.h"
#include "scenario/Values.h"
#include "sky/Rinex.h"

namespace norvgps {
namespace {

// Cases mix TInputError with its scenario and fault descendants. Storing those by value in Error
// slices them to the base, so the rows pass only while the full text lives in TInputError itself.
TEST(InputError, MessagesNameTheLineThePointerOrTheFile) {
    struct TFormatCase {
        const char* Name;
        TInputError Error;
        std::string Message;
    };
    // The place is optional in parts. An empty pointer drops its own segment, giving "trip.json:
    // not valid JSON" without a doubled colon, and a fault carries a pointer but no file.
    const TFormatCase cases[] = {
        {"a line", TInputError(TLineAt{"route.csv", 12}, "a point needs both lat and lon"),
         "route.csv:12: a point needs both lat and lon"},
        {"a pointer", TInputError(TPointerAt{"trip.json", "/state/lat"}, "must be a string"),
         "trip.json: /state/lat: must be a string"},
        {"the whole document", TInputError(TPointerAt{"trip.json", ""}, "not valid JSON"), "trip.json: not valid JSON"},
        {"the file alone", TInputError("log.nmea", "not found"), "log.nmea: not found"},
        {"the reason alone", TInputError("a number"), "a number"},
        {"a scenario member", TScenarioFileError("trip.json", "/faults/0", "must be an object"),
         "trip.json: /faults/0: must be an object"},
        {"a scenario document", TScenarioFileError("trip.json", "", "too deep"), "trip.json: too deep"},
        {"a fault member", faults::TFaultError("/faults/2/rate", "must be between 0 and 1"),
         "/faults/2/rate: must be between 0 and 1"},
    };
    for (const TFormatCase& example : cases) {
        SCOPED_TRACE(example.Name);
        EXPECT_EQ(std::string(example.Error.what()), example.Message);
    }
    // PlaceOf yields the place alone, without the ": " and the reason that follow it in a message.
    EXPECT_EQ(PlaceOf(TLineAt{"a.gpx", 3}), "a.gpx:3");
    EXPECT_EQ(PlaceOf(TPointerAt{"a.json", "/type"}), "a.json: /type");
}

// Each reader's own refusal, reached through the reader as a front end calls it.
TEST(InputError, EveryReadersRefusalIsCaughtAsTheBase) {
    struct TThrowCase {
        const char* Name;
        std::function<void()> Read;
        // A reference is enough, because the object typeid refers to lives until the program ends.
        const std::type_info& Type;
    };
    // 2024-02-30 is well formed but names a day February does not have, so that row expects
    // TValueRefusal, while "twelve" is no number at all and expects TValueError.
    const TThrowCase cases[] = {
        {"a value", [] { ReadNumber("twelve"); }, typeid(TValueError)},
        {"a value that cannot be", [] { ReadStartTime("2024-02-30T00:00:00Z"); }, typeid(TValueRefusal)},
        {"the command line", [] { cli::ParseCommandLine({"render", "--no-such-option"}); }, typeid(cli::TUsageError)},
        {"a scenario file", [] { ParseScenarioFile("{\"state\": 5}", "trip.json"); }, typeid(TScenarioFileError)},
        {"a fault", [] { faults::ParseFaultText("no-such-kind,start=1", "--fault"); }, typeid(faults::TFaultError)},
        {"a control request", [] { control::ParseRequest("{\"cmd\": \"no-such-command\"}", {}); },
         typeid(control::TRequestError)},
        {"an ephemeris file",
         [] {
             std::istringstream text("not a navigation file\n");
             const std::array systems{TGnss::GPS};
             sky::ReadNavigation(text, "brdc.22n", systems);
         },
         typeid(sky::TEphemerisError)},
    };
    for (const TThrowCase& example : cases) {
        SCOPED_TRACE(example.Name);
        // A reader that returns normally leaves this false. An exception outside the TInputError
        // family is not caught below and ends the test before the later rows run.
        bool caught = false;
        try {
            example.Read();
        } catch (const TInputError& error) {
            caught = true;
            // Catching by reference keeps the thrown object whole, so typeid reports its dynamic
            // type. The match is exact: a class derived from the expected one would fail.
            EXPECT_EQ(typeid(error), example.Type) << error.what();
            EXPECT_NE(std::string(error.what()), "");
        }
        EXPECT_TRUE(caught);
    }
}

TEST(InputError, AnEphemerisRefusalNamesItsFileAndLine) {
    std::istringstream text("not a navigation file\n");
    const std::array systems{TGnss::GPS};
    try {
        sky::ReadNavigation(text, "brdc.22n", systems);
        FAIL() << "read a file that is no RINEX";
    } catch (const sky::TEphemerisError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("brdc.22n:1: ", 0), 0u) << error.what();
    }
}

} // namespace
} // namespace norvgps
