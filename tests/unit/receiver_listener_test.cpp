// What a receiver makes of what readers write into its port: UBX frames and NMEA commands found
// in any bytes, each command answered as a u-blox, MediaTek, CASIC or ST receiver answers it, and
// the configuration it changes; everything else counted and dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "nmea/CommandScanner.h"
#include "port/InputFile.h"
#include "receiver/Listener.h"
#include "receiver/Receivers.h"
#include "ubx/Scanner.h"

namespace norvgps::testing {
namespace {

using receiver::TConfiguration;
using receiver::TListener;
using receiver::TOutput;

// Takes ints so that values such as 0xB5 need no cast at each use. Zero bytes are kept, because
// the string is built byte by byte and not from a C string.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int value : values) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// A UBX frame, its checksum worked out here rather than by the code under test.
std::string Frame(int messageClass, int id, const std::string& payload = {})
{
    // The length goes low byte first in two bytes. It is part of the body because the checksum
    // covers class, id, length and payload, but not the two sync bytes.
    std::string body = Bytes({messageClass, id, static_cast<int>(payload.size() & 0xFF), static_cast<int>(payload.size() >> 8)}) + payload;
    unsigned a = 0;
    unsigned b = 0;
    // `a` sums the bytes and `b` sums the values of `a`, both modulo 256. For the CFG-RATE poll,
    // 06 08 00 00, `a` runs 6, 14, 14, 14 and `b` runs 6, 20, 34, 48, so the frame ends in 0E 30.
    for (const char c : body) {
        a = (a + static_cast<unsigned char>(c)) & 0xFFU;
        b = (b + a) & 0xFFU;
    }
    return Bytes({0xB5, 0x62}) + body + Bytes({static_cast<int>(a), static_cast<int>(b)});
}

// An ACK and a NAK differ only in their id, 01 or 00; the payload names the class and id being
// answered.
std::string Ack(int messageClass, int id) { return Frame(0x05, 0x01, Bytes({messageClass, id})); }
std::string Nak(int messageClass, int id) { return Frame(0x05, 0x00, Bytes({messageClass, id})); }

// The checksum is the XOR of what stands between '$' and '*', written as two capital hex digits:
// the body PMTK220,200 gives 2C.
std::string Sentence(const std::string& body)
{
    unsigned sum = 0;
    for (const char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    constexpr char Hex[] = "0123456789ABCDEF";
    return "$" + body + "*" + Hex[sum >> 4U] + Hex[sum & 0xFU] + "\r\n";
}

// Low byte first, as UBX carries numbers: key 0x30210001 becomes 01 00 21 30.
std::string Le32(std::uint32_t value)
{
    return Bytes({static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF), static_cast<int>((value >> 16) & 0xFF),
                  static_cast<int>(value >> 24)});
}

// The F9 set is the M8 set plus the value commands. That one bit is why CFG-VALSET gets an ACK on
// one and a NAK on the other in the table below.
constexpr unsigned F9 = receiver::UbxCommands | receiver::UbxValueCommands | receiver::PubxCommands;
constexpr unsigned M8 = receiver::UbxCommands | receiver::PubxCommands;
// Two command families in one set, so a single listener can serve the PMTK and the PCAS rows.
constexpr unsigned Nmea = receiver::PmtkCommands | receiver::PcasCommands;
constexpr unsigned Teseo = receiver::PstmCommands;

// The Teseo's sentences of message list 201, each on a bit of its own.
constexpr TOutput TeseoLowList[] = {TOutput::GGA, TOutput::GSA, TOutput::GST, TOutput::VTG,
                                    TOutput::RMC, TOutput::GSV, TOutput::GLL, TOutput::ZDA};

// The Teseo's versions as its capture writes them, checksums and all.
const std::string TeseoVersions = "$PSTMVER,GNSSLIB_9749c549631df_ARM*09\r\n$PSTMVER,FreeRTOS_V10.4.3_ARM*57\r\n"
                                  "$PSTMVER,BINIMG_STA8041_4.6.8.5.9_ARM*0D\r\n$PSTMVER,SWCFG_86065331*62\r\n";

// Builds both the configuration a listener starts with, by passing null, and the one expected
// after a command. A case therefore states only what differs. The plain function pointer means the
// lambdas in the table cannot capture.
TConfiguration Changed(void (*change)(TConfiguration&))
{
    TConfiguration configuration;
    configuration.OutProtocols = receiver::UbxMask | receiver::NmeaMask;
    if (change != nullptr) {
        change(configuration);
    }
    return configuration;
}

// Change also tells whether a change is to be reported: null expects the configuration untouched
// and no line in Changes, anything else expects one line.
struct TCommandCase {
    const char* Name;
    unsigned Sets;
    std::string Input;
    std::string Answer;
    void (*Change)(TConfiguration&);
};

TEST(ListenerTest, EachCommandGetsTheAnswerOfItsReceiverAndChangesWhatItSets)
{
    const std::string gga = Bytes({0xF0, 0x00});
    // An ACK with a null Change is a command accepted without effect here, such as a rate for a
    // message that is not written, or a VALSET to flash only. A CFG-RATE payload is three 16-bit
    // numbers, low byte first: C8 00 01 00 01 00 is 200 ms, one measurement a solution and time
    // reference 1, while 0A 00 asks for 10 ms and is refused.
    const std::vector<TCommandCase> cases{
        // The well-known 1 Hz CFG-RATE, ending in 01 39, then its ACK-ACK ending in 16 3F.
        {"CFG-RATE poll", M8, Frame(0x06, 0x08),
         Bytes({0xB5, 0x62, 0x06, 0x08, 0x06, 0x00, 0xE8, 0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x39}) +
             Bytes({0xB5, 0x62, 0x05, 0x01, 0x02, 0x00, 0x06, 0x08, 0x16, 0x3F}),
         nullptr},
        {"CFG-RATE 5 Hz", M8, Frame(0x06, 0x08, Bytes({0xC8, 0x00, 0x01, 0x00, 0x01, 0x00})), Ack(0x06, 0x08),
         [](TConfiguration& c) { c.MeasRateMs = 200; }},
        {"CFG-RATE two measurements a solution", M8, Frame(0x06, 0x08, Bytes({0xF4, 0x01, 0x02, 0x00, 0x00, 0x00})),
         Ack(0x06, 0x08), [](TConfiguration& c) { c.MeasRateMs = 500; c.NavRate = 2; c.TimeRef = 0; }},
        {"CFG-RATE faster than 40 Hz", M8, Frame(0x06, 0x08, Bytes({0x0A, 0x00, 0x01, 0x00, 0x01, 0x00})),
         Bytes({0xB5, 0x62, 0x05, 0x00, 0x02, 0x00, 0x06, 0x08, 0x15, 0x3A}), nullptr},
        {"CFG-RATE no solutions", M8, Frame(0x06, 0x08, Bytes({0xE8, 0x03, 0x00, 0x00, 0x01, 0x00})), Nak(0x06, 0x08), nullptr},
        {"CFG-RATE short", M8, Frame(0x06, 0x08, Bytes({0xE8, 0x03})), Nak(0x06, 0x08), nullptr},
        // UART1, 8N1 (0x8D0), 9600 baud, in UBX+NMEA, out UBX+NMEA.
        {"CFG-PRT poll", M8, Frame(0x06, 0x00),
         Frame(0x06, 0x00, Bytes({1, 0, 0, 0, 0xD0, 0x08, 0, 0, 0x80, 0x25, 0, 0, 3, 0, 3, 0, 0, 0, 0, 0})) + Ack(0x06, 0x00),
         nullptr},
        {"CFG-PRT poll of UART1", M8, Frame(0x06, 0x00, Bytes({1})),
         Frame(0x06, 0x00, Bytes({1, 0, 0, 0, 0xD0, 0x08, 0, 0, 0x80, 0x25, 0, 0, 3, 0, 3, 0, 0, 0, 0, 0})) + Ack(0x06, 0x00),
         nullptr},
        {"CFG-PRT poll of USB", M8, Frame(0x06, 0x00, Bytes({3})), Nak(0x06, 0x00), nullptr},
        {"CFG-PRT UBX only at 115200", M8,
         Frame(0x06, 0x00, Bytes({1, 0, 0, 0, 0xD0, 0x08, 0, 0, 0x00, 0xC2, 0x01, 0, 1, 0, 1, 0, 0, 0, 0, 0})), Ack(0x06, 0x00),
         [](TConfiguration& c) { c.InProtocols = 1; c.OutProtocols = 1; c.Baud = 115200; }},
        {"CFG-PRT of another port", M8,
         Frame(0x06, 0x00, Bytes({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0})), Ack(0x06, 0x00), nullptr},
        {"CFG-PRT without a baud rate", M8,
         Frame(0x06, 0x00, Bytes({1, 0, 0, 0, 0xD0, 0x08, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0})), Nak(0x06, 0x00), nullptr},
        {"CFG-MSG poll of GGA", M8, Frame(0x06, 0x01, gga), Frame(0x06, 0x01, gga + Bytes({0, 1, 0, 0, 0, 0})) + Ack(0x06, 0x01),
         nullptr},
        {"CFG-MSG NAV-SAT off on this port", M8, Frame(0x06, 0x01, Bytes({0x01, 0x35, 0})), Ack(0x06, 0x01),
         [](TConfiguration& c) { c.SetRate(TOutput::NavSat, 0); }},
        {"CFG-MSG GSV every 5th on UART1", M8, Frame(0x06, 0x01, Bytes({0xF0, 0x03, 0, 5, 0, 1, 0, 0})), Ack(0x06, 0x01),
         [](TConfiguration& c) { c.SetRate(TOutput::GSV, 5); }},
        {"CFG-MSG of a message not written", M8, Frame(0x06, 0x01, Bytes({0x01, 0x20, 1})), Ack(0x06, 0x01), nullptr},
        {"CFG-MSG of odd length", M8, Frame(0x06, 0x01, Bytes({0x01, 0x35, 0, 0})), Nak(0x06, 0x01), nullptr},
        {"CFG-NAV5 automotive", M8, Frame(0x06, 0x24, Bytes({1, 0, 4}) + std::string(33, '\0')), Ack(0x06, 0x24),
         [](TConfiguration& c) { c.DynModel = 4; }},
        {"CFG-NAV5 model 1 does not exist", M8, Frame(0x06, 0x24, Bytes({1, 0, 1}) + std::string(33, '\0')), Nak(0x06, 0x24),
         nullptr},
        {"CFG-NAV5 leaving the model", M8, Frame(0x06, 0x24, Bytes({4, 0, 1}) + std::string(33, '\0')), Ack(0x06, 0x24), nullptr},
        {"CFG-CFG save", M8, Frame(0x06, 0x09, Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0})), Ack(0x06, 0x09), nullptr},
        {"CFG-CFG with its device mask", M8, Frame(0x06, 0x09, Bytes({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x17})),
         Ack(0x06, 0x09), nullptr},
        {"CFG-ANT is not taken", M8, Frame(0x06, 0x13, Bytes({0, 0, 0, 0})), Nak(0x06, 0x13), nullptr},
        // VALSET's ACK is the well-known one ending in 98 C1.
        {"CFG-VALSET CFG-RATE-MEAS 200", F9, Frame(0x06, 0x8A, Bytes({0, 1, 0, 0}) + Le32(0x30210001) + Bytes({0xC8, 0})),
         Bytes({0xB5, 0x62, 0x05, 0x01, 0x02, 0x00, 0x06, 0x8A, 0x98, 0xC1}), [](TConfiguration& c) { c.MeasRateMs = 200; }},
        {"CFG-VALSET of the F9's rates, protocols and baud", F9,
         Frame(0x06, 0x8A,
               Bytes({0, 7, 0, 0}) + Le32(0x30210002) + Bytes({2, 0}) + Le32(0x209100bb) + Bytes({3}) + Le32(0x20910016) +
                   Bytes({0}) + Le32(0x10740002) + Bytes({0}) + Le32(0x40520001) + Le32(38400)),
         Ack(0x06, 0x8A),
         [](TConfiguration& c) {
             // The five keys follow each other without separators, each with a value of its own
             // width: 2, 1, 1, 1 and 4 bytes. A wrong width for one would misread all the keys
             // after it.
             c.NavRate = 2;
             c.SetRate(TOutput::GGA, 3);
             c.SetRate(TOutput::NavSat, 0);
             // The key before the baud rate switches NMEA output off, which leaves UBX alone in
             // the mask.
             c.OutProtocols = receiver::UbxMask;
             c.Baud = 38400;
         }},
        {"CFG-VALSET with an unknown key changes nothing", F9,
         Frame(0x06, 0x8A, Bytes({0, 1, 0, 0}) + Le32(0x30210001) + Bytes({0xC8, 0}) + Le32(0x10110013) + Bytes({1})),
         Nak(0x06, 0x8A), nullptr},
        {"CFG-VALSET too fast", F9, Frame(0x06, 0x8A, Bytes({0, 1, 0, 0}) + Le32(0x30210001) + Bytes({10, 0})), Nak(0x06, 0x8A),
         nullptr},
        {"CFG-VALSET cut inside a value", F9, Frame(0x06, 0x8A, Bytes({0, 1, 0, 0}) + Le32(0x30210001) + Bytes({0xC8})),
         Nak(0x06, 0x8A), nullptr},
        {"CFG-VALSET to flash only", F9, Frame(0x06, 0x8A, Bytes({0, 4, 0, 0}) + Le32(0x30210001) + Bytes({0xC8, 0})),
         Ack(0x06, 0x8A), nullptr},
        {"CFG-VALSET on an M8", M8, Frame(0x06, 0x8A, Bytes({0, 1, 0, 0}) + Le32(0x30210001) + Bytes({0xC8, 0})),
         Nak(0x06, 0x8A), nullptr},
        {"CFG-VALGET of the rate and baud", F9, Frame(0x06, 0x8B, Bytes({0, 0, 0, 0}) + Le32(0x30210001) + Le32(0x40520001)),
         Frame(0x06, 0x8B, Bytes({1, 0, 0, 0}) + Le32(0x30210001) + Bytes({0xE8, 0x03}) + Le32(0x40520001) + Le32(9600)) +
             Ack(0x06, 0x8B),
         nullptr},
        {"CFG-VALGET of an unknown key", F9, Frame(0x06, 0x8B, Bytes({0, 0, 0, 0}) + Le32(0x10110013)), Nak(0x06, 0x8B), nullptr},
        {"CFG-VALDEL", F9, Frame(0x06, 0x8C, Bytes({0, 6, 0, 0}) + Le32(0x30210001)), Ack(0x06, 0x8C), nullptr},
        {"PUBX,40 GGA every 2nd epoch on UART1, no answer", M8, Sentence("PUBX,40,GGA,0,2,0,0,0,0"), "",
         [](TConfiguration& c) { c.SetRate(TOutput::GGA, 2); }},
        {"PUBX,41 NMEA only at 4800", M8, Sentence("PUBX,41,1,0003,0002,4800,0"), "",
         [](TConfiguration& c) { c.OutProtocols = receiver::NmeaMask; c.Baud = 4800; }},
        {"PMTK220 5 Hz", Nmea, Sentence("PMTK220,200"), "$PMTK001,220,3*30\r\n", [](TConfiguration& c) { c.MeasRateMs = 200; }},
        {"PMTK220 too fast", Nmea, Sentence("PMTK220,50"), Sentence("PMTK001,220,2"), nullptr},
        {"PMTK314 RMC and GGA, GSV every 5th", Nmea, Sentence("PMTK314,0,1,0,1,0,5,0,0,0,0,0,0,0,0,0,0,0,0,0"),
         "$PMTK001,314,3*36\r\n",
         [](TConfiguration& c) {
             // The fields go by position: GLL, RMC, VTG, GGA, GSA, GSV and so on. RMC and GGA are
             // asked for at 1, which they already have, so they are not listed here.
             c.SetRate(TOutput::GLL, 0);
             c.SetRate(TOutput::VTG, 0);
             c.SetRate(TOutput::GSA, 0);
             c.SetRate(TOutput::GSV, 5);
             c.SetRate(TOutput::ZDA, 0);
         }},
        {"PMTK314 with a rate of 6", Nmea, Sentence("PMTK314,0,6,0,1,0,5,0,0,0,0,0,0,0,0,0,0,0,0,0"), Sentence("PMTK001,314,2"),
         nullptr},
        {"PSTMSETPAR 5 Hz", Teseo, Sentence("PSTMSETPAR,1303,0.2"), Sentence("PSTMSETPAROK,1303"),
         [](TConfiguration& c) { c.MeasRateMs = 200; }},
        {"PSTMSETPAR 10 Hz, overwriting by mode 0", Teseo, Sentence("PSTMSETPAR,1303,0.1,0"), Sentence("PSTMSETPAROK,1303"),
         [](TConfiguration& c) { c.MeasRateMs = 100; }},
        {"PSTMSETPAR faster than 10 Hz", Teseo, Sentence("PSTMSETPAR,1303,0.05"), Sentence("PSTMSETPARERROR"), nullptr},
        {"PSTMSETPAR slower than 10 s", Teseo, Sentence("PSTMSETPAR,1303,10.5"), Sentence("PSTMSETPARERROR"), nullptr},
        {"PSTMSETPAR a rate that is no number", Teseo, Sentence("PSTMSETPAR,1303,fast"), Sentence("PSTMSETPARERROR"), nullptr},
        {"PSTMSETPAR a rate by mode 1, which is for masks", Teseo, Sentence("PSTMSETPAR,1303,0.2,1"), Sentence("PSTMSETPARERROR"),
         nullptr},
        {"PSTMSETPAR GGA and RMC alone", Teseo, Sentence("PSTMSETPAR,1201,0x00000042"), Sentence("PSTMSETPAROK,1201"),
         [](TConfiguration& c) {
             // Without a mode the mask replaces the list: 0x42 has bits 1 and 6, GGA and RMC, so
             // the other six sentences of the low half go off. GBS belongs to the high half and
             // keeps its rate.
             for (const TOutput output : TeseoLowList) {
                 c.SetRate(output, output == TOutput::GGA || output == TOutput::RMC ? 1 : 0);
             }
         }},
        {"PSTMSETPAR GSV cleared by mode 2", Teseo, Sentence("PSTMSETPAR,1201,0x80000,2"), Sentence("PSTMSETPAROK,1201"),
         [](TConfiguration& c) { c.SetRate(TOutput::GSV, 0); }},
        {"PSTMSETPAR of the list's high half: GBS off, an unwritten message on", Teseo, Sentence("PSTMSETPAR,1228,0x00000004"),
         Sentence("PSTMSETPAROK,1228"),
         [](TConfiguration& c) {
             // GBS is bit 0 of the high half, and the value 4 leaves it clear.
             c.SetRate(TOutput::GBS, 0);
             // Bit 2 of the high half is bit 34 of the whole list, 0x400000000. No written
             // sentence has it, so it is remembered here and can be given back when asked for.
             c.UnwrittenMessages = 0x400000000;
         }},
        {"PSTMSETPAR a mask of more than 32 bits", Teseo, Sentence("PSTMSETPAR,1201,0x100000000"), Sentence("PSTMSETPARERROR"),
         nullptr},
        {"PSTMSETPAR 115200 baud", Teseo, Sentence("PSTMSETPAR,1102,0xA"), Sentence("PSTMSETPAROK,1102"),
         [](TConfiguration& c) { c.Baud = 115200; }},
        {"PSTMSETPAR a baud code with no speed", Teseo, Sentence("PSTMSETPAR,1102,0x6"), Sentence("PSTMSETPARERROR"), nullptr},
        {"PSTMSETPAR an unknown id", Teseo, Sentence("PSTMSETPAR,1999,1"), Sentence("PSTMSETPARERROR"), nullptr},
        {"PSTMSETPAR another block", Teseo, Sentence("PSTMSETPAR,2303,0.2"), Sentence("PSTMSETPARERROR"), nullptr},
        {"PSTMSETPAR a mode that does not exist", Teseo, Sentence("PSTMSETPAR,1201,0x2,3"), Sentence("PSTMSETPARERROR"), nullptr},
        {"PSTMSETPAR without a value", Teseo, Sentence("PSTMSETPAR,1303"), Sentence("PSTMSETPARERROR"), nullptr},
        {"PSTMGETPAR the rate", Teseo, Sentence("PSTMGETPAR,1303"), "$PSTMSETPAR,1303,1.000000*05\r\n", nullptr},
        {"PSTMGETPAR the list's low half", Teseo, Sentence("PSTMGETPAR,1201"), Sentence("PSTMSETPAR,1201,0x0118005E"), nullptr},
        {"PSTMGETPAR the list's high half", Teseo, Sentence("PSTMGETPAR,1228"), Sentence("PSTMSETPAR,1228,0x00000001"), nullptr},
        {"PSTMGETPAR the baud", Teseo, Sentence("PSTMGETPAR,1102"), Sentence("PSTMSETPAR,1102,0x5"), nullptr},
        {"PSTMGETPAR an unknown id", Teseo, Sentence("PSTMGETPAR,1999"), Sentence("PSTMGETPARERROR"), nullptr},
        {"PSTMSAVEPAR", Teseo, Sentence("PSTMSAVEPAR"), Sentence("PSTMSAVEPAROK"), nullptr},
        {"PSTMSRR, unanswered", Teseo, Sentence("PSTMSRR"), "", nullptr},
        {"PSTMGETSWVER of the binary image", Teseo, Sentence("PSTMGETSWVER,4"), "$PSTMVER,BINIMG_STA8041_4.6.8.5.9_ARM*0D\r\n",
         nullptr},
        {"PSTMGETSWVER of all", Teseo, Sentence("PSTMGETSWVER,255"), TeseoVersions, nullptr},
        {"PSTMGETSWVER without a library", Teseo, Sentence("PSTMGETSWVER"), TeseoVersions, nullptr},
        {"PSTMGETSWVER of a library it does not have", Teseo, Sentence("PSTMGETSWVER,3"), Sentence("PSTMGETSWVERERROR"), nullptr},
        {"PCAS02 2 Hz, no answer", Nmea, Sentence("PCAS02,500"), "", [](TConfiguration& c) { c.MeasRateMs = 500; }},
        {"PCAS02 at an interval CASIC does not have", Nmea, Sentence("PCAS02,300"), "", nullptr},
        {"PCAS03 GGA and RMC, empty fields kept", Nmea, Sentence("PCAS03,1,0,,0,1,0,0,0,0,0,,,0,2"), "",
         [](TConfiguration& c) {
             // The fields go by position, GGA, GLL, GSA, GSV, RMC, VTG, ZDA and later GST as the
             // fourteenth. The third is empty, so GSA keeps its rate and is not listed; zero would
             // have switched it off.
             c.SetRate(TOutput::GLL, 0);
             c.SetRate(TOutput::GSV, 0);
             c.SetRate(TOutput::VTG, 0);
             c.SetRate(TOutput::ZDA, 0);
             c.SetRate(TOutput::GST, 2);
         }},
    };
    for (const TCommandCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // A new listener for each case, so no command builds on the settings of the one before.
        TListener listener(test.Sets, ubx::TReceiverModel::ZedF9P, Changed(nullptr));
        receiver::TListened heard;
        listener.Feed(test.Input, heard);
        EXPECT_EQ(heard.Answer, test.Answer);
        // The whole configuration is compared, so a command that also touches something else
        // fails.
        EXPECT_EQ(listener.Configuration(), Changed(test.Change));
        // One command and no unknown bytes, even where the command was refused or gets no answer:
        // it was still recognised.
        EXPECT_EQ(listener.Counts(), (receiver::TListenCounts{1, 0}));
        // A command reports one line however many settings it changes; the VALSET with five keys
        // gives one too.
        EXPECT_EQ(heard.Changes.size(), test.Change != nullptr ? 1u : 0u);
    }
}

TEST(ListenerTest, MonVerIsAnsweredWithTheReceiversOwnVersion)
{
    for (const ubx::TReceiverModel model : {ubx::TReceiverModel::NeoM8N, ubx::TReceiverModel::ZedF9P}) {
        // Both models get the same command set, so a difference in the answer can only come from
        // the model.
        TListener listener(M8, model);
        receiver::TListened heard;
        listener.Feed(Frame(0x0A, 0x04), heard);
        std::string version;
        // The expected bytes come from the library itself: what is checked is that the listener
        // picks the right model's version, not what the version says.
        ubx::AppendVersion(model, version);
        EXPECT_EQ(heard.Answer, version);
    }
}

TEST(ListenerTest, CommandsOfAnotherReceiverAreCountedAndDroppedUnanswered)
{
    const std::string rate = Frame(0x06, 0x08, Bytes({0xC8, 0x00, 0x01, 0x00, 0x01, 0x00}));
    const std::string mtk = Sentence("PMTK220,200");
    const std::string poll = Frame(0x0A, 0x09);  // MON-HW, which NorvGPS does not answer
    // Well formed and with a correct checksum, but no command of any set.
    const std::string other = Sentence("GPGGA,1");
    struct TCase {
        unsigned Sets;
        std::string Input;
    };
    const std::string teseo = Sentence("PSTMSETPAR,1303,0.2");
    const std::string teseoOnly = Sentence("PSTMNMEAONOFF,0");  // a Teseo command NorvGPS does not take
    // Frames and sentences that are valid in themselves, each given to a listener whose sets do
    // not take them. The MON-HW poll is dropped in silence even by the F9 set, unlike the CFG-ANT
    // above, which is refused with a NAK and counted as a command.
    for (const TCase& test : {TCase{Nmea, rate}, TCase{F9, mtk}, TCase{0, mtk}, TCase{F9, poll}, TCase{Nmea, other},
                              TCase{Nmea, teseo}, TCase{F9, teseo}, TCase{Teseo, mtk}, TCase{Teseo, teseoOnly}}) {
        TListener listener(test.Sets, ubx::TReceiverModel::NeoM8N);
        receiver::TListened heard;
        listener.Feed(test.Input, heard);
        EXPECT_EQ(heard.Answer, "");
        EXPECT_EQ(listener.Configuration(), TConfiguration{});
        // No command, and every byte of the input counted as unknown.
        EXPECT_EQ(listener.Counts(), (receiver::TListenCounts{0, test.Input.size()}));
    }
}

TEST(ListenerTest, ATeseoGivesBackItsMessageListAsSetByEachModeWithTheBitsOfUnwrittenMessages)
{
    // One listener takes all the steps, so each builds on the one before. The low half goes from
    // 0x42, by mode 1 adding bits, to 0x00080043, and by mode 2 clearing 0x40, to 0x00080003.
    // Clearing the whole high half then leaves the low half as it was.
    TListener listener(Teseo, ubx::TReceiverModel::ZedF9P);
    const std::pair<std::string, std::string> steps[] = {
        {"PSTMSETPAR,1201,0x00000042", "PSTMSETPAROK,1201"},
        {"PSTMSETPAR,1201,0x00080001,1", "PSTMSETPAROK,1201"},  // GSV and a message NorvGPS does not write
        {"PSTMSETPAR,1201,0x40,2", "PSTMSETPAROK,1201"},
        {"PSTMGETPAR,1201", "PSTMSETPAR,1201,0x00080003"},
        {"PSTMSETPAR,1228,0xFFFFFFFF,2", "PSTMSETPAROK,1228"},
        {"PSTMGETPAR,1228", "PSTMSETPAR,1228,0x00000000"},
        {"PSTMGETPAR,1201", "PSTMSETPAR,1201,0x00080003"},
    };
    // Only four lines come from the seven steps: the polls change nothing, and the bit of the
    // unwritten message is not told.
    std::vector<std::string> changes;
    for (const auto& [command, answer] : steps) {
        SCOPED_TRACE(command);
        receiver::TListened heard;
        listener.Feed(Sentence(command), heard);
        EXPECT_EQ(heard.Answer, Sentence(answer));
        changes.insert(changes.end(), heard.Changes.begin(), heard.Changes.end());
    }
    TConfiguration expected;
    for (const TOutput output : TeseoLowList) {
        // Bits 1 and 19 are left, GGA and GSV; RMC went with 0x40.
        expected.SetRate(output, output == TOutput::GGA || output == TOutput::GSV ? 1 : 0);
    }
    expected.SetRate(TOutput::GBS, 0);
    // Bit 0, which belongs to no written sentence, has survived the later commands.
    expected.UnwrittenMessages = 0x1;
    EXPECT_EQ(listener.Configuration(), expected);
    EXPECT_EQ(changes, (std::vector<std::string>{"PSTMSETPAR: ZDA off, GLL off, VTG off, GSA off, GSV off, GST off",
                                                  "PSTMSETPAR: GSV every epoch", "PSTMSETPAR: RMC off", "PSTMSETPAR: GBS off"}));
}

TEST(ListenerTest, RestoringTheDefaultsBringsBackTheReceiversFactoryRates)
{
    // What the mtk3339 row is expected to restore. It differs from a plain TConfiguration, with
    // which the listener starts, so the test can tell the row's factory settings from the starting
    // ones.
    TConfiguration mtk;
    mtk.SetRate(TOutput::GSV, 5);
    mtk.EpochsBefore = 2;
    struct TCase {
        const char* Receiver;
        TConfiguration Restored;
    };
    // A receiver without rates of its own and no receiver at all both come back to the plain
    // configuration.
    for (const TCase& test : {TCase{"mtk3339", mtk}, TCase{"generic-2.3", TConfiguration{}}, TCase{nullptr, TConfiguration{}}}) {
        SCOPED_TRACE(test.Receiver != nullptr ? test.Receiver : "none");
        TListener listener(receiver::PmtkCommands, ubx::TReceiverModel::NeoM8N, {},
                           test.Receiver != nullptr ? receiver::FindReceiver(test.Receiver) : nullptr);
        receiver::TListened heard;
        listener.Feed(Sentence("PMTK314,0,1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), heard);
        // Makes sure the first command did change the rates; otherwise the restoring could pass
        // without doing anything.
        ASSERT_FALSE(listener.Configuration().AllEveryEpoch());
        listener.Feed(Sentence("PMTK314,-1"), heard);
        // `heard` is used for both commands and answers are appended to it, so the acknowledgement
        // stands there twice.
        EXPECT_EQ(heard.Answer, "$PMTK001,314,3*36\r\n$PMTK001,314,3*36\r\n");
        EXPECT_EQ(listener.Configuration(), test.Restored);
    }
}

TEST(ListenerTest, EachReceiverAnswersTheCommandSetsOfItsRow)
{
    const std::map<std::string_view, unsigned> expected{
        {"ublox-m8", M8}, {"ublox-f9p", F9}, {"quectel-l76k", receiver::PcasCommands},
        {"mtk3339", receiver::PmtkCommands}, {"teseo-liv4f", Teseo}, {"generic-2.3", 0},
    };
    // The equal size catches a row that is gone, and `at` below throws for a name not in the
    // table, so a new row fails until its sets are listed here.
    ASSERT_EQ(receiver::Receivers().size(), expected.size());
    for (const receiver::TReceiverProfile& row : receiver::Receivers()) {
        receiver::TSkyOptions options;
        options.Profile = row.Profile;
        options.Receiver = &row;
        EXPECT_EQ(receiver::CommandSetsOf(receiver::TSkyReceiver(options, OpenInputFile)), expected.at(row.Name)) << row.Name;
    }
}

TEST(ListenerTest, FramesAreFoundAmongGarbageAndAcrossReads)
{
    const std::string poll = Frame(0x06, 0x08);
    const std::string set = Frame(0x06, 0x08, Bytes({0xC8, 0x00, 0x01, 0x00, 0x01, 0x00}));
    const std::string mtk = Sentence("PMTK220,200");
    std::string badSum = set;
    // One flipped bit in the last checksum byte is enough to make the frame invalid.
    badSum.back() = static_cast<char>(badSum.back() ^ 0x01);
    std::string badNmea = mtk;
    // Three from the end is the second checksum digit, before CR LF. It becomes '0', or '1' if it
    // was '0' already, so it is sure to differ.
    badNmea[badNmea.size() - 3] = badNmea[badNmea.size() - 3] == '0' ? '1' : '0';
    // A sync with a length past any command: not waited for, so the frame after it is heard.
    const std::string oversize = Bytes({0xB5, 0x62, 0x06, 0x08, 0xFF, 0x7F});
    struct TCase {
        const char* Name;
        std::string Input;
        std::size_t Commands;
        std::size_t Unknown;
        std::uint16_t MeasRate;
    };
    // MeasRate shows whether the setting took effect: 1000 is the starting value and 200 the one
    // set. Unknown counts each byte outside a command: in the first case 5 before the poll, 5
    // between and 1 after make 11, and the sentence without CR is 16 with its line feed. The poll
    // or command behind the garbage must still be heard.
    const std::vector<TCase> cases{
        {"garbage around and between", "\r\nAT\xB5" + poll + "xyz$$" + set + "\n", 2, 11, 200},
        {"wrong checksum", badSum + poll, 1, badSum.size(), 1000},
        {"oversize length", oversize + poll, 1, oversize.size(), 1000},
        {"sync without its second byte", Bytes({0xB5, 0xB5}) + poll, 1, 2, 1000},
        {"NMEA with a wrong checksum", badNmea + mtk, 1, badNmea.size(), 200},
        {"NMEA without CR", "$PMTK220,200*2C\n" + poll, 1, 16, 1000},
        {"a line longer than a sentence", "$" + std::string(100, 'A') + "\r\n" + poll, 1, 103, 1000},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // UBX and NMEA sets together, because the table mixes both kinds of input.
        TListener listener(M8 | Nmea, ubx::TReceiverModel::NeoM8N);
        receiver::TListened heard;
        listener.Feed(test.Input, heard);
        EXPECT_EQ(listener.Counts(), (receiver::TListenCounts{test.Commands, test.Unknown}));
        EXPECT_EQ(listener.Configuration().MeasRateMs, test.MeasRate);
    }

    // A frame and a command handed over a byte at a time are heard once, when their last byte comes.
    for (const auto& [sets, input, answer] : {std::tuple{M8, set, Ack(0x06, 0x08)},
                                              std::tuple{Nmea, mtk, std::string("$PMTK001,220,3*30\r\n")}}) {
        TListener listener(sets, ubx::TReceiverModel::NeoM8N);
        receiver::TListened heard;
        // Hands over all bytes but the last, which is kept for the Feed after the loop.
        for (std::size_t at = 0; at + 1 < input.size(); ++at) {
            listener.Feed(input.substr(at, 1), heard);
        }
        // Nothing may be answered before the checksum, or for a sentence its line end, is
        // complete.
        EXPECT_EQ(heard.Answer, "");
        listener.Feed(input.substr(input.size() - 1), heard);
        EXPECT_EQ(heard.Answer, answer);
        // The pieces that were waiting are not counted as unknown bytes once the command is whole.
        EXPECT_EQ(listener.Counts(), (receiver::TListenCounts{1, 0}));
    }
}

TEST(ListenerTest, ChangesAreToldByCommandInWords)
{
    TListener listener(F9, ubx::TReceiverModel::ZedF9P);
    receiver::TListened heard;
    // Two settings in one VALSET are told in a single line, the PUBX command gives its own, and
    // the poll at the end adds none, because it changes nothing.
    listener.Feed(Frame(0x06, 0x8A, Bytes({0, 1, 0, 0}) + Le32(0x30210001) + Bytes({0xC8, 0}) + Le32(0x209100bb) + Bytes({0})) +
                      Sentence("PUBX,40,GSV,0,5,0,0,0,0") + Frame(0x06, 0x08),
                  heard);
    EXPECT_EQ(heard.Changes, (std::vector<std::string>{"CFG-VALSET: interval 200 ms, GGA off", "PUBX,40: GSV every 5 epochs"}));
}

TEST(ScannerTest, UbxAndNmeaScansTellAFrameFromItsStartAndFromGarbage)
{
    const std::string frame = Frame(0x06, 0x08);
    EXPECT_EQ(ubx::ScanFrame(frame).Step, ubx::TScanStep::Frame);
    // The size covers the frame alone, so a caller can go on with the bytes behind it.
    EXPECT_EQ(ubx::ScanFrame(frame + "rest").Frame.Size, frame.size());
    // Every shorter start of a valid frame must ask for more. Calling one of them garbage would
    // lose frames that arrive split over two reads.
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        EXPECT_EQ(ubx::ScanFrame(frame.substr(0, cut)).Step, ubx::TScanStep::NeedMore) << cut;
    }
    // The scan judges only the start of the input and does not search, so passing over garbage is
    // left to its caller.
    EXPECT_EQ(ubx::ScanFrame("x" + frame).Step, ubx::TScanStep::NotAFrame);
    EXPECT_EQ(ubx::ScanFrame(Bytes({0xB5, 0x00})).Step, ubx::TScanStep::NotAFrame);
    // The longest command waits for its bytes; one byte longer is garbage at once.
    EXPECT_EQ(ubx::ScanFrame(Bytes({0xB5, 0x62, 0x06, 0x8A, 0x00, 0x04})).Step, ubx::TScanStep::NeedMore);
    // The length is low byte first: 00 04 is 1024 bytes of payload and 01 04 is 1025.
    EXPECT_EQ(ubx::ScanFrame(Bytes({0xB5, 0x62, 0x06, 0x8A, 0x01, 0x04})).Step, ubx::TScanStep::NotAFrame);

    const std::string command = Sentence("PMTK220,200");
    const std::string followed = command + "$";
    const nmea::TCommandScan scan = nmea::ScanCommand(followed);
    EXPECT_EQ(scan.Step, nmea::TCommandStep::Command);
    // The body comes without the '$', the checksum and the line end, whereas Size counts them all
    // and stops before the '$' that follows.
    EXPECT_EQ(scan.Body, "PMTK220,200");
    EXPECT_EQ(scan.Size, command.size());
    // As for UBX, each shorter start of the command waits, down to the lone '$' and up to the
    // missing line feed.
    for (std::size_t cut = 1; cut < command.size(); ++cut) {
        EXPECT_EQ(nmea::ScanCommand(command.substr(0, cut)).Step, nmea::TCommandStep::NeedMore) << cut;
    }
    // In turn: a control character, a second '$' inside the line, a checksum digit that is not
    // hex, CR twice where CR LF ends a sentence, and a line that has grown too long without
    // ending. None of them may be left waiting for more bytes.
    for (const std::string& bad : {std::string("$PMTK\x01"), std::string("$PM$TK"), std::string("$PMTK*G0"), std::string("$PMTK*00\r\r"),
                                  std::string("$") + std::string(nmea::MaxCommandLength, 'A')}) {
        EXPECT_EQ(nmea::ScanCommand(bad).Step, nmea::TCommandStep::NotACommand) << bad;
    }
}

} // namespace
} // namespace norvgps::testing
