/*
 * Provides byte streams over a regular file on disk or over a string in memory, both behind
 * TInputFile. OpenInputFile checks what the path names before handing the descriptor to the
 * reader, so readers do not meet directories, devices or pipes. Failed system calls surface as
 * std::system_error carrying errno.
 */
#include "port/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "port/PortDirectory.h"

namespace norvgps {
namespace {

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

class TPosixInputFile final : public TInputFile {
public:
    TPosixInputFile(TFileDescriptor fd, std::uint64_t size, std::string path)
        : FFd(std::move(fd)), FSize(size), FPath(std::move(path)) {}

    // A signal that interrupts the read just repeats it. A short count is passed on as it is, so
    // callers must loop until 0.
    std::size_t Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t got = ::read(FFd.Get(), buffer, size);
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                ThrowErrno(errno, "cannot read " + FPath);
            }
        }
    }

    void Rewind() override {
        if (::lseek(FFd.Get(), 0, SEEK_SET) < 0) {
            ThrowErrno(errno, "cannot go back to the start of " + FPath);
        }
    }

    std::uint64_t Size() const override { return FSize; }

private:
    TFileDescriptor FFd;
    std::uint64_t FSize;
    std::string FPath;
};

class TMemoryInputFile final : public TInputFile {
public:
    explicit TMemoryInputFile(std::string content) : FContent(std::move(content)) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        // FAt never passes the content's size, so the subtraction cannot wrap. Ten bytes read four
        // at a time give 4, 4, 2 and then 0.
        const std::size_t count = std::min(size, FContent.size() - FAt);
        std::memcpy(buffer, FContent.data() + FAt, count);
        FAt += count;
        return count;
    }
    void Rewind() override { FAt = 0; }
    std::uint64_t Size() const override { return FContent.size(); }

private:
    std::string FContent;
    std::size_t FAt = 0;
};

} // namespace

std::unique_ptr<TInputFile> OpenInputFile(const std::string& path) {
    // O_NOCTTY keeps a terminal named by mistake from becoming the process's controlling terminal.
    TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        ThrowErrno(errno, "cannot open " + path);
    }
    struct stat status {};
    // Asks the open descriptor rather than the path, so the checks hold for the very file that
    // will be read even if the path is replaced meanwhile.
    if (::fstat(fd.Get(), &status) != 0) {
        ThrowErrno(errno, "cannot read " + path);
    }
    if (S_ISDIR(status.st_mode)) {
        ThrowErrno(EISDIR, "cannot read " + path);
    }
    if (!S_ISREG(status.st_mode)) {
        ThrowErrno(EINVAL, path + " is not a regular file");
    }
    // Opened without blocking so that a FIFO could not hold the open; reads of a file never block.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ThrowErrno(errno, "cannot read " + path);
    }
    // The size is the one seen here; a file that grows later can yield more bytes than Size tells.
    return std::make_unique<TPosixInputFile>(std::move(fd), static_cast<std::uint64_t>(status.st_size), path);
}

std::unique_ptr<TInputFile> MakeMemoryInputFile(std::string content) {
    return std::make_unique<TMemoryInputFile>(std::move(content));
}

} // namespace norvgps
