// The serial device map and the ownership of port names between processes.
#include "port_fixture.h"

#include "port/PortDirectory.h"
#include "port/SerialDeviceMap.h"

#include <sys/stat.h>

#include <vector>

namespace norvgps::porttest {
namespace {

// Device name and port name of each entry, in the map's order.
using Entries = std::vector<std::pair<std::string, std::string>>;

class SerialDeviceMapTest : public ::testing::Test {
protected:
    // Creates just the terminal list. The port directory is left out so that tests can see whether
    // reading the map creates it.
    SerialDeviceMapTest() { std::filesystem::create_directory(TtyClass()); }

    std::string Directory() const { return FTemp.Path().string() + "/vserial"; }
    std::string Link(const std::string& name) const { return Directory() + "/" + name; }
    // The hidden lock file that reserves a name. It sits beside the link, so COM5 has the link
    // COM5 and the entry .COM5.lock.
    std::string Entry(const std::string& name) const { return Directory() + "/." + name + ".lock"; }
    std::string TtyClass() const { return FTemp.Path().string() + "/tty"; }
    std::unique_ptr<TVSPort> MakePort() const { return MakePtyPort({Directory(), 0600}); }
    // Builds a new map for each read, so a result reflects the directories as they are now and not
    // an earlier reading.
    Entries Read() const {
        Entries entries;
        for (const auto& entry : MakeSerialDeviceMap(Directory(), TtyClass())->ReadEntries()) {
            entries.emplace_back(entry.DeviceName, entry.PortName);
        }
        return entries;
    }

    // A terminal as the kernel lists it; only those with a device link are serial devices.
    void AddTty(const std::string& name, bool withDevice) const {
        std::filesystem::create_directory(TtyClass() + "/" + name);
        if (withDevice) {
            // The link may point at any existing directory, since its presence is what marks the
            // entry as a serial device.
            std::filesystem::create_directory_symlink(FTemp.Path(), TtyClass() + "/" + name + "/device");
        }
    }

    TTempDir FTemp;
};

TEST_F(SerialDeviceMapTest, ListsLiveVirtualPortsByNameThenTheMachinesSerialDevices) {
    // Added out of name order, so that the expected ttyS0 before ttyUSB0 shows sorting. The two
    // without a device link must not appear.
    AddTty("ttyUSB0", true);
    AddTty("tty0", false);
    AddTty("ttyS0", true);
    AddTty("console", false);
    EXPECT_EQ(Read(), (Entries{{"/dev/ttyS0", "ttyS0"}, {"/dev/ttyUSB0", "ttyUSB0"}}));

    // COM7 is created before COM5, yet COM5 is expected as VSerial0: the numbers follow the order
    // of names, not of creation.
    auto seventh = MakePort();
    auto fifth = MakePort();
    ASSERT_TRUE(seventh->CreatePort("COM7")) << seventh->FailureReason();
    ASSERT_TRUE(fifth->CreatePort("COM5")) << fifth->FailureReason();
    const Entries expected{{"\\Device\\VSerial0", "COM5"},
                           {"\\Device\\VSerial1", "COM7"},
                           {"/dev/ttyS0", "ttyS0"},
                           {"/dev/ttyUSB0", "ttyUSB0"}};
    EXPECT_EQ(Read(), expected);
    EXPECT_EQ(Read(), expected) << "reading the map changes nothing";

    fifth->DeletePort();
    // With COM5 gone, COM7 moves from VSerial1 to VSerial0. The number is a position at the time
    // of reading, not a lasting identity of the port.
    EXPECT_EQ(Read(), (Entries{{"\\Device\\VSerial0", "COM7"}, {"/dev/ttyS0", "ttyS0"}, {"/dev/ttyUSB0", "ttyUSB0"}}));
}

TEST_F(SerialDeviceMapTest, MissingPlacesGiveNoEntriesAndAreNotCreated) {
    // Works as a plain remove because the fixture left the directory empty.
    std::filesystem::remove(TtyClass());
    EXPECT_TRUE(Read().empty());
    EXPECT_FALSE(PathExists(Directory()));
    // Uses the default terminal list of the machine, whose contents vary, so the test asks only
    // that reading does not throw.
    EXPECT_NO_THROW(MakeSerialDeviceMap(Directory())->ReadEntries());
}

TEST_F(SerialDeviceMapTest, PortHeldInThisProcessIsListedOpenAndRefusedToASecondInstance) {
    auto holder = MakePort();
    ASSERT_TRUE(holder->CreatePort("COM5")) << holder->FailureReason();
    EXPECT_TRUE(holder->IsPortOpen());
    EXPECT_TRUE(holder->OpenPort("COM5")) << "the holder opening its own port keeps it";
    EXPECT_EQ(Read(), (Entries{{"\\Device\\VSerial0", "COM5"}}));

    auto second = MakePort();
    EXPECT_FALSE(second->OpenPort("COM5"));
    // Another instance in the same process gets its own wording, with this process's pid, unlike
    // the message for a foreign program.
    EXPECT_EQ(second->FailureReason(),
              "COM5 is in use by another port of this program (pid " + std::to_string(::getpid()) + ")");
    EXPECT_FALSE(second->IsPortOpen());
    EXPECT_TRUE(PathExists(Link("COM5"))) << "a refused instance must not touch the holder's link";
}

// How the holding process ends. In both cases its link and lock file stay behind for others to
// deal with.
enum class TEnd { ExitsWithoutCleanup, Killed };

struct TTakeover {
    const char* Label;
    TEnd End;
    bool ReadMapFirst;  // otherwise the new owner meets the stale entry itself
};

// Shown by its label in the test list and in failures.
void PrintTo(const TTakeover& takeover, std::ostream* out) { *out << takeover.Label; }

// Runs the map fixture once per takeover case: both ways of ending, each with and without a map
// read before the new owner creates the port.
class PortTakeoverTest : public SerialDeviceMapTest, public ::testing::WithParamInterface<TTakeover> {};

TEST_P(PortTakeoverTest, LiveHolderIsReportedAndEndedHolderIsTakenOver) {
    TPortHolder holder(Directory(), "COM5");
    ASSERT_TRUE(holder.Created());
    // Remembered so that the test can show that the refused attempts below did not point the link
    // elsewhere.
    const std::string device = std::filesystem::read_symlink(Link("COM5")).string();

    EXPECT_EQ(Read(), (Entries{{"\\Device\\VSerial0", "COM5"}}));
    const std::string reason = "COM5 is in use by another program (pid " + std::to_string(holder.Pid()) + ")";
    auto port = MakePort();
    // Creating and opening must both be refused while the holder lives, and for the same reason.
    EXPECT_FALSE(port->CreatePort("COM5"));
    EXPECT_EQ(port->FailureReason(), reason);
    EXPECT_FALSE(port->OpenPort("COM5"));
    EXPECT_EQ(port->FailureReason(), reason);
    EXPECT_EQ(std::filesystem::read_symlink(Link("COM5")).string(), device);

    if (GetParam().End == TEnd::Killed) {
        holder.Kill();
    } else {
        holder.EndWithoutCleanup();
    }
    ASSERT_TRUE(PathExists(Link("COM5"))) << "the ended holder left its link behind";

    if (GetParam().ReadMapFirst) {
        // Reading the map is enough to clean up: the dead holder's port is not listed, and its
        // link and lock file are removed.
        EXPECT_TRUE(Read().empty());
        EXPECT_FALSE(PathExists(Link("COM5")));
        EXPECT_FALSE(PathExists(Entry("COM5")));
    }
    // The instance refused earlier is used again, so a refusal must not prevent it from succeeding
    // later.
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    EXPECT_EQ(std::filesystem::read_symlink(Link("COM5")).string(), port->DevicePath());
    EXPECT_EQ(Read(), (Entries{{"\\Device\\VSerial0", "COM5"}}));
}

// The project's own tools follow a link only while its owner lives: a killed owner's link may point
// at a device number that now belongs to someone else's terminal.
TEST_F(SerialDeviceMapTest, LinkOfAKilledOwnerIsNeverFollowed) {
    TPortHolder holder(Directory(), "COM5");
    ASSERT_TRUE(holder.Created());
    const std::string device = std::filesystem::read_symlink(Link("COM5")).string();
    TFileDescriptor dir = OpenPortDirectory(Directory(), false);
    EXPECT_EQ(LivePortDevice(dir.Get(), "COM5"), device);
    // A name without an entry gives no device, the same answer as a dead owner.
    EXPECT_EQ(LivePortDevice(dir.Get(), "COM6"), std::nullopt);

    holder.Kill();
    // Must be checked before the next lookup, because that lookup removes the stale link and
    // entry.
    ASSERT_TRUE(PathExists(Link("COM5")));
    EXPECT_EQ(LivePortDevice(dir.Get(), "COM5"), std::nullopt);
    EXPECT_FALSE(PathExists(Link("COM5"))) << "the stale link stayed";
    EXPECT_FALSE(PathExists(Entry("COM5")));
}

// A FIFO planted as a port's entry never holds a map read or the making of the port (a blocking
// open of a FIFO waits for a writer for ever); it is refused and left where it is.
TEST_F(SerialDeviceMapTest, FifoPlantedAsAnEntryIsRefusedWithoutWaiting) {
    // Made by hand with mode 0700 because the FIFO has to be in place before any port creates the
    // directory.
    std::filesystem::create_directory(Directory());
    std::filesystem::permissions(Directory(), std::filesystem::perms::owner_all);
    ASSERT_EQ(::mkfifo(Entry("COM5").c_str(), 0600), 0);
    EXPECT_TRUE(Read().empty());
    auto port = MakePort();
    EXPECT_FALSE(port->CreatePort("COM5"));
    EXPECT_EQ(port->FailureReason(), Entry("COM5") + " is not a file made by NorvGPS; left alone");
    struct stat status {};
    // lstat confirms that the entry is still the FIFO and was not replaced by a regular file.
    ASSERT_EQ(::lstat(Entry("COM5").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_FALSE(PathExists(Link("COM5")));
    TFileDescriptor dir = OpenPortDirectory(Directory(), false);
    EXPECT_EQ(LivePortDevice(dir.Get(), "COM5"), std::nullopt);
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Ends, PortTakeoverTest,
                         ::testing::Values(TTakeover{"ExitMapFirst", TEnd::ExitsWithoutCleanup, true},
                                           TTakeover{"ExitCreateFirst", TEnd::ExitsWithoutCleanup, false},
                                           TTakeover{"KillMapFirst", TEnd::Killed, true},
                                           TTakeover{"KillCreateFirst", TEnd::Killed, false}),
                         [](const auto& named) { return std::string(named.param.Label); });

} // namespace
} // namespace norvgps::porttest
