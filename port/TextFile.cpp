#include "port/TextFile.h"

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

private:
    int FFd;
};

class TPosixTextFileWriter final : public TTextFileWriter {
public:
    TPosixTextFileWriter(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {}
    void Write(std::string_view text) override {
        while (!text.empty()) {
            const ssize_t written = ::write(FFd.Get(), text.data(), text.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ThrowErrno("cannot write " + FPath);
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }

private:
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
            if (got == 0) {
                return content;
            }
            content.append(chunk, static_cast<std::size_t>(got));
        }
    }
};

} // namespace

std::unique_ptr<TTextFileWriter> CreateTextFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCreatedFileMode);
    if (fd < 0) {
        ThrowErrno("cannot create " + path);
    }
    return std::make_unique<TPosixTextFileWriter>(fd, path);
}

std::unique_ptr<TTextFileReader> MakeTextFileReader() { return std::make_unique<TPosixTextFileReader>(); }

} // namespace norvgps
