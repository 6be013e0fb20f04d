// The real seams the simulator runs on: clock, regional settings and file system.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "SimulatorFakes.h"

namespace norvgps::testing {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope and puts the old value back.
class TScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests here
    // pass string literals.
    TScopedEnv(const char* name, const char* value) : FName(name)
    {
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv(name)) {
            FOld = old;
        }
        setenv(name, value, 1);
        // The C library keeps the zone it last read, so a change of TZ needs tzset to take effect,
        // here and again in the destructor.
        tzset();
    }
    ~TScopedEnv()
    {
        // Unset is not the same as empty: with no stored value the variable was unset before, so
        // it is removed again.
        if (FOld) {
            setenv(FName, FOld->c_str(), 1);
        } else {
            unsetenv(FName);
        }
        tzset();
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

// Reads the fields as if they were UTC, whatever zone they came from. That makes the difference
// between a local and a UTC reading the zone's offset.
std::chrono::sys_time<std::chrono::milliseconds> AsTime(const TDateTime& when)
{
    using namespace std::chrono;
    const sys_days day = year_month_day{year{when.Year}, month{static_cast<unsigned>(when.Month)},
                                        std::chrono::day{static_cast<unsigned>(when.Day)}};
    return day + hours{when.Hour} + minutes{when.Minute} + seconds{when.Second} + milliseconds{when.Millisecond};
}

TEST(PlatformClock, UtcFollowsTheSystemClockAndLocalFollowsTheZone)
{
    // Two hours east of Greenwich, no daylight saving.
    TScopedEnv zone("TZ", "XYZ-02");
    auto clock = MakeSystemClock();
    // Floored because a TDateTime holds nothing finer than milliseconds; an unfloored bound could
    // lie after a reading cut to the same millisecond.
    const auto before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const TDateTime utc = clock->NowUtc();
    const TDateTime local = clock->Now();
    const auto after = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    EXPECT_GE(AsTime(utc), before);
    EXPECT_LE(AsTime(utc), after);
    // The local time is read after the UTC time, so the difference is two hours plus whatever
    // passed in between, at most after - before.
    const auto offset = AsTime(local) - AsTime(utc);
    EXPECT_GE(offset, std::chrono::hours{2});
    EXPECT_LE(offset, std::chrono::hours{2} + (after - before));
    EXPECT_GE(local.Millisecond, 0);
    EXPECT_LE(local.Millisecond, 999);
}

TEST(PlatformRegionalSettings, NamedLocales)
{
    struct TCase {
        const char* Locale;
        const char* Separator;
        const char* Date;
        const char* Time;
    };
    const TCase cases[] = {
        {"C", ".", "03/23/04", "12:35:19"},
        {"de_DE.UTF-8", ",", "23.03.2004", "12:35:19"},
        {"en_US.UTF-8", ".", "03/23/2004", "12:35:19 PM"},
    };
    const TDateTime when{2004, 3, 23, 12, 35, 19, 250};
    for (const TCase& c : cases) {
        std::unique_ptr<TRegionalSettings> settings;
        try {
            settings = MakeRegionalSettings(c.Locale);
        } catch (const std::system_error&) {
            // Not fatal, so the other locales are still checked; settings is null at this point,
            // hence the continue.
            ADD_FAILURE() << c.Locale << " is not installed (Debian package locales-all)";
            continue;
        }
        EXPECT_EQ(settings->DecimalSeparator(), c.Separator) << c.Locale;
        EXPECT_EQ(settings->ShortDate(when), c.Date) << c.Locale;
        EXPECT_EQ(settings->LongTime(when), c.Time) << c.Locale;
    }
    EXPECT_THROW(MakeRegionalSettings("xx_NOWHERE.UTF-8"), std::system_error);
}

TEST(PlatformRegionalSettings, EnvironmentLocaleWithFallbackToC)
{
    {
        TScopedEnv all("LC_ALL", "de_DE.UTF-8");
        EXPECT_EQ(MakeEnvironmentRegionalSettings()->DecimalSeparator(), ",");
    }
    {
        // MakeRegionalSettings throws for this name; here it must give the C forms instead, a
        // point and a two-digit year.
        TScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
        auto settings = MakeEnvironmentRegionalSettings();
        EXPECT_EQ(settings->DecimalSeparator(), ".");
        EXPECT_EQ(settings->ShortDate(TDateTime{2010, 1, 1, 9, 5, 3, 42}), "01/01/10");
    }
}

TEST(PlatformFileSystem, ExecutablePathIsThisProgram)
{
    const std::string path = MakePosixFileSystem()->ExecutablePath();
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe")) << path;
}

TEST(PlatformFileSystem, AppendCreatesThenAppends)
{
    TTempDir dir;
    const fs::path file = dir.Path() / "NMEA.log";
    auto files = MakePosixFileSystem();
    // With no mask the new file shows exactly the mode it is created with, 0644 in the check
    // below. The second append finds the file already there, so the old mask can be back by then.
    const mode_t oldMask = umask(0);
    files->AppendToFile(file.string(), "first\r\n");
    umask(oldMask);
    // The length is given because a plain literal would end at the zero byte: 6 + 1 + 16 + 2 = 25,
    // and 32 in the file with the 7 bytes of the first record.
    files->AppendToFile(file.string(), std::string("second\0with a zero byte\r\n", 25));
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), std::string("first\r\nsecond\0with a zero byte\r\n", 32));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Every failure names its cause: an errno, or a file that is not a regular file (refused without
// waiting on it, so a FIFO nobody reads cannot hold the program).
TEST(PlatformFileSystem, FailuresCarryTheirCause)
{
    TTempDir dir;
    fs::create_directory(dir.Path() / "a directory");
    std::ofstream(dir.Path() / "a file") << "x";
    ASSERT_EQ(::mkfifo((dir.Path() / "a fifo").c_str(), 0600), 0);
    struct TCase {
        fs::path Path;
        std::error_code Cause;
    };
    // Two error codes are equal only if both value and category match, so the category is part of
    // what is checked.
    const auto errnoOf = [](int value) { return std::error_code(value, std::generic_category()); };
    // Writing to /dev/full would give ENOSPC; expecting the other cause means that the kind of
    // file is decided before any write.
    const TCase cases[] = {
        {dir.Path() / "a directory", errnoOf(EISDIR)},
        {dir.Path() / "a file" / "NMEA.log", errnoOf(ENOTDIR)},
        {dir.Path() / "missing" / "NMEA.log", errnoOf(ENOENT)},
        {dir.Path() / "a fifo", NotRegularFileError()},
        {"/dev/full", NotRegularFileError()},
    };
    auto files = MakePosixFileSystem();
    for (const TCase& c : cases) {
        try {
            files->AppendToFile(c.Path.string(), "record\r\n");
            ADD_FAILURE() << c.Path << " was written";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.Cause) << c.Path;
        }
    }
    // A failed append must not create the missing parent directory either.
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

} // namespace
} // namespace norvgps::testing
