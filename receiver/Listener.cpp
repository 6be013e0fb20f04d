#include "receiver/Listener.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "nmea/Checksum.h"
#include "nmea/CommandScanner.h"
#include "nmea/Writer.h"
#include "ubx/Layout.h"
#include "ubx/Scanner.h"
#include "units/Time.h"

namespace norvgps::receiver {

namespace {

using ubx::TField;
using ubx::TType;

constexpr std::uint8_t AckClass = 0x05;
constexpr std::uint8_t AckId = 0x01;
constexpr std::uint8_t NakId = 0x00;
constexpr std::uint8_t CfgClass = 0x06;

// The CFG messages taken, with the layouts of their payloads (u-blox M8 and F9 protocol).
namespace CfgPrt {
constexpr std::uint8_t Id = 0x00;
constexpr std::size_t Length = 20;
constexpr TField PortId{0, TType::U1};
constexpr TField Mode{4, TType::U4};
constexpr TField BaudRate{8, TType::U4};
constexpr TField InProtoMask{12, TType::U2};
constexpr TField OutProtoMask{14, TType::U2};
// UART1, the port readers reach.
constexpr std::uint8_t Uart1 = 1;
// Eight data bits, no parity, one stop bit.
constexpr std::int64_t Mode8N1 = 0x000008D0;
} // namespace CfgPrt

namespace CfgMsg {
constexpr std::uint8_t Id = 0x01;
constexpr std::size_t PollLength = 2;
constexpr std::size_t CurrentPortLength = 3;
constexpr std::size_t Length = 8;
constexpr TField MsgClass{0, TType::U1};
constexpr TField MsgId{1, TType::U1};
// The rate on the port the message came in on (CurrentPortLength), or on UART1 (Length).
constexpr TField CurrentRate{2, TType::U1};
constexpr TField Uart1Rate{3, TType::U1};
} // namespace CfgMsg

namespace CfgRate {
constexpr std::uint8_t Id = 0x08;
constexpr std::size_t Length = 6;
constexpr TField MeasRate{0, TType::U2};
constexpr TField NavRate{2, TType::U2};
constexpr TField TimeRef{4, TType::U2};
// The fastest measurement rate the receivers take, and the most measurements per solution.
constexpr std::int64_t FastestMeasRate = 25;
constexpr std::int64_t MostNavRate = 127;
constexpr std::int64_t LastTimeRef = 4;
} // namespace CfgRate

namespace CfgCfg {
constexpr std::uint8_t Id = 0x09;
constexpr std::size_t Length = 12;
constexpr std::size_t LengthWithDevice = 13;
} // namespace CfgCfg

namespace CfgNav5 {
constexpr std::uint8_t Id = 0x24;
constexpr std::size_t Length = 36;
constexpr TField Mask{0, TType::U2};
constexpr TField DynModel{2, TType::U1};
constexpr TField FixMode{3, TType::U1};
constexpr TField FixedAltVar{8, TType::U4};
constexpr TField MinElev{12, TType::I1};
constexpr TField PDop{14, TType::U2};
constexpr TField TDop{16, TType::U2};
constexpr TField PAcc{18, TType::U2};
constexpr TField TAcc{20, TType::U2};
constexpr TField DgnssTimeout{23, TType::U1};
// The mask bit that applies dynModel.
constexpr std::int64_t DynamicsBit = 0x0001;
// Portable, stationary, pedestrian, automotive, sea, airborne <1g, <2g, <4g, wrist, bike: 1 is none.
constexpr std::array<std::uint8_t, 10> DynModels{0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
} // namespace CfgNav5

namespace CfgVal {
constexpr std::uint8_t SetId = 0x8A;
constexpr std::uint8_t GetId = 0x8B;
constexpr std::uint8_t DelId = 0x8C;
// version, layers (VALSET, VALDEL) or layer and position (VALGET), before the keys.
constexpr std::size_t HeaderLength = 4;
constexpr std::uint8_t RamLayer = 0x01;
constexpr TField Version{0, TType::U1};
constexpr TField Layers{1, TType::U1};
constexpr std::uint8_t GetAnswerVersion = 1;
// The keys NorvGPS honours besides the message rates of Outputs.
constexpr std::uint32_t RateMeas = 0x30210001;
constexpr std::uint32_t RateNav = 0x30210002;
constexpr std::uint32_t InProtUbx = 0x10730001;
constexpr std::uint32_t InProtNmea = 0x10730002;
constexpr std::uint32_t OutProtUbx = 0x10740001;
constexpr std::uint32_t OutProtNmea = 0x10740002;
constexpr std::uint32_t Uart1Baud = 0x40520001;
} // namespace CfgVal

// The names of the commands taken, as u-blox names them; MON-VER's is the writer's.
std::string_view CommandName(const ubx::TFrameView& frame) {
    struct TName {
        std::uint8_t Id;
        std::string_view Name;
    };
    constexpr std::array<TName, 8> Names{{
        {CfgPrt::Id, "CFG-PRT"}, {CfgMsg::Id, "CFG-MSG"}, {CfgRate::Id, "CFG-RATE"}, {CfgCfg::Id, "CFG-CFG"},
        {CfgNav5::Id, "CFG-NAV5"}, {CfgVal::SetId, "CFG-VALSET"}, {CfgVal::GetId, "CFG-VALGET"}, {CfgVal::DelId, "CFG-VALDEL"},
    }};
    if (frame.Class == CfgClass) {
        for (const TName& name : Names) {
            if (name.Id == frame.Id) {
                return name.Name;
            }
        }
    }
    return ubx::MessageName(frame.Class, frame.Id);
}

// The size of a key's value in bytes, from the size bits of the key: 1 bit and 1 byte take one
// byte, then 2, 4 and 8; 0 for a size that no key has.
std::size_t ValueSize(std::uint32_t key) {
    constexpr unsigned SizeShift = 28;
    constexpr std::uint32_t SizeBits = 0x7;
    constexpr std::array<std::size_t, 8> Sizes{0, 1, 1, 2, 4, 8, 0, 0};
    return Sizes[(key >> SizeShift) & SizeBits];
}

using ubx::Get;
using ubx::Put;

std::uint32_t KeyAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(Get(bytes.substr(at), TField{0, TType::U4}));
}

std::uint64_t ValueAt(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t byte = size; byte > 0; --byte) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[at + byte - 1]);
    }
    return value;
}

// The configuration with `value` given to `key`; nothing when the key is not one NorvGPS keeps or
// the value is out of its range, as the receiver then refuses the whole message.
std::optional<TConfiguration> WithValue(TConfiguration configuration, std::uint32_t key, std::uint64_t value) {
    const auto flag = [&](std::uint16_t& mask, std::uint16_t bit) -> std::optional<TConfiguration> {
        if (value > 1) {
            return std::nullopt;
        }
        mask = static_cast<std::uint16_t>(value != 0 ? (mask | bit) : (mask & ~bit));
        return configuration;
    };
    switch (key) {
    case CfgVal::RateMeas:
        if (value < CfgRate::FastestMeasRate) {
            return std::nullopt;
        }
        configuration.MeasRateMs = static_cast<std::uint16_t>(value);
        return configuration;
    case CfgVal::RateNav:
        if (value < 1 || value > CfgRate::MostNavRate) {
            return std::nullopt;
        }
        configuration.NavRate = static_cast<std::uint16_t>(value);
        return configuration;
    case CfgVal::InProtUbx: return flag(configuration.InProtocols, UbxMask);
    case CfgVal::InProtNmea: return flag(configuration.InProtocols, NmeaMask);
    case CfgVal::OutProtUbx: return flag(configuration.OutProtocols, UbxMask);
    case CfgVal::OutProtNmea: return flag(configuration.OutProtocols, NmeaMask);
    case CfgVal::Uart1Baud:
        if (value == 0) {
            return std::nullopt;
        }
        configuration.Baud = static_cast<std::uint32_t>(value);
        return configuration;
    default: break;
    }
    if (const TOutputRow* row = OutputOfKey(key)) {
        configuration.SetRate(row->Output, static_cast<std::uint8_t>(value));
        return configuration;
    }
    return std::nullopt;
}

// The value the configuration holds for `key`; nothing for a key NorvGPS does not keep.
std::optional<std::uint64_t> ValueOf(const TConfiguration& configuration, std::uint32_t key) {
    switch (key) {
    case CfgVal::RateMeas: return configuration.MeasRateMs;
    case CfgVal::RateNav: return configuration.NavRate;
    case CfgVal::InProtUbx: return (configuration.InProtocols & UbxMask) != 0;
    case CfgVal::InProtNmea: return (configuration.InProtocols & NmeaMask) != 0;
    case CfgVal::OutProtUbx: return (configuration.OutProtocols & UbxMask) != 0;
    case CfgVal::OutProtNmea: return (configuration.OutProtocols & NmeaMask) != 0;
    case CfgVal::Uart1Baud: return configuration.Baud;
    default: break;
    }
    if (const TOutputRow* row = OutputOfKey(key)) {
        return configuration.Rate(row->Output);
    }
    return std::nullopt;
}

void AppendFrame(std::uint8_t messageClass, std::uint8_t id, std::string_view payload, std::string& out) {
    ubx::TFrameWriter frame(out, messageClass, id, payload.size());
    std::copy(payload.begin(), payload.end(), frame.Payload());
    frame.Finish();
}

void AppendPort(const TConfiguration& configuration, std::string& out) {
    ubx::TFrameWriter frame(out, CfgClass, CfgPrt::Id, CfgPrt::Length);
    unsigned char* payload = frame.Payload();
    Put(payload, CfgPrt::PortId, CfgPrt::Uart1);
    Put(payload, CfgPrt::Mode, CfgPrt::Mode8N1);
    Put(payload, CfgPrt::BaudRate, configuration.Baud);
    Put(payload, CfgPrt::InProtoMask, configuration.InProtocols);
    Put(payload, CfgPrt::OutProtoMask, configuration.OutProtocols);
    frame.Finish();
}

void AppendMessageRate(const TConfiguration& configuration, std::uint8_t messageClass, std::uint8_t id, std::string& out) {
    ubx::TFrameWriter frame(out, CfgClass, CfgMsg::Id, CfgMsg::Length);
    unsigned char* payload = frame.Payload();
    Put(payload, CfgMsg::MsgClass, messageClass);
    Put(payload, CfgMsg::MsgId, id);
    const TOutputRow* row = OutputOfMessage(messageClass, id);
    Put(payload, CfgMsg::Uart1Rate, row != nullptr ? configuration.Rate(row->Output) : 0);
    frame.Finish();
}

void AppendRate(const TConfiguration& configuration, std::string& out) {
    ubx::TFrameWriter frame(out, CfgClass, CfgRate::Id, CfgRate::Length);
    Put(frame.Payload(), CfgRate::MeasRate, configuration.MeasRateMs);
    Put(frame.Payload(), CfgRate::NavRate, configuration.NavRate);
    Put(frame.Payload(), CfgRate::TimeRef, configuration.TimeRef);
    frame.Finish();
}

// The navigation settings of a receiver left at its defaults but for its dynamic model.
void AppendNavigation(const TConfiguration& configuration, std::string& out) {
    constexpr std::int64_t AllSettings = 0xFFFF;
    constexpr std::int64_t AutoFix = 3;
    constexpr std::int64_t FixedAltVar = 10000;
    constexpr std::int64_t MinElev = 5;
    constexpr std::int64_t Dop = 250;
    constexpr std::int64_t PAcc = 100;
    constexpr std::int64_t TAcc = 300;
    constexpr std::int64_t DgnssTimeout = 60;
    ubx::TFrameWriter frame(out, CfgClass, CfgNav5::Id, CfgNav5::Length);
    unsigned char* payload = frame.Payload();
    Put(payload, CfgNav5::Mask, AllSettings);
    Put(payload, CfgNav5::DynModel, configuration.DynModel);
    Put(payload, CfgNav5::FixMode, AutoFix);
    Put(payload, CfgNav5::FixedAltVar, FixedAltVar);
    Put(payload, CfgNav5::MinElev, MinElev);
    Put(payload, CfgNav5::PDop, Dop);
    Put(payload, CfgNav5::TDop, Dop);
    Put(payload, CfgNav5::PAcc, PAcc);
    Put(payload, CfgNav5::TAcc, TAcc);
    Put(payload, CfgNav5::DgnssTimeout, DgnssTimeout);
    frame.Finish();
}

// Walks the key-value pairs of a VALSET after its header; false when they do not fill it exactly.
template <typename Take>
bool EachValue(std::string_view payload, Take take) {
    std::size_t at = CfgVal::HeaderLength;
    while (at < payload.size()) {
        if (payload.size() - at < 4) {
            return false;
        }
        const std::uint32_t key = KeyAt(payload, at);
        const std::size_t size = ValueSize(key);
        if (size == 0 || payload.size() - at - 4 < size) {
            return false;
        }
        if (!take(key, ValueAt(payload, at + 4, size))) {
            return false;
        }
        at += 4 + size;
    }
    return true;
}

// The keys of a VALGET or VALDEL after its header; nothing when they do not fill it exactly.
std::optional<std::vector<std::uint32_t>> KeysOf(std::string_view payload) {
    if (payload.size() < CfgVal::HeaderLength || (payload.size() - CfgVal::HeaderLength) % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> keys;
    for (std::size_t at = CfgVal::HeaderLength; at < payload.size(); at += 4) {
        keys.push_back(KeyAt(payload, at));
    }
    return keys;
}

void AppendNmea(std::string_view body, std::string& out) {
    nmea::TSentenceWriter sentence(out);
    sentence.Begin({}, body);
    sentence.End();
}

std::vector<std::string_view> FieldsOf(std::string_view body) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = body.find(nmea::FieldSeparator, start);
        fields.push_back(body.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// The number the whole of `text` is; `how` is the base of an integer or the format of a decimal.
template <typename Number, typename How = int>
std::optional<Number> NumberOf(std::string_view text, How how = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, how);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// MediaTek's answer to a command: 3 when it was carried out, 2 when it was valid but could not be.
void AppendMtkAck(std::string_view command, bool succeeded, std::string& out) {
    AppendNmea("PMTK001," + std::string(command) + (succeeded ? ",3" : ",2"), out);
}

// The sentences of PMTK314 in its field order, up to the ZDA at field 17.
constexpr std::array<std::pair<std::size_t, TOutput>, 7> MtkSentenceFields{{
    {0, TOutput::GLL}, {1, TOutput::RMC}, {2, TOutput::VTG}, {3, TOutput::GGA},
    {4, TOutput::GSA}, {5, TOutput::GSV}, {17, TOutput::ZDA},
}};
// The sentences of PCAS03 in its field order.
constexpr std::array<std::pair<std::size_t, TOutput>, 8> CasSentenceFields{{
    {0, TOutput::GGA}, {1, TOutput::GLL}, {2, TOutput::GSA}, {3, TOutput::GSV},
    {4, TOutput::RMC}, {5, TOutput::VTG}, {6, TOutput::ZDA}, {13, TOutput::GST},
}};

// A command as a handler sees it: its fields (0 its name), the configuration it may change, the
// answer it may append to, and the receiver whose factory settings it may bring back.
struct TCommand {
    const std::vector<std::string_view>& Fields;
    TConfiguration& Configuration;
    std::string& Answer;
    const TReceiverProfile* Receiver;
};

// PUBX,40 (a sentence's rate on UART1) and PUBX,41 (UART1's protocols and baud); u-blox does not answer.
bool UbloxCommand(const TCommand& command) {
    const std::vector<std::string_view>& fields = command.Fields;
    TConfiguration& configuration = command.Configuration;
    if (fields.size() < 2) {
        return false;
    }
    constexpr std::size_t RatesFields = 9;  // PUBX,40,msg,ddc,uart1,uart2,usb,spi,reserved
    constexpr std::size_t Uart1Field = 4;
    if (fields[1] == "40" && fields.size() >= RatesFields - 1) {
        const TOutputRow* row = SentenceNamed(fields[2]);
        const std::optional<std::uint8_t> rate = NumberOf<std::uint8_t>(fields[Uart1Field]);
        if (row != nullptr && rate) {
            configuration.SetRate(row->Output, *rate);
        }
        return true;
    }
    constexpr std::size_t ProtocolFields = 7;  // PUBX,41,port,in,out,baud,autobauding
    if (fields[1] == "41" && fields.size() >= ProtocolFields) {
        const auto port = NumberOf<unsigned>(fields[2]);
        const auto in = NumberOf<std::uint16_t>(fields[3], 16);
        const auto out = NumberOf<std::uint16_t>(fields[4], 16);
        const auto baud = NumberOf<std::uint32_t>(fields[5]);
        if (port == CfgPrt::Uart1 && in && out && baud && *baud > 0) {
            configuration.InProtocols = *in;
            configuration.OutProtocols = *out;
            configuration.Baud = *baud;
        }
        return true;
    }
    return false;
}

// PMTK220,<ms>: the interval between fixes.
bool MtkRate(const TCommand& command) {
    const std::vector<std::string_view>& fields = command.Fields;
    constexpr std::uint16_t Fastest = 100;
    constexpr std::uint16_t Slowest = 10000;
    const auto interval = fields.size() == 2 ? NumberOf<std::uint16_t>(fields[1]) : std::nullopt;
    const bool valid = interval && *interval >= Fastest && *interval <= Slowest;
    if (valid) {
        command.Configuration.MeasRateMs = *interval;
        command.Configuration.NavRate = 1;
    }
    AppendMtkAck("220", valid, command.Answer);
    return true;
}

// PMTK314,<rate>...: each sentence's rate in MtkSentenceFields' order; -1 the receiver's own.
bool MtkSentenceRates(const TCommand& command) {
    const std::vector<std::string_view>& fields = command.Fields;
    TConfiguration& configuration = command.Configuration;
    constexpr std::size_t FewestFields = 1 + 6;
    constexpr std::size_t MostFields = 1 + 20;
    constexpr std::uint8_t MostRate = 5;
    if (fields.size() == 2 && fields[1] == "-1") {
        TakeFactoryRates(command.Receiver, configuration);
        AppendMtkAck("314", true, command.Answer);
        return true;
    }
    bool valid = fields.size() >= FewestFields && fields.size() <= MostFields;
    for (std::size_t index = 1; valid && index < fields.size(); ++index) {
        const auto rate = NumberOf<std::uint8_t>(fields[index]);
        valid = rate && *rate <= MostRate;
    }
    if (valid) {
        for (const auto& [field, output] : MtkSentenceFields) {
            const std::size_t at = field + 1;
            configuration.SetRate(output, at < fields.size() ? *NumberOf<std::uint8_t>(fields[at]) : 0);
        }
    }
    AppendMtkAck("314", valid, command.Answer);
    return true;
}

// PCAS02,<ms>: the interval between fixes, one of CASIC's five; unanswered.
bool CasRate(const TCommand& command) {
    const std::vector<std::string_view>& fields = command.Fields;
    constexpr std::array<std::uint16_t, 5> Intervals{100, 200, 250, 500, 1000};
    const auto interval = fields.size() == 2 ? NumberOf<std::uint16_t>(fields[1]) : std::nullopt;
    if (interval && std::find(Intervals.begin(), Intervals.end(), *interval) != Intervals.end()) {
        command.Configuration.MeasRateMs = *interval;
        command.Configuration.NavRate = 1;
    }
    return true;
}

// PCAS03,<rate>...: each sentence's rate in CasSentenceFields' order, all or none; unanswered.
bool CasSentenceRates(const TCommand& command) {
    const std::vector<std::string_view>& fields = command.Fields;
    constexpr std::uint8_t MostRate = 9;
    TConfiguration changed = command.Configuration;
    for (const auto& [field, output] : CasSentenceFields) {
        const std::size_t at = field + 1;
        if (at >= fields.size() || fields[at].empty()) {
            continue;  // an empty field keeps the sentence's rate
        }
        const auto rate = NumberOf<std::uint8_t>(fields[at]);
        if (!rate || *rate > MostRate) {
            return true;  // refused whole; CASIC receivers do not answer
        }
        changed.SetRate(output, *rate);
    }
    command.Configuration = changed;
    return true;
}

// ST's Teseo: parameters of its configuration blocks, set and read by PSTMSETPAR and PSTMGETPAR.
// Changes are honoured from the next epoch at once, as the other receivers' are, rather than held
// until PSTMSAVEPAR and PSTMSRR: a driver that saves and resets sees the same result.
namespace Pstm {
// The configuration the receiver runs on; the default and stored blocks are not kept.
constexpr char CurrentBlock = '1';
constexpr std::size_t IdDigits = 3;

enum class TParameter : std::uint8_t { Baud, MessagesLow, MessagesHigh, FixRate };
constexpr std::array<std::pair<unsigned, TParameter>, 4> Parameters{{
    {102, TParameter::Baud}, {201, TParameter::MessagesLow}, {228, TParameter::MessagesHigh}, {303, TParameter::FixRate},
}};

// The NMEA port's speeds by their codes.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 9> BaudCodes{{
    {0x4, 4800}, {0x5, 9600}, {0x7, 19200}, {0x8, 38400}, {0x9, 57600},
    {0xA, 115200}, {0xB, 230400}, {0xC, 460800}, {0xD, 921600},
}};

// The bit of each sentence written in the 64-bit message list: 201 holds its low 32 bits, 228 its high.
constexpr unsigned HighShift = 32;
constexpr std::array<std::pair<TOutput, std::uint64_t>, 9> MessageBits{{
    {TOutput::GGA, 0x2}, {TOutput::GSA, 0x4}, {TOutput::GST, 0x8},
    {TOutput::VTG, 0x10}, {TOutput::RMC, 0x40}, {TOutput::GSV, 0x80000},
    {TOutput::GLL, 0x100000}, {TOutput::ZDA, 0x1000000}, {TOutput::GBS, std::uint64_t{0x1} << HighShift},
}};

// What a SETPAR's mode does with a mask: overwrite it, set the value's bits, clear them.
enum class TMode : std::uint8_t { Overwrite, Set, Clear };

// The rate's limits, in milliseconds between fixes.
constexpr double FastestMs = 100;
constexpr double SlowestMs = 10000;

// The version lines of the LIV4F captured, in the order it writes them, with the library id that asks for each.
constexpr std::array<std::pair<unsigned, std::string_view>, 4> Versions{{
    {0, "GNSSLIB_9749c549631df_ARM"},
    {1, "FreeRTOS_V10.4.3_ARM"},
    {4, "BINIMG_STA8041_4.6.8.5.9_ARM"},
    {7, "SWCFG_86065331"},
}};
constexpr unsigned AllVersions = 255;
} // namespace Pstm

// Where the half of the message list a parameter holds starts.
constexpr unsigned ShiftOf(Pstm::TParameter parameter) {
    return parameter == Pstm::TParameter::MessagesHigh ? Pstm::HighShift : 0U;
}

// The message list: a bit for each sentence whose rate is on, and the bits kept for the others.
std::uint64_t MessageListOf(const TConfiguration& configuration) {
    std::uint64_t list = configuration.UnwrittenMessages;
    for (const auto& [output, bit] : Pstm::MessageBits) {
        if (configuration.Rate(output) != 0) {
            list |= bit;
        }
    }
    return list;
}

// The configuration whose message list is `list`: a sentence's bit set writes it every epoch.
void TakeMessageList(TConfiguration& configuration, std::uint64_t list) {
    std::uint64_t written = 0;
    for (const auto& [output, bit] : Pstm::MessageBits) {
        written |= bit;
        configuration.SetRate(output, (list & bit) != 0 ? 1 : 0);
    }
    configuration.UnwrittenMessages = list & ~written;
}

// A hex number as ST writes masks and codes, with or without its "0x".
std::optional<std::uint32_t> HexOf(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    constexpr std::size_t MostDigits = 8;
    return text.size() <= MostDigits ? NumberOf<std::uint32_t>(text, 16) : std::nullopt;
}

std::string HexText(std::uint32_t value, bool padded) {
    std::array<char, 16> text{};
    const int size = std::snprintf(text.data(), text.size(), padded ? "0x%08X" : "0x%X", value);
    return std::string(text.data(), static_cast<std::size_t>(size));
}

// The parameter a "1303" names in the current block; nothing for another block or id.
std::optional<Pstm::TParameter> ParameterOf(std::string_view blockAndId) {
    if (blockAndId.size() != 1 + Pstm::IdDigits || blockAndId[0] != Pstm::CurrentBlock) {
        return std::nullopt;
    }
    const std::optional<unsigned> id = NumberOf<unsigned>(blockAndId.substr(1));
    for (const auto& [number, parameter] : Pstm::Parameters) {
        if (id == number) {
            return parameter;
        }
    }
    return std::nullopt;
}

// The parameter's value in the form it is set in; nothing when it has none to give.
std::optional<std::string> ParameterText(const TConfiguration& configuration, Pstm::TParameter parameter) {
    switch (parameter) {
    case Pstm::TParameter::Baud:
        for (const auto& [code, baud] : Pstm::BaudCodes) {
            if (baud == configuration.Baud) {
                return HexText(code, false);
            }
        }
        return std::nullopt;
    case Pstm::TParameter::MessagesLow:
    case Pstm::TParameter::MessagesHigh:
        return HexText(static_cast<std::uint32_t>(MessageListOf(configuration) >> ShiftOf(parameter)), true);
    case Pstm::TParameter::FixRate: {
        std::array<char, 32> text{};
        const int size = std::snprintf(text.data(), text.size(), "%.6f", static_cast<double>(configuration.IntervalMs()) / static_cast<double>(units::MillisPerSecond));
        return std::string(text.data(), static_cast<std::size_t>(size));
    }
    }
    return std::nullopt;
}

// Gives `value` to the parameter by `mode`; false, changing nothing, for a value or mode it does not take.
bool SetParameter(TConfiguration& configuration, Pstm::TParameter parameter, std::string_view value, Pstm::TMode mode) {
    switch (parameter) {
    case Pstm::TParameter::Baud: {
        const std::optional<std::uint32_t> code = HexOf(value);
        const auto* row = std::find_if(Pstm::BaudCodes.begin(), Pstm::BaudCodes.end(),
                                       [&](const auto& entry) { return code == entry.first; });
        if (mode != Pstm::TMode::Overwrite || row == Pstm::BaudCodes.end()) {
            return false;
        }
        configuration.Baud = row->second;
        return true;
    }
    case Pstm::TParameter::MessagesLow:
    case Pstm::TParameter::MessagesHigh: {
        const std::optional<std::uint32_t> bits = HexOf(value);
        if (!bits) {
            return false;
        }
        const unsigned shift = ShiftOf(parameter);
        const std::uint64_t list = MessageListOf(configuration);
        const auto half = static_cast<std::uint32_t>(list >> shift);
        const std::uint32_t next = mode == Pstm::TMode::Set ? (half | *bits) : mode == Pstm::TMode::Clear ? (half & ~*bits) : *bits;
        const std::uint64_t mask = std::uint64_t{0xFFFFFFFFU} << shift;
        TakeMessageList(configuration, (list & ~mask) | (std::uint64_t{next} << shift));
        return true;
    }
    case Pstm::TParameter::FixRate: {
        // A decimal such as "0.2", as ST writes times.
        const std::optional<double> seconds = NumberOf<double>(value, std::chars_format::fixed);
        if (mode != Pstm::TMode::Overwrite || !seconds) {
            return false;
        }
        const double ms = *seconds * static_cast<double>(units::MillisPerSecond);
        if (!(ms >= Pstm::FastestMs && ms <= Pstm::SlowestMs)) {
            return false;
        }
        configuration.MeasRateMs = static_cast<std::uint16_t>(std::lround(ms));
        configuration.NavRate = 1;
        return true;
    }
    }
    return false;
}

// PSTMSETPAR,<block><id>,<value>[,<mode>]: answered OK with the parameter set, or an error.
bool TeseoSetParameter(const TCommand& command) {
    const std::vector<std::string_view>& fields = command.Fields;
    std::string& answer = command.Answer;
    constexpr std::size_t Fewest = 3;
    constexpr std::size_t Most = 4;
    const std::optional<Pstm::TParameter> parameter = fields.size() >= Fewest ? ParameterOf(fields[1]) : std::nullopt;
    const std::optional<unsigned> mode = fields.size() == Most ? NumberOf<unsigned>(fields[3]) : std::optional<unsigned>(0);
    constexpr unsigned LastMode = static_cast<unsigned>(Pstm::TMode::Clear);
    if (fields.size() <= Most && parameter && mode && *mode <= LastMode &&
        SetParameter(command.Configuration, *parameter, fields[2], static_cast<Pstm::TMode>(*mode))) {
        AppendNmea("PSTMSETPAROK," + std::string(fields[1]), answer);
        return true;
    }
    AppendNmea("PSTMSETPARERROR", answer);
    return true;
}

// PSTMGETPAR,<block><id>: the parameter as a SETPAR that would set it, or an error.
bool TeseoGetParameter(const TCommand& command) {
    const std::vector<std::string_view>& fields = command.Fields;
    const std::optional<Pstm::TParameter> parameter = fields.size() == 2 ? ParameterOf(fields[1]) : std::nullopt;
    const std::optional<std::string> value = parameter ? ParameterText(command.Configuration, *parameter) : std::nullopt;
    if (value) {
        AppendNmea("PSTMSETPAR," + std::string(fields[1]) + "," + *value, command.Answer);
        return true;
    }
    AppendNmea("PSTMGETPARERROR", command.Answer);
    return true;
}

bool TeseoSaveParameters(const TCommand& command) {
    AppendNmea("PSTMSAVEPAROK", command.Answer);
    return true;
}

// A reset keeps the configuration, which is already the one the receiver runs on; it writes nothing.
bool TeseoReset(const TCommand&) { return true; }

// PSTMGETSWVER[,<library>]: the version line asked for, or all of them for 255 or none.
bool TeseoVersion(const TCommand& command) {
    const std::vector<std::string_view>& fields = command.Fields;
    std::string& answer = command.Answer;
    const std::optional<unsigned> library = fields.size() == 1 ? std::optional<unsigned>(Pstm::AllVersions)
                                            : fields.size() == 2 ? NumberOf<unsigned>(fields[1])
                                                                 : std::nullopt;
    bool found = false;
    for (const auto& [id, version] : Pstm::Versions) {
        if (library == id || library == Pstm::AllVersions) {
            AppendNmea("PSTMVER," + std::string(version), answer);
            found = true;
        }
    }
    if (!found) {
        AppendNmea("PSTMGETSWVERERROR", answer);
    }
    return true;
}

// Each NMEA command a receiver may take, with the set it belongs to and what carries it out.
struct TCommandRow {
    std::string_view Name;
    unsigned Set;
    bool (*Run)(const TCommand&);
};
constexpr std::array<TCommandRow, 10> NmeaCommands{{
    {"PUBX", PubxCommands, UbloxCommand},
    {"PMTK220", PmtkCommands, MtkRate},
    {"PMTK314", PmtkCommands, MtkSentenceRates},
    {"PCAS02", PcasCommands, CasRate},
    {"PCAS03", PcasCommands, CasSentenceRates},
    {"PSTMSETPAR", PstmCommands, TeseoSetParameter},
    {"PSTMGETPAR", PstmCommands, TeseoGetParameter},
    {"PSTMSAVEPAR", PstmCommands, TeseoSaveParameters},
    {"PSTMSRR", PstmCommands, TeseoReset},
    {"PSTMGETSWVER", PstmCommands, TeseoVersion},
}};

} // namespace

unsigned CommandSetsOf(const TSkyReceiver& sky) {
    if (sky.SimulatorBurst()) {
        return 0;
    }
    if (const TReceiverProfile* receiver = sky.Options().Receiver) {
        const bool f9 = receiver->UbxModel == ubx::TReceiverModel::ZedF9P;
        const std::array<std::pair<TCommandSet, unsigned>, 5> Sets{{
            {TCommandSet::Ubx, UbxCommands | (f9 ? UbxValueCommands : 0U)},
            {TCommandSet::Pubx40, PubxCommands},
            {TCommandSet::Pmtk, PmtkCommands},
            {TCommandSet::Pcas, PcasCommands},
            {TCommandSet::Pstm, PstmCommands},
        }};
        unsigned sets = 0;
        for (const auto& [set, listened] : Sets) {
            sets |= receiver->Answers(set) ? listened : 0U;
        }
        return sets;
    }
    if (!sky.WritesUbx()) {
        return PmtkCommands | PcasCommands;
    }
    const unsigned values = sky.Model() == ubx::TReceiverModel::ZedF9P ? UbxValueCommands : 0U;
    return UbxCommands | PubxCommands | values;
}

std::uint16_t OutputMaskOf(TProtocol protocol) {
    switch (protocol) {
    case TProtocol::Nmea: return NmeaMask;
    case TProtocol::Ubx: return UbxMask;
    case TProtocol::Both: return UbxMask | NmeaMask;
    }
    return NmeaMask;
}

void AppendAck(std::uint8_t messageClass, std::uint8_t id, bool acknowledged, std::string& out) {
    const std::array<char, 2> payload{static_cast<char>(messageClass), static_cast<char>(id)};
    AppendFrame(AckClass, acknowledged ? AckId : NakId, std::string_view(payload.data(), payload.size()), out);
}

TListener::TListener(unsigned commandSets, ubx::TReceiverModel model, TConfiguration configuration,
                     const TReceiverProfile* receiver)
    : FSets(commandSets), FModel(model), FReceiver(receiver), FConfiguration(configuration) {}

void TListener::SetReceiver(unsigned commandSets, ubx::TReceiverModel model, const TReceiverProfile* receiver) {
    FSets = commandSets;
    FModel = model;
    FReceiver = receiver;
}

void TListener::Feed(std::string_view input, TListened& out) {
    FPending.append(input);
    const std::string_view bytes = FPending;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::string_view rest = bytes.substr(at);
        const TConfiguration before = FConfiguration;
        std::string name;
        std::size_t taken = 0;
        bool wait = false;
        bool understood = false;
        if (static_cast<unsigned char>(rest[0]) == ubx::SyncChar1) {
            const ubx::TScanResult scan = ubx::ScanFrame(rest);
            wait = scan.Step == ubx::TScanStep::NeedMore;
            if (scan.Step == ubx::TScanStep::Frame) {
                taken = scan.Frame.Size;
                understood = OnFrame(scan.Frame, out.Answer);
                name = CommandName(scan.Frame);
            }
        } else if (rest[0] == nmea::SentenceStart) {
            const nmea::TCommandScan scan = nmea::ScanCommand(rest);
            wait = scan.Step == nmea::TCommandStep::NeedMore;
            if (scan.Step == nmea::TCommandStep::Command) {
                taken = scan.Size;
                understood = OnCommand(scan.Body, out.Answer);
                name = scan.Body.substr(0, scan.Body.find(nmea::FieldSeparator, scan.Body.starts_with("PUBX") ? 5 : 0));
            }
        }
        if (wait) {
            break;
        }
        if (taken == 0) {
            ++FCounts.UnknownBytes;
            ++at;
            continue;
        }
        if (understood) {
            ++FCounts.Commands;
            const std::vector<std::string> changes = Differences(before, FConfiguration);
            if (!changes.empty()) {
                std::string line = name;
                for (std::size_t index = 0; index < changes.size(); ++index) {
                    line += (index == 0 ? ": " : ", ") + changes[index];
                }
                out.Changes.push_back(std::move(line));
            }
        } else {
            FCounts.UnknownBytes += taken;
        }
        at += taken;
    }
    FPending.erase(0, at);
}

bool TListener::OnFrame(const ubx::TFrameView& frame, std::string& answer) {
    if ((FSets & UbxCommands) == 0) {
        return false;
    }
    if (frame.Class == ubx::MonVer::Message.Class && frame.Id == ubx::MonVer::Message.Id && frame.Payload.empty()) {
        ubx::AppendVersion(FModel, answer);
        return true;
    }
    if (frame.Class != CfgClass) {
        return false;
    }
    const bool taken = OnConfigurationFrame(frame, answer);
    AppendAck(frame.Class, frame.Id, taken, answer);
    return true;
}

bool TListener::OnConfigurationFrame(const ubx::TFrameView& frame, std::string& answer) {
    const std::string_view payload = frame.Payload;
    TConfiguration& configuration = FConfiguration;
    switch (frame.Id) {
    case CfgPrt::Id:
        if (payload.empty() || (payload.size() == 1 && Get(payload, CfgPrt::PortId) == CfgPrt::Uart1)) {
            AppendPort(configuration, answer);
            return true;
        }
        if (payload.size() != CfgPrt::Length) {
            return false;
        }
        if (Get(payload, CfgPrt::PortId) == CfgPrt::Uart1) {
            if (Get(payload, CfgPrt::BaudRate) == 0) {
                return false;
            }
            configuration.Baud = static_cast<std::uint32_t>(Get(payload, CfgPrt::BaudRate));
            configuration.InProtocols = static_cast<std::uint16_t>(Get(payload, CfgPrt::InProtoMask));
            configuration.OutProtocols = static_cast<std::uint16_t>(Get(payload, CfgPrt::OutProtoMask));
        }
        return true;
    case CfgMsg::Id: {
        if (payload.size() < CfgMsg::PollLength) {
            return false;
        }
        const auto messageClass = static_cast<std::uint8_t>(Get(payload, CfgMsg::MsgClass));
        const auto id = static_cast<std::uint8_t>(Get(payload, CfgMsg::MsgId));
        const TOutputRow* row = OutputOfMessage(messageClass, id);
        if (payload.size() == CfgMsg::PollLength) {
            AppendMessageRate(configuration, messageClass, id, answer);
            return true;
        }
        const TField rate = payload.size() == CfgMsg::CurrentPortLength ? CfgMsg::CurrentRate
                            : payload.size() == CfgMsg::Length      ? CfgMsg::Uart1Rate
                                                                    : TField{};
        if (rate.Offset == 0) {
            return false;
        }
        if (row != nullptr) {
            configuration.SetRate(row->Output, static_cast<std::uint8_t>(Get(payload, rate)));
        }
        return true;
    }
    case CfgRate::Id: {
        if (payload.empty()) {
            AppendRate(configuration, answer);
            return true;
        }
        if (payload.size() != CfgRate::Length) {
            return false;
        }
        const std::int64_t measRate = Get(payload, CfgRate::MeasRate);
        const std::int64_t navRate = Get(payload, CfgRate::NavRate);
        const std::int64_t timeRef = Get(payload, CfgRate::TimeRef);
        if (measRate < CfgRate::FastestMeasRate || navRate < 1 || navRate > CfgRate::MostNavRate ||
            timeRef > CfgRate::LastTimeRef) {
            return false;
        }
        configuration.MeasRateMs = static_cast<std::uint16_t>(measRate);
        configuration.NavRate = static_cast<std::uint16_t>(navRate);
        configuration.TimeRef = static_cast<std::uint16_t>(timeRef);
        return true;
    }
    case CfgNav5::Id: {
        if (payload.empty()) {
            AppendNavigation(configuration, answer);
            return true;
        }
        if (payload.size() != CfgNav5::Length) {
            return false;
        }
        if ((Get(payload, CfgNav5::Mask) & CfgNav5::DynamicsBit) != 0) {
            const auto model = static_cast<std::uint8_t>(Get(payload, CfgNav5::DynModel));
            if (std::find(CfgNav5::DynModels.begin(), CfgNav5::DynModels.end(), model) == CfgNav5::DynModels.end()) {
                return false;
            }
            configuration.DynModel = model;
        }
        return true;
    }
    case CfgCfg::Id: return payload.size() == CfgCfg::Length || payload.size() == CfgCfg::LengthWithDevice;
    default: break;
    }
    if ((FSets & UbxValueCommands) == 0 || payload.size() < CfgVal::HeaderLength) {
        return false;
    }
    if (frame.Id == CfgVal::SetId) {
        TConfiguration changed = configuration;
        const bool valid = EachValue(payload, [&](std::uint32_t key, std::uint64_t value) {
            std::optional<TConfiguration> next = WithValue(changed, key, value);
            if (next) {
                changed = *next;
            }
            return next.has_value();
        });
        if (!valid) {
            return false;
        }
        // Only the RAM layer is what the receiver runs on; the others keep it for later starts.
        if ((Get(payload, CfgVal::Layers) & CfgVal::RamLayer) != 0) {
            configuration = changed;
        }
        return true;
    }
    const std::optional<std::vector<std::uint32_t>> keys = KeysOf(payload);
    if (!keys || keys->empty()) {
        return false;
    }
    if (!std::all_of(keys->begin(), keys->end(), [&](std::uint32_t key) { return ValueOf(configuration, key).has_value(); })) {
        return false;
    }
    if (frame.Id == CfgVal::DelId) {
        return true;
    }
    if (frame.Id != CfgVal::GetId || Get(payload, CfgVal::Version) != 0) {
        return false;
    }
    std::string values(payload.substr(0, CfgVal::HeaderLength));
    values[0] = static_cast<char>(CfgVal::GetAnswerVersion);
    for (const std::uint32_t key : *keys) {
        const std::uint64_t value = *ValueOf(configuration, key);
        for (unsigned byte = 0; byte < 4; ++byte) {
            values += static_cast<char>((key >> (8U * byte)) & 0xFFU);
        }
        for (std::size_t byte = 0; byte < ValueSize(key); ++byte) {
            values += static_cast<char>((value >> (8U * byte)) & 0xFFU);
        }
    }
    AppendFrame(CfgClass, CfgVal::GetId, values, answer);
    return true;
}

bool TListener::OnCommand(std::string_view body, std::string& answer) {
    const std::vector<std::string_view> fields = FieldsOf(body);
    for (const TCommandRow& row : NmeaCommands) {
        if (row.Name == fields[0] && (FSets & row.Set) != 0) {
            return row.Run(TCommand{fields, FConfiguration, answer, FReceiver});
        }
    }
    return false;
}

} // namespace norvgps::receiver
