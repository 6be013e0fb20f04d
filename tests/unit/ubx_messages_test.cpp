// The UBX writer: framing against real receivers' frames, the layout tables read against gpsd's
// decode of the same captures, and every message of a report written and read back.
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/SimTime.h"
#include "ubx/Frame.h"
#include "ubx/Layout.h"
#include "ubx/Messages.h"

namespace norvgps::testing {
namespace {

using namespace ubx;

// Reads a whole capture as raw bytes. Binary mode matters because a frame may hold any byte value,
// line-end codes included. A file that cannot be opened gives an empty string, so the failure
// shows up later, when no frame is found. The string must outlive every view that the helpers
// below take from it.
std::string Capture(const std::string& name) {
    std::ifstream file(std::filesystem::path(NORVGPS_TEST_DATA) / "receivers" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every whole, well-summed frame in `bytes`, in order.
std::vector<TFrameView> Frames(std::string_view bytes) {
    std::vector<TFrameView> frames;
    for (std::size_t at = 0; at < bytes.size();) {
        // The views handed back by ReadFrame point into `bytes`, so nothing is copied and the
        // vector is only good while the capture is.
        if (const auto frame = ReadFrame(bytes.substr(at))) {
            frames.push_back(*frame);
            // Jumping over the whole frame keeps a payload that happens to contain the sync pair
            // from being searched for a frame of its own.
            at += frame->Size;
        } else {
            // No valid frame starts here, so the search moves on by a single byte. That is how
            // text between frames and damaged frames are passed over without losing the next good
            // frame.
            ++at;
        }
    }
    return frames;
}

// Picks the payloads of one message by class and id, in stream order. Length is not compared, so a
// message with repeated blocks comes back whatever its number of blocks.
std::vector<std::string_view> Payloads(std::string_view bytes, TMessage message) {
    std::vector<std::string_view> payloads;
    for (const TFrameView& frame : Frames(bytes)) {
        if (frame.Class == message.Class && frame.Id == message.Id) {
            payloads.push_back(frame.Payload);
        }
    }
    return payloads;
}

// The payload of the message at a time of week in a capture.
std::string_view PayloadAt(std::string_view bytes, TMessage message, TField timeOfWeek, std::int64_t iTow) {
    for (const std::string_view payload : Payloads(bytes, message)) {
        // The comparison is on the raw integer in milliseconds, not on a scaled value. The first
        // match wins if a time of week occurs twice.
        if (Get(payload, timeOfWeek) == iTow) {
            return payload;
        }
    }
    // ADD_FAILURE records the failure but lets the function go on, so an empty view is returned.
    // The length assertions in the frame test and the parameterised test then stop before a field
    // is read from it.
    ADD_FAILURE() << "no message at iTOW " << iTow;
    return {};
}

// Takes one real NAV-DOP frame out of a capture, checks the size and checksum helpers on it,
// rebuilds it with TFrameWriter and then damages it one place at a time.
TEST(UbxFrame, RealFramesReadWithTheirChecksumAndRefusedWhenDamaged) {
    const std::string capture = Capture("ublox-zed-f9p-hp.log");
    const std::vector<TFrameView> frames = Frames(capture);
    // The capture's 293 messages (29 epochs of ten, three NAV-SAT), found whole.
    EXPECT_EQ(frames.size(), 29U * 10 + 3);
    const std::string_view dop = PayloadAt(capture, NavDop::Message, NavDop::ITow, 163178000);
    ASSERT_EQ(dop.size(), NavDop::Message.Length);
    // The payload view lies inside `capture`, so subtracting the two data pointers gives its
    // offset there; stepping back over the six header bytes lands on the first sync byte.
    const std::size_t at = static_cast<std::size_t>(dop.data() - capture.data()) - HeaderSize;
    // The whole frame is 8 + 18 = 26 bytes.
    const std::string frame = capture.substr(at, FrameOverhead + dop.size());
    EXPECT_EQ(ClaimedFrameSize(frame), frame.size());
    // Ten bytes still hold the complete header, which claims 26, but the answer is capped at what
    // is there.
    EXPECT_EQ(ClaimedFrameSize(frame.substr(0, 10)), 10U);
    // Eight characters are long enough for a header, so it is the sync test that gives 0 here.
    EXPECT_EQ(ClaimedFrameSize("$GPGGA,1"), 0U);
    // Starting at 2 and taking four bytes less leaves out the sync pair and the two checksum
    // bytes: 22 bytes, from the class to the end of the payload.
    EXPECT_EQ(ChecksumOf(std::string_view(frame).substr(2, frame.size() - 4)), (TChecksum{0x36, 0xa1}));

    // Rebuilding the frame from its payload alone has to give the receiver's bytes exactly, header
    // and checksum included. Finish comes after the copy because it sums the payload as it stands
    // at that moment.
    std::string rewritten;
    TFrameWriter writer(rewritten, NavDop::Message.Class, NavDop::Message.Id, dop.size());
    std::copy(dop.begin(), dop.end(), writer.Payload());
    writer.Finish();
    EXPECT_EQ(rewritten, frame);

    const struct {
        // Each offset trips a different check. Byte 1 is the second sync character. Byte 4 is the
        // low length byte: 18 becomes 19, so the frame claims 27 bytes where 26 exist. Byte 10 is
        // the fifth payload byte and the last byte is the second checksum sum, and both are caught
        // by comparing checksums.
        const char* Name;
        std::size_t At;
    } damages[] = {{"sync", 1}, {"length", 4}, {"payload", 10}, {"checksum", frame.size() - 1}};
    for (const auto& damage : damages) {
        std::string damaged = frame;
        // Flipping the lowest bit always changes the byte, whatever it held before.
        damaged[damage.At] = static_cast<char>(damaged[damage.At] ^ 0x01);
        EXPECT_FALSE(ReadFrame(damaged)) << damage.Name;
    }
    // An intact frame that lacks just its last byte is refused for its length, before any checksum
    // is compared.
    EXPECT_FALSE(ReadFrame(std::string_view(frame).substr(0, frame.size() - 1)));
}

TEST(UbxFrame, ReadableTextNamesEachFrameAndKeepsTheSentences) {
    // The receiver's version, a sentence, a frame of a message not written here, and a frame cut
    // short, whose bytes stay as they are.
    std::string version;
    AppendVersion(TReceiverModel::ZedF9P, version);
    std::string unnamed;
    // Class 0x05, id 0x01 is not in the name tables, so MessageName answers "UBX" and the text
    // falls back to the two hexadecimal numbers. Two payload bytes make a frame of 10.
    TFrameWriter ack(unnamed, 0x05, 0x01, 2);
    ack.Payload()[0] = 0x06;
    ack.Payload()[1] = 0x08;
    ack.Finish();
    const std::string sentence = "$GPZDA,120000.00,01,05,2024,00,00*6B\r\n";
    // Nine bytes are the header and three bytes of payload: the sync is right but the frame is
    // short, so ReadableText must copy them through one by one.
    const std::string burst = version + sentence + unnamed + version.substr(0, 9);
    EXPECT_EQ(ReadableText(burst), "UBX MON-VER, " + std::to_string(version.size()) + " bytes\n" + sentence +
                                       "UBX 0x05 0x01, 10 bytes\n" + version.substr(0, 9));
}

// One value to compare: the field to read and what gpsd reported for it, in the units that the
// field's scale yields.
struct TCapturedField {
    const char* Name;
    TField Field;
    double Gpsd;
    // Half a unit of the last digit compared, so 5e-8 for a latitude in steps of 1e-7 degrees; 0
    // asks for an exact match.
    double Tolerance;
};

// Captured messages read through the layout tables, against what gpsd decoded from them in the
// capture's .chk file.
struct TCapturedMessage {
    const char* Name;
    const char* Capture;
    TMessage Message;
    TField TimeOfWeek;
    // Milliseconds into the GPS week, which picks the epoch out of the capture.
    std::int64_t ITow;
    std::vector<TCapturedField> Fields;
};

// Shown by its name in the test list and in failures.
void PrintTo(const TCapturedMessage& message, std::ostream* out) { *out << message.Name; }

// An empty fixture: the parameter carries everything, so covering another message of fixed length
// takes a row in the table and no new test body.
class UbxCapturedMessage : public ::testing::TestWithParam<TCapturedMessage> {};

TEST_P(UbxCapturedMessage, ReadsAsGpsdDecodedIt) {
    const TCapturedMessage& c = GetParam();
    // Kept in a local because `payload` is a view into it.
    const std::string capture = Capture(c.Capture);
    const std::string_view payload = PayloadAt(capture, c.Message, c.TimeOfWeek, c.ITow);
    // An exact length suits messages without repeated blocks only. It also ends the test when
    // PayloadAt found nothing, before GetScaled would index into an empty view.
    ASSERT_EQ(payload.size(), c.Message.Length);
    for (const TCapturedField& field : c.Fields) {
        EXPECT_NEAR(GetScaled(payload, field.Field), field.Gpsd, field.Tolerance) << field.Name;
    }
}

// The times of week count GPS time, which runs 18 s ahead of UTC at these dates: 291019000 ms is
// three days and 08:50:19, hence 08:50:01 UTC. In the dilution rows gpsd's x stands for east and
// its y for north. The nanoseconds get half a millisecond of tolerance, since gpsd's time is given
// to the millisecond while the receiver's field is slightly negative. The last argument names each
// case, and GoogleTest needs those names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Captures, UbxCapturedMessage,
    ::testing::Values(
        // TPV of 2017-07-19T08:50:01.000Z.
        TCapturedMessage{"NeoM8NPvt", "ublox-neo-m8n.log", NavPvt::Message, NavPvt::ITow, 291019000,
                         {{"lat", NavPvt::Lat, -34.9062266, 5e-8},
                          {"lon", NavPvt::Lon, 138.6081199, 5e-8},
                          {"altHAE", NavPvt::Height, 25.378, 5e-4},
                          {"altMSL", NavPvt::HeightMsl, 28.849, 5e-4},
                          {"eph", NavPvt::HorizontalAccuracy, 1.133, 5e-4},
                          {"epv", NavPvt::VerticalAccuracy, 1.603, 5e-4},
                          {"speed", NavPvt::GroundSpeed, 0.016, 5e-4},
                          {"track", NavPvt::HeadingOfMotion, 31.4718, 5e-5},
                          {"mode", NavPvt::FixType, 3, 0},
                          {"hour", NavPvt::Hour, 8, 0},
                          {"minute", NavPvt::Minute, 50, 0},
                          {"second", NavPvt::Second, 1, 0}}},
        // SKY of 2019-04-22T21:19:21.000Z.
        TCapturedMessage{"ZedF9PDop", "ublox-zed-f9p-hp.log", NavDop::Message, NavDop::ITow, 163178000,
                         {{"gdop", NavDop::GDop, 1.41, 5e-3},
                          {"pdop", NavDop::PDop, 1.25, 5e-3},
                          {"tdop", NavDop::TDop, 0.65, 5e-3},
                          {"vdop", NavDop::VDop, 0.99, 5e-3},
                          {"hdop", NavDop::HDop, 0.77, 5e-3},
                          {"ydop", NavDop::NDop, 0.60, 5e-3},
                          {"xdop", NavDop::EDop, 0.48, 5e-3}}},
        // TPV time 2019-04-22T21:19:21.000Z: 21:19:21 less 128 µs.
        TCapturedMessage{"ZedF9PTimeUtc", "ublox-zed-f9p-hp.log", NavTimeUtc::Message, NavTimeUtc::ITow, 163179000,
                         {{"year", NavTimeUtc::Year, 2019, 0},
                          {"month", NavTimeUtc::Month, 4, 0},
                          {"day", NavTimeUtc::Day, 22, 0},
                          {"hour", NavTimeUtc::Hour, 21, 0},
                          {"minute", NavTimeUtc::Minute, 19, 0},
                          {"second", NavTimeUtc::Second, 21, 0},
                          {"nano", NavTimeUtc::Nano, 0, 5e5}}},
        // TPV of 2025-09-14T02:40:15.000Z.
        TCapturedMessage{"NeoF9VVelNed", "ublox-neo-f9v.log", NavVelNed::Message, NavVelNed::ITow, 9633000,
                         {{"velN", NavVelNed::VelocityNorth, -0.020, 5e-4},
                          {"velE", NavVelNed::VelocityEast, 0.000, 5e-4},
                          {"velD", NavVelNed::VelocityDown, 0.010, 5e-4}}}),
    [](const ::testing::TestParamInfo<TCapturedMessage>& shown) { return shown.param.Name; });

TEST(UbxCapturedMessage, SatellitesReadAsGpsdDecodedThem) {
    // SKY of 2017-07-19T08:50:01.400Z: 28 satellites, 14 used; GPS 5 at 284°, 19°, 38 dB-Hz,
    // prRes 14.8, quality 7, used.
    const std::string capture = Capture("ublox-neo-m8n.log");
    const std::string_view payload = PayloadAt(capture, NavSat::Message, NavSat::ITow, 291019400);
    ASSERT_EQ(Get(payload, NavSat::NumSvs), 28);
    // 8 + 28 × 12 = 344 bytes, which bounds the loop below: every block index up to 27 lies inside
    // the payload.
    ASSERT_EQ(payload.size(), NavSat::Message.Length + 28U * NavSat::Message.BlockLength);
    int used = 0;
    bool found = false;
    for (std::size_t i = 0; i < 28; ++i) {
        // The view starts at the satellite's block because the block fields' offsets count from
        // there; it runs on to the end of the payload, which does no harm as only the first 12
        // bytes are read.
        const std::string_view block = payload.substr(NavSat::Message.Length + i * NavSat::Message.BlockLength);
        const auto flags = static_cast<unsigned>(Get(block, NavSat::SatelliteFlags));
        used += (flags & NavSat::Used) != 0 ? 1 : 0;
        // Both numbers are needed, since satellite numbers are given out per system and 5 alone
        // could match a satellite of another one.
        if (Get(block, NavSat::GnssId) == 0 && Get(block, NavSat::SvId) == 5) {
            found = true;
            EXPECT_EQ(Get(block, NavSat::Azimuth), 284);
            EXPECT_EQ(Get(block, NavSat::Elevation), 19);
            EXPECT_EQ(Get(block, NavSat::Cno), 38);
            // The raw value is 148 tenths of a metre; multiplying by 0.1 in floating point is not
            // exact, hence the tiny tolerance.
            EXPECT_NEAR(GetScaled(block, NavSat::PseudorangeResidual), 14.8, 1e-9);
            EXPECT_EQ(flags & NavSat::QualityMask, NavSat::QualityCarrierLocked);
        }
    }
    // Without this check, a capture in which the satellite is never matched would skip the
    // expectations inside the loop and still pass.
    EXPECT_TRUE(found);
    EXPECT_EQ(used, 14);
}

TEST(UbxCapturedMessage, VersionReadAsTheReceiverWroteIt) {
    const std::string capture = Capture("ublox-lea-m8f.log");
    const std::vector<std::string_view> versions = Payloads(capture, MonVer::Message);
    // An assertion rather than an expectation, because calling front() on an empty vector is
    // undefined.
    ASSERT_FALSE(versions.empty());
    const std::string_view payload = versions.front();
    // GetText stops at the first zero byte, so the padding of the 30-character field does not take
    // part in the comparison.
    EXPECT_EQ(GetText(payload, MonVer::SoftwareVersion), "2.20 (81289)");
    EXPECT_EQ(GetText(payload, MonVer::HardwareVersion), "00080000");
    std::vector<std::string_view> extensions;
    // The extensions fill whatever follows the fixed 40 bytes, 30 at a time; this receiver's
    // payload of 220 bytes holds (220 - 40) / 30 = 6 of them.
    for (std::size_t at = MonVer::Message.Length; at < payload.size(); at += MonVer::Message.BlockLength) {
        extensions.push_back(GetText(payload.substr(at), MonVer::Extension));
    }
    EXPECT_EQ(extensions, (std::vector<std::string_view>{"2.01 (75331)", "PROTVER 16.00", "FIS 0xEF4015 (79189)",
                                                        "MOD LEA-M8F-0", "FTS 1.01", "GPS;SBAS;GLO;BDS;QZSS"}));
}

// A report over Munich at 2024-05-01T12:00:00.250Z, 100 km/h on course 84: GPS week 2312,
// 302418.25 s into it with 18 leap seconds.
TReceiverReport Munich() {
    TReceiverReport report;
    // Wednesday noon is 3 × 86400 + 43200 = 302400 s into the week; the 18 leap seconds and the
    // 250 ms make it 302418.25 s.
    report.Position.Time = InstantOf(TDateTime{2024, 5, 1, 12, 0, 0, 250});
    report.Position.Latitude = 48.1172146;
    report.Position.Longitude = 11.5166720;
    report.Position.Altitude = 545.0;
    report.Position.SpeedMetresPerSecond = 100.0 / 3.6;
    report.Position.CourseDegrees = 84.0;
    report.Fix = TFixMode::Fix3D;
    report.PDOP = 1.23;
    report.HDOP = 0.87;
    report.VDOP = 0.87;
    // Chosen to reach the edge cases of the satellite blocks: fractions that round down, an
    // azimuth of 359.6 that rounds up to 360, a satellite that has a signal but is not used, and
    // one with a negative signal strength. Four of the six are used, which the satellite counts in
    // the tests rely on.
    report.Satellites = {
        {TGnss::GPS, 7, 24.4, 310.2, 34.0, true},      {TGnss::GPS, 8, 14.0, 197.0, 29.0, true},
        {TGnss::GLONASS, 9, 75.0, 327.0, 49.0, true},  {TGnss::Galileo, 24, 77.0, 136.0, 49.0, true},
        {TGnss::BeiDou, 12, 28.0, 359.6, 35.0, false}, {TGnss::GPS, 30, 3.0, 90.0, -1.0, false},
    };
    return report;
}

// The surroundings of the Munich report. The geoid separation lifts the 545.0 m altitude to an
// ellipsoidal height of 590.6 m, and the two times are in milliseconds, read back unchanged from
// NAV-STATUS.
TEpochContext MunichContext() {
    TEpochContext context;
    context.LeapSeconds = 18;
    context.GeoidSeparation = 45.6;
    context.SinceStart = 12'000;
    context.FirstFix = 2'000;
    return context;
}

// The epoch's payloads by message, after checking that the frames come in order, whole and alone.
std::vector<std::string_view> EpochPayloads(const std::string& bytes) {
    // The tests index the returned payloads by this order: 0 is NAV-PVT, 1 NAV-SAT, 2 NAV-DOP, 3
    // NAV-TIMEUTC, 4 NAV-STATUS, 5 NAV-POSLLH, 6 NAV-VELNED and 7 NAV-SOL. A change here shifts
    // the meaning of those indices.
    const std::array<TMessage, 8> order{NavPvt::Message,     NavSat::Message,    NavDop::Message,   NavTimeUtc::Message,
                                        NavStatus::Message,  NavPosLlh::Message, NavVelNed::Message, NavSol::Message};
    const std::vector<TFrameView> frames = Frames(bytes);
    std::vector<std::string_view> payloads;
    std::size_t total = 0;
    EXPECT_EQ(frames.size(), order.size());
    // The count above is only an expectation, so the loop must stay within the shorter of the two
    // lists when it fails.
    for (std::size_t i = 0; i < std::min(frames.size(), order.size()); ++i) {
        EXPECT_EQ(frames[i].Class, order[i].Class) << i;
        EXPECT_EQ(frames[i].Id, order[i].Id) << i;
        payloads.push_back(frames[i].Payload);
        total += frames[i].Size;
    }
    // Frames skips bytes that belong to no frame without a word; comparing the summed sizes with
    // the length of the string is what reveals stray bytes.
    EXPECT_EQ(total, bytes.size());
    // Pads with empty views when frames are short in number, so that indexing up to 7 stays within
    // the vector.
    payloads.resize(order.size());
    return payloads;
}

TEST(UbxEpoch, ReportWrittenAndReadBack) {
    std::string bytes;
    AppendEpoch(Munich(), MunichContext(), bytes);
    const std::vector<std::string_view> p = EpochPayloads(bytes);
    const std::string_view pvt = p[0], sat = p[1], dop = p[2], utc = p[3], status = p[4], llh = p[5], ned = p[6], sol = p[7];
    // The sizes are written out as numbers instead of being taken from the layout tables, so a
    // wrong Length in a table fails here. They are assertions because the reads that follow index
    // into the payloads.
    ASSERT_EQ(pvt.size(), 92U);
    ASSERT_EQ(sat.size(), 8U + 6U * 12U);
    ASSERT_EQ(dop.size(), 18U);
    ASSERT_EQ(utc.size(), 20U);
    ASSERT_EQ(status.size(), 16U);
    ASSERT_EQ(llh.size(), 28U);
    ASSERT_EQ(ned.size(), 36U);
    ASSERT_EQ(sol.size(), 52U);

    // All eight messages must carry the same time of week, which is how a reader tells that they
    // belong to one epoch.
    for (const auto& [payload, field] : {std::pair{pvt, NavPvt::ITow}, std::pair{sat, NavSat::ITow}, std::pair{dop, NavDop::ITow},
                                        std::pair{utc, NavTimeUtc::ITow}, std::pair{status, NavStatus::ITow},
                                        std::pair{llh, NavPosLlh::ITow}, std::pair{ned, NavVelNed::ITow}, std::pair{sol, NavSol::ITow}}) {
        EXPECT_EQ(Get(payload, field), 302418250);
    }
    // Week 2312 begins on Sunday 2024-04-28, 2312 × 7 = 16184 days after the GPS epoch of
    // 1980-01-06.
    EXPECT_EQ(Get(sol, NavSol::Week), 2312);

    // Position: raw integers of 1e-7 degrees and millimetres; the ellipsoidal height adds the geoid.
    EXPECT_EQ(Get(pvt, NavPvt::Lat), 481172146);
    EXPECT_EQ(Get(pvt, NavPvt::Lon), 115166720);
    EXPECT_EQ(Get(pvt, NavPvt::HeightMsl), 545000);
    EXPECT_EQ(Get(pvt, NavPvt::Height), 590600);
    EXPECT_EQ(Get(llh, NavPosLlh::Lat), 481172146);
    EXPECT_EQ(Get(llh, NavPosLlh::Lon), 115166720);
    EXPECT_EQ(Get(llh, NavPosLlh::Height), 590600);
    EXPECT_EQ(Get(llh, NavPosLlh::HeightMsl), 545000);
    // Both messages hold this accuracy in millimetres, so the raw integers can be compared
    // directly; the check is that they agree, not what the value is.
    EXPECT_EQ(Get(llh, NavPosLlh::HorizontalAccuracy), Get(pvt, NavPvt::HorizontalAccuracy));

    // Motion: mm/s and 1e-5 degrees in NAV-PVT, cm/s in NAV-VELNED.
    EXPECT_EQ(Get(pvt, NavPvt::GroundSpeed), 27778);
    EXPECT_EQ(Get(pvt, NavPvt::HeadingOfMotion), 8400000);
    EXPECT_EQ(Get(pvt, NavPvt::VelocityNorth), 2904);   // 27.778 cos 84°
    EXPECT_EQ(Get(pvt, NavPvt::VelocityEast), 27626);   // 27.778 sin 84°
    EXPECT_EQ(Get(pvt, NavPvt::VelocityDown), 0);
    EXPECT_EQ(Get(ned, NavVelNed::GroundSpeed), 2778);
    EXPECT_EQ(Get(ned, NavVelNed::Heading), 8400000);
    // Rounded from the speed itself, not cut from the millimetre value: 2777.78 × cos 84° = 290.36
    // gives 290, and the east part of 2762.56 gives 2763.
    EXPECT_EQ(Get(ned, NavVelNed::VelocityNorth), 290);
    EXPECT_EQ(Get(ned, NavVelNed::VelocityEast), 2763);

    // Fix, time and its validity.
    EXPECT_EQ(Get(pvt, NavPvt::FixType), 3);
    EXPECT_EQ(Get(pvt, NavPvt::Flags), NavPvt::GnssFixOk);
    EXPECT_EQ(Get(pvt, NavPvt::Valid), NavPvt::ValidDate | NavPvt::ValidTime | NavPvt::FullyResolved);
    // Counts the satellites marked as used, four, not the six in the report.
    EXPECT_EQ(Get(pvt, NavPvt::NumSv), 4);
    EXPECT_EQ(Get(sol, NavSol::NumSv), 4);
    // The report's 250 ms appear as 250000000 in the nanosecond field, while the whole second
    // stays 0.
    const std::array<std::pair<TField, int>, 7> calendar{{{NavPvt::Year, 2024}, {NavPvt::Month, 5}, {NavPvt::Day, 1},
                                                          {NavPvt::Hour, 12}, {NavPvt::Minute, 0}, {NavPvt::Second, 0},
                                                          {NavPvt::Nano, 250000000}}};
    for (const auto& [field, value] : calendar) {
        EXPECT_EQ(Get(pvt, field), value) << field.Offset;
    }
    EXPECT_EQ(Get(utc, NavTimeUtc::Year), 2024);
    EXPECT_EQ(Get(utc, NavTimeUtc::Hour), 12);
    EXPECT_EQ(Get(utc, NavTimeUtc::Nano), 250000000);
    EXPECT_EQ(Get(utc, NavTimeUtc::Valid), NavTimeUtc::ValidTow | NavTimeUtc::ValidWeek | NavTimeUtc::ValidUtc);
    EXPECT_EQ(Get(status, NavStatus::GpsFix), 3);
    EXPECT_EQ(Get(status, NavStatus::Flags), NavStatus::GpsFixOk | NavStatus::WeekSet | NavStatus::TimeOfWeekSet);
    EXPECT_EQ(Get(status, NavStatus::TimeToFirstFix), 2000);
    EXPECT_EQ(Get(status, NavStatus::SinceStartup), 12000);
    EXPECT_EQ(Get(sol, NavSol::GpsFix), 3);

    // Dilutions in hundredths.
    EXPECT_EQ(Get(pvt, NavPvt::PDop), 123);
    EXPECT_EQ(Get(dop, NavDop::PDop), 123);
    EXPECT_EQ(Get(dop, NavDop::HDop), 87);
    EXPECT_EQ(Get(dop, NavDop::VDop), 87);
    // The report has no north dilution of its own. The expected value fits a horizontal dilution
    // split evenly between north and east: 0.87 / √2 = 0.615, which rounds to 62 hundredths.
    EXPECT_EQ(Get(dop, NavDop::NDop), 62);
    EXPECT_EQ(Get(sol, NavSol::PDop), 123);
}

// Checks the Earth-fixed position and velocity of NAV-SOL against an independent conversion by
// GeographicLib from the same report.
TEST(UbxEpoch, EarthFixedSolutionAsGeographicLibPlacesIt) {
    const TReceiverReport report = Munich();
    std::string bytes;
    AppendEpoch(report, MunichContext(), bytes);
    // The vector is a temporary, but the view copied out of it points into `bytes`, which lives to
    // the end of the test.
    const std::string_view sol = EpochPayloads(bytes)[7];
    const GeographicLib::Geocentric& earth = GeographicLib::Geocentric::WGS84();
    double x = 0, y = 0, z = 0;
    // Forward fills the rotation matrix only when the vector already has nine elements.
    std::vector<double> rotation(9);
    // Geocentric conversion needs the height above the ellipsoid, so the geoid separation is added
    // to the altitude above mean sea level.
    earth.Forward(report.Position.Latitude, report.Position.Longitude, 545.0 + 45.6, x, y, z, rotation);
    // The field counts centimetres, so rounding alone may move a value by 0.005 m; the tolerance
    // leaves a little beyond that.
    EXPECT_NEAR(GetScaled(sol, NavSol::EcefX), x, 0.006);
    EXPECT_NEAR(GetScaled(sol, NavSol::EcefY), y, 0.006);
    EXPECT_NEAR(GetScaled(sol, NavSol::EcefZ), z, 0.006);
    // The rotation takes east, north, up into the Earth-fixed axes.
    const double east = report.Position.SpeedMetresPerSecond * std::sin(84.0 * M_PI / 180.0);
    const double north = report.Position.SpeedMetresPerSecond * std::cos(84.0 * M_PI / 180.0);
    const std::array<TField, 3> velocity{NavSol::EcefVelocityX, NavSol::EcefVelocityY, NavSol::EcefVelocityZ};
    for (std::size_t row = 0; row < 3; ++row) {
        // The matrix is stored row by row, with the east, north and up directions as its columns.
        // The up term is left out because the expected vertical speed is zero.
        EXPECT_NEAR(GetScaled(sol, velocity[row]), rotation[row * 3] * east + rotation[row * 3 + 1] * north, 0.006) << row;
    }
}

TEST(UbxEpoch, SatellitesWithTheirSystemsSignalsAndUse) {
    std::string bytes;
    const TReceiverReport report = Munich();
    AppendEpoch(report, MunichContext(), bytes);
    const std::string_view sat = EpochPayloads(bytes)[1];
    ASSERT_EQ(Get(sat, NavSat::NumSvs), 6);
    EXPECT_EQ(Get(sat, NavSat::Version), 1);
    // What one satellite block should read as, in raw integers; the rows below follow the order of
    // the satellites in Munich().
    struct TExpected {
        int GnssId;
        int SvId;
        int Cno;
        int Elevation;
        int Azimuth;
        unsigned Quality;
        bool Used;
    };
    // The signal quality follows from use and strength: a used satellite is carrier locked, one
    // with a signal but unused is code locked, and one without a signal is still being searched
    // for. Its strength of -1 is written as 0. Elevation 24.4 becomes 24 and azimuth 359.6 becomes
    // 360, not 0.
    const std::array<TExpected, 6> expected{{
        {0, 7, 34, 24, 310, NavSat::QualityCarrierLocked, true},
        {0, 8, 29, 14, 197, NavSat::QualityCarrierLocked, true},
        {6, 9, 49, 75, 327, NavSat::QualityCarrierLocked, true},
        {2, 24, 49, 77, 136, NavSat::QualityCarrierLocked, true},
        {3, 12, 35, 28, 360, NavSat::QualityCodeLocked, false},
        {0, 30, 0, 3, 90, NavSat::QualitySearching, false},
    }};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string_view block = sat.substr(NavSat::Message.Length + i * NavSat::Message.BlockLength, NavSat::Message.BlockLength);
        const TExpected& e = expected[i];
        const auto flags = static_cast<unsigned>(Get(block, NavSat::SatelliteFlags));
        EXPECT_EQ(Get(block, NavSat::GnssId), e.GnssId) << i;
        EXPECT_EQ(Get(block, NavSat::SvId), e.SvId) << i;
        EXPECT_EQ(Get(block, NavSat::Cno), e.Cno) << i;
        EXPECT_EQ(Get(block, NavSat::Elevation), e.Elevation) << i;
        EXPECT_EQ(Get(block, NavSat::Azimuth), e.Azimuth) << i;
        EXPECT_EQ(flags & NavSat::QualityMask, e.Quality) << i;
        EXPECT_EQ((flags & NavSat::Used) != 0, e.Used) << i;
    }
}

// What the fix and its kind make of the fix fields: dead reckoning's fix type, the differential
// flag of DGPS and RTK, RTK's carrier solution, and none of them without a fix.
TEST(UbxEpoch, FixKindsAndCarrierSolution) {
    // The week and time-of-week flags are expected even without a fix, because the clock is known
    // independently of the position. The constants are 64-bit signed like the result of Get, so
    // the comparisons do not mix signedness.
    constexpr std::int64_t Week = NavStatus::WeekSet | NavStatus::TimeOfWeekSet;
    constexpr std::int64_t Ok = NavStatus::GpsFixOk | Week;
    constexpr std::int64_t Differential = NavStatus::DifferentialSolution;
    // One row for each combination of fix mode and kind under test. The shift binds tighter than
    // the bitwise or, so a float solution gives 0x01 | 0x02 | 0x40 = 0x43 and a fixed one 0x83.
    // Dead reckoning expects fix type 1 although its mode is 3D, and a kind of RtkFixed must leave
    // no trace when there is no fix.
    const struct {
        TFixMode Fix;
        TFixKind Kind;
        std::int64_t FixType;
        std::int64_t PvtFlags;
        std::int64_t StatusFlags;  // NAV-SOL's too
    } cases[] = {
        {TFixMode::Fix3D, TFixKind::Gps, 3, NavPvt::GnssFixOk, Ok},
        {TFixMode::Fix2D, TFixKind::Gps, 2, NavPvt::GnssFixOk, Ok},
        {TFixMode::None, TFixKind::Gps, 0, 0, Week},
        {TFixMode::Fix3D, TFixKind::Dgps, 3, NavPvt::GnssFixOk | NavPvt::DifferentialSolution, Ok | Differential},
        {TFixMode::Fix3D, TFixKind::RtkFloat, 3, NavPvt::GnssFixOk | NavPvt::DifferentialSolution | 1U << NavPvt::CarrierSolutionShift,
         Ok | Differential},
        {TFixMode::Fix3D, TFixKind::RtkFixed, 3, NavPvt::GnssFixOk | NavPvt::DifferentialSolution | 2U << NavPvt::CarrierSolutionShift,
         Ok | Differential},
        {TFixMode::None, TFixKind::RtkFixed, 0, 0, Week},
        {TFixMode::Fix3D, TFixKind::DeadReckoning, 1, NavPvt::GnssFixOk, Ok},
        {TFixMode::Fix3D, TFixKind::Manual, 3, NavPvt::GnssFixOk, Ok},
        {TFixMode::Fix2D, TFixKind::Simulator, 2, NavPvt::GnssFixOk, Ok},
    };
    for (const auto& c : cases) {
        // A fresh report for each case, so that nothing carries over from the row before.
        TReceiverReport report = Munich();
        report.Fix = c.Fix;
        report.Kind = c.Kind;
        std::string bytes;
        AppendEpoch(report, MunichContext(), bytes);
        const std::vector<std::string_view> p = EpochPayloads(bytes);
        // Labels a failure with the numeric value of the mode times ten plus that of the kind.
        const int which = static_cast<int>(c.Fix) * 10 + static_cast<int>(c.Kind);
        EXPECT_EQ(Get(p[0], NavPvt::FixType), c.FixType) << which;
        EXPECT_EQ(Get(p[0], NavPvt::Flags), c.PvtFlags) << which;
        EXPECT_EQ(Get(p[4], NavStatus::GpsFix), c.FixType) << which;
        EXPECT_EQ(Get(p[4], NavStatus::Flags), c.StatusFlags) << which;
        EXPECT_EQ(Get(p[7], NavSol::GpsFix), c.FixType) << which;
        EXPECT_EQ(Get(p[7], NavSol::Flags), c.StatusFlags) << which;
    }
}

TEST(UbxEpoch, WithoutAFixNoPositionAndUnknownAccuracies) {
    TReceiverReport report = Munich();
    report.Fix = TFixMode::None;
    // With the marks cleared, a count of zero used satellites agrees with the report itself.
    for (TSatellite& satellite : report.Satellites) {
        satellite.Used = false;
    }
    std::string bytes;
    AppendEpoch(report, MunichContext(), bytes);
    const std::vector<std::string_view> p = EpochPayloads(bytes);
    // The report still holds Munich's position and speed, so the zeros show that the writer leaves
    // them out for want of a fix.
    for (const TField field : {NavPvt::Lat, NavPvt::Lon, NavPvt::Height, NavPvt::HeightMsl, NavPvt::GroundSpeed, NavPvt::NumSv}) {
        EXPECT_EQ(Get(p[0], field), 0) << field.Offset;
    }
    // The largest value of an unsigned 32-bit field. Get does not extend the sign for unsigned
    // types, so it comes back as 4294967295 and not as -1.
    EXPECT_EQ(Get(p[0], NavPvt::HorizontalAccuracy), 0xFFFFFFFF);
    // Raw hundredths, so a dilution of 99.99.
    EXPECT_EQ(Get(p[0], NavPvt::PDop), 9999);
    EXPECT_EQ(Get(p[2], NavDop::HDop), 9999);
    EXPECT_EQ(Get(p[5], NavPosLlh::Lat), 0);
    EXPECT_EQ(Get(p[7], NavSol::EcefX), 0);
    // The clock still runs and is still valid.
    EXPECT_EQ(Get(p[0], NavPvt::ITow), 302418250);
    EXPECT_EQ(Get(p[0], NavPvt::Valid), NavPvt::ValidDate | NavPvt::ValidTime | NavPvt::FullyResolved);
}

TEST(UbxEpoch, FieldsHeldToTheirRange) {
    // Four bytes are enough for the widest type, and all the cases start at offset 0. Sharing the
    // buffer is fine because Get reads exactly the bytes that Put has just written.
    unsigned char payload[4] = {};
    // Values just cut to their low bytes would come back quite different: 300 as 44, -3 as 253 and
    // 40000 as -25536. Clamping keeps the nearest value the type can hold.
    const struct {
        TField Field;
        std::int64_t Given;
        std::int64_t Kept;
    } cases[] = {
        {{0, TType::U1}, 300, 255}, {{0, TType::U1}, -3, 0},          {{0, TType::I1}, -200, -128},
        {{0, TType::I2}, 40000, 32767}, {{0, TType::U4}, -1, 0},      {{0, TType::I4}, -5000000000, -2147483648},
    };
    for (const auto& c : cases) {
        Put(payload, c.Field, c.Given);
        // Put writes unsigned bytes while Get reads a character view, hence the cast over the same
        // buffer.
        EXPECT_EQ(Get(std::string_view(reinterpret_cast<const char*>(payload), sizeof payload), c.Field), c.Kept) << c.Given;
    }
}

TEST(UbxVersion, EachModelIntroducesItself) {
    const struct {
        TReceiverModel Model;
        const char* Software;
        const char* Hardware;
        const char* Module;
    } cases[] = {
        {TReceiverModel::NeoM8N, "ROM CORE 3.01 (107888)", "00080000", "MOD=NEO-M8N-0"},
        {TReceiverModel::ZedF9P, "EXT CORE 1.00 (94e56e)", "00190000", "MOD=ZED-F9P"},
    };
    for (const auto& c : cases) {
        std::string bytes;
        AppendVersion(c.Model, bytes);
        const auto frame = ReadFrame(bytes);
        // Has to stop the test when it fails, since the lines below dereference the optional.
        ASSERT_TRUE(frame);
        // Equal sizes mean that the version is a single frame with nothing after it.
        EXPECT_EQ(frame->Size, bytes.size());
        EXPECT_EQ(frame->Class, MonVer::Message.Class);
        EXPECT_EQ(frame->Id, MonVer::Message.Id);
        const std::size_t extensions = VersionOf(c.Model).Extensions.size();
        // The expected length is spelled out as 40 fixed bytes and 30 for each extension,
        // independent of the layout table.
        ASSERT_EQ(frame->Payload.size(), 40 + 30 * extensions);
        EXPECT_EQ(GetText(frame->Payload, MonVer::SoftwareVersion), c.Software);
        EXPECT_EQ(GetText(frame->Payload, MonVer::HardwareVersion), c.Hardware);
        std::vector<std::string_view> read;
        for (std::size_t i = 0; i < extensions; ++i) {
            read.push_back(GetText(frame->Payload.substr(40 + 30 * i), MonVer::Extension));
        }
        // Looks for the module anywhere among the extensions, so their order may change without
        // breaking the test.
        EXPECT_NE(std::find(read.begin(), read.end(), std::string_view(c.Module)), read.end()) << c.Module;
        // Only the prefix is checked, which leaves the protocol version itself free.
        EXPECT_NE(std::find_if(read.begin(), read.end(), [](std::string_view e) { return e.starts_with("PROTVER="); }), read.end());
    }
}

} // namespace
} // namespace norvgps::testing
