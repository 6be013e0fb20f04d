// The PTY port against real pseudo-terminals: the published link, raw mode,
// access mode, delivery to readers, and writes that never block.
#include "port_fixture.h"

#include <algorithm>
#include <array>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <vector>

namespace norvgps::porttest {
namespace {

// A representative burst: NMEA lines closed by CR LF, then an empty line.
const std::string kBurst =
    "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
    "$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*6A\r\n"
    "\r\n";

// Bursts that differ, so a torn or reordered stream shows.
std::string NumberedBurst(int number) {
    // With a one-digit number this is 619 bytes: 7 + 1 + 7 + 600 + 4. Tests that depend on sizes,
    // such as the paced one, rest on this length.
    return "$GPTXT," + std::to_string(number) + ",burst " + std::string(600, 'x') + "\r\n\r\n";
}

// WriteData takes a signed 32-bit length, so the text must stay below 2 GiB.
std::int32_t Length(const std::string& text) { return static_cast<std::int32_t>(text.size()); }

// Gives each test its own port directory, which does not exist until a port creates it.
class PtyPortTest : public ::testing::Test {
protected:
    std::string Directory() const { return FTemp.Path().string() + "/vserial"; }
    std::string Link(const std::string& name) const { return Directory() + "/" + name; }
    std::unique_ptr<TVSPort> MakePort(unsigned mode = 0600) const { return MakePtyPort({Directory(), mode}); }

    TTempDir FTemp;
};

// Repeats the publishing test for several access modes of the terminal device.
class PtyPortAccessTest : public PtyPortTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(PtyPortAccessTest, PublishesLinkToRawSlaveWithAccessMode) {
    const unsigned mode = GetParam();
    auto port = MakePort(mode);
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    EXPECT_TRUE(port->IsPortOpen());
    EXPECT_EQ(port->LinkPath(), Link("COM5"));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(port->DevicePath().rfind("/dev/pts/", 0), 0u) << port->DevicePath();

    struct stat directory {};
    ASSERT_EQ(::lstat(Directory().c_str(), &directory), 0);
    // The directory stays owner-only even when the device itself is opened up to 0666.
    EXPECT_EQ(directory.st_mode & 07777, 0700u);
    struct stat link {};
    // lstat examines the link itself, while the stat on the device path below gives the mode of
    // the terminal it names.
    ASSERT_EQ(::lstat(Link("COM5").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(Link("COM5")).string(), port->DevicePath());
    struct stat device {};
    ASSERT_EQ(::stat(port->DevicePath().c_str(), &device), 0);
    EXPECT_EQ(device.st_mode & 07777, mode);

    // Opened through the published link, as a client program would do it, so the settings below
    // are what such a program finds.
    TReader reader(Link("COM5"));
    ASSERT_TRUE(reader.IsOpen());
    termios settings{};
    ASSERT_EQ(::tcgetattr(reader.Fd(), &settings), 0);
    // With echo on, the terminal would send bursts back into the port. With canonical mode on,
    // bytes would wait for a line end before a reader saw them.
    EXPECT_EQ(settings.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    // Any of these would change the data: CR and LF would be translated or dropped, the eighth bit
    // stripped, or the XON and XOFF bytes swallowed as flow control.
    EXPECT_EQ(settings.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    // CSIZE is a mask over the size bits, so equality with CS8 means eight data bits, no parity
    // and one stop bit.
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    // The speed a client reads back from the settings. A pseudo-terminal does not slow its bytes
    // to match it.
    EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B4800));
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B4800));
}

INSTANTIATE_TEST_SUITE_P(Modes, PtyPortAccessTest, ::testing::Values(0600u, 0640u, 0666u),
                         [](const ::testing::TestParamInfo<unsigned>& p) {
                             constexpr unsigned OctalDigitBits = 3;
                             constexpr unsigned OctalDigitMask = 07;
                             std::string digits;
                             // Takes octal digits from the low end and puts each in front: 0640
                             // yields 0, then 4, then 6, so the name becomes Mode0640.
                             for (unsigned mode = p.param; mode != 0; mode >>= OctalDigitBits) {
                                 digits.insert(digits.begin(), static_cast<char>('0' + (mode & OctalDigitMask)));
                             }
                             return "Mode0" + digits;
                         });

TEST_F(PtyPortTest, DeliversEveryBurstByteForByteInOrder) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    TReader reader(port->LinkPath());
    ASSERT_TRUE(reader.IsOpen());

    std::string everyByte;
    // Covers NUL, the flow control bytes and values above 127, which a terminal not in raw mode
    // could alter or swallow.
    for (int value = 0; value < 256; ++value) {
        everyByte.push_back(static_cast<char>(value));
    }
    // The lone CR and the LF CR pair would reveal any line-end translation that ordinary CR LF
    // text might hide.
    const std::vector<std::string> bursts = {kBurst, "\r\n", "\r", "\n\r", everyByte + "\r\n", NumberedBurst(1), kBurst};
    std::string expected;
    for (const std::string& burst : bursts) {
        EXPECT_EQ(port->WriteData(burst.data(), Length(burst)), Length(burst));
        expected += burst;
    }
    // The 1180 bytes are compared as one stream, so a lost, torn or swapped burst shows wherever
    // it happens.
    EXPECT_EQ(reader.ReadExactly(expected.size()), expected);
}

TEST_F(PtyPortTest, DropsBurstsWhileNoReaderIsAttached) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    constexpr int kUnheardBursts = 10'000;
    for (int number = 0; number < kUnheardBursts; ++number) {
        const std::string burst = NumberedBurst(number);
        // A dropped burst still returns its full length. Only LastFate tells whether it went to a
        // reader.
        ASSERT_EQ(port->WriteData(burst.data(), Length(burst)), Length(burst)) << "burst " << number;
        ASSERT_EQ(port->LastFate(), TBurstFate::NoReader) << "burst " << number;
    }
    TReader reader(port->LinkPath());
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(port->WriteData(kBurst.data(), Length(kBurst)), Length(kBurst));
    EXPECT_EQ(port->LastFate(), TBurstFate::Delivered);
    // The first bytes the new reader gets must be this burst, so none of the 10,000 earlier ones
    // was kept for it.
    EXPECT_EQ(reader.ReadExactly(kBurst.size()), kBurst);
}

// What one reader left unread never reaches the next reader.
TEST_F(PtyPortTest, NextReaderStartsWithAWholeBurst) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    {
        TReader leaving(port->LinkPath());
        ASSERT_TRUE(leaving.IsOpen());
        const std::string first = NumberedBurst(1);
        port->WriteData(first.data(), Length(first));
        // Stops after 309 of 619 bytes, so the reader leaves in the middle of a burst, with three
        // more behind it.
        EXPECT_EQ(leaving.ReadExactly(first.size() / 2), first.substr(0, first.size() / 2));
        for (int number = 2; number < 5; ++number) {
            const std::string unread = NumberedBurst(number);
            port->WriteData(unread.data(), Length(unread));
        }
    }
    // Written while nobody is attached, so it must not reach the next reader either.
    const std::string unheard = NumberedBurst(5);
    EXPECT_EQ(port->WriteData(unheard.data(), Length(unheard)), Length(unheard));

    TReader next(port->LinkPath());
    ASSERT_TRUE(next.IsOpen());
    port->WriteData(kBurst.data(), Length(kBurst));
    // A leftover tail of burst 1, or anything of bursts 2 to 5, would come first and break this
    // comparison.
    EXPECT_EQ(next.ReadExactly(kBurst.size()), kBurst);
}

// A reader that stops reading loses whole bursts once its queue is full, never holds the writer
// up and never sees a torn burst; the fate of each burst tells which went where.
TEST_F(PtyPortTest, ReaderThatStopsReadingLosesWholeBurstsAndNeverStallsTheWriter) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    TReader reader(port->LinkPath());
    ASSERT_TRUE(reader.IsOpen());

    // Far more than the PTY queues: the port must drop long before the end, and keep dropping.
    constexpr int kAttempts = 2'000;
    // Collects only the bursts reported as delivered, which makes it the exact stream the reader
    // must find later.
    std::string delivered;
    std::size_t lastDelivered = 0;
    int dropped = 0;
    for (int number = 0; number < kAttempts; ++number) {
        const std::string burst = NumberedBurst(number);
        ASSERT_EQ(port->WriteData(burst.data(), Length(burst)), Length(burst)) << "burst " << number;
        const TBurstFate fate = port->LastFate();
        // The reader is silent but still attached, and the port must not mistake one for the
        // other.
        ASSERT_NE(fate, TBurstFate::NoReader);
        if (fate == TBurstFate::Delivered) {
            delivered += burst;
            // The last accepted burst may still be partly inside the port, so its size is kept to
            // know how much can be read without another write.
            lastDelivered = burst.size();
        } else {
            ++dropped;
        }
    }
    // The 2,000 bursts come to more than 1.2 MB, so most must be dropped if nobody reads.
    ASSERT_GT(dropped, kAttempts / 2) << "the port never dropped bursts for a reader that does not read";

    // The reader catches up: everything before the last burst it had room for is queued; the rest
    // of that one goes out, whole, ahead of the next burst, and then bursts flow again.
    const std::string queued = reader.ReadExactly(delivered.size() - lastDelivered);
    ASSERT_EQ(queued, delivered.substr(0, queued.size()));
    constexpr int kMaxRetries = 1000;
    int retries = 0;
    for (; retries < kMaxRetries; ++retries) {
        // Attempts that are dropped add nothing to the stream, so exactly one copy of this burst
        // follows the delivered ones.
        port->WriteData(kBurst.data(), Length(kBurst));
        if (port->LastFate() == TBurstFate::Delivered) {
            break;
        }
        // Returns early when data is readable, and otherwise after 10 ms, so the retries are
        // bounded to about ten seconds.
        pollfd status{reader.Fd(), POLLIN, 0};
        ::poll(&status, 1, 10);  // the reader's side frees its queue a moment after the read
    }
    ASSERT_LT(retries, kMaxRetries);
    // Reads the last accepted burst and the one that has just got through. Joined to the earlier
    // part, this must equal the whole accepted stream.
    const std::string rest = reader.ReadExactly(delivered.size() - queued.size() + kBurst.size());
    EXPECT_EQ(queued + rest, delivered + kBurst);
}

// At a baud the port hands bursts over as the line carries them: whole and in order, and a burst
// that comes while more than the line's buffer still waits is dropped whole.
TEST_F(PtyPortTest, APacedLineDeliversWholeBurstsInOrderAndDropsThoseItsBufferCannotHold) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    TReader reader(port->LinkPath());
    ASSERT_TRUE(reader.IsOpen());
    port->SetBaud(9600);  // 960 bytes a second, two seconds of which wait at most

    std::string delivered;
    int busy = 0;
    // Eight bursts make 4952 bytes, written far faster than 960 a second, so they cannot all fit
    // into the 1920 bytes that may wait.
    for (int number = 0; number < 8; ++number) {
        const std::string burst = NumberedBurst(number);
        ASSERT_EQ(port->WriteData(burst.data(), Length(burst)), Length(burst));
        if (port->LastFate() == TBurstFate::Delivered) {
            delivered += burst;
        } else {
            // The reader's own queue is not the limit here, so a busy line is the only reason
            // allowed for a drop.
            ASSERT_EQ(port->LastFate(), TBurstFate::LineBusy);
            ++busy;
        }
    }
    EXPECT_GT(busy, 0);
    // Three bursts are only 1857 bytes, so at least four must be accepted. The fourth is taken
    // while less than the limit waits, although it brings the total to 2476.
    EXPECT_GE(delivered.size(), 1920U);
    // At a baud, Delivered means accepted for the line. Right after the loop, part of the data has
    // still to be handed over.
    EXPECT_GT(port->Unsent(), 0U);
    EXPECT_EQ(reader.ReadExactly(delivered.size()), delivered);
    // Once the reader has every accepted byte, nothing may be left waiting in the port.
    EXPECT_EQ(port->Unsent(), 0U);

    // Unpaced again: a burst goes at once, as before any baud.
    port->SetBaud(0);
    ASSERT_EQ(port->WriteData(kBurst.data(), Length(kBurst)), Length(kBurst));
    EXPECT_EQ(port->LastFate(), TBurstFate::Delivered);
    EXPECT_EQ(port->Unsent(), 0U);
    EXPECT_EQ(reader.ReadExactly(kBurst.size()), kBurst);
}

TEST_F(PtyPortTest, DrainsWhatReadersWriteIntoThePort) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    TReader reader(port->LinkPath());
    ASSERT_TRUE(reader.IsOpen());

    // Far more probe text than the PTY holds: undrained, the reader's writes would stop.
    const std::string probe(4096, '?');
    constexpr int kRounds = 64;
    constexpr int kMaxRetries = 1000;
    // In total 64 rounds of 4096 bytes, or 256 KiB, go towards the port, and a burst comes back
    // after each.
    for (int round = 0; round < kRounds; ++round) {
        int retries = 0;
        std::size_t sent = 0;
        while (sent < probe.size() && retries < kMaxRetries) {
            // May take only part of the text, so the loop continues from the bytes already sent. A
            // result of zero or less means no progress and counts as a retry.
            const ssize_t count = ::write(reader.Fd(), probe.data() + sent, probe.size() - sent);
            if (count > 0) {
                sent += static_cast<std::size_t>(count);
            } else {
                ++retries;
                port->WriteData(kBurst.data(), 0);  // drains without sending
                // Waits up to 10 ms for room, and returns sooner if the drain has already made
                // some.
                pollfd status{reader.Fd(), POLLOUT, 0};
                ::poll(&status, 1, 10);
            }
        }
        ASSERT_EQ(sent, probe.size()) << "round " << round;
        EXPECT_EQ(port->WriteData(kBurst.data(), Length(kBurst)), Length(kBurst));
        // Exactly the burst must come back. Probe text returned by an echoing terminal would show
        // up here.
        ASSERT_EQ(reader.ReadExactly(kBurst.size()), kBurst) << "round " << round;
    }
}

TEST_F(PtyPortTest, HandsWhatReadersWriteToItsOwnerOldestFirstAndKeepsABoundedAmount) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    TReader reader(port->LinkPath());
    ASSERT_TRUE(reader.IsOpen());
    // What the owner reads within a second, `capacity` at a time.
    const auto readFor = [&port](std::size_t want, std::int32_t capacity) {
        std::string heard;
        std::array<char, 4096> buffer{};
        // At most 100 attempts with a 10 ms pause after each empty read. The capacity must not
        // exceed the 4096-byte buffer, and the last read may bring more than was wanted.
        for (int attempt = 0; attempt < 100 && heard.size() < want; ++attempt) {
            const std::int32_t count = port->ReadData(buffer.data(), capacity);
            heard.append(buffer.data(), static_cast<std::size_t>(count));
            if (count == 0) {
                ::poll(nullptr, 0, 10);
            }
        }
        return heard;
    };

    // The length is given because the text contains NUL bytes: without it the string would end
    // after the fourth byte.
    const std::string command("\xB5\x62\x06\x08\x00\x00\x0E\x30$PMTK220,200*2C\r\n", 25);
    ASSERT_EQ(::write(reader.Fd(), command.data(), command.size()), static_cast<ssize_t>(command.size()));
    // A capacity of 3 takes just the first three bytes, and the next read must continue with the
    // fourth, so nothing is lost between reads.
    EXPECT_EQ(readFor(3, 3), command.substr(0, 3));
    EXPECT_EQ(readFor(command.size() - 3, 4096), command.substr(3));
    std::array<char, 16> none{};
    // With nothing pending, the read returns 0 at once and does not wait or throw.
    EXPECT_EQ(port->ReadData(none.data(), static_cast<std::int32_t>(none.size())), 0);

    // An owner that does not read keeps the first 64 KiB of a chatty reader's bytes, drained by its writes.
    std::string chatter;
    // Counting numbers make each stretch recognisable, so a gap or shift in what was kept shows
    // up, which repeated text could hide.
    for (int index = 0; chatter.size() < 200 * 1024; ++index) {
        chatter += std::to_string(index) + ",";
    }
    std::size_t sent = 0;
    // Retries go up only when a write makes no progress. Each one lets the port drain through an
    // empty write and then pauses for 1 ms.
    for (int retries = 0; sent < chatter.size() && retries < 2000;) {
        const ssize_t count = ::write(reader.Fd(), chatter.data() + sent, std::min<std::size_t>(4096, chatter.size() - sent));
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else {
            ++retries;
            port->WriteData(kBurst.data(), 0);
            ::poll(nullptr, 0, 1);
        }
    }
    ASSERT_EQ(sent, chatter.size());
    // One more drain takes in what the reader wrote last and the loop had no reason to collect.
    port->WriteData(kBurst.data(), 0);
    const std::string kept = readFor(64 * 1024, 4096);
    // What is kept is the beginning of the text. Bytes that arrive once 64 KiB are held are
    // discarded and do not push out older ones.
    EXPECT_EQ(kept, chatter.substr(0, 64 * 1024));
    EXPECT_THROW(port->ReadData(nullptr, 4), std::system_error);
}

TEST_F(PtyPortTest, CloseAndDeleteTakeTheLinkAndEntryAway) {
    auto port = MakePort();
    // Deleting or closing a port that was never created succeeds, so callers need not track
    // whether there is anything to remove.
    EXPECT_TRUE(port->DeletePort());
    EXPECT_TRUE(port->ClosePort());
    EXPECT_FALSE(port->IsPortOpen());
    EXPECT_THROW(port->WriteData(kBurst.data(), Length(kBurst)), std::system_error);

    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    const std::string entry = Directory() + "/.COM5.lock";
    ASSERT_TRUE(PathExists(entry));
    // Closing removes the link but keeps the lock file, while deleting removes both.
    ASSERT_TRUE(port->ClosePort());
    EXPECT_FALSE(port->IsPortOpen());
    EXPECT_FALSE(PathExists(Link("COM5")));
    EXPECT_TRUE(PathExists(entry)) << "the name stays reserved until DeletePort";
    EXPECT_EQ(port->LinkPath(), "");
    // Caught by hand because the error code matters as well as the type. A call that returns
    // normally is reported as a failure.
    try {
        port->WriteData(kBurst.data(), Length(kBurst));
        ADD_FAILURE() << "a closed port accepted a burst";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::bad_file_descriptor);
    }

    // The name is still reserved by this instance, so opening it again publishes the link without
    // a new CreatePort.
    ASSERT_TRUE(port->OpenPort("COM5")) << port->FailureReason();
    EXPECT_TRUE(port->IsPortOpen());
    EXPECT_TRUE(PathExists(Link("COM5")));
    ASSERT_TRUE(port->DeletePort());
    EXPECT_FALSE(PathExists(Link("COM5")));
    EXPECT_FALSE(PathExists(entry));
    // The directory itself stays. Only the link and the lock file are removed.
    EXPECT_TRUE(std::filesystem::is_empty(Directory()));
}

TEST_F(PtyPortTest, DestructionRemovesThePort) {
    {
        auto port = MakePort();
        // Asks for the port to be removed when the object is destroyed, without a call to
        // DeletePort.
        port->SetDeleteOnExit(true);
        ASSERT_TRUE(port->CreatePort("COM6")) << port->FailureReason();
        ASSERT_TRUE(PathExists(Link("COM6")));
    }
    // Covers the hidden lock file as well as the link, since either would make the directory
    // non-empty.
    EXPECT_TRUE(std::filesystem::is_empty(Directory()));
}

TEST_F(PtyPortTest, CreatingAnotherNameReleasesTheFirst) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    // An instance holds one name at a time, so creating a second gives up the first.
    ASSERT_TRUE(port->CreatePort("COM7")) << port->FailureReason();
    EXPECT_FALSE(PathExists(Link("COM5")));
    EXPECT_TRUE(PathExists(Link("COM7")));
    auto other = MakePort();
    // A missing link alone would not prove that the name is free. Another instance creating it
    // shows that the reservation is gone too.
    EXPECT_TRUE(other->CreatePort("COM5")) << other->FailureReason();
}

TEST_F(PtyPortTest, RefusesNamesThatAreNotPlainPortNames) {
    // Covers the empty name, path separators, a leading dot, a space, the lock file suffix and a
    // name of 65 characters. Several of these could otherwise leave the port directory or clash
    // with its hidden entries.
    const std::vector<std::string> names = {"", "../COM5", "COM5/x", ".COM5", "COM 5", "COM5.lock", std::string(65, 'A')};
    for (const std::string& name : names) {
        // A new port for each name, so the failure reason cannot be left over from an earlier one.
        auto port = MakePort();
        EXPECT_FALSE(port->CreatePort(name)) << name;
        EXPECT_FALSE(port->OpenPort(name)) << name;
        EXPECT_NE(port->FailureReason().find("cannot name a virtual port"), std::string::npos) << port->FailureReason();
        EXPECT_FALSE(port->IsPortOpen());
    }
    // This is where ../COM5 would end up if the name were simply joined to the port directory.
    EXPECT_FALSE(PathExists(FTemp.Path().string() + "/COM5"));
    // The directory may or may not have been created, but a refused name must leave nothing in it.
    EXPECT_TRUE(!PathExists(Directory()) || std::filesystem::is_empty(Directory()));
}

TEST_F(PtyPortTest, RefusesInvalidData) {
    auto port = MakePort();
    ASSERT_TRUE(port->CreatePort("COM5")) << port->FailureReason();
    // A negative length is an error and is not treated as an empty burst.
    EXPECT_THROW(port->WriteData(kBurst.data(), -1), std::system_error);
    EXPECT_THROW(port->WriteData(nullptr, 4), std::system_error);
    // A null pointer is accepted when the length is 0, since no byte is read from it. With length
    // 4 it throws.
    EXPECT_EQ(port->WriteData(nullptr, 0), 0);
}

} // namespace
} // namespace norvgps::porttest
