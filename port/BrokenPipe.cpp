#include "port/BrokenPipe.h"

#include <cerrno>
#include <csignal>
#include <system_error>

namespace norvgps {

void IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigaction(SIGPIPE)");
    }
}

} // namespace norvgps
