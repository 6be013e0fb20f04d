// The simulator's state and its checks, activation of the virtual port, and the
// sending and logging of a burst. The sentences themselves are in Sentences.cpp.
#include "simulator/NorvGPSSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace norvgps {
namespace {

// Port names by TCommPort value, in the enumeration's order.
constexpr const char* kPortNames[] = {"COM5", "COM6", "COM7", "COM8", "COM9"};
constexpr const char* kDefaultPortName = "COM5";

constexpr const char* kPortConflictAdvice = " Before changing the port you must close any application which use it.";

constexpr const char* kLogFileName = "NMEA.log";
constexpr char kPathSeparator = '/';
constexpr const char* kLogRecordEnd = "\r\n";

constexpr const char* kNotActiveFailure = "The simulator is not active.";
constexpr const char* kPortWriteFailure = "Cannot write to the port: ";
constexpr const char* kLogWriteFailure = "Cannot write the log ";
constexpr const char* kFailureSeparator = "; ";

// Limits and resolution of SetPositionDegrees.
constexpr double kMaxLatitudeDegrees = 90.0;
constexpr double kMaxLongitudeDegrees = 180.0;
constexpr long long kMinutesPerDegree = 60;
constexpr long long kFractionsPerMinute = 10000;
constexpr long long kSecondsPerMinute = 60;
constexpr long long kFractionsPerDegree = kMinutesPerDegree * kFractionsPerMinute;

// One coordinate split into whole degrees, whole minutes and ten-thousandths of a minute.
struct TAngleParts {
    bool Negative = false;
    std::int32_t Degree = 0;
    std::int32_t Minute = 0;
    double Second = 0.0;
};

TAngleParts SplitDegrees(double degrees)
{
    const long long units = std::llround(std::fabs(static_cast<long double>(degrees)) *
                                         static_cast<long double>(kFractionsPerDegree));
    TAngleParts parts;
    parts.Negative = degrees < 0 && units != 0;
    parts.Degree = static_cast<std::int32_t>(units / kFractionsPerDegree);
    parts.Minute = static_cast<std::int32_t>(units % kFractionsPerDegree / kFractionsPerMinute);
    // The nearest double to the exact seconds, which the sentences round back to the same fraction.
    const long long fraction = units % kFractionsPerMinute;
    parts.Second = static_cast<double>(fraction * kSecondsPerMinute) / static_cast<double>(kFractionsPerMinute);
    return parts;
}

class TStandardErrorReport final : public TErrorReport {
public:
    void ShowError(const std::string& text) override { std::cerr << text << '\n' << std::flush; }
};

} // namespace

std::unique_ptr<TErrorReport> MakeStandardErrorReport()
{
    return std::make_unique<TStandardErrorReport>();
}

TNorvGPSSimulator::TNorvGPSSimulator(TSimulatorSeams seams)
    : FDeviceMap(std::move(seams.DeviceMap)),
      FClock(std::move(seams.Clock)),
      FRegional(std::move(seams.Regional)),
      FErrorReport(std::move(seams.ErrorReport)),
      FFileSystem(std::move(seams.FileSystem))
{
    FMessageAlert = true;
    FNMEALog = false;
    FGPGLL_Enabled = true;
    FGPGGA_Enabled = true;
    FGPVTG_Enabled = true;
    FGPRMC_Enabled = true;
    FGPGSA_Enabled = true;
    FGPGSV_Enabled = true;
    FGPZDA_Enabled = true;
    FPortName = kDefaultPortName;

    if (!FDeviceMap) {
        FDeviceMap = MakeSerialDeviceMap();
    }
    if (!FClock) {
        FClock = MakeSystemClock();
    }
    if (!FRegional) {
        FRegional = MakeEnvironmentRegionalSettings();
    }
    if (!FErrorReport) {
        FErrorReport = MakeStandardErrorReport();
    }
    if (!FFileSystem) {
        FFileSystem = MakePosixFileSystem();
    }
    FPort = seams.Port ? std::move(seams.Port) : MakePtyPort();
    FPort->SetDeleteOnExit(true);
}

TNorvGPSSimulator::~TNorvGPSSimulator()
{
    if (!FPort) {
        return;
    }
    try {
        FPort->DeletePort();
    } catch (...) {
        // Nothing can be reported from here; the port goes with its owner.
    }
}

void TNorvGPSSimulator::ShowMessage(const std::string& text)
{
    if (FMessageAlert) {
        FErrorReport->ShowError(text);
    }
}

// Every validating setter: store a value within its limit, or keep the field and report the refusal.
template <typename Value>
void TNorvGPSSimulator::StoreWithin(Value& field, Value value, TLimitedField limited)
{
    const TStateLimit& limit = LimitOf(limited);
    if (limit.Accepts(static_cast<double>(value))) {
        field = value;
    } else {
        ShowMessage(limit.Message);
    }
}

void TNorvGPSSimulator::SetLatitude_Degree(std::int32_t value)
{
    StoreWithin(FLatitude_Degree, value, TLimitedField::LatitudeDegree);
}

void TNorvGPSSimulator::SetLatitude_Minute(std::int32_t value)
{
    StoreWithin(FLatitude_Minute, value, TLimitedField::LatitudeMinute);
}

void TNorvGPSSimulator::SetLatitude_Second(double value)
{
    StoreWithin(FLatitude_Second, value, TLimitedField::LatitudeSecond);
}

void TNorvGPSSimulator::SetLongitude_Degree(std::int32_t value)
{
    StoreWithin(FLongitude_Degree, value, TLimitedField::LongitudeDegree);
}

void TNorvGPSSimulator::SetLongitude_Minute(std::int32_t value)
{
    StoreWithin(FLongitude_Minute, value, TLimitedField::LongitudeMinute);
}

void TNorvGPSSimulator::SetLongitude_Second(double value)
{
    StoreWithin(FLongitude_Second, value, TLimitedField::LongitudeSecond);
}

void TNorvGPSSimulator::SetHeading(double value)
{
    StoreWithin(FHeading, value, TLimitedField::Heading);
}

void TNorvGPSSimulator::SetPositionDegrees(double latitude, double longitude)
{
    if (!std::isfinite(latitude) || std::fabs(latitude) > kMaxLatitudeDegrees) {
        throw std::invalid_argument("Latitude must be a number of degrees between -90 and 90.");
    }
    if (!std::isfinite(longitude) || std::fabs(longitude) > kMaxLongitudeDegrees) {
        throw std::invalid_argument("Longitude must be a number of degrees between -180 and 180.");
    }
    const TAngleParts lat = SplitDegrees(latitude);
    const TAngleParts lon = SplitDegrees(longitude);
    FLatitude_Direction = lat.Negative ? TLatDirection::South : TLatDirection::North;
    FLatitude_Degree = lat.Degree;
    FLatitude_Minute = lat.Minute;
    FLatitude_Second = lat.Second;
    FLongitude_Direction = lon.Negative ? TLongDirection::West : TLongDirection::East;
    FLongitude_Degree = lon.Degree;
    FLongitude_Minute = lon.Minute;
    FLongitude_Second = lon.Second;
}

TCommPort TNorvGPSSimulator::GetPort()
{
    for (std::size_t i = 0; i < std::size(kPortNames); ++i) {
        if (FPortName == kPortNames[i]) {
            return static_cast<TCommPort>(i);
        }
    }
    FPortName = kDefaultPortName;
    return TCommPort::COM5;
}

void TNorvGPSSimulator::SetPort(TCommPort value)
{
    const auto index = static_cast<std::size_t>(value);
    FPortName = index < std::size(kPortNames) ? kPortNames[index] : kDefaultPortName;
}

void TNorvGPSSimulator::SetActive(bool value)
{
    if (value == FActive) {
        return;
    }
    if (!value) {
        FPort->ClosePort();
        FPort->DeletePort();
        FActive = false;
        return;
    }

    FPort->DeletePort();
    const std::vector<TSerialDeviceEntry> entries = FDeviceMap->ReadEntries();
    const auto virtualEntry = std::find_if(entries.begin(), entries.end(), [](const TSerialDeviceEntry& entry) {
        return entry.DeviceName.starts_with(kVirtualDevicePrefix);
    });
    if (virtualEntry == entries.end()) {
        FPort->DeletePort();
        if (!FPort->CreatePort(FPortName)) {
            throw std::runtime_error("Cannot create virtual port " + FPortName + ": " + FPort->FailureReason());
        }
    } else if (virtualEntry->PortName == FPortName) {
        if (!FPort->IsPortOpen() && !FPort->OpenPort(virtualEntry->PortName)) {
            throw std::runtime_error("Cannot open virtual port " + FPortName + ": " + FPort->FailureReason());
        }
    } else {
        FPort->DeletePort();
        ShowMessage(virtualEntry->PortName + "-" + FPortName + kPortConflictAdvice);
        return;
    }
    FActive = true;
}

// The port, the log and the other outputs each get the burst whatever became of it at the
// others: a port that fails or a reader that stalls never costs the log or a network client a burst.
bool TNorvGPSSimulator::SendData()
{
    // Inactive, SendBurst refuses without reading the clock for a burst that goes nowhere.
    return SendBurst(FActive ? RenderBurst() : std::string());
}

std::string TNorvGPSSimulator::ReadPortInput(std::size_t capacity)
{
    std::string input;
    if (!FActive) {
        return input;
    }
    input.resize(std::min<std::size_t>(capacity, std::numeric_limits<std::int32_t>::max()));
    const std::int32_t count = FPort->ReadData(input.data(), static_cast<std::int32_t>(input.size()));
    input.resize(static_cast<std::size_t>(std::max<std::int32_t>(count, 0)));
    return input;
}

bool TNorvGPSSimulator::AnswerPort(std::string_view answer)
{
    if (!FActive) {
        return false;
    }
    try {
        FPort->WriteData(answer.data(), static_cast<std::int32_t>(answer.size()));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool TNorvGPSSimulator::SendBurst(std::string_view burst)
{
    FLastPortFate.reset();
    FLastPortFailure.clear();
    FLastLogFailure.clear();
    FLastLogError.clear();
    if (!FActive) {
        FLastFailure = kNotActiveFailure;
        FLastPortFailure = kNotActiveFailure;
        return false;
    }

    std::string portFailure;
    try {
        FPort->WriteData(burst.data(), static_cast<std::int32_t>(burst.size()));
        FLastPortFate = FPort->LastFate();
    } catch (const std::exception& error) {
        portFailure = std::string(kPortWriteFailure) + error.what();
    } catch (...) {
        portFailure = std::string(kPortWriteFailure) + "unknown failure";
    }

    std::string logFailure;
    FLastLogError.clear();
    if (FNMEALog) {
        try {
            WriteLog(burst);
        } catch (const std::system_error& error) {
            logFailure = error.what();
            FLastLogError = error.code();
        } catch (const std::exception& error) {
            logFailure = error.what();
        } catch (...) {
            logFailure = std::string(kLogWriteFailure) + "failed";
        }
    }
    FLastPortFailure = portFailure;
    FLastLogFailure = logFailure;

    for (TBurstOutput* output : FOutputs) {
        output->SendBurst(burst);
    }
    FLastFailure = portFailure;
    if (!logFailure.empty()) {
        FLastFailure += (FLastFailure.empty() ? "" : kFailureSeparator) + logFailure;
    }
    return FLastFailure.empty();
}

void TNorvGPSSimulator::WriteLog(std::string_view text)
{
    std::string path = FNMEALogPath;
    if (path.empty()) {
        try {
            path = FFileSystem->ExecutablePath();
        } catch (const std::system_error& error) {
            throw std::system_error(error.code(), std::string(kLogWriteFailure) + "beside the executable");
        }
        const std::size_t separator = path.rfind(kPathSeparator);
        path = separator == std::string::npos ? std::string(kLogFileName)
                                              : path.substr(0, separator + 1) + kLogFileName;
    }

    // The date first, then the time in a second reading of the clock.
    const std::string date = FRegional->ShortDate(FClock->Now());
    const std::string time = FRegional->LongTime(FClock->Now());
    std::string record;
    record.append(date).append(" ").append(time).append(" ").append(text).append(kLogRecordEnd);

    try {
        FFileSystem->AppendToFile(path, record);
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), std::string(kLogWriteFailure) + path);
    }
}

void TNorvGPSSimulator::AttachOutput(TBurstOutput* output)
{
    if (output != nullptr && std::find(FOutputs.begin(), FOutputs.end(), output) == FOutputs.end()) {
        FOutputs.push_back(output);
    }
}

void TNorvGPSSimulator::DetachOutput(TBurstOutput* output)
{
    FOutputs.erase(std::remove(FOutputs.begin(), FOutputs.end(), output), FOutputs.end());
}

} // namespace norvgps
