/*
 * Turns one receiver report into the run of UBX messages sent for that epoch, and a receiver model
 * into its version message. AppendEpoch first reduces the report and its context to a TEpoch, so
 * that all messages of the epoch agree on time, fix type, flags and velocity. It then walks the
 * EpochFills table: a frame is opened at its final length, the paired fill function writes the
 * payload through the field layouts, and the frame is finished before the next begins. Without a
 * fix, the fill functions leave out position and velocity and mark range accuracies and dilutions
 * as unknown. AppendVersion follows the same open, fill, finish order with fixed texts.
 */
#include "ubx/Messages.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/Geodesy.h"
#include "ubx/Frame.h"
#include "ubx/Layout.h"
#include "units/Angles.h"

namespace norvgps::ubx {

namespace {

// 6 January 1980, 00:00 UTC, where GPS time begins: 3,657 days after the Unix epoch.
constexpr TSimMillis GpsEpochUnixMillis = 315'964'800'000;
constexpr TSimMillis MillisPerWeek = units::DaysPerWeek * MillisPerDay;
constexpr double NanosPerMilli = 1e6;

// The accuracies a receiver estimates: a nominal 1-sigma range error times the dilution, and
// fixed figures for time, speed and heading.
constexpr double RangeErrorMetres = 3.0;
// These three are written with or without a fix, unlike the range accuracies, which PutAccuracy
// replaces when there is none.
constexpr double TimeAccuracyNanos = 20.0;
constexpr double SpeedAccuracyMetresPerSecond = 0.5;
constexpr double HeadingAccuracyDegrees = 1.0;
// What u-blox receivers write for an accuracy or a dilution they do not have.
constexpr std::int64_t UnknownAccuracy = 0xFFFF'FFFF;
constexpr double UnknownDilution = 99.99;

// Week counts on from the GPS epoch without wrapping at 1024. TimeOfWeek lies from 0 up to, but
// not including, MillisPerWeek.
struct TGpsTime {
    std::int64_t Week = 0;
    TSimMillis TimeOfWeek = 0;
};

// GPS time runs ahead of UTC by the leap seconds, so a week turns over early in UTC: with 18 leap
// seconds, Saturday 23:59:50 UTC is already 8,000 ms into the next GPS week.
TGpsTime GpsTimeOf(TSimMillis utc, int leapSeconds) {
    const TSimMillis gps = utc + leapSeconds * MillisPerSecond - GpsEpochUnixMillis;
    // Division rounds toward zero in C++, so times before the epoch are shifted to round down
    // instead. For gps = -1 this gives week -1 and a time of week of MillisPerWeek - 1; plain
    // division would give week 0 and a negative time of week.
    const std::int64_t week = gps >= 0 ? gps / MillisPerWeek : (gps - MillisPerWeek + 1) / MillisPerWeek;
    return {week, gps - week * MillisPerWeek};
}

// u-blox's number of each system.
std::uint8_t GnssIdOf(TGnss system) {
    constexpr std::array<std::uint8_t, 4> Ids{0, 6, 2, 3};  // GPS, GLONASS, Galileo, BeiDou
    // The system's numeric value is the index, so the table must keep the order of TGnss, and a
    // new system needs an entry here.
    return Ids[static_cast<std::size_t>(system)];
}

// What the messages share: one reading of the report.
struct TEpoch {
    // Both references are borrowed: the report and the context must outlive the epoch.
    const TReceiverReport& Report;
    const TEpochContext& Context;
    TGpsTime Gps;
    TDateTime Utc;
    // From here on the members keep these defaults when there is no fix, apart from Used, which is
    // counted either way.
    bool Fix = false;
    unsigned FixType = 0;
    bool Differential = false;
    unsigned CarrierSolution = 0;
    int Used = 0;
    double Height = 0.0;
    double VelocityNorth = 0.0;
    double VelocityEast = 0.0;
};

// How a u-blox receiver shows each kind of fix, in the order of TFixKind: dead reckoning alone
// is fix type 1; corrections, DGPS or RTK, set the differential flag; RTK's carrier phase
// solution is 1 float or 2 fixed. Manual and simulated positions have no UBX mark of their own.
struct TKindBits {
    bool DeadReckoning;
    bool Differential;
    unsigned CarrierSolution;
};
constexpr std::array<TKindBits, 7> KindBits{{
    {false, false, 0},  // gps
    {false, true, 0},   // dgps
    {false, true, 1},   // rtk-float
    {false, true, 2},   // rtk-fixed
    {true, false, 0},   // dead-reckoning
    {false, false, 0},  // manual
    {false, false, 0},  // simulator
}};
// This relies on Simulator being the last kind. It catches a kind added before it, but not two
// rows swapped or a kind added after it.
static_assert(KindBits.size() == static_cast<std::size_t>(TFixKind::Simulator) + 1, "every kind has its bits");

TEpoch ReadEpoch(const TReceiverReport& report, const TEpochContext& context) {
    // The braces fill the first four members in the order they are declared, so reordering
    // TEpoch's members means changing this line too.
    TEpoch epoch{report, context, GpsTimeOf(report.Position.Time, context.LeapSeconds), CalendarOf(report.Position.Time)};
    constexpr std::array<unsigned, 3> FixTypes{0, 2, 3};  // none, 2D, 3D
    constexpr unsigned DeadReckoningOnly = 1;
    epoch.Fix = report.Fix != TFixMode::None;
    const TKindBits& kind = KindBits[static_cast<std::size_t>(report.Kind)];
    // Dead reckoning overrides the mode while there is a fix: a 3D dead-reckoned report gives 1
    // rather than 3. Without a fix the mode None picks entry 0, whatever the kind.
    epoch.FixType = epoch.Fix && kind.DeadReckoning ? DeadReckoningOnly : FixTypes[static_cast<std::size_t>(report.Fix)];
    epoch.Differential = epoch.Fix && kind.Differential;
    epoch.CarrierSolution = epoch.Fix ? kind.CarrierSolution : 0;
    epoch.Used = static_cast<int>(std::count_if(report.Satellites.begin(), report.Satellites.end(),
                                                [](const TSatellite& satellite) { return satellite.Used; }));
    if (epoch.Fix) {
        const TTruth& at = report.Position;
        // Altitude is above mean sea level; adding the geoid separation gives the height above the
        // ellipsoid. An altitude of 100 m with a separation of 40 m gives 140 m.
        epoch.Height = at.Altitude + context.GeoidSeparation;
        // Course is measured clockwise from north, hence cosine for north and sine for east: 10
        // m/s on course 90 gives about 0 north and 10 east.
        epoch.VelocityNorth = at.SpeedMetresPerSecond * std::cos(units::Radians(at.CourseDegrees));
        epoch.VelocityEast = at.SpeedMetresPerSecond * std::sin(units::Radians(at.CourseDegrees));
    }
    return epoch;
}

// An HDOP of 1.2 gives 3.6 m.
double HorizontalMetres(const TEpoch& epoch) { return epoch.Report.HDOP * RangeErrorMetres; }
double VerticalMetres(const TEpoch& epoch) { return epoch.Report.VDOP * RangeErrorMetres; }

// The unknown mark is a raw field value, so it goes through Put; PutScaled would apply the field's
// scale to it.
void PutAccuracy(unsigned char* payload, TField field, const TEpoch& epoch, double metres) {
    if (epoch.Fix) {
        PutScaled(payload, field, metres);
    } else {
        Put(payload, field, UnknownAccuracy);
    }
}

// Unlike the unknown accuracy, the unknown dilution is an ordinary dilution value and is scaled
// like a real one.
void PutDilution(unsigned char* payload, TField field, const TEpoch& epoch, double dilution) {
    PutScaled(payload, field, epoch.Fix ? dilution : UnknownDilution);
}

void FillPvt(unsigned char* p, const TEpoch& e) {
    using namespace NavPvt;
    const TTruth& at = e.Report.Position;
    Put(p, ITow, e.Gps.TimeOfWeek);
    Put(p, Year, e.Utc.Year);
    Put(p, Month, e.Utc.Month);
    Put(p, Day, e.Utc.Day);
    Put(p, Hour, e.Utc.Hour);
    Put(p, Minute, e.Utc.Minute);
    Put(p, Second, e.Utc.Second);
    Put(p, Valid, ValidDate | ValidTime | FullyResolved);
    PutScaled(p, TimeAccuracy, TimeAccuracyNanos);
    // The calendar time keeps whole seconds and milliseconds apart, so this is the fraction of the
    // second: 250 ms becomes 250,000,000 ns.
    PutScaled(p, Nano, e.Utc.Millisecond * NanosPerMilli);
    Put(p, FixType, e.FixType);
    // CarrierSolution is a two-bit number, not a flag, so it is shifted into its place. ReadEpoch
    // has already cleared it and Differential when there is no fix, so no second test is needed.
    Put(p, Flags, (e.Fix ? GnssFixOk : 0U) | (e.Differential ? DifferentialSolution : 0U) |
                      (e.CarrierSolution << CarrierSolutionShift));
    Put(p, NumSv, e.Used);
    PutAccuracy(p, HorizontalAccuracy, e, HorizontalMetres(e));
    PutAccuracy(p, VerticalAccuracy, e, VerticalMetres(e));
    PutScaled(p, PDop, e.Fix ? e.Report.PDOP : UnknownDilution);
    PutScaled(p, SpeedAccuracy, SpeedAccuracyMetresPerSecond);
    PutScaled(p, HeadingAccuracy, HeadingAccuracyDegrees);
    // Without a fix these fields are not touched and keep what the frame's payload started with.
    if (e.Fix) {
        PutScaled(p, Lon, at.Longitude);
        PutScaled(p, Lat, at.Latitude);
        PutScaled(p, Height, e.Height);
        PutScaled(p, HeightMsl, at.Altitude);
        PutScaled(p, VelocityNorth, e.VelocityNorth);
        PutScaled(p, VelocityEast, e.VelocityEast);
        PutScaled(p, GroundSpeed, at.SpeedMetresPerSecond);
        PutScaled(p, HeadingOfMotion, at.CourseDegrees);
    }
}

// Writes a fixed head, then one block per satellite in the report's order. The payload must have
// room for all the blocks, which AppendEpoch ensures by sizing the frame from the same satellite
// list.
void FillSat(unsigned char* p, const TEpoch& e) {
    using namespace NavSat;
    Put(p, ITow, e.Gps.TimeOfWeek);
    Put(p, Version, CurrentVersion);
    Put(p, NumSvs, static_cast<std::int64_t>(e.Report.Satellites.size()));
    unsigned char* block = p + Message.Length;
    for (const TSatellite& satellite : e.Report.Satellites) {
        // A negative signal strength stands for a satellite that is not tracked. It is sent as 0,
        // so the negative mark never reaches the field.
        const bool tracked = satellite.SnrDbHz >= 0.0;
        Put(block, GnssId, GnssIdOf(satellite.System));
        Put(block, SvId, satellite.Number);
        PutScaled(block, Cno, tracked ? satellite.SnrDbHz : 0.0);
        PutScaled(block, Elevation, satellite.ElevationDegrees);
        PutScaled(block, Azimuth, satellite.AzimuthDegrees);
        // The quality is a number in the flags word, so exactly one level is chosen, the highest
        // first: used in the solution, then tracked, then searching. The single-bit flags are
        // added to it afterwards.
        unsigned flags = satellite.Used ? QualityCarrierLocked : tracked ? QualityCodeLocked : QualitySearching;
        flags |= (satellite.Used ? Used : 0U) | Healthy;
        flags |= tracked ? OrbitFromEphemeris | EphemerisAvailable : 0U;
        Put(block, SatelliteFlags, flags);
        block += Message.BlockLength;
    }
}

void FillDop(unsigned char* p, const TEpoch& e) {
    using namespace NavDop;
    const TReceiverReport& r = e.Report;
    Put(p, ITow, e.Gps.TimeOfWeek);
    // Time dilution is not worked out: geometric and time dilution are written as unknown, and the
    // horizontal one is split evenly between north and east.
    PutScaled(p, GDop, UnknownDilution);
    PutScaled(p, TDop, UnknownDilution);
    PutDilution(p, PDop, e, r.PDOP);
    PutDilution(p, VDop, e, r.VDOP);
    PutDilution(p, HDop, e, r.HDOP);
    // North and east dilution combine as the root of the sum of squares, so equal shares are HDOP
    // divided by the square root of 2: an HDOP of 1.41 gives about 1.0 each.
    PutDilution(p, NDop, e, r.HDOP / std::numbers::sqrt2);
    PutDilution(p, EDop, e, r.HDOP / std::numbers::sqrt2);
}

void FillTimeUtc(unsigned char* p, const TEpoch& e) {
    using namespace NavTimeUtc;
    Put(p, ITow, e.Gps.TimeOfWeek);
    PutScaled(p, TimeAccuracy, TimeAccuracyNanos);
    PutScaled(p, Nano, e.Utc.Millisecond * NanosPerMilli);
    Put(p, Year, e.Utc.Year);
    Put(p, Month, e.Utc.Month);
    Put(p, Day, e.Utc.Day);
    Put(p, Hour, e.Utc.Hour);
    Put(p, Minute, e.Utc.Minute);
    Put(p, Second, e.Utc.Second);
    Put(p, Valid, ValidTow | ValidWeek | ValidUtc);
}

void FillStatus(unsigned char* p, const TEpoch& e) {
    using namespace NavStatus;
    Put(p, ITow, e.Gps.TimeOfWeek);
    Put(p, GpsFix, e.FixType);
    Put(p, Flags, (e.Fix ? GpsFixOk : 0U) | (e.Differential ? DifferentialSolution : 0U) | WeekSet | TimeOfWeekSet);
    // Time to first fix is sent as 0 until there has been one.
    Put(p, TimeToFirstFix, e.Context.FirstFix.value_or(0));
    Put(p, SinceStartup, e.Context.SinceStart);
}

void FillPosLlh(unsigned char* p, const TEpoch& e) {
    using namespace NavPosLlh;
    Put(p, ITow, e.Gps.TimeOfWeek);
    PutAccuracy(p, HorizontalAccuracy, e, HorizontalMetres(e));
    PutAccuracy(p, VerticalAccuracy, e, VerticalMetres(e));
    if (e.Fix) {
        const TTruth& at = e.Report.Position;
        PutScaled(p, Lon, at.Longitude);
        PutScaled(p, Lat, at.Latitude);
        PutScaled(p, Height, e.Height);
        PutScaled(p, HeightMsl, at.Altitude);
    }
}

void FillVelNed(unsigned char* p, const TEpoch& e) {
    using namespace NavVelNed;
    Put(p, ITow, e.Gps.TimeOfWeek);
    PutScaled(p, SpeedAccuracy, SpeedAccuracyMetresPerSecond);
    PutScaled(p, CourseAccuracy, HeadingAccuracyDegrees);
    if (e.Fix) {
        const TTruth& at = e.Report.Position;
        PutScaled(p, VelocityNorth, e.VelocityNorth);
        PutScaled(p, VelocityEast, e.VelocityEast);
        // Both speeds take the same value because the velocity has no vertical part.
        PutScaled(p, Speed, at.SpeedMetresPerSecond);
        PutScaled(p, GroundSpeed, at.SpeedMetresPerSecond);
        PutScaled(p, Heading, at.CourseDegrees);
    }
}

void FillSol(unsigned char* p, const TEpoch& e) {
    using namespace NavSol;
    Put(p, ITow, e.Gps.TimeOfWeek);
    Put(p, Week, e.Gps.Week);
    Put(p, GpsFix, e.FixType);
    // The flags are borrowed from NavStatus, since the two messages share these bits; changing
    // them there changes this message too.
    Put(p, Flags, (e.Fix ? NavStatus::GpsFixOk : 0U) | (e.Differential ? NavStatus::DifferentialSolution : 0U) |
                      NavStatus::WeekSet | NavStatus::TimeOfWeekSet);
    // The error here is in three dimensions, so PDOP is used rather than HDOP or VDOP: a PDOP of
    // 2.0 gives 6 m.
    PutAccuracy(p, PositionAccuracy, e, e.Report.PDOP * RangeErrorMetres);
    PutScaled(p, SpeedAccuracy, SpeedAccuracyMetresPerSecond);
    PutDilution(p, PDop, e, e.Report.PDOP);
    Put(p, NumSv, e.Used);
    if (e.Fix) {
        // Earth-fixed coordinates are worked out from the ellipsoid, so this takes e.Height and
        // not the altitude above sea level.
        const TEarthFixed place(e.Report.Position.Latitude, e.Report.Position.Longitude, e.Height);
        PutScaled(p, EcefX, place.X);
        PutScaled(p, EcefY, place.Y);
        PutScaled(p, EcefZ, place.Z);
        // North and east turned into the Earth-fixed axes; the receiver does not climb.
        const auto [vx, vy, vz] = place.FromLocal(e.VelocityEast, e.VelocityNorth, 0.0);
        PutScaled(p, EcefVelocityX, vx);
        PutScaled(p, EcefVelocityY, vy);
        PutScaled(p, EcefVelocityZ, vz);
    }
}

// Ties a message's class, id and lengths to the function that writes its payload. Fill may write
// no more than the length AppendEpoch derives from Message.
struct TEpochMessage {
    TMessage Message;
    void (*Fill)(unsigned char* payload, const TEpoch& epoch);
};

// How each message is filled, in the order of ubx::EpochMessages, which is the order they are sent.
constexpr std::array EpochFills{
    TEpochMessage{NavPvt::Message, FillPvt},         TEpochMessage{NavSat::Message, FillSat},
    TEpochMessage{NavDop::Message, FillDop},         TEpochMessage{NavTimeUtc::Message, FillTimeUtc},
    TEpochMessage{NavStatus::Message, FillStatus},   TEpochMessage{NavPosLlh::Message, FillPosLlh},
    TEpochMessage{NavVelNed::Message, FillVelNed},   TEpochMessage{NavSol::Message, FillSol},
};
// Compares the two tables at compile time by size, then by class and id at each place, so adding
// or moving a message in one table alone stops the build. It cannot tell whether a row names the
// right fill function.
static_assert([] {
    if (EpochFills.size() != EpochMessages.size()) {
        return false;
    }
    for (std::size_t i = 0; i < EpochFills.size(); ++i) {
        if (EpochFills[i].Message.Class != EpochMessages[i].Message.Class || EpochFills[i].Message.Id != EpochMessages[i].Message.Id) {
            return false;
        }
    }
    return true;
}(), "every message of the epoch is filled, in the order sent");

// What each model says of itself: the NEO-M8N of firmware SPG 3.01 (protocol 18), and the ZED-F9P
// of the shared capture (firmware HPG 1.11, protocol 27.10).
constexpr std::array<std::string_view, 6> NeoM8NExtensions{
    "FWVER=SPG 3.01", "PROTVER=18.00", "MOD=NEO-M8N-0", "FIS=0xEF4015 (100111)", "GPS;GLO;GAL;BDS", "SBAS;IMES;QZSS",
};
constexpr std::array<std::string_view, 5> ZedF9PExtensions{
    "ROM BASE 0xDD3FE36C", "FWVER=HPG 1.11", "PROTVER=27.10", "MOD=ZED-F9P", "GPS;GLO;GAL;BDS",
};

} // namespace

// Appends the frames to out in table order, keeping what out already holds.
void AppendEpoch(const TReceiverReport& report, const TEpochContext& context, std::string& out) {
    const TEpoch epoch = ReadEpoch(report, context);
    for (const TEpochMessage& message : EpochFills) {
        // A block length of 0 marks a message of fixed size. For the others, 10 satellites add 10
        // blocks to the head, and an empty list leaves the head alone.
        const std::size_t blocks = message.Message.BlockLength == 0 ? 0 : report.Satellites.size();
        TFrameWriter frame(out, message.Message.Class, message.Message.Id,
                           message.Message.Length + blocks * message.Message.BlockLength);
        message.Fill(frame.Payload(), epoch);
        // Finishing comes after the fill because the checksum that closes a UBX frame covers the
        // payload.
        frame.Finish();
    }
}

TVersion VersionOf(TReceiverModel model) {
    switch (model) {
    case TReceiverModel::NeoM8N: return {"ROM CORE 3.01 (107888)", "00080000", NeoM8NExtensions};
    case TReceiverModel::ZedF9P: return {"EXT CORE 1.00 (94e56e)", "00190000", ZedF9PExtensions};
    }
    // Reached for a value outside the two cases. Leaving out a default case lets the compiler warn
    // when a new model has no version.
    return {};
}

void AppendVersion(TReceiverModel model, std::string& out) {
    using namespace MonVer;
    const TVersion version = VersionOf(model);
    // The number of extension lines differs between models, six for one and five for the other, so
    // the length is worked out from the chosen list.
    TFrameWriter frame(out, Message.Class, Message.Id, Message.Length + version.Extensions.size() * Message.BlockLength);
    unsigned char* p = frame.Payload();
    PutText(p, SoftwareVersion, version.Software);
    PutText(p, HardwareVersion, version.Hardware);
    unsigned char* block = p + Message.Length;
    for (const std::string_view extension : version.Extensions) {
        PutText(block, Extension, extension);
        block += Message.BlockLength;
    }
    frame.Finish();
}

} // namespace norvgps::ubx
