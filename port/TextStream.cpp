// The real file reader behind TextStream.h.
#include "TextStream.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <system_error>

namespace norvgps {
namespace {

class TPosixTextStreamOpener final : public TTextStreamOpener {
public:
    std::unique_ptr<std::istream> Open(const std::string& path) const override
    {
        // A directory opens as a stream that fails on the first read; refuse it here with its reason.
        struct stat status{};
        if (::stat(path.c_str(), &status) != 0) {
            throw std::system_error(errno, std::generic_category(), path);
        }
        if (S_ISDIR(status.st_mode)) {
            throw std::system_error(EISDIR, std::generic_category(), path);
        }
        errno = 0;
        auto stream = std::make_unique<std::ifstream>(path);
        if (!stream->is_open()) {
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), path);
        }
        return stream;
    }
};

} // namespace

std::unique_ptr<TTextStreamOpener> MakeTextStreamOpener()
{
    return std::make_unique<TPosixTextStreamOpener>();
}

} // namespace norvgps
