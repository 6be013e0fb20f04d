// Writing to a pipe whose reader has gone (norvgps send | head -c 1).
#pragma once

namespace norvgps {

// Makes such a write fail with EPIPE instead of ending the process with SIGPIPE, so that a program
// whose output is cut short still closes its port and ends in an orderly way. Affects the whole
// process; call it once at the start of main. Throws std::system_error when it cannot.
void IgnoreBrokenPipe();

} // namespace norvgps
