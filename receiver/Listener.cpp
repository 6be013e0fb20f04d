#include "receiver/Listener.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "nmea/Checksum.h"
#include "nmea/CommandScanner.h"
#include "ubx/Layout.h"
#include "ubx/Scanner.h"

namespace norvgps::receiver {

namespace {

using ubx::TField;
using ubx::TType;

constexpr std::uint8_t AckClass = 0x05;
constexpr std::uint8_t AckId = 0x01;
constexpr std::uint8_t NakId = 0x00;
constexpr std::uint8_t CfgClass = 0x06;
constexpr std::uint8_t MonClass = 0x0A;
constexpr std::uint8_t MonVerId = 0x04;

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
    const std::array<char, nmea::ChecksumLength> sum = nmea::HexDigits(nmea::XorOf(body));
    out += nmea::SentenceStart;
    out += body;
    out += nmea::ChecksumMark;
    out.append(sum.data(), sum.size());
    out += nmea::LineEnd;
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

template <typename Number>
std::optional<Number> NumberOf(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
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

} // namespace

unsigned CommandSetsOf(const TSkyReceiver& sky) {
    if (sky.SimulatorBurst()) {
        return 0;
    }
    if (const TReceiverProfile* receiver = sky.Options().Receiver) {
        const bool f9 = receiver->UbxModel == ubx::TReceiverModel::ZedF9P;
        const std::array<std::pair<TCommandSet, unsigned>, 4> Sets{{
            {TCommandSet::Ubx, UbxCommands | (f9 ? UbxValueCommands : 0U)},
            {TCommandSet::Pubx40, PubxCommands},
            {TCommandSet::Pmtk, PmtkCommands},
            {TCommandSet::Pcas, PcasCommands},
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

TListener::TListener(unsigned commandSets, ubx::TReceiverModel model, TConfiguration configuration)
    : FSets(commandSets), FModel(model), FConfiguration(configuration) {}

void TListener::SetReceiver(unsigned commandSets, ubx::TReceiverModel model) {
    FSets = commandSets;
    FModel = model;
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
    if (frame.Class == MonClass && frame.Id == MonVerId && frame.Payload.empty()) {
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
    const std::string_view command = fields[0];
    TConfiguration& configuration = FConfiguration;
    if (command == "PUBX" && (FSets & PubxCommands) != 0 && fields.size() >= 2) {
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
    if (command == "PMTK220" && (FSets & PmtkCommands) != 0) {
        constexpr std::uint16_t Fastest = 100;
        constexpr std::uint16_t Slowest = 10000;
        const auto interval = fields.size() == 2 ? NumberOf<std::uint16_t>(fields[1]) : std::nullopt;
        const bool valid = interval && *interval >= Fastest && *interval <= Slowest;
        if (valid) {
            configuration.MeasRateMs = *interval;
            configuration.NavRate = 1;
        }
        AppendMtkAck("220", valid, answer);
        return true;
    }
    if (command == "PMTK314" && (FSets & PmtkCommands) != 0) {
        constexpr std::size_t FewestFields = 1 + 6;
        constexpr std::size_t MostFields = 1 + 20;
        constexpr std::uint8_t MostRate = 5;
        if (fields.size() == 2 && fields[1] == "-1") {
            configuration.Rates = TConfiguration{}.Rates;
            AppendMtkAck("314", true, answer);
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
        AppendMtkAck("314", valid, answer);
        return true;
    }
    if (command == "PCAS02" && (FSets & PcasCommands) != 0) {
        constexpr std::array<std::uint16_t, 5> Intervals{100, 200, 250, 500, 1000};
        const auto interval = fields.size() == 2 ? NumberOf<std::uint16_t>(fields[1]) : std::nullopt;
        if (interval && std::find(Intervals.begin(), Intervals.end(), *interval) != Intervals.end()) {
            configuration.MeasRateMs = *interval;
            configuration.NavRate = 1;
        }
        return true;
    }
    if (command == "PCAS03" && (FSets & PcasCommands) != 0) {
        constexpr std::uint8_t MostRate = 9;
        TConfiguration changed = configuration;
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
        configuration = changed;
        return true;
    }
    return false;
}

} // namespace norvgps::receiver
