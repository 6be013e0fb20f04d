// The small reading tools the readers of input files share; their refusals are TInputError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/InputError.h"
#include "port/InputFile.h"

namespace norvgps {

// Opens `path` with `opener`, turning a refusal of the system into a TInputError that names the
// file and says why ("not found", "permission denied", ...).
std::unique_ptr<TInputFile> OpenForReading(const TInputFileOpener& opener, const std::string& path);

// The whole of a file of at most `limit` bytes; a larger one is refused.
std::string ReadAll(TInputFile& file, const std::string& path, std::uint64_t limit);

// Lines of a file read in blocks, so that a file of any size takes the same memory. A line ends at
// LF; a CR before it is dropped. A line longer than the limit is handed on cut at the limit, marked
// Overlong, and the rest of it is skipped.
class TLineReader {
public:
    TLineReader(TInputFile& file, std::size_t lineLimit);
    // The next line, without its end; false at the end of the file.
    bool Next(std::string_view& line);
    // Number of the line Next gave last, from 1.
    std::uint64_t LineNumber() const { return FLineNumber; }
    bool Overlong() const { return FOverlong; }
    // Back to the first line.
    void Rewind();

private:
    bool Fill();

    TInputFile& FFile;
    std::size_t FLineLimit;
    std::string FBuffer;
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
    bool FEndOfFile = false;
    std::uint64_t FLineNumber = 0;
    bool FOverlong = false;
    // Discarding the rest of an overlong line.
    bool FSkipping = false;
};

} // namespace norvgps
