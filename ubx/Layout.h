// The layouts of the UBX messages NorvGPS writes: for each, its class, id and payload length, and
// every field's offset, type and scale. The writer fills payloads through these tables and the
// tests read real receivers' frames back through the same ones. All numbers are little-endian.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace norvgps::ubx {

enum class TType : std::uint8_t { U1, I1, U2, I2, U4, I4 };

// A number at Offset of a payload (of a repeated block, for the fields of a block); its value is
// the raw integer times Scale.
struct TField {
    std::uint16_t Offset = 0;
    TType Type = TType::U1;
    double Scale = 1.0;
};

// A zero-padded character field.
struct TText {
    std::uint16_t Offset = 0;
    std::uint16_t Size = 0;
};

// A message: the fixed part's Length, then any number of blocks of BlockLength bytes each.
struct TMessage {
    std::uint8_t Class = 0;
    std::uint8_t Id = 0;
    std::uint16_t Length = 0;
    std::uint16_t BlockLength = 0;
};

constexpr std::size_t SizeOf(TType type) {
    switch (type) {
    case TType::U1:
    case TType::I1: return 1;
    case TType::U2:
    case TType::I2: return 2;
    case TType::U4:
    case TType::I4: return 4;
    }
    return 0;
}

constexpr bool IsSigned(TType type) { return type == TType::I1 || type == TType::I2 || type == TType::I4; }

// Writes `raw` into the field, held to the range its type can carry.
inline void Put(unsigned char* payload, TField field, std::int64_t raw) {
    constexpr unsigned ByteBits = 8;
    const std::size_t size = SizeOf(field.Type);
    const unsigned bits = static_cast<unsigned>(size * ByteBits);
    const std::int64_t lowest = IsSigned(field.Type) ? -(std::int64_t{1} << (bits - 1)) : 0;
    const std::int64_t highest = IsSigned(field.Type) ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
    auto bitsOf = static_cast<std::uint64_t>(std::clamp(raw, lowest, highest));
    for (std::size_t i = 0; i < size; ++i) {
        payload[field.Offset + i] = static_cast<unsigned char>(bitsOf & 0xFFU);
        bitsOf >>= ByteBits;
    }
}

// Writes `value` divided by the field's scale, rounded to the nearest integer; a value that is not
// a number writes 0.
inline void PutScaled(unsigned char* payload, TField field, double value) {
    const double raw = value / field.Scale;
    constexpr double Limit = 9.0e18;
    Put(payload, field, std::isfinite(raw) ? std::llround(std::clamp(raw, -Limit, Limit)) : 0);
}

inline void PutText(unsigned char* payload, TText field, std::string_view text) {
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), field.Size), payload + field.Offset);
}

// The raw integer of the field; the payload must hold it.
inline std::int64_t Get(std::string_view payload, TField field) {
    constexpr unsigned ByteBits = 8;
    const std::size_t size = SizeOf(field.Type);
    std::uint64_t bits = 0;
    for (std::size_t i = size; i-- > 0;) {
        bits = (bits << ByteBits) | static_cast<unsigned char>(payload[field.Offset + i]);
    }
    if (IsSigned(field.Type) && (bits >> (size * ByteBits - 1)) != 0) {
        return static_cast<std::int64_t>(bits) - (std::int64_t{1} << (size * ByteBits));
    }
    return static_cast<std::int64_t>(bits);
}

inline double GetScaled(std::string_view payload, TField field) { return static_cast<double>(Get(payload, field)) * field.Scale; }

inline std::string_view GetText(std::string_view payload, TText field) {
    const std::string_view text = payload.substr(field.Offset, field.Size);
    return text.substr(0, std::min(text.find('\0'), text.size()));
}

// Scales shared by the layouts.
inline constexpr double Degrees1e7 = 1e-7;
inline constexpr double Degrees1e5 = 1e-5;
inline constexpr double Millimetres = 1e-3;
inline constexpr double Centimetres = 1e-2;
inline constexpr double Hundredths = 1e-2;

// NAV-PVT, position, velocity and time (NEO-M8N, Adelaide, 2017-07-19):
//   b5 62 01 07 5c 00 | 30 98 58 11 e1 07 07 13 08 32 00 37 03 00 00 00 27 80 ad 2f 03 03 0a 0e
//   ad eb 9d 52 89 bb 31 eb 50 63 00 00 df 70 00 00 6c 04 00 00 42 06 00 00 f6 ff ff ff e4 ff ff ff
//   26 00 00 00 1e 00 00 00 aa 05 30 00 e5 00 00 00 68 5f 0d 00 91 00 ... | 80 c8
//    1 iTOW 291018800 ms      2 year 2017   3 month 7   4 day 19   5 hour 8   6 min 50   7 sec 0
//    8 valid 0x37 (validDate, validTime, fullyResolved)   9 tAcc 3 ns   10 nano 799899687 ns
//   11 fixType 3 (3D)   12 flags 0x03 (gnssFixOK)   13 flags2 0x0a   14 numSV 14
//   15 lon 138.6081197   16 lat -34.9062263   17 height 25.424 m   18 hMSL 28.895 m
//   19 hAcc 1.132 m   20 vAcc 1.602 m   21-23 velN -10, velE -28, velD 38 mm/s   24 gSpeed 30 mm/s
//   25 headMot 31.47178   26 sAcc 229 mm/s   27 headAcc 8.76392   28 pDOP 1.45
//   29 flags3 and reserved   30 headVeh   31 magDec   32 magAcc
namespace NavPvt {
inline constexpr TMessage Message{0x01, 0x07, 92};
inline constexpr TField ITow{0, TType::U4};
inline constexpr TField Year{4, TType::U2};
inline constexpr TField Month{6, TType::U1};
inline constexpr TField Day{7, TType::U1};
inline constexpr TField Hour{8, TType::U1};
inline constexpr TField Minute{9, TType::U1};
inline constexpr TField Second{10, TType::U1};
inline constexpr TField Valid{11, TType::U1};
inline constexpr TField TimeAccuracy{12, TType::U4};
inline constexpr TField Nano{16, TType::I4};
inline constexpr TField FixType{20, TType::U1};
inline constexpr TField Flags{21, TType::U1};
inline constexpr TField Flags2{22, TType::U1};
inline constexpr TField NumSv{23, TType::U1};
inline constexpr TField Lon{24, TType::I4, Degrees1e7};
inline constexpr TField Lat{28, TType::I4, Degrees1e7};
inline constexpr TField Height{32, TType::I4, Millimetres};
inline constexpr TField HeightMsl{36, TType::I4, Millimetres};
inline constexpr TField HorizontalAccuracy{40, TType::U4, Millimetres};
inline constexpr TField VerticalAccuracy{44, TType::U4, Millimetres};
inline constexpr TField VelocityNorth{48, TType::I4, Millimetres};
inline constexpr TField VelocityEast{52, TType::I4, Millimetres};
inline constexpr TField VelocityDown{56, TType::I4, Millimetres};
inline constexpr TField GroundSpeed{60, TType::I4, Millimetres};
inline constexpr TField HeadingOfMotion{64, TType::I4, Degrees1e5};
inline constexpr TField SpeedAccuracy{68, TType::U4, Millimetres};
inline constexpr TField HeadingAccuracy{72, TType::U4, Degrees1e5};
inline constexpr TField PDop{76, TType::U2, Hundredths};
inline constexpr TField Flags3{78, TType::U1};
inline constexpr TField HeadingOfVehicle{84, TType::I4, Degrees1e5};
inline constexpr TField MagneticDeclination{88, TType::I2, Hundredths};
inline constexpr TField MagneticAccuracy{90, TType::U2, Hundredths};
// valid
inline constexpr unsigned ValidDate = 0x01;
inline constexpr unsigned ValidTime = 0x02;
inline constexpr unsigned FullyResolved = 0x04;
// flags: bit 0, corrections applied in bit 1, and the carrier solution in bits 6-7 (0 none, 1 float, 2 fixed)
inline constexpr unsigned GnssFixOk = 0x01;
inline constexpr unsigned DifferentialSolution = 0x02;
inline constexpr unsigned CarrierSolutionShift = 6;
} // namespace NavPvt

// NAV-POSLLH, geodetic position (written by NorvGPS: `render --lat 48:07:02N --lon 011:31:00E
// --altitude 545 --heading 84 --speed-kmh 100 --nmea 2.3 --protocol ubx --time 2024-05-01T12:00:00.000`):
//   b5 62 01 02 1c 00 | 50 88 06 12 cb 4d dd 06 fe 1a ae 1c e8 02 09 00 e8 50 08 00 a2 84 00 00
//   b0 68 00 00 | 5d c9
//    1 iTOW 302418000 ms   2 lon 11.5166667   3 lat 48.1172222   4 height 590.568 m
//    5 hMSL 545.000 m   6 hAcc 33.954 m   7 vAcc 26.800 m
namespace NavPosLlh {
inline constexpr TMessage Message{0x01, 0x02, 28};
inline constexpr TField ITow{0, TType::U4};
inline constexpr TField Lon{4, TType::I4, Degrees1e7};
inline constexpr TField Lat{8, TType::I4, Degrees1e7};
inline constexpr TField Height{12, TType::I4, Millimetres};
inline constexpr TField HeightMsl{16, TType::I4, Millimetres};
inline constexpr TField HorizontalAccuracy{20, TType::U4, Millimetres};
inline constexpr TField VerticalAccuracy{24, TType::U4, Millimetres};
} // namespace NavPosLlh

// NAV-STATUS, receiver navigation status (written by NorvGPS, the same burst):
//   b5 62 01 03 10 00 | 50 88 06 12 03 0d 00 00 00 00 00 00 00 00 00 00 | 14 56
//    1 iTOW 302418000 ms   2 gpsFix 3 (3D)   3 flags 0x0d (gpsFixOk, wknSet, towSet)   4 fixStat 0
//    5 flags2 0   6 ttff 0 ms (a fix from the first burst)   7 msss 0 ms
namespace NavStatus {
inline constexpr TMessage Message{0x01, 0x03, 16};
inline constexpr TField ITow{0, TType::U4};
inline constexpr TField GpsFix{4, TType::U1};
inline constexpr TField Flags{5, TType::U1};
inline constexpr TField FixStatus{6, TType::U1};
inline constexpr TField Flags2{7, TType::U1};
inline constexpr TField TimeToFirstFix{8, TType::U4};
inline constexpr TField SinceStartup{12, TType::U4};
// flags
inline constexpr unsigned GpsFixOk = 0x01;
inline constexpr unsigned DifferentialSolution = 0x02;
inline constexpr unsigned WeekSet = 0x04;
inline constexpr unsigned TimeOfWeekSet = 0x08;
} // namespace NavStatus

// NAV-DOP, dilutions of precision (ZED-F9P, Dunedin, 2019-04-22):
//   b5 62 01 04 12 00 | 10 e6 b9 09 8d 00 7d 00 41 00 63 00 4d 00 3c 00 30 00 | 36 a1
//    1 iTOW 163178000 ms   2 gDOP 1.41   3 pDOP 1.25   4 tDOP 0.65   5 vDOP 0.99   6 hDOP 0.77
//    7 nDOP 0.60   8 eDOP 0.48
namespace NavDop {
inline constexpr TMessage Message{0x01, 0x04, 18};
inline constexpr TField ITow{0, TType::U4};
inline constexpr TField GDop{4, TType::U2, Hundredths};
inline constexpr TField PDop{6, TType::U2, Hundredths};
inline constexpr TField TDop{8, TType::U2, Hundredths};
inline constexpr TField VDop{10, TType::U2, Hundredths};
inline constexpr TField HDop{12, TType::U2, Hundredths};
inline constexpr TField NDop{14, TType::U2, Hundredths};
inline constexpr TField EDop{16, TType::U2, Hundredths};
} // namespace NavDop

// NAV-SOL, navigation solution in ECEF, as M8-era readers take it (written by NorvGPS, the same
// burst):
//   b5 62 01 06 34 00 | 50 88 06 12 00 00 00 00 08 09 03 0d 86 f7 ea 18 7b bf 13 05 8a 58 2b 1c
//   e6 10 00 00 05 fd ff ff 68 0a 00 00 c2 00 00 00 32 00 00 00 a2 05 00 04 00 00 00 00 | 4d da
//    1 iTOW 302418000 ms   2 fTOW 0 ns   3 week 2312   4 gpsFix 3   5 flags 0x0d
//    6-8 ecefX 4180519.74, ecefY 851802.83, ecefZ 4726027.62 m   9 pAcc 43.26 m
//   10-12 ecefVX -7.63, ecefVY 26.64, ecefVZ 1.94 m/s   13 sAcc 0.50 m/s   14 pDOP 14.42
//   15 reserved   16 numSV 4   17 reserved
namespace NavSol {
inline constexpr TMessage Message{0x01, 0x06, 52};
inline constexpr TField ITow{0, TType::U4};
inline constexpr TField FractionalTow{4, TType::I4};
inline constexpr TField Week{8, TType::I2};
inline constexpr TField GpsFix{10, TType::U1};
inline constexpr TField Flags{11, TType::U1};
inline constexpr TField EcefX{12, TType::I4, Centimetres};
inline constexpr TField EcefY{16, TType::I4, Centimetres};
inline constexpr TField EcefZ{20, TType::I4, Centimetres};
inline constexpr TField PositionAccuracy{24, TType::U4, Centimetres};
inline constexpr TField EcefVelocityX{28, TType::I4, Centimetres};
inline constexpr TField EcefVelocityY{32, TType::I4, Centimetres};
inline constexpr TField EcefVelocityZ{36, TType::I4, Centimetres};
inline constexpr TField SpeedAccuracy{40, TType::U4, Centimetres};
inline constexpr TField PDop{44, TType::U2, Hundredths};
inline constexpr TField NumSv{47, TType::U1};
} // namespace NavSol

// NAV-TIMEUTC, UTC time (ZED-F9P, Dunedin, 2019-04-22):
//   b5 62 01 21 14 00 | 10 e6 b9 09 1a 00 00 00 f1 0c fe ff e3 07 04 16 15 13 14 37 | 79 c2
//    1 iTOW 163178000 ms   2 tAcc 26 ns   3 nano -127759 ns   4 year 2019   5 month 4   6 day 22
//    7 hour 21   8 min 19   9 sec 20   10 valid 0x37 (validTOW, validWKN, validUTC; UTC standard 3)
namespace NavTimeUtc {
inline constexpr TMessage Message{0x01, 0x21, 20};
inline constexpr TField ITow{0, TType::U4};
inline constexpr TField TimeAccuracy{4, TType::U4};
inline constexpr TField Nano{8, TType::I4};
inline constexpr TField Year{12, TType::U2};
inline constexpr TField Month{14, TType::U1};
inline constexpr TField Day{15, TType::U1};
inline constexpr TField Hour{16, TType::U1};
inline constexpr TField Minute{17, TType::U1};
inline constexpr TField Second{18, TType::U1};
inline constexpr TField Valid{19, TType::U1};
// valid
inline constexpr unsigned ValidTow = 0x01;
inline constexpr unsigned ValidWeek = 0x02;
inline constexpr unsigned ValidUtc = 0x04;
} // namespace NavTimeUtc

// NAV-VELNED, velocity in north, east, down (NEO-F9V, standing, 2025-09-14):
//   b5 62 01 12 24 00 | 18 f5 92 00 ff ff ff ff ff ff ff ff 00 00 00 00 01 00 00 00 01 00 00 00
//   00 00 00 00 0c 00 00 00 80 a8 12 01 | 17 3e
//    1 iTOW 9631000 ms   2 velN -1 cm/s   3 velE -1 cm/s   4 velD 0 cm/s   5 speed 1 cm/s
//    6 gSpeed 1 cm/s   7 heading 0   8 sAcc 12 cm/s   9 cAcc 180.00000
namespace NavVelNed {
inline constexpr TMessage Message{0x01, 0x12, 36};
inline constexpr TField ITow{0, TType::U4};
inline constexpr TField VelocityNorth{4, TType::I4, Centimetres};
inline constexpr TField VelocityEast{8, TType::I4, Centimetres};
inline constexpr TField VelocityDown{12, TType::I4, Centimetres};
inline constexpr TField Speed{16, TType::U4, Centimetres};
inline constexpr TField GroundSpeed{20, TType::U4, Centimetres};
inline constexpr TField Heading{24, TType::I4, Degrees1e5};
inline constexpr TField SpeedAccuracy{28, TType::U4, Centimetres};
inline constexpr TField CourseAccuracy{32, TType::U4, Degrees1e5};
} // namespace NavVelNed

// NAV-SAT, satellites (NEO-M8N, Adelaide, 2017-07-19), 8 bytes then 12 for each satellite:
//   b5 62 01 35 58 01 | 88 9a 58 11 01 1c 00 00 | 00 01 00 02 53 00 00 00 10 12 00 00 | ...
//   | 00 05 26 13 1c 01 94 00 5f 19 00 00 | ...
//    1 iTOW 291019400 ms   2 version 1   3 numSvs 28   4 reserved
//   each satellite: 5 gnssId (0 GPS, 2 Galileo, 3 BeiDou, 6 GLONASS)   6 svId   7 cno dB-Hz
//   8 elev degrees   9 azim degrees   10 prRes 0.1 m   11 flags (bits 0-2 quality, bit 3 svUsed,
//   bits 4-5 health, bits 8-10 orbit source, bit 11 ephemeris)
//   first: GPS 1, 0 dB-Hz, 2°, 83°, flags 0x1210; third: GPS 5, 38 dB-Hz, 19°, 284°, prRes 14.8 m,
//   flags 0x195f (quality 7, used, healthy, orbit from ephemeris)
namespace NavSat {
inline constexpr TMessage Message{0x01, 0x35, 8, 12};
inline constexpr TField ITow{0, TType::U4};
inline constexpr TField Version{4, TType::U1};
inline constexpr TField NumSvs{5, TType::U1};
// Fields of a satellite's block.
inline constexpr TField GnssId{0, TType::U1};
inline constexpr TField SvId{1, TType::U1};
inline constexpr TField Cno{2, TType::U1};
inline constexpr TField Elevation{3, TType::I1};
inline constexpr TField Azimuth{4, TType::I2};
inline constexpr TField PseudorangeResidual{6, TType::I2, 0.1};
inline constexpr TField SatelliteFlags{8, TType::U4};
inline constexpr std::uint8_t CurrentVersion = 1;
// flags
inline constexpr unsigned QualityMask = 0x07;
inline constexpr unsigned QualitySearching = 1;
inline constexpr unsigned QualityCodeLocked = 4;
inline constexpr unsigned QualityCarrierLocked = 7;
inline constexpr unsigned Used = 0x08;
inline constexpr unsigned Healthy = 0x10;
inline constexpr unsigned OrbitFromEphemeris = 0x100;
inline constexpr unsigned EphemerisAvailable = 0x800;
} // namespace NavSat

// MON-VER, receiver and software versions (LEA-M8F, 2015): 30 + 10 characters, then 30 for
// each extension, every one padded with zeros:
//   b5 62 0a 04 dc 00 | 32 2e 32 30 20 28 38 31 32 38 39 29 00 ... | 30 30 30 38 30 30 30 30 00 00 |
//   32 2e 30 31 20 28 37 35 33 33 31 29 00 ... | 50 52 4f 54 56 45 52 20 31 36 2e 30 30 00 ... | ae f5
//    1 swVersion "2.20 (81289)"   2 hwVersion "00080000"   3 extensions "2.01 (75331)",
//   "PROTVER 16.00", "FIS 0xEF4015 (79189)", "MOD LEA-M8F-0", "FTS 1.01", "GPS;SBAS;GLO;BDS;QZSS"
namespace MonVer {
inline constexpr TMessage Message{0x0A, 0x04, 40, 30};
inline constexpr TText SoftwareVersion{0, 30};
inline constexpr TText HardwareVersion{30, 10};
// An extension's place in its block.
inline constexpr TText Extension{0, 30};
} // namespace MonVer

// What u-blox calls a message, and the ZED-F9's CFG-MSGOUT-..._UART1 key of its rate (0 where the F9
// has none).
struct TMessageName {
    TMessage Message;
    std::string_view Name;
    std::uint32_t Uart1Key = 0;
};

// The navigation messages of an epoch, in the order a u-blox receiver sends them (AppendEpoch).
inline constexpr std::array EpochMessages{
    TMessageName{NavPvt::Message, "NAV-PVT", 0x20910007},         TMessageName{NavSat::Message, "NAV-SAT", 0x20910016},
    TMessageName{NavDop::Message, "NAV-DOP", 0x20910039},         TMessageName{NavTimeUtc::Message, "NAV-TIMEUTC", 0x2091005c},
    TMessageName{NavStatus::Message, "NAV-STATUS", 0x2091001b},   TMessageName{NavPosLlh::Message, "NAV-POSLLH", 0x2091002a},
    TMessageName{NavVelNed::Message, "NAV-VELNED", 0x20910043},   TMessageName{NavSol::Message, "NAV-SOL"},
};
inline constexpr TMessageName VersionMessage{MonVer::Message, "MON-VER"};

// u-blox's class of the standard NMEA sentences, which CFG-MSG names each by its id.
inline constexpr std::uint8_t NmeaClass = 0xF0;

struct TNmeaMessage {
    // The catalogue's name of the sentence's type ("GGA").
    std::string_view Type;
    std::uint8_t Id;
    // The ZED-F9's CFG-MSGOUT-NMEA_ID_..._UART1 key.
    std::uint32_t Uart1Key;
};

// The ids and keys of the sentences NorvGPS writes, in u-blox's order of ids.
inline constexpr std::array NmeaMessages{
    TNmeaMessage{"GGA", 0x00, 0x209100bb}, TNmeaMessage{"GLL", 0x01, 0x209100ca}, TNmeaMessage{"GSA", 0x02, 0x209100c0},
    TNmeaMessage{"GSV", 0x03, 0x209100c5}, TNmeaMessage{"RMC", 0x04, 0x209100ac}, TNmeaMessage{"VTG", 0x05, 0x209100b1},
    TNmeaMessage{"GST", 0x07, 0x209100d4}, TNmeaMessage{"ZDA", 0x08, 0x209100d9}, TNmeaMessage{"GBS", 0x09, 0x209100de},
    TNmeaMessage{"GNS", 0x0D, 0x209100b6},
};

// The sentence of that type; null for one u-blox's table here does not hold.
constexpr const TNmeaMessage* NmeaMessage(std::string_view type) {
    for (const TNmeaMessage& entry : NmeaMessages) {
        if (entry.Type == type) {
            return &entry;
        }
    }
    return nullptr;
}

// "NAV-PVT" for class 0x01, id 0x07; "UBX" for a message not written here.
constexpr std::string_view MessageName(std::uint8_t messageClass, std::uint8_t id) {
    for (const TMessageName& entry : EpochMessages) {
        if (entry.Message.Class == messageClass && entry.Message.Id == id) {
            return entry.Name;
        }
    }
    if (VersionMessage.Message.Class == messageClass && VersionMessage.Message.Id == id) {
        return VersionMessage.Name;
    }
    return "UBX";
}

} // namespace norvgps::ubx
