// TNorvGPSSimulator: the simulated GPS receiver. It holds the receiver's state,
// renders NMEA 0183 sentences from it, and sends each burst into a virtual
// serial port and, when asked, into NMEA.log beside the executable.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "nmea/Written.h"
#include "simulator/NumberMemo.h"
#include "simulator/Outlet.h"
#include "simulator/StateLimits.h"
#include "port/Platform.h"
#include "port/VSPortLib_TLB.h"

namespace norvgps {

enum class TLatDirection : std::uint8_t { North, South };
enum class TLongDirection : std::uint8_t { East, West };
enum class TCommPort : std::uint8_t { COM5, COM6, COM7, COM8, COM9 };

// Shows an error to the user and returns once it has been dismissed.
class TErrorReport {
public:
    virtual ~TErrorReport() = default;
    virtual void ShowError(const std::string& text) = 0;
};

// The error report of a program without a window: one line on standard error.
std::unique_ptr<TErrorReport> MakeStandardErrorReport();

// What the owner injects; every empty member gets the real implementation.
struct TSimulatorSeams {
    std::unique_ptr<TVSPort> Port;
    std::unique_ptr<TSerialDeviceMap> DeviceMap;
    std::unique_ptr<TClock> Clock;
    std::unique_ptr<TRegionalSettings> Regional;
    std::unique_ptr<TErrorReport> ErrorReport;
    std::unique_ptr<TFileSystem> FileSystem;
};

class TNorvGPSSimulator {
public:
    explicit TNorvGPSSimulator(TSimulatorSeams seams = {});
    ~TNorvGPSSimulator();
    TNorvGPSSimulator(const TNorvGPSSimulator&) = delete;
    TNorvGPSSimulator& operator=(const TNorvGPSSimulator&) = delete;

    // Published properties: a read, and a write that either stores the value or validates it.
    std::int32_t Latitude_Degree() const { return FLatitude_Degree; }
    void SetLatitude_Degree(std::int32_t value);
    std::int32_t Latitude_Minute() const { return FLatitude_Minute; }
    void SetLatitude_Minute(std::int32_t value);
    double Latitude_Second() const { return FLatitude_Second; }
    void SetLatitude_Second(double value);
    TLatDirection Latitude_Direction() const { return FLatitude_Direction; }
    void SetLatitude_Direction(TLatDirection value) { FLatitude_Direction = value; }
    std::int32_t Longitude_Degree() const { return FLongitude_Degree; }
    void SetLongitude_Degree(std::int32_t value);
    std::int32_t Longitude_Minute() const { return FLongitude_Minute; }
    void SetLongitude_Minute(std::int32_t value);
    double Longitude_Second() const { return FLongitude_Second; }
    void SetLongitude_Second(double value);
    TLongDirection Longitude_Direction() const { return FLongitude_Direction; }
    void SetLongitude_Direction(TLongDirection value) { FLongitude_Direction = value; }
    double Altitude() const { return FAltitude; }
    void SetAltitude(double value) { FAltitude = value; }
    double Heading() const { return FHeading; }
    void SetHeading(double value);
    double Speed() const { return FSpeed; }
    void SetSpeed(double value) { FSpeed = value; }
    TLongDirection Declination() const { return FDeclination; }
    void SetDeclination(TLongDirection value) { FDeclination = value; }
    double PDOP() const { return FPDOP; }
    void SetPDOP(double value) { FPDOP = value; }
    double HDOP() const { return FHDOP; }
    void SetHDOP(double value) { FHDOP = value; }
    double VDOP() const { return FVDOP; }
    void SetVDOP(double value) { FVDOP = value; }
    double Geo_Height() const { return FGeo_Height; }
    void SetGeo_Height(double value) { FGeo_Height = value; }
    double Magnetic_Variation() const { return FMagnetic_Variation; }
    void SetMagnetic_Variation(double value) { FMagnetic_Variation = value; }
    double Magnetic_Heading() const { return FMagnetic_Heading; }
    void SetMagnetic_Heading(double value) { FMagnetic_Heading = value; }
    TCommPort GetPort();
    void SetPort(TCommPort value);
    bool GPGLL_Enabled() const { return SentenceEnabled(nmea::ESentenceKind::GLL); }
    void SetGPGLL_Enabled(bool value) { SetSentenceEnabled(nmea::ESentenceKind::GLL, value); }
    bool GPGGA_Enabled() const { return SentenceEnabled(nmea::ESentenceKind::GGA); }
    void SetGPGGA_Enabled(bool value) { SetSentenceEnabled(nmea::ESentenceKind::GGA, value); }
    bool GPVTG_Enabled() const { return SentenceEnabled(nmea::ESentenceKind::VTG); }
    void SetGPVTG_Enabled(bool value) { SetSentenceEnabled(nmea::ESentenceKind::VTG, value); }
    bool GPRMC_Enabled() const { return SentenceEnabled(nmea::ESentenceKind::RMC); }
    void SetGPRMC_Enabled(bool value) { SetSentenceEnabled(nmea::ESentenceKind::RMC, value); }
    bool GPGSA_Enabled() const { return SentenceEnabled(nmea::ESentenceKind::GSA); }
    void SetGPGSA_Enabled(bool value) { SetSentenceEnabled(nmea::ESentenceKind::GSA, value); }
    bool GPGSV_Enabled() const { return SentenceEnabled(nmea::ESentenceKind::GSV); }
    void SetGPGSV_Enabled(bool value) { SetSentenceEnabled(nmea::ESentenceKind::GSV, value); }
    bool GPZDA_Enabled() const { return SentenceEnabled(nmea::ESentenceKind::ZDA); }
    void SetGPZDA_Enabled(bool value) { SetSentenceEnabled(nmea::ESentenceKind::ZDA, value); }
    // The switch of one of the original burst's sentences, the first nmea::OriginalSentenceCount
    // rows of nmea::WrittenSentences; a sentence only a profile writes has none: it reads false and
    // setting it changes nothing.
    bool SentenceEnabled(nmea::ESentenceKind kind) const
    {
        return nmea::IndexOf(kind) < FSentenceEnabled.size() && FSentenceEnabled[nmea::IndexOf(kind)];
    }
    void SetSentenceEnabled(nmea::ESentenceKind kind, bool value)
    {
        if (nmea::IndexOf(kind) < FSentenceEnabled.size()) {
            FSentenceEnabled[nmea::IndexOf(kind)] = value;
        }
    }
    bool MessageAlert() const { return FMessageAlert; }
    void SetMessageAlert(bool value) { FMessageAlert = value; }
    bool NMEALog() const { return FOutlet->Log(); }
    void SetNMEALog(bool value) { FOutlet->SetLog(value); }
    // Where the log goes; empty (the default) means NMEA.log beside the executable.
    const std::string& NMEALogPath() const { return FOutlet->LogPath(); }
    void SetNMEALogPath(std::string value) { FOutlet->SetLogPath(std::move(value)); }
    // Standard NMEA 0183: UTC clock, the standard $GPZDA fields, numbers to a tenth within each
    // sentence's 82 characters, no empty line after the burst.
    bool Strict_NMEA() const { return FStrict_NMEA; }
    void SetStrict_NMEA(bool value) { FStrict_NMEA = value; }

    // Sets the whole position from signed decimal degrees (north and east positive),
    // rounded to the sentences' resolution of 0.0001 minute with the carry taken into
    // minutes and degrees; latitude must lie in [-90, 90] and longitude in [-180, 180].
    void SetPositionDegrees(double latitude, double longitude);

    bool Active() const { return FOutlet->Active(); }
    void Open() { FOutlet->SetActive(true); }
    void Close() { FOutlet->SetActive(false); }

    // Sends one burst into the port (and the log); false when inactive or on any failure.
    bool SendData();
    // Sends a ready burst (a replayed epoch, a profile's rendering) as SendData sends its own:
    // into the port, the log and the outputs, with the same failures.
    bool SendBurst(std::string_view burst) { return FOutlet->Send(burst); }
    // Up to `capacity` of the bytes readers wrote into the port, oldest first; empty while inactive.
    // Throws std::system_error when the port fails.
    std::string ReadPortInput(std::size_t capacity) { return FOutlet->ReadPortInput(capacity); }
    // Writes what the receiver answers a reader into the port alone (not the log, not the outputs);
    // false while inactive or when the port fails.
    bool AnswerPort(std::string_view answer) { return FOutlet->AnswerPort(answer); }
    // Why the last SendData or SendBurst answered false; empty after a success.
    const std::string& LastFailure() const { return FOutlet->LastFailure(); }
    // What the port did with the last burst SendData sent (delivered, no reader, a stalled reader);
    // nothing when the port failed or no burst was sent.
    std::optional<TBurstFate> LastPortFate() const { return FOutlet->LastPortFate(); }
    // Why the port refused the last burst SendData sent, or failed (empty when it took the burst).
    const std::string& LastPortFailure() const { return FOutlet->LastPortFailure(); }
    // Why the last SendData could not write the log (empty when it could or was not asked to), and
    // the system's error behind it when there was one.
    const std::string& LastLogFailure() const { return FOutlet->LastLogFailure(); }
    std::error_code LastLogError() const { return FOutlet->LastLogError(); }
    // The burst text that SendData would send now, read from the state and the clock.
    std::string RenderBurst() const;
    // The same into `text`, whose storage a caller rendering burst after burst keeps; number
    // texts whose values did not change since the last call are not formatted again.
    void RenderBurst(std::string& text);

    // Extra destinations for each sent burst; not owned, detach before destroying them.
    void AttachOutput(TBurstOutput* output) { FOutlet->AttachOutput(output); }
    void DetachOutput(TBurstOutput* output) { FOutlet->DetachOutput(output); }

    // The port control, for hosts that show where the port is.
    const TVSPort& PortControl() const { return FOutlet->Port(); }
    // Paces the port's output at `baud` (0: unpaced); see TVSPort::SetBaud.
    void SetBaud(unsigned baud) { FOutlet->SetBaud(baud); }
    // Where the bursts go, for a host that sends or hears the port and needs nothing of the state.
    TOutlet& Outlet() { return *FOutlet; }
    const TOutlet& Outlet() const { return *FOutlet; }

    static double KmhToKnots(double kmh);
    static double KnotsToKmh(double knots);
    // The text operations of the burst, kept for their callers; each forwards to nmea/, where the
    // burst's writer finds them. nmea::PadLeft:
    static std::string PadLeft(const std::string& text, std::int32_t width, char fill);
    // The two hex digits of nmea::ChecksumOf: of the characters after the first, up to any "*".
    static std::string CalcChecksum(std::string_view sentence);
    // nmea::ReplaceSeparator of the regional settings' decimal separator.
    std::string FixDecimalSeparator(const std::string& text, const std::string& replacement) const;
    // nmea::NumberText: a double as the sentences write it, at most 15 significant digits, "." as separator.
    std::string NumberText(double value) const;

private:
    // The burst into `text`; with `memo`, number texts are taken from and kept in it.
    void RenderInto(std::string& text, std::vector<detail::TNumberMemo>* memo) const;
    void ShowMessage(const std::string& text);
    template <typename Value>
    void StoreWithin(Value& field, Value value, TLimitedField limited);

    // Fields behind the published properties, in their declared order.
    std::int32_t FLatitude_Degree = 0;
    std::int32_t FLatitude_Minute = 0;
    double FLatitude_Second = 0.0;
    TLatDirection FLatitude_Direction = TLatDirection::North;
    TLongDirection FLongitude_Direction = TLongDirection::East;
    std::int32_t FLongitude_Degree = 0;
    std::int32_t FLongitude_Minute = 0;
    double FLongitude_Second = 0.0;
    double FSpeed = 0.0;
    double FHeading = 0.0;
    double FAltitude = 0.0;
    double FMagnetic_Variation = 0.0;
    double FMagnetic_Heading = 0.0;
    TLongDirection FDeclination = TLongDirection::East;
    double FPDOP = 0.0;
    double FHDOP = 0.0;
    double FVDOP = 0.0;
    double FGeo_Height = 0.0;
    // The GPxxx_Enabled switches, by kind.
    std::array<bool, nmea::OriginalSentenceCount> FSentenceEnabled{};
    bool FMessageAlert = false;
    bool FStrict_NMEA = false;

    std::unique_ptr<TClock> FClock;
    std::unique_ptr<TRegionalSettings> FRegional;
    std::unique_ptr<TErrorReport> FErrorReport;
    std::vector<detail::TNumberMemo> FNumberMemo;
    // After the clock and the regional settings, which stamp its log.
    std::unique_ptr<TOutlet> FOutlet;
};

} // namespace norvgps
