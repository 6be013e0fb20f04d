/*
 * Turns the texts of the sky options into typed values and back, and builds from those values a
 * receiver that fills a report for an instant and writes it as NMEA or UBX. The constructor
 * refuses combinations that cannot be written, then either works out the fixed sky's dilutions or
 * loads orbits, from the nominal constellations or from a navigation file. Whether FOrbits holds a
 * value is what the later methods branch on, so it decides where satellites, systems and leap
 * seconds come from. Report fills the caller's report first, and Render or RenderUbx then write
 * it; none of the three changes the receiver.
 */
#include "receiver/SkyReceiver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <istream>
#include <stdexcept>
#include <streambuf>

#include "model/InputError.h"
#include "sky/FixedSky.h"
#include "sky/Rinex.h"

namespace norvgps::receiver {
namespace {

struct TSkyName {
    std::string_view Name;
    TSkySource Sky;
};
constexpr std::array kSkyNames{TSkyName{"fixed", TSkySource::Fixed}, TSkyName{"orbits", TSkySource::Orbits}};

// The two-letter names of the systems, as NMEA talkers call them.
struct TSystemName {
    std::string_view Name;
    TGnss System;
};
constexpr std::array kSystemNames{TSystemName{"GP", TGnss::GPS}, TSystemName{"GL", TGnss::GLONASS},
                                  TSystemName{"GA", TGnss::Galileo}, TSystemName{"GB", TGnss::BeiDou}};

struct TProfileName {
    std::string_view Name;
    TNmeaProfile Profile;
};
constexpr std::array kProfileNames{TProfileName{"2.3", TNmeaProfile::Nmea23}, TProfileName{"4.11", TNmeaProfile::Nmea411}};

struct TProtocolName {
    std::string_view Name;
    TProtocol Protocol;
};
constexpr std::array kProtocolNames{TProtocolName{"nmea", TProtocol::Nmea}, TProtocolName{"ubx", TProtocol::Ubx},
                                    TProtocolName{"both", TProtocol::Both}};

// The ephemeris file is read through a buffer of this many bytes.
constexpr std::size_t kReadBlock = 64 * 1024;

// An input file as a stream buffer, so that the reader takes it line by line.
class TInputFileBuffer final : public std::streambuf {
public:
    explicit TInputFileBuffer(TInputFile& file) : FFile(file), FBuffer(kReadBlock) {}

protected:
    int_type underflow() override
    {
        if (gptr() == egptr()) {
            const std::size_t got = FFile.Read(FBuffer.data(), FBuffer.size());
            // A read of 0 bytes is taken as the end of the file. A failure has to arrive as an
            // exception instead, or the reader would see a short but complete file.
            if (got == 0) {
                return traits_type::eof();
            }
            setg(FBuffer.data(), FBuffer.data(), FBuffer.data() + got);
        }
        // to_int_type keeps a byte such as 0xFF distinct from eof(), which a plain char converted
        // to int could equal.
        return traits_type::to_int_type(*gptr());
    }

private:
    TInputFile& FFile;
    std::vector<char> FBuffer;
};

constexpr double kLowestMask = 0.0;
constexpr double kHighestMask = 90.0;

// The value's type picks at compile time which member to compare, since the rows of the tables
// name it differently; a type without a branch of its own is compared with Profile. A value that
// no row has gives an empty view.
template <typename TTable, typename TValue>
std::string_view NameIn(const TTable& table, TValue value)
{
    for (const auto& entry : table) {
        if constexpr (std::is_same_v<TValue, TSkySource>) {
            if (entry.Sky == value) return entry.Name;
        } else if constexpr (std::is_same_v<TValue, TGnss>) {
            if (entry.System == value) return entry.Name;
        } else if constexpr (std::is_same_v<TValue, TProtocol>) {
            if (entry.Protocol == value) return entry.Name;
        } else {
            if (entry.Profile == value) return entry.Name;
        }
    }
    return {};
}

// The largest navigation file read, in bytes: a day of every system's broadcast ephemerides is a
// few megabytes.
constexpr std::uint64_t MaximumNavigationFileBytes = 64ULL * 1024 * 1024;

// A file read no further than `limit` bytes: one byte more is refused as too large, whatever size
// the file gave when it was opened.
class TBoundedFile final : public TInputFile {
public:
    TBoundedFile(TInputFile& file, std::uint64_t limit, const std::string& name) : FFile(file), FLimit(limit), FName(name) {}

    std::size_t Read(char* buffer, std::size_t size) override
    {
        const std::size_t got = FFile.Read(buffer, size);
        FRead += got;
        // Compared after the read: with the limit of 67,108,864 bytes a file of exactly that
        // length passes, and one byte more throws before the block that holds it reaches the
        // reader.
        if (FRead > FLimit) {
            throw sky::TEphemerisError(FName, "too large (at most " + std::to_string(FLimit) + " bytes)");
        }
        return got;
    }
    void Rewind() override
    {
        FFile.Rewind();
        // Reading starts over, so the count must too; otherwise a second pass over a file of 40
        // MiB would count 80 MiB and be refused.
        FRead = 0;
    }
    std::uint64_t Size() const override { return FFile.Size(); }

private:
    TInputFile& FFile;
    std::uint64_t FLimit;
    const std::string& FName;
    std::uint64_t FRead = 0;
};

} // namespace

TSkySource SkySourceOf(std::string_view text)
{
    for (const TSkyName& entry : kSkyNames) {
        if (entry.Name == text) {
            return entry.Sky;
        }
    }
    throw std::invalid_argument("fixed or orbits");
}

// Takes one name per turn, up to the next comma or the end. For "GP,GA" the first comma is at 2,
// so the name is "GP" and `at` becomes 3; the next turn finds no comma, takes "GA" and returns.
// The order given is kept. An empty text, a trailing comma or a doubled one yields an empty name,
// which no row has, and is refused.
std::vector<TGnss> SystemsOf(std::string_view text)
{
    constexpr std::string_view kExpected = "a list of GP, GL, GA and GB, each at most once";
    std::vector<TGnss> systems;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = text.find(',', at);
        const std::string_view name = text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        const auto entry = std::find_if(kSystemNames.begin(), kSystemNames.end(), [&](const TSystemName& e) { return e.Name == name; });
        if (entry == kSystemNames.end() || std::find(systems.begin(), systems.end(), entry->System) != systems.end()) {
            throw std::invalid_argument(std::string(kExpected));
        }
        systems.push_back(entry->System);
        if (comma == std::string_view::npos) {
            return systems;
        }
        at = comma + 1;
    }
}

TNmeaProfile ProfileOf(std::string_view text)
{
    for (const TProfileName& entry : kProfileNames) {
        if (entry.Name == text) {
            return entry.Profile;
        }
    }
    throw std::invalid_argument("2.3 or 4.11");
}

TProtocol ProtocolOf(std::string_view text)
{
    for (const TProtocolName& entry : kProtocolNames) {
        if (entry.Name == text) {
            return entry.Protocol;
        }
    }
    throw std::invalid_argument("nmea, ubx or both");
}

double CheckedMask(double degrees)
{
    // Written as a negation so that NaN, for which both comparisons are false, is refused as well.
    if (!(degrees >= kLowestMask && degrees <= kHighestMask)) {
        throw std::invalid_argument("an elevation from 0 to 90 degrees");
    }
    return degrees;
}

std::string_view NameOf(TSkySource sky) { return NameIn(kSkyNames, sky); }
std::string_view NameOf(TNmeaProfile profile) { return NameIn(kProfileNames, profile); }
std::string_view NameOf(TProtocol protocol) { return NameIn(kProtocolNames, protocol); }

std::string SystemsText(const std::vector<TGnss>& systems)
{
    std::string text;
    for (TGnss system : systems) {
        text += (text.empty() ? "" : ",") + std::string(NameIn(kSystemNames, system));
    }
    return text;
}

void TakeDilutions(const sky::TDilution& geometry, const TGivenDilution& given, TReceiverReport& report)
{
    // A negative value or NaN fails this test too and is treated as not given.
    const auto typed = [](const std::optional<double>& value) { return value && *value > 0.0 ? value : std::nullopt; };
    const std::optional<double> pdop = typed(given.PDOP);
    const std::optional<double> hdop = typed(given.HDOP);
    const std::optional<double> vdop = typed(given.VDOP);
    double h = hdop.value_or(geometry.HDOP);
    double v = vdop.value_or(geometry.VDOP);
    double p = std::sqrt(h * h + v * v);
    if (pdop) {
        p = *pdop;
        if (!hdop && !vdop && geometry.PDOP > 0.0) {
            // With only PDOP given, the other two are scaled by one factor: a geometry of HDOP 3,
            // VDOP 4 and PDOP 5 with a given PDOP of 10 makes 6 and 8, and 36 + 64 is 100. The
            // test on geometry.PDOP prevents a division by zero.
            h = geometry.HDOP * p / geometry.PDOP;
            v = geometry.VDOP * p / geometry.PDOP;
        } else if (hdop && !vdop && p > h) {
            // PDOP 5 with HDOP 3 gives VDOP 4. The condition p > h keeps the value under the root
            // positive.
            v = std::sqrt(p * p - h * h);
        } else if (vdop && !hdop && p > v) {
            h = std::sqrt(p * p - v * v);
        }
    }
    report.PDOP = p;
    report.HDOP = h;
    report.VDOP = v;
}

TSkyReceiver::TSkyReceiver(TSkyOptions options, const TInputFileOpener& open) : FOptions(std::move(options))
{
    if (WritesUbx() && SimulatorBurst()) {
        throw TProtocolRefusal("--protocol " + std::string(NameOf(FOptions.Protocol)) +
                               " needs an NMEA profile (--nmea 2.3|4.11) or --sky orbits");
    }
    if (WritesUbx() && FOptions.Receiver != nullptr && !FOptions.Receiver->UbxModel) {
        throw TProtocolRefusal("--protocol " + std::string(NameOf(FOptions.Protocol)) + ": --receiver " +
                               std::string(FOptions.Receiver->Name) + " writes no UBX; ublox-m8 and ublox-f9p do");
    }
    if (FOptions.Fix != TFixKind::Gps && SimulatorBurst()) {
        throw TInputError("--fix " + std::string(NameOf(FOptions.Fix)) + " needs an NMEA profile (--nmea 2.3|4.11) or --sky orbits");
    }
    if (FOptions.Sky != TSkySource::Orbits) {
        FFixedGeometry = sky::DilutionOf(sky::FixedSkyReport({}, 0.0, 0.0, 0.0).Satellites);
        return;
    }
    if (FOptions.EphemerisFile.empty()) {
        FOrbits = sky::TOrbitSky::Nominal(FOptions.Systems);
    } else {
        const std::unique_ptr<TInputFile> opened = open(FOptions.EphemerisFile);
        // Refuses by the reported size before anything is read; TBoundedFile then holds the same
        // limit against what the reads really deliver.
        if (opened->Size() > MaximumNavigationFileBytes) {
            throw sky::TEphemerisError(FOptions.EphemerisFile, "too large (" + std::to_string(opened->Size()) + " bytes; at most " +
                                                                   std::to_string(MaximumNavigationFileBytes) + ")");
        }
        // Each wrapper refers to the one before it, stream to buffer to file to `opened`, so this
        // order of declaration is needed: locals are destroyed in reverse, and none outlives what
        // it refers to.
        TBoundedFile file(*opened, MaximumNavigationFileBytes, FOptions.EphemerisFile);
        TInputFileBuffer buffer(file);
        std::istream stream(&buffer);
        // A failed read comes out as the reader's std::system_error rather than as an early end.
        stream.exceptions(std::ios::badbit);
        FOrbits = sky::TOrbitSky::FromEphemerides(sky::ReadNavigation(stream, FOptions.EphemerisFile, FOptions.Systems),
                                                  FOptions.Systems);
    }
}

bool TSkyReceiver::SimulatorBurst() const
{
    return FOptions.Sky == TSkySource::Fixed && !FOptions.Profile;
}

TNmeaProfile TSkyReceiver::Profile() const
{
    return FOptions.Profile.value_or(TNmeaProfile::Nmea23);
}

void TSkyReceiver::Report(const TTruth& truth, const TGivenDilution& given, TReceiverReport& report) const
{
    if (!FOrbits) {
        sky::FillFixedSkyReport(truth, report);
        TakeDilutions(FFixedGeometry, given, report);
    } else {
        FOrbits->Observe(truth, FOptions.MaskDegrees, report);
        // Without a fix the given dilutions are not applied, and the report keeps what Observe
        // wrote.
        if (report.Fix != TFixMode::None) {
            TakeDilutions({true, report.PDOP, report.HDOP, report.VDOP}, given, report);
        }
    }
    report.Kind = FOptions.Fix;
    report.CorrectionAgeSeconds = FOptions.CorrectionAgeSeconds;
    report.ReferenceStation = FOptions.ReferenceStation;
    report.NoiseSpread.reset();
    report.FailedSatellite.reset();
}

void TSkyReceiver::Render(const TReceiverReport& report, TProfileOptions& options, TSatelliteSentences& kept, std::string& out) const
{
    options.Profile = Profile();
    // Assigned in place, so that a burst allocates nothing for them.
    if (FOrbits) {
        options.Systems = FOptions.Systems;
    } else {
        // The fixed sky is written as GPS whatever FOptions.Systems lists.
        options.Systems.assign(1, TGnss::GPS);
    }
    options.Layout = FOptions.Receiver != nullptr ? FOptions.Receiver->Layout : nullptr;
    RenderBurst(report, options, kept, out);
}

ubx::TReceiverModel TSkyReceiver::Model() const
{
    // A chosen receiver without a UBX model falls through to the profile's default, but only when
    // no UBX is to be written, since the constructor refuses that receiver otherwise.
    if (FOptions.Receiver != nullptr && FOptions.Receiver->UbxModel) {
        return *FOptions.Receiver->UbxModel;
    }
    return Profile() == TNmeaProfile::Nmea411 ? ubx::TReceiverModel::ZedF9P : ubx::TReceiverModel::NeoM8N;
}

void TSkyReceiver::RenderUbx(const TReceiverReport& report, ubx::TEpochContext context, bool opening, std::string& out) const
{
    if (opening) {
        ubx::AppendVersion(Model(), out);
    }
    // `context` is a copy, so setting the leap seconds here does not reach the caller's.
    context.LeapSeconds = FOrbits ? FOrbits->LeapSeconds() : sky::DefaultLeapSeconds;
    ubx::AppendEpoch(report, context, out);
}

} // namespace norvgps::receiver
