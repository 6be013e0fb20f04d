// The receiver's sky and sentences as chosen (--sky, --gnss, --mask, --ephemeris, --nmea): what it
// reports at an instant and how that is written. Every front end fills the same TSkyOptions.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/InputError.h"

#include "receiver/FixKind.h"
#include "receiver/NmeaProfile.h"
#include "receiver/Receivers.h"
#include "model/ReceiverReport.h"
#include "sky/Sky.h"
#include "port/InputFile.h"
#include "ubx/Messages.h"

namespace norvgps::receiver {

// fixed: the simulator's eleven satellites; orbits: satellites placed from orbits.
enum class TSkySource : std::uint8_t { Fixed, Orbits };

// What each burst is written in: NMEA sentences, UBX messages, or both (the sentences first).
enum class TProtocol : std::uint8_t { Nmea, Ubx, Both };
// Every protocol, in the order a front end offers them.
inline constexpr std::array Protocols{TProtocol::Nmea, TProtocol::Ubx, TProtocol::Both};

// UBX asked of a receiver that writes the simulator's own burst, which has no report to render.
class TProtocolRefusal : public TInputError {
public:
    using TInputError::TInputError;
};

struct TSkyOptions {
    TSkySource Sky = TSkySource::Fixed;
    std::vector<TGnss> Systems{TGnss::GPS};
    double MaskDegrees = sky::DefaultMaskDegrees;
    // A RINEX navigation file; empty: the nominal constellations.
    std::string EphemerisFile;
    // The NMEA profile; none: the simulator's own form with a fixed sky, profile 2.3 with orbits.
    std::optional<TNmeaProfile> Profile;
    // The receiver whose layout writes the profile's bursts; none: the profile's standard layout.
    const TReceiverProfile* Receiver = nullptr;
    // UBX is written only with a profile or a sky from orbits.
    TProtocol Protocol = TProtocol::Nmea;
    // The kind of fix reported, and for the differential kinds the age of corrections and the station.
    TFixKind Fix = TFixKind::Gps;
    double CorrectionAgeSeconds = DefaultCorrectionAgeSeconds;
    int ReferenceStation = DefaultReferenceStation;
};

// The texts of the options, each read from its one table; std::invalid_argument says what is
// expected. Names are "fixed" and "orbits"; "GP", "GL", "GA", "GB" separated by commas, each at
// most once; "2.3" and "4.11"; a mask from 0 to 90 degrees.
TSkySource SkySourceOf(std::string_view text);
std::vector<TGnss> SystemsOf(std::string_view text);
TNmeaProfile ProfileOf(std::string_view text);
// "nmea", "ubx" or "both".
TProtocol ProtocolOf(std::string_view text);
double CheckedMask(double degrees);
std::string_view NameOf(TSkySource sky);
std::string_view NameOf(TNmeaProfile profile);
std::string_view NameOf(TProtocol protocol);
std::string SystemsText(const std::vector<TGnss>& systems);

// Dilutions the user gave, which replace the ones the sky works out.
struct TGivenDilution {
    std::optional<double> PDOP;
    std::optional<double> HDOP;
    std::optional<double> VDOP;
};

// The dilutions of a fix: each given one as given, the rest from `geometry` so that
// PDOP² = HDOP² + VDOP² holds wherever one of the three was not given (a PDOP given alone scales
// the geometry's HDOP and VDOP). A given value of 0 counts as not given: no geometry has it.
void TakeDilutions(const sky::TDilution& geometry, const TGivenDilution& given, TReceiverReport& report);

class TSkyReceiver {
public:
    // Reads the ephemeris file, if any, opened with `open`: sky::TEphemerisError for a bad file,
    // std::system_error when it cannot be opened or read, TProtocolRefusal for UBX without a
    // profile or a sky from orbits or from a receiver that writes none, TInputError for a fix kind other than gps without one, since
    // the simulator's own burst writes a GPS fix only.
    TSkyReceiver(TSkyOptions options, const TInputFileOpener& open);

    const TSkyOptions& Options() const { return FOptions; }
    // Whether the burst is the simulator's own (fixed sky, no profile), which this class leaves alone.
    bool SimulatorBurst() const;
    // The profile the bursts are written in when they are not the simulator's own.
    TNmeaProfile Profile() const;

    // The report at `truth` (its Time the UTC instant). The fixed sky reports its eleven satellites,
    // orbits the satellites above the mask; either with the dilutions of the used satellites'
    // geometry completed by the given ones as TakeDilutions does, and the chosen kind of fix.
    void Report(const TTruth& truth, const TGivenDilution& given, TReceiverReport& report) const;

    // Writes `report` in the profile for the chosen systems, which it sets in `options`; `options`
    // gives the rest (magnetic fields, geoid separation, sentences). `kept` holds the satellite
    // sentences of the bursts before, for one run's bursts in turn.
    void Render(const TReceiverReport& report, TProfileOptions& options, TSatelliteSentences& kept, std::string& out) const;

    bool WritesNmea() const { return FOptions.Protocol != TProtocol::Ubx; }
    bool WritesUbx() const { return FOptions.Protocol != TProtocol::Nmea; }
    // The u-blox receiver the UBX output stands for: the chosen receiver's, or else a ZED-F9P with
    // profile 4.11 (its default NMEA version), a NEO-M8N with 2.3.
    ubx::TReceiverModel Model() const;
    // Writes `report` as UBX messages on the GPS time of the ephemerides' leap seconds; `opening`
    // puts the receiver's MON-VER before them.
    void RenderUbx(const TReceiverReport& report, ubx::TEpochContext context, bool opening, std::string& out) const;

private:
    TSkyOptions FOptions;
    std::optional<sky::TOrbitSky> FOrbits;
    // The fixed sky's used satellites never move, so their geometry is worked out once.
    sky::TDilution FFixedGeometry;
};

} // namespace norvgps::receiver
