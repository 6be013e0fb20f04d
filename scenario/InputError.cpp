/*
 * Opens input files, reads small ones whole and long ones line by line, within fixed limits on
 * memory. OpenForReading and ReadAll turn system errors into TInputError with the path, while
 * TLineReader lets them through to its caller. The line reader keeps its unread bytes between
 * FBegin and FEnd of one buffer, which Fill extends and Next consumes.
 */
#include "scenario/InputError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace norvgps {
namespace {

// Bytes read from a file at a time.
constexpr std::size_t ReadBlock = 64 * 1024;

} // namespace

std::unique_ptr<TInputFile> OpenForReading(const TInputFileOpener& opener, const std::string& path) {
    try {
        return opener(path);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            throw TInputError(path, "not found");
        }
        if (error.code() == std::errc::is_a_directory) {
            throw TInputError(path, "a directory, not a file");
        }
        if (error.code() == std::errc::invalid_argument) {
            throw TInputError(path, "not a regular file");
        }
        throw TInputError(path, std::string("cannot be read: ") + error.code().message());
    }
}

std::string ReadAll(TInputFile& file, const std::string& path, std::uint64_t limit) {
    // Refused by its stated size before any memory is reserved for it.
    if (file.Size() > limit) {
        throw TInputError(path, std::string("too large (") + std::to_string(file.Size()) + " bytes; at most " +
                          std::to_string(limit) + ")");
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(file.Size()));
    char block[ReadBlock];
    try {
        for (;;) {
            const std::size_t got = file.Read(block, sizeof block);
            if (got == 0) {
                break;
            }
            // The limit is checked again as bytes arrive, since a file may grow after its size was
            // taken.
            if (content.size() + got > limit) {
                throw TInputError(path, std::string("too large (at most ") + std::to_string(limit) + " bytes)");
            }
            content.append(block, got);
        }
    } catch (const std::system_error& error) {
        throw TInputError(path, std::string("cannot be read: ") + error.code().message());
    }
    return content;
}

// At twice the line limit the buffer still has room after an unfinished line of up to lineLimit
// bytes has moved to its front. Without that room Fill would ask for zero bytes and take the
// answer for the end of the file.
TLineReader::TLineReader(TInputFile& file, std::size_t lineLimit)
    : FFile(file), FLineLimit(lineLimit), FBuffer(std::max(ReadBlock, 2 * lineLimit), '\0') {}

bool TLineReader::Fill() {
    const std::size_t got = FFile.Read(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
    FEnd += got;
    FEndOfFile = got == 0;
    return got > 0;
}

// The view given out points into FBuffer and holds until the next call, which may move or
// overwrite the bytes; a caller that keeps a line must copy it.
bool TLineReader::Next(std::string_view& line) {
    FOverlong = false;
    for (;;) {
        const char* begin = FBuffer.data() + FBegin;
        const void* newline = std::memchr(begin, '\n', FEnd - FBegin);
        if (newline != nullptr) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - begin);
            FBegin += length + 1;
            // This LF ends the overlong line already handed on, so the bytes before it are dropped
            // and not counted as a line.
            if (FSkipping) {
                FSkipping = false;
                continue;
            }
            line = std::string_view(begin, length);
            break;
        }
        if (FSkipping) {
            // Nothing in the buffer ends the overlong line, so all of it can go and the next block
            // is read from the front.
            FBegin = FEnd = 0;
            if (!Fill()) {
                FSkipping = false;
                return false;
            }
            continue;
        }
        if (FEnd - FBegin > FLineLimit) {
            line = std::string_view(begin, FLineLimit);
            FOverlong = true;
            FSkipping = true;
            FBegin = FEnd;
            // Counted here because this return passes by the count at the end; the skipped rest
            // adds nothing.
            ++FLineNumber;
            return true;
        }
        // The last line may lack an LF: what is left is handed on once, and the call after it
        // finds nothing and returns false.
        if (FEndOfFile) {
            if (FBegin == FEnd) {
                return false;
            }
            line = std::string_view(begin, FEnd - FBegin);
            FBegin = FEnd;
            break;
        }
        // The start of an unfinished line moves to the front so that the next block joins straight
        // onto it.
        std::memmove(FBuffer.data(), begin, FEnd - FBegin);
        FEnd -= FBegin;
        FBegin = 0;
        Fill();
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    ++FLineNumber;
    return true;
}

void TLineReader::Rewind() {
    FFile.Rewind();
    FBegin = FEnd = 0;
    FEndOfFile = false;
    FSkipping = false;
    FOverlong = false;
    FLineNumber = 0;
}

} // namespace norvgps
