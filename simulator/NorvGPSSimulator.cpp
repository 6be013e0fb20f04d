// The simulator's state and its checks; the port, the log and the outputs are its outlet's
// (Outlet.cpp), the sentences themselves are in Sentences.cpp.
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
    : FClock(seams.Clock ? std::move(seams.Clock) : MakeSystemClock()),
      FRegional(seams.Regional ? std::move(seams.Regional) : MakeEnvironmentRegionalSettings()),
      FErrorReport(seams.ErrorReport ? std::move(seams.ErrorReport) : MakeStandardErrorReport())
{
    FMessageAlert = true;
    FSentenceEnabled.fill(true);
    FOutlet = std::make_unique<TOutlet>(std::move(seams.Port), std::move(seams.DeviceMap), std::move(seams.FileSystem),
                                        *FClock, *FRegional, [this](const std::string& text) { ShowMessage(text); });
    FOutlet->SetPortName(kDefaultPortName);
}

TNorvGPSSimulator::~TNorvGPSSimulator() = default;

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
        if (FOutlet->PortName() == kPortNames[i]) {
            return static_cast<TCommPort>(i);
        }
    }
    FOutlet->SetPortName(kDefaultPortName);
    return TCommPort::COM5;
}

void TNorvGPSSimulator::SetPort(TCommPort value)
{
    const auto index = static_cast<std::size_t>(value);
    FOutlet->SetPortName(index < std::size(kPortNames) ? kPortNames[index] : kDefaultPortName);
}

// The port, the log and the other outputs each get the burst whatever became of it at the
// others: a port that fails or a reader that stalls never costs the log or a network client a burst.
bool TNorvGPSSimulator::SendData()
{
    // Inactive, SendBurst refuses without reading the clock for a burst that goes nowhere.
    return SendBurst(Active() ? RenderBurst() : std::string());
}

} // namespace norvgps
