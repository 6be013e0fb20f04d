/*
 * Appends to regular files and reads whole files through POSIX calls, reporting failures as
 * std::system_error with the path. AppendTextFile opens and checks a descriptor, then passes its
 * ownership to the writer, which closes it when destroyed. Each write notes the file's size
 * beforehand, so that a text cut short by an error can be truncated away again.
 */
#include "port/TextFile.h"

#include "port/Platform.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvgps {
namespace {

constexpr mode_t kCreatedFileMode = 0644;
constexpr std::size_t kReadChunk = 64 * 1024;

[[noreturn]] void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Owns one descriptor and closes it once.
class TDescriptor {
public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    ~TDescriptor() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }
    int Release() {
        const int fd = FFd;
        // With -1 stored, the destructor closes nothing, so the descriptor has one owner after the
        // handover.
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

class TPosixTextFileWriter final : public TTextFileWriter {
public:
    TPosixTextFileWriter(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {}
    void Write(std::string_view text) override {
        // The size before the first byte is the length TakeBack cuts the file back to.
        struct stat before {};
        if (::fstat(FFd.Get(), &before) != 0) {
            ThrowErrno("cannot write " + FPath);
        }
        std::size_t written = 0;
        while (written < text.size()) {
            // A write may take only part of the text: if 60 of 100 bytes go out, the next round
            // offers the remaining 40.
            const ssize_t count = ::write(FFd.Get(), text.data() + written, text.size() - written);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // TakeBack makes system calls that can overwrite errno, so the cause of the
                // failure is saved first.
                const int error = errno;
                TakeBack(before.st_size, written);
                throw std::system_error(error, std::generic_category(), "cannot write " + FPath);
            }
            written += static_cast<std::size_t>(count);
        }
    }

private:
    // Removes the start of a text that could not be written whole, so that the file holds whole
    // lines only; left alone when another writer has appended meanwhile.
    void TakeBack(off_t sizeBefore, std::size_t written) const noexcept {
        struct stat now {};
        // With 1000 bytes before and 40 written, the file is cut back only if it now holds exactly
        // 1040; at 1090 someone else's bytes follow, and truncating would lose them.
        if (written > 0 && ::fstat(FFd.Get(), &now) == 0 && now.st_size == sizeBefore + static_cast<off_t>(written)) {
            (void)::ftruncate(FFd.Get(), sizeBefore);
        }
    }

    TDescriptor FFd;
    std::string FPath;
};

class TPosixTextFileReader final : public TTextFileReader {
public:
    std::string ReadAll(const std::string& path) const override {
        const TDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0) {
            ThrowErrno("cannot open " + path);
        }
        std::string content;
        char chunk[kReadChunk];
        for (;;) {
            const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ThrowErrno("cannot read " + path);
            }
            // Zero bytes mean end of file, so an empty file gives an empty string rather than an
            // error.
            if (got == 0) {
                return content;
            }
            content.append(chunk, static_cast<std::size_t>(got));
        }
    }
};

} // namespace

std::unique_ptr<TTextFileWriter> AppendTextFile(const std::string& path) {
    // Non-blocking, so that a FIFO planted under the name can never hold the open (without a
    // reader it fails with ENXIO); anything but a regular file is then refused.
    TDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kCreatedFileMode));
    if (fd.Get() < 0) {
        if (errno == ENXIO) {
            throw std::system_error(NotRegularFileError(), "cannot open " + path);
        }
        ThrowErrno("cannot open " + path);
    }
    // The check uses the open descriptor, not the path, so it judges the very file that will be
    // written. A FIFO that has a reader opens without error and is refused here.
    struct stat found {};
    if (::fstat(fd.Get(), &found) != 0) {
        ThrowErrno("cannot examine " + path);
    }
    if (!S_ISREG(found.st_mode)) {
        throw std::system_error(NotRegularFileError(), "cannot open " + path);
    }
    return std::make_unique<TPosixTextFileWriter>(fd.Release(), path);
}

std::unique_ptr<TTextFileReader> MakeTextFileReader() { return std::make_unique<TPosixTextFileReader>(); }

} // namespace norvgps
