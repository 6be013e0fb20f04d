/*
 * Loads a regular file into a string chunk by chunk, giving up once the total passes the caller's
 * limit. Failed system calls and other kinds of file surface as std::system_error, too much
 * content as std::length_error.
 */
#include "port/RequestFile.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "port/PortDirectory.h"

namespace norvgps {

namespace {

constexpr std::size_t ReadChunkSize = 64 * 1024;

[[noreturn]] void ThrowErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

std::string ReadFileUpTo(const std::string& path, std::size_t limit)
{
    // Non-blocking, so that a FIFO in place of the file never holds the reader up.
    TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file)
        ThrowErrno(errno, "cannot read " + path);
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        ThrowErrno(errno, "cannot read " + path);
    // Tested on the open descriptor, so the file examined is the file read even if the path is
    // replaced meanwhile.
    if (!S_ISREG(status.st_mode))
        ThrowErrno(EINVAL, "cannot read " + path + ": not a regular file");
    std::string content;
    char chunk[ReadChunkSize];
    for (;;) {
        const auto got = ::read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowErrno(errno, "cannot read " + path);
        if (got == 0)
            return content;
        content.append(chunk, static_cast<std::size_t>(got));
        // Checked after each append: with a limit of 10, ten bytes are returned and eleven throw.
        if (content.size() > limit)
            throw std::length_error(path + " holds more than " + std::to_string(limit) + " bytes");
    }
}

} // namespace norvgps
