// The real clock, regional settings and file system behind the seams of Platform.h.
#include "port/Platform.h"

#include <cerrno>
#include <clocale>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace norvgps {
namespace {

constexpr long kNanosecondsPerMillisecond = 1'000'000;
// struct tm counts years from 1900, so 2024 is held as 124.
constexpr int kTmYearBase = 1900;
// Room for a regional date or time text; strftime_l reports 0 when it does not fit.
constexpr std::size_t kFormattedTextCapacity = 256;
// First guess at the length of the executable's path; doubled until readlink fits.
constexpr std::size_t kInitialPathCapacity = 256;
constexpr mode_t kLogFileMode = 0644;

// Reads errno when called, so nothing that may change it should come between the failure and this
// call. Code that has to close a descriptor first saves errno and throws for itself.
[[noreturn]] void ThrowErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

class TSystemClock final : public TClock {
public:
    TDateTime Now() const override { return Read(localtime_r); }
    TDateTime NowUtc() const override { return Read(gmtime_r); }

private:
    // Now and NowUtc differ only in the function passed in: localtime_r applies the process's time
    // zone, gmtime_r does not.
    static TDateTime Read(struct tm* (*breakDown)(const time_t*, struct tm*))
    {
        // One reading supplies both the seconds and the fraction, so the millisecond always
        // belongs to the second beside it.
        timespec now{};
        if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
            ThrowErrno("clock_gettime");
        }
        struct tm parts{};
        if (breakDown(&now.tv_sec, &parts) == nullptr) {
            ThrowErrno("cannot break down the time");
        }
        TDateTime when;
        when.Year = parts.tm_year + kTmYearBase;
        when.Month = parts.tm_mon + 1;
        when.Day = parts.tm_mday;
        when.Hour = parts.tm_hour;
        when.Minute = parts.tm_min;
        when.Second = parts.tm_sec;
        // The division truncates: 999,999,999 ns gives 999, so the result never reaches 1000 and
        // needs no carry into the seconds.
        when.Millisecond = static_cast<int>(now.tv_nsec / kNanosecondsPerMillisecond);
        return when;
    }
};

// Reads one locale without touching the process's global locale.
class TLocaleRegionalSettings final : public TRegionalSettings {
public:
    // Takes ownership of the locale, which the destructor frees. Copying is deleted because two
    // owners would free it twice.
    explicit TLocaleRegionalSettings(locale_t locale) : FLocale(locale) {}
    ~TLocaleRegionalSettings() override { freelocale(FLocale); }
    TLocaleRegionalSettings(const TLocaleRegionalSettings&) = delete;
    TLocaleRegionalSettings& operator=(const TLocaleRegionalSettings&) = delete;

    std::string DecimalSeparator() const override { return nl_langinfo_l(RADIXCHAR, FLocale); }
    std::string ShortDate(const TDateTime& when) const override { return Format("%x", when); }
    std::string LongTime(const TDateTime& when) const override { return Format("%X", when); }

private:
    // Rebuilds a struct tm from the broken-down time and lets strftime_l lay it out by the rules
    // of FLocale. No time zone conversion takes place, so the hour shown is the hour given.
    std::string Format(const char* format, const TDateTime& when) const
    {
        struct tm parts{};
        parts.tm_year = when.Year - kTmYearBase;
        parts.tm_mon = when.Month - 1;
        parts.tm_mday = when.Day;
        parts.tm_hour = when.Hour;
        parts.tm_min = when.Minute;
        parts.tm_sec = when.Second;
        // Weekday and day of the year, for formats that name them.
        struct tm normalised = parts;
        // timegm works out the weekday and the day of the year, but also rewrites fields that are
        // out of range, so it gets a copy. Only the two derived values are taken back: for 1 March
        // 2024 they are 5 (Friday) and 60.
        const time_t stamp = timegm(&normalised);
        if (stamp != static_cast<time_t>(-1)) {
            parts.tm_wday = normalised.tm_wday;
            parts.tm_yday = normalised.tm_yday;
        }
        // TDateTime does not say whether daylight saving time applies, and a negative value marks
        // that as unknown.
        parts.tm_isdst = -1;
        char text[kFormattedTextCapacity];
        const std::size_t length = strftime_l(text, sizeof text, format, &parts, FLocale);
        // Built from the reported length, because the buffer's contents are undefined when
        // strftime_l returns 0; the result is then an empty string.
        return std::string(text, length);
    }

    locale_t FLocale;
};

class TFileKindCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "file kind"; }
    std::string message(int) const override { return "not a regular file; left alone"; }
};

class TPosixFileSystem final : public TFileSystem {
public:
    // Follows the link that Linux keeps to the running program, so the answer does not depend on
    // the working directory or on argv.
    std::string ExecutablePath() const override
    {
        std::string path(kInitialPathCapacity, '\0');
        for (;;) {
            const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
            if (length < 0) {
                ThrowErrno("readlink /proc/self/exe");
            }
            // readlink cuts a long path short without an error and adds no terminator, so a full
            // buffer may hold only part of the path. A path of exactly 256 bytes fills the first
            // buffer and is read again with 512.
            if (static_cast<std::size_t>(length) < path.size()) {
                path.resize(static_cast<std::size_t>(length));
                return path;
            }
            path.resize(path.size() * 2);
        }
    }

    // Opens and closes the file on every call, so no descriptor is held between records. O_APPEND
    // makes each write land at the current end, even when another process appends too.
    void AppendToFile(const std::string& path, std::string_view data) override
    {
        // Non-blocking, so that a FIFO or a device planted under the name can never hold the
        // open; anything but a regular file is then refused (a FIFO without a reader: ENXIO).
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                            kLogFileMode);
        if (fd < 0) {
            if (errno == ENXIO) {
                throw std::system_error(NotRegularFileError(), "open " + path);
            }
            ThrowErrno("open " + path);
        }
        // The size found here is also what a failed write is rolled back to, so it must be read
        // before the first write.
        struct stat before{};
        if (fstat(fd, &before) != 0) {
            const int error = errno;
            close(fd);
            throw std::system_error(error, std::generic_category(), "examine " + path);
        }
        if (!S_ISREG(before.st_mode)) {
            close(fd);
            throw std::system_error(NotRegularFileError(), "open " + path);
        }

        std::size_t written = 0;
        // write may take only part of the data, so the loop carries on from where it stopped.
        // Empty data writes nothing, but the file is still created.
        while (written < data.size()) {
            const ssize_t count = write(fd, data.data() + written, data.size() - written);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // Kept before the clean-up, whose own calls may change errno, so that the caller
                // learns why the write failed.
                const int error = errno;
                RemovePartialWrite(fd, before.st_size, written);
                close(fd);
                throw std::system_error(error, std::generic_category(), "write " + path);
            }
            written += static_cast<std::size_t>(count);
        }
        // On Linux the descriptor is released even when close reports EINTR, so that case is
        // neither an error nor a reason to close again.
        if (close(fd) != 0 && errno != EINTR) {
            ThrowErrno("close " + path);
        }
    }

private:
    // Takes back the start of a record that could not be written whole, so that a reader
    // never meets a torn record; left alone when someone else has appended meanwhile.
    static void RemovePartialWrite(int fd, off_t sizeBefore, std::size_t written) noexcept
    {
        if (written == 0) {
            return;
        }
        struct stat now{};
        // With 1000 bytes before and 40 written, a size of 1040 means that the tail is ours and is
        // cut back to 1000. A size of 1090 means that someone else has appended, and cutting would
        // destroy their data.
        if (fstat(fd, &now) == 0 && now.st_size == sizeBefore + static_cast<off_t>(written)) {
            (void)ftruncate(fd, sizeBefore);
        }
    }
};

} // namespace

std::error_code NotRegularFileError()
{
    // An error_code keeps a pointer to its category, and categories are compared by address, so
    // there must be one object that outlives the codes made from it.
    static const TFileKindCategory category;
    // The value must not be zero, because an error_code of zero tests as no error.
    return {1, category};
}

std::unique_ptr<TClock> MakeSystemClock()
{
    return std::make_unique<TSystemClock>();
}

std::unique_ptr<TRegionalSettings> MakeEnvironmentRegionalSettings()
{
    locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        // A locale that cannot be loaded is no reason to fail: the C locale takes its place, and
        // only its failure throws.
        locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    }
    if (locale == static_cast<locale_t>(0)) {
        ThrowErrno("newlocale C");
    }
    return std::make_unique<TLocaleRegionalSettings>(locale);
}

// Unlike the environment's settings, a locale asked for by name has no fallback, so the caller
// learns that it is not installed.
std::unique_ptr<TRegionalSettings> MakeRegionalSettings(const std::string& localeName)
{
    locale_t locale = newlocale(LC_ALL_MASK, localeName.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) {
        ThrowErrno("newlocale " + localeName);
    }
    return std::make_unique<TLocaleRegionalSettings>(locale);
}

std::unique_ptr<TFileSystem> MakePosixFileSystem()
{
    return std::make_unique<TPosixFileSystem>();
}

} // namespace norvgps
