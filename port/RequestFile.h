// Reading a small file whole, for a request that carries a file's content.
#pragma once

#include <cstddef>
#include <string>

namespace norvgps {

// The content of the file at `path`; throws std::length_error when it holds more than `limit`
// bytes, std::system_error naming the path when it cannot be read or is not a regular file.
std::string ReadFileUpTo(const std::string& path, std::size_t limit);

} // namespace norvgps
