// The safe rules of the port directory: never follow, replace or remove what
// this port system did not make.
#include "port_fixture.h"

#include "port/SerialDeviceMap.h"

#include <fstream>
#include <sstream>

namespace norvgps::porttest {
namespace {

// Tests that run the pty port and the serial device map against a directory inside a fresh
// temporary one. Each test first arranges the file system, then creates a port or scans the map,
// and last checks what is left on disk. Ports and map meet only through that directory: a link
// named after the port, and a hidden `.NAME.lock` file holding the owner's pid and device. Checks
// on links use calls that do not follow them, so a link is judged by itself and not by its target.
std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller goes on. An existing file is truncated.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class PortDirectoryTest : public ::testing::Test {
protected:
    std::string Directory() const { return FTemp.Path().string() + "/vserial"; }
    std::string Link(const std::string& name) const { return Directory() + "/" + name; }
    std::unique_ptr<TVSPort> MakePort() const { return MakePtyPort({Directory(), 0600}); }
    // Scanning is not a passive read: the stale entry test relies on this call to clear entries
    // whose owner has ended. The second path is one that no test creates.
    std::size_t VirtualEntries() const {
        std::size_t count = 0;
        for (const auto& entry : MakeSerialDeviceMap(Directory(), FTemp.Path().string() + "/no-tty")->ReadEntries()) {
            // `rfind` with position 0 can match only at the start, so this is a prefix test.
            count += entry.DeviceName.rfind(kVirtualDevicePrefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }
    // The port is destroyed when this returns, so what a caller checks afterwards covers the
    // refusal and the destructor together.
    void ExpectRefusal(const std::string& expectedPart) const {
        auto port = MakePort();
        EXPECT_FALSE(port->CreatePort("COM5"));
        EXPECT_NE(port->FailureReason().find(expectedPart), std::string::npos) << port->FailureReason();
        EXPECT_FALSE(port->IsPortOpen());
        EXPECT_EQ(port->LinkPath(), "");
    }

    // Only the parent exists at the start. Tests put a link, a file or a directory at
    // `Directory()` themselves, or leave it for the port to create.
    TTempDir FTemp;
};

TEST_F(PortDirectoryTest, RefusesADirectoryThatIsASymbolicLink) {
    const std::string elsewhere = FTemp.Path().string() + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, Directory());
    ExpectRefusal("is a symbolic link");
    EXPECT_EQ(VirtualEntries(), 0u);
    // Shows that nothing was written through the link before the refusal.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_TRUE(std::filesystem::is_symlink(Directory()));
}

TEST_F(PortDirectoryTest, RefusesADirectoryOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a directory to another user needs root";
    }
    // The expected message below spells this number out, so the two must change together.
    constexpr uid_t kOtherUser = 65534;
    std::filesystem::create_directory(Directory());
    ASSERT_EQ(::chown(Directory().c_str(), kOtherUser, kOtherUser), 0);
    ExpectRefusal("belongs to another user (uid 65534)");
    EXPECT_TRUE(std::filesystem::is_empty(Directory()));
}

TEST_F(PortDirectoryTest, RefusesAFileWhereTheDirectoryShouldBe) {
    WriteFile(Directory(), "not a directory");
    ExpectRefusal("is not a directory");
    EXPECT_EQ(Contents(Directory()), "not a directory");
}

TEST_F(PortDirectoryTest, LeavesAloneWhatItDidNotMakeWhereALinkWouldGo) {
    const std::string target = FTemp.Path().string() + "/target";
    WriteFile(target, "someone's file");
    struct TSlot {
        const char* Label;
        // A plain function pointer takes only lambdas without captures, which is why the target is
        // passed as an argument.
        void (*Make)(const std::string& slot, const std::string& target);
    };
    const TSlot slots[] = {
        {"plain file", [](const std::string& slot, const std::string&) { WriteFile(slot, "plain"); }},
        {"foreign link", [](const std::string& slot, const std::string& to) { std::filesystem::create_symlink(to, slot); }},
        {"link to a pty", [](const std::string& slot, const std::string&) { std::filesystem::create_symlink("/dev/pts/0", slot); }},
        {"directory", [](const std::string& slot, const std::string&) { std::filesystem::create_directory(slot); }},
    };
    std::filesystem::create_directory(Directory());
    for (const TSlot& slot : slots) {
        SCOPED_TRACE(slot.Label);
        slot.Make(Link("COM5"), target);
        // `symlink_status` reports the link itself; `status` would follow it and report the
        // target's type.
        const auto before = std::filesystem::symlink_status(Link("COM5")).type();
        const std::string linkTarget =
            std::filesystem::is_symlink(Link("COM5")) ? std::filesystem::read_symlink(Link("COM5")).string() : "";
        ExpectRefusal(Link("COM5") + " already exists and was not made by NorvGPS");
        EXPECT_EQ(std::filesystem::symlink_status(Link("COM5")).type(), before);
        if (!linkTarget.empty()) {
            EXPECT_EQ(std::filesystem::read_symlink(Link("COM5")).string(), linkTarget);
        }
        EXPECT_FALSE(PathExists(Directory() + "/.COM5.lock")) << "a refused port leaves no entry";
        // Frees the name for the next slot. `remove_all` deletes a link without following it, so
        // the target survives to be checked after the loop.
        std::filesystem::remove_all(Link("COM5"));
    }
    EXPECT_EQ(Contents(target), "someone's file");
}

TEST_F(PortDirectoryTest, ReportsADirectoryThatCannotBeMade) {
    // Two levels are absent here, `missing` and `vserial`. The port does not create parents, so
    // the attempt ends with the system's "No such file or directory".
    auto port = MakePtyPort({FTemp.Path().string() + "/missing/vserial", 0600});
    EXPECT_FALSE(port->CreatePort("COM5"));
    EXPECT_EQ(port->FailureReason(),
              "cannot create the port directory " + FTemp.Path().string() + "/missing/vserial: No such file or directory");
}

// An entry left by an owner that ended: its links go, whatever else is there stays.
TEST_F(PortDirectoryTest, StaleEntryGoesWithItsOwnLinksOnly) {
    constexpr const char* kDevice = "/dev/pts/77";
    const std::string deadOwner = "999999999";  // above any pid the kernel hands out
    const std::string target = FTemp.Path().string() + "/target";
    WriteFile(target, "someone's file");
    std::filesystem::create_directory(Directory());
    // An entry is one line, pid then device, here `999999999 /dev/pts/77`.
    WriteFile(Directory() + "/.COM5.lock", deadOwner + " " + kDevice + "\n");
    std::filesystem::create_symlink(kDevice, Link("COM5"));
    std::filesystem::create_symlink(kDevice, Directory() + "/.COM5.link-" + deadOwner);
    // This entry names the pty, but the COM7 link points to the target file. The mismatch means
    // the entry goes and the link stays.
    WriteFile(Directory() + "/.COM7.lock", deadOwner + " " + kDevice + "\n");
    std::filesystem::create_symlink(target, Link("COM7"));
    std::filesystem::create_symlink(kDevice, Link("COM8"));

    // This scan does the cleanup, so it must come before the checks below.
    EXPECT_EQ(VirtualEntries(), 0u);
    EXPECT_FALSE(PathExists(Directory() + "/.COM5.lock"));
    EXPECT_FALSE(PathExists(Link("COM5")));
    EXPECT_FALSE(PathExists(Directory() + "/.COM5.link-" + deadOwner));
    EXPECT_FALSE(PathExists(Directory() + "/.COM7.lock"));
    EXPECT_EQ(std::filesystem::read_symlink(Link("COM7")).string(), target);
    EXPECT_EQ(std::filesystem::read_symlink(Link("COM8")).string(), kDevice) << "a link with no entry is not ours";
    EXPECT_EQ(Contents(target), "someone's file");
}

TEST_F(PortDirectoryTest, RefusesAnEntryThatIsNotAFileItMade) {
    const std::string target = FTemp.Path().string() + "/target";
    WriteFile(target, "someone's file");
    std::filesystem::create_directory(Directory());
    // Opening the lock name without refusing links would reach the target file, whose text is
    // checked below.
    std::filesystem::create_symlink(target, Directory() + "/.COM5.lock");
    ExpectRefusal("is a symbolic link");
    EXPECT_EQ(Contents(target), "someone's file");
    EXPECT_EQ(VirtualEntries(), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(Directory() + "/.COM5.lock"));
}

TEST_F(PortDirectoryTest, RemovingAPortSparesALinkSomeoneElseReplaced) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    const std::string target = FTemp.Path().string() + "/target";
    WriteFile(target, "someone's file");
    // `create_symlink` fails on a name that exists, so the port's own link has to go first.
    std::filesystem::remove(Link("COM5"));
    std::filesystem::create_symlink(target, Link("COM5"));
    port->DeletePort();
    // Fatal on failure, because `read_symlink` throws when the path is not a link.
    ASSERT_TRUE(std::filesystem::is_symlink(Link("COM5")));
    EXPECT_EQ(std::filesystem::read_symlink(Link("COM5")).string(), target);
    EXPECT_EQ(Contents(target), "someone's file");
}

TEST_F(PortDirectoryTest, DefaultDirectoryFollowsTheRuntimeDirectory) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the first `setenv`, which may invalidate the pointer from `getenv`. After that
    // `saved` serves only as a null test.
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", FTemp.Path().c_str(), 1);
    EXPECT_EQ(DefaultPortDirectory(), FTemp.Path().string() + "/vserial");
    auto port = MakePtyPort();
    EXPECT_TRUE(port->CreatePort("COM9")) << port->FailureReason();
    EXPECT_EQ(port->LinkPath(), FTemp.Path().string() + "/vserial/COM9");
    // Destroys the port while the variable still names the directory it was made in.
    port.reset();
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DefaultPortDirectory(), "/tmp/vserial-" + std::to_string(::getuid()));
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(DefaultPortDirectory(), "/tmp/vserial-" + std::to_string(::getuid()));
    // The environment is shared by the whole process, so a variable that was unset is unset again,
    // not left with a value for later tests.
    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

} // namespace
} // namespace norvgps::porttest
