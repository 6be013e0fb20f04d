// Files the fault log is appended to: what is there stays, and what is not a regular file is
// refused at once instead of holding the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "port/Platform.h"
#include "port/TextFile.h"
#include "TempDir.h"

namespace norvgps::testing {
namespace {

namespace fs = std::filesystem;

// Read in binary so that line ends are compared byte for byte. A missing file gives an empty
// string, just as an empty file does.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(AppendTextFile, KeepsWhatTheFileHeldAndCreatesAMissingOne) {
    TTempDir dir;
    // The temporary stream closes at the end of this statement, so the earlier line is on disk
    // before anything is appended.
    std::ofstream(dir.Path() / "old.jsonl") << "{\"kind\":\"earlier\"}\n";
    for (const char* name : {"old.jsonl", "new.jsonl"}) {
        // Each call opens the file anew, so the second must add to what the first wrote and not
        // truncate it.
        AppendTextFile((dir.Path() / name).string())->Write("{\"kind\":\"first\"}\n");
        AppendTextFile((dir.Path() / name).string())->Write("{\"kind\":\"second\"}\n");
    }
    EXPECT_EQ(Content(dir.Path() / "old.jsonl"), "{\"kind\":\"earlier\"}\n{\"kind\":\"first\"}\n{\"kind\":\"second\"}\n");
    EXPECT_EQ(Content(dir.Path() / "new.jsonl"), "{\"kind\":\"first\"}\n{\"kind\":\"second\"}\n");
}

// A plain blocking open for writing waits on a FIFO until a reader comes, so losing the refusal
// would show as a hang on the unread FIFO and not as a failed check.
TEST(AppendTextFile, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
    TTempDir dir;
    const fs::path unread = dir.Path() / "unread fifo";
    const fs::path read = dir.Path() / "read fifo";
    ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(read.c_str(), 0600), 0);
    // A FIFO with a reader lets a writer open it at once; it is refused all the same.
    const int reader = ::open(read.c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK let this end open although no writer exists yet.
    ASSERT_GE(reader, 0);
    fs::create_directory(dir.Path() / "a directory");
    struct TCase {
        fs::path Path;
        std::error_code Cause;
    };
    // /dev/full can be opened for writing and fails only when written to, so a check of the file's
    // type is what has to refuse it.
    const TCase cases[] = {
        {unread, NotRegularFileError()},
        {read, NotRegularFileError()},
        {"/dev/full", NotRegularFileError()},
        {dir.Path() / "a directory", std::error_code(EISDIR, std::generic_category())},
        {dir.Path() / "missing" / "faults.jsonl", std::error_code(ENOENT, std::generic_category())},
    };
    for (const TCase& c : cases) {
        try {
            AppendTextFile(c.Path.string());
            ADD_FAILURE() << c.Path << " was opened";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.Cause) << c.Path;
            // The message must name the path, not just the cause.
            EXPECT_NE(std::string(error.what()).find(c.Path.string()), std::string::npos) << error.what();
        }
    }
    char byte = 0;
    // With no writer the read gives 0, and with a silent one it gives -1; both are below 1.
    EXPECT_LT(::read(reader, &byte, 1), 1) << "nothing reached the FIFO";
    ::close(reader);
}

} // namespace
} // namespace norvgps::testing
