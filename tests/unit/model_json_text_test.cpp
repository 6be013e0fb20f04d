// The guarded JSON reader every input shares: nesting and overflowing numbers refused before the
// parser runs, with the byte they were found at, and the parser's own refusals without its internals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "model/JsonText.h"

namespace norvgps {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonTextTest, TakesJsonWithinTheLimits) {
    struct TCase {
        std::string Text;
        std::string Dumped;
    };
    const TCase cases[] = {
        {Nested(MaximumJsonDepth), Nested(MaximumJsonDepth)},
        // Siblings are not nesting.
        {"[[],[],[],[]]", "[[],[],[],[]]"},
        // Brackets and numbers inside strings are text, escaped quotes included.
        {R"({"a":"[[[[1e400\"[[["})", R"({"a":"[[[[1e400\"[[["})"},
        // Too small for a double is zero, not an error.
        {"[1e-400,-0.5,1.7976931348623157e308]", "[0.0,-0.5,1.7976931348623157e+308]"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ParseJsonText(c.Text).dump(), c.Dumped) << c.Text.substr(0, 80);
    }
}

TEST(JsonTextTest, RefusesWhatIsBeyondTheLimitsAtItsByte) {
    struct TCase {
        std::string Text;
        std::size_t Offset;
        std::string Reason;
        bool Syntax;
    };
    const TCase cases[] = {
        {Nested(MaximumJsonDepth + 1), MaximumJsonDepth, "arrays and objects nested deeper than 64 levels are refused", false},
        // Far deeper than any stack could follow by recursion.
        {std::string(100000, '{'), MaximumJsonDepth, "nested deeper than 64 levels", false},
        {R"({"cmd":"rate","rate":1e400})", 21, "the number 1e400 is too large", false},
        {"[1, -2e308]", 4, "the number -2e308 is too large", false},
        {"[" + std::string(400, '9') + "]", 1, "the number 99999999999999999999999999999999... is too large", false},
        {"{\"a\":\n,}", 6, "parse error at line 2, column 1", true},
    };
    for (const TCase& c : cases) {
        try {
            ParseJsonText(c.Text);
            ADD_FAILURE() << c.Text.substr(0, 80) << " taken";
        } catch (const TJsonTextError& error) {
            EXPECT_EQ(error.Offset, c.Offset) << c.Text.substr(0, 80);
            EXPECT_THAT(error.what(), HasSubstr(c.Reason));
            EXPECT_THAT(error.what(), Not(HasSubstr("json.exception")));
            EXPECT_EQ(error.Syntax, c.Syntax) << error.what();
        }
    }
}

TEST(JsonTextTest, LineOfOffsetCountsLineFeedsBeforeTheByte) {
    EXPECT_EQ(LineOfOffset("a\nb\nc", 0), 1U);
    EXPECT_EQ(LineOfOffset("a\nb\nc", 2), 2U);
    EXPECT_EQ(LineOfOffset("a\nb\nc", 4), 3U);
    EXPECT_EQ(LineOfOffset("a\nb\nc", 99), 3U);
}

} // namespace
} // namespace norvgps
