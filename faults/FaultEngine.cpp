#include "faults/FaultEngine.h"

#include <algorithm>
#include <cmath>

#include "model/Calendar.h"
#include "model/Geodesy.h"
#include "nmea/Catalogue.h"
#include "nmea/Checksum.h"
#include "nmea/Fields.h"
#include "ubx/Frame.h"
#include "ubx/Layout.h"
#include "receiver/FixKind.h"
#include "units/Angles.h"

namespace norvgps::faults {
namespace {

// The horizontal 95% radius of a circular normal error over the spread of one axis: sqrt(-2 ln 0.05).
constexpr double kRadius95PerSigma = 2.4477468306808161;
// A receiver needs this many satellites for a 3D fix, and one fewer for 2D.
constexpr int kSatellitesFor3D = 4;
constexpr int kSatellitesFor2D = 3;

constexpr std::string_view kLastSecondOfDay = "235959";
constexpr std::string_view kLeapSecondOfDay = "235960";
constexpr char kChecksumMark = nmea::ChecksumMark;
constexpr char kFieldSeparator = nmea::FieldSeparator;
constexpr std::size_t kChecksumDigits = nmea::ChecksumLength;
constexpr std::uint32_t kByteValues = 256;
// What a garbled byte becomes: printable, never a character that frames a sentence or a field.
constexpr std::string_view kGarbleBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789#%&()+-./:;<=>?@[]^_{|}~";
// A garbled sentence whose checksum still matches gets another byte changed, this many times at most.
constexpr int kGarbleRetries = 16;
constexpr std::string_view kOverlongField = ",0";

// The order in which line faults get their chance at a sentence; the first that hits is the only one.
constexpr TFaultKind kLineOrder[] = {
    TFaultKind::Drop,   TFaultKind::Duplicate, TFaultKind::Split,   TFaultKind::Truncate,
    TFaultKind::Garble, TFaultKind::Checksum,  TFaultKind::Overlong,
};

constexpr std::string_view kNoSignal = "no-signal";
constexpr std::string_view kReacquiring = "reacquiring";
constexpr std::string_view kFix2D = "2d-fix";
constexpr std::string_view kLeapShown = "23:59:60";
constexpr std::string_view kLeapBehind = "one second behind";

constexpr TSimMillis FloorDiv(TSimMillis value, TSimMillis divisor) {
    return value / divisor - ((value % divisor != 0) && (value < 0) ? 1 : 0);
}

// The sentence type of "$GPGGA,..." ("GGA"), as fault lists name it.
std::string_view SentenceTypeOf(std::string_view sentence) {
    return nmea::TypeName(nmea::AddressOf(sentence));
}

void WriteHex(std::string& text, std::size_t at, unsigned value) {
    const auto digits = nmea::HexDigits(value);
    text[at] = digits[0];
    text[at + 1] = digits[1];
}

// Puts the right checksum after the "*" of `sentence`, or adds one where it has none.
void RestoreChecksum(std::string& sentence) {
    const unsigned sum = nmea::ChecksumOf(sentence);
    const std::size_t star = sentence.find(kChecksumMark, 1);
    if (star == std::string::npos) {
        sentence += kChecksumMark;
        sentence.resize(sentence.size() + kChecksumDigits);
    } else {
        sentence.resize(star + 1 + kChecksumDigits);
    }
    WriteHex(sentence, sentence.size() - kChecksumDigits, sum);
}

// Moves a position by metres north and east on the ellipsoid's local radii of curvature.
void Displace(TTruth& position, double north, double east) {
    const TTrackPoint moved = Displaced(position.Latitude, position.Longitude, north, east);
    position.Latitude = moved.Latitude;
    position.Longitude = moved.Longitude;
}

} // namespace

std::string JoinedPieces(std::span<const TBurstPiece> pieces) {
    std::string joined;
    for (const TBurstPiece& piece : pieces) {
        joined += piece.Text;
    }
    return joined;
}

TFaultEngine::TFaultEngine(TFaultTimeline timeline, TFaultLog* log) : FTimeline(std::move(timeline)), FLog(log) {
    FActive.fill(kNone);
}

void TFaultEngine::Add(const TFault& fault, const std::string& source) { FTimeline.Add(fault, source); }

const TFault* TFaultEngine::Active(TFaultKind kind) const {
    const int index = FActive[static_cast<std::size_t>(kind)];
    return index == kNone ? nullptr : &FTimeline.Faults()[static_cast<std::size_t>(index)];
}

void TFaultEngine::Log(TFaultKind kind, std::string_view sentence, std::string_view detail) {
    if (FLog != nullptr) {
        FLog->Record(TFaultRecord{FInstant, FSinceStart, kind, sentence, detail});
    }
}

void TFaultEngine::BeginBurst(TSimMillis sinceStart, TSimMillis instant) {
    FSinceStart = sinceStart;
    FInstant = instant;
    FReported = instant;
    FLeapSecond = false;
    FActive.fill(kNone);
    FAnyLineFault = false;
    const std::vector<TFault>& faults = FTimeline.Faults();
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const TFault& fault = faults[i];
        if (sinceStart >= fault.Start && sinceStart < fault.End()) {
            FActive[static_cast<std::size_t>(fault.Kind)] = static_cast<int>(i);
            FAnyLineFault = FAnyLineFault || TargetOf(fault.Kind) == TFaultTarget::Lines;
        }
    }
    FLineFaultCount = 0;
    FLineFaultsChoose = false;
    for (const TFaultKind kind : kLineOrder) {
        if (const TFault* fault = Active(kind)) {
            FLineFaults[FLineFaultCount++] = fault;
            FLineFaultsChoose = FLineFaultsChoose || !fault->Sentences.empty();
        }
    }
    ApplyClockTraps();
}

void TFaultEngine::ApplyClockTraps() {
    if (const TFault* rollover = Active(TFaultKind::Rollover)) {
        FReported += rollover->ClockShift();
        Log(TFaultKind::Rollover);
    }
    if (const TFault* leap = Active(TFaultKind::LeapSecond)) {
        // The leap second follows 23:59:59 of its day; from then on the receiver's UTC is one
        // second behind the simulated clock, which counts no leap seconds.
        const TSimMillis faultStart = FInstant - FSinceStart + leap->Start;
        const TSimMillis midnight =
            leap->LeapDay ? (*leap->LeapDay + 1) * MillisPerDay : (FloorDiv(faultStart, MillisPerDay) + 1) * MillisPerDay;
        if (FInstant >= midnight) {
            FReported -= MillisPerSecond;
            FLeapSecond = FInstant < midnight + MillisPerSecond;
            Log(TFaultKind::LeapSecond, {}, FLeapSecond ? kLeapShown : kLeapBehind);
        }
    }
    if (const TFault* jump = Active(TFaultKind::ClockJump)) {
        FReported += jump->ClockShift();
        Log(TFaultKind::ClockJump);
    }
    // Each trap was checked against the calendar on its own; together they may still leave it,
    // and then the burst keeps the true date rather than one no field can hold.
    if (!InCalendar(FReported)) {
        FReported = FInstant;
        FLeapSecond = false;
    }
}

bool TFaultEngine::ChangesReport() const {
    for (std::size_t kind = 0; kind < kKindCount; ++kind) {
        if (FActive[kind] != kNone && TargetOf(static_cast<TFaultKind>(kind)) == TFaultTarget::Report) {
            return true;
        }
    }
    return false;
}

void TFaultEngine::ApplyToReport(TReceiverReport& report, TRandom& random) {
    report.Position.Time = FReported;
    if (const int noise = FActive[static_cast<std::size_t>(TFaultKind::Noise)]; noise != kNone) {
        ApplyNoise(noise, report, random);
    }
    if (const TFault* jump = Active(TFaultKind::Jump)) {
        // Divided into radians, as Displaced turns latitudes, so that a jump lands where it always has.
        const double bearing = jump->BearingDegrees / units::DegreesPerRadian;
        Displace(report.Position, jump->DistanceMetres * std::cos(bearing), jump->DistanceMetres * std::sin(bearing));
        Log(TFaultKind::Jump);
    }
    if (const TFault* dop = Active(TFaultKind::Dop)) {
        report.PDOP = dop->PDOP.value_or(report.PDOP);
        report.HDOP = dop->HDOP.value_or(report.HDOP);
        report.VDOP = dop->VDOP.value_or(report.VDOP);
        Log(TFaultKind::Dop);
    }
    if (const TFault* satellites = Active(TFaultKind::Satellites)) {
        ApplyDroppedSatellites(*satellites, report);
    }
    if (const TFault* outage = Active(TFaultKind::Outage)) {
        ApplyOutage(*outage, report);
    }
    if (const TFault* fix = Active(TFaultKind::Fix)) {
        report.Kind = fix->FixTo;
        Log(TFaultKind::Fix, {}, receiver::NameOf(fix->FixTo));
    }
}

void TFaultEngine::ApplyNoise(int index, TReceiverReport& report, TRandom& random) {
    const TFault& fault = FTimeline.Faults()[static_cast<std::size_t>(index)];
    const TNoiseModel& model = fault.Noise;
    const double sigma = model.Radius95Metres / kRadius95PerSigma;
    const double verticalSigma = sigma * model.VerticalRatio;
    if (FNoise.Fault != index || FSinceStart < FNoise.Last) {
        // A fresh error drawn from the process's steady spread, so the first burst is as noisy as the rest.
        FNoise.Fault = index;
        FNoise.North = sigma * StandardNormalOf(random);
        FNoise.East = sigma * StandardNormalOf(random);
        FNoise.Up = verticalSigma * StandardNormalOf(random);
    } else if (FSinceStart > FNoise.Last) {
        const TSimMillis step = FSinceStart - FNoise.Last;
        if (step != FNoise.LastStep) {
            FNoise.LastStep = step;
            FNoise.LastDecay = ExpOfNegative(static_cast<double>(step) / static_cast<double>(MillisPerSecond) / model.CorrelationSeconds);
        }
        const double decay = FNoise.LastDecay;
        const double drive = std::sqrt(1.0 - decay * decay);
        FNoise.North = decay * FNoise.North + sigma * drive * StandardNormalOf(random);
        FNoise.East = decay * FNoise.East + sigma * drive * StandardNormalOf(random);
        FNoise.Up = decay * FNoise.Up + verticalSigma * drive * StandardNormalOf(random);
    }
    FNoise.Last = FSinceStart;
    report.NoiseSpread = TErrorSpread{sigma, sigma, verticalSigma};
    Displace(report.Position, FNoise.North, FNoise.East);
    report.Position.Altitude += FNoise.Up;
    if (model.HDOP || model.VDOP) {
        report.HDOP = model.HDOP.value_or(report.HDOP);
        report.VDOP = model.VDOP.value_or(report.VDOP);
        report.PDOP = std::sqrt(report.HDOP * report.HDOP + report.VDOP * report.VDOP);
    }
    if (model.SatellitesUsed) {
        // The receiver uses the highest satellites it hears, as many as the environment allows.
        FOrder.clear();
        for (std::size_t i = 0; i < report.Satellites.size(); ++i) {
            report.Satellites[i].Used = false;
            if (report.Satellites[i].SnrDbHz >= 0.0) {
                FOrder.push_back(i);
            }
        }
        std::stable_sort(FOrder.begin(), FOrder.end(), [&report](std::size_t a, std::size_t b) {
            return report.Satellites[a].ElevationDegrees > report.Satellites[b].ElevationDegrees;
        });
        const std::size_t used = std::min(FOrder.size(), static_cast<std::size_t>(*model.SatellitesUsed));
        for (std::size_t i = 0; i < used; ++i) {
            report.Satellites[FOrder[i]].Used = true;
        }
    }
    Log(TFaultKind::Noise);
}

void TFaultEngine::ApplyDroppedSatellites(const TFault& fault, TReceiverReport& report) {
    int usedBefore = 0;
    int usedAfter = 0;
    for (TSatellite& satellite : report.Satellites) {
        usedBefore += satellite.Used ? 1 : 0;
        const TSatelliteId id{satellite.System, satellite.Number};
        if (std::find(fault.Dropped.begin(), fault.Dropped.end(), id) != fault.Dropped.end()) {
            if (!report.FailedSatellite) {
                report.FailedSatellite = satellite;
            }
            satellite.SnrDbHz = -1.0;
            satellite.Used = false;
        }
        usedAfter += satellite.Used ? 1 : 0;
    }
    // Too few satellites left for the fix the receiver had: it falls back to 2D, or loses it.
    if (usedBefore > 0 && usedAfter < kSatellitesFor3D && report.Fix == TFixMode::Fix3D) {
        report.Fix = usedAfter >= kSatellitesFor2D ? TFixMode::Fix2D : TFixMode::None;
    } else if (usedBefore > 0 && usedAfter < kSatellitesFor2D) {
        report.Fix = TFixMode::None;
    }
    Log(TFaultKind::Satellites);
}

void TFaultEngine::ApplyOutage(const TFault& fault, TReceiverReport& report) {
    const TSimMillis into = FSinceStart - fault.Start;
    std::string_view phase;
    if (into < fault.Duration) {
        // No signal: every satellite still listed, none heard.
        for (TSatellite& satellite : report.Satellites) {
            satellite.SnrDbHz = -1.0;
            satellite.Used = false;
        }
        report.Fix = TFixMode::None;
        phase = kNoSignal;
    } else if (into < fault.Duration + fault.Reacquisition) {
        // Signals are back, but the receiver has not solved a position yet.
        for (TSatellite& satellite : report.Satellites) {
            satellite.Used = false;
        }
        report.Fix = TFixMode::None;
        phase = kReacquiring;
    } else {
        if (report.Fix == TFixMode::Fix3D) {
            report.Fix = TFixMode::Fix2D;
        }
        phase = kFix2D;
    }
    Log(TFaultKind::Outage, {}, phase);
}

void TFaultEngine::NewPiece(TSimMillis delay) {
    if (FPieceCount == FPieces.size()) {
        FPieces.emplace_back();
    }
    TBurstPiece& piece = FPieces[FPieceCount++];
    piece.Text.clear();
    piece.DelayBefore = delay;
}

std::span<const TBurstPiece> TFaultEngine::ApplyToLines(std::string_view burst, TRandom& random) {
    if (!FAnyLineFault && !FLeapSecond) {
        FPieceCount = 0;
        NewPiece(0);
        Current().assign(burst);
        return {FPieces.data(), FPieceCount};
    }
    FaultLines(burst, random);
    CatchUp(burst.size());
    return {FPieces.data(), FPieceCount};
}

void TFaultEngine::ApplyToText(std::string& text, TRandom& random) {
    if (!FAnyLineFault && !FLeapSecond) {
        FPieceCount = 0;
        return;
    }
    if (!FaultLines(text, random)) {
        // Nothing changed: the text stands as it is, and there are no pieces.
        FPieceCount = 0;
        return;
    }
    CatchUp(text.size());
    if (FPieceCount == 1) {
        // The piece takes the old text's buffer, to be filled again by the next burst.
        FPieces.front().Text.swap(text);
        FPieceCount = 0;
        return;
    }
    text = JoinedPieces(LastPieces());
}

bool TFaultEngine::FaultLines(std::string_view burst, TRandom& random) {
    FPieceCount = 0;
    NewPiece(0);
    FSource = burst;
    FCopied = 0;
    std::size_t start = 0;
    while (start < burst.size()) {
        // UBX frames are binary, newlines included: each is taken whole by the length it claims.
        if (const std::size_t frame = ubx::ClaimedFrameSize(burst.substr(start)); frame != 0) {
            ProcessFrame(start, start + frame, random);
            start += frame;
            continue;
        }
        const std::size_t newline = burst.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? burst.size() : newline + 1;
        ProcessLine(start, end, random);
        start = end;
    }
    return FCopied != 0;
}

void TFaultEngine::CatchUp(std::size_t to) {
    Current().append(FSource.data() + FCopied, to - FCopied);
    FCopied = to;
}

bool TFaultEngine::OpenTo(const TFault& fault, std::string_view type) {
    return fault.Sentences.empty() || std::find(fault.Sentences.begin(), fault.Sentences.end(), type) != fault.Sentences.end();
}

void TFaultEngine::ProcessLine(std::size_t lineStart, std::size_t lineEnd, TRandom& random) {
    const std::string_view line = FSource.substr(lineStart, lineEnd - lineStart);
    std::size_t contentLength = line.size();
    while (contentLength > 0 && (line[contentLength - 1] == '\n' || line[contentLength - 1] == '\r')) {
        --contentLength;
    }
    const std::string_view ending = line.substr(contentLength);
    std::string_view content = line.substr(0, contentLength);
    if (content.empty() || (content.front() != '$' && content.front() != '!')) {
        return;
    }
    // The type is looked at only where a fault asks for it; a hit needs it for the log.
    std::string_view type;
    if (FLeapSecond || FLineFaultsChoose) {
        type = SentenceTypeOf(content);
    }

    if (FLeapSecond) {
        // The one time field of the sentence's type shows the leap second.
        const nmea::TSentenceType* known = nmea::FindType(type);
        const std::size_t timeField = known != nullptr ? known->At(nmea::EField::Time) : 0;
        if (timeField != 0) {
            const std::string_view time = nmea::FieldAt(content, timeField);
            if (time.substr(0, kLastSecondOfDay.size()) == kLastSecondOfDay) {
                const auto at = static_cast<std::size_t>(time.data() - content.data());
                FScratch.assign(content);
                FScratch.replace(at, kLeapSecondOfDay.size(), kLeapSecondOfDay);
                RestoreChecksum(FScratch);
                content = FScratch;
            }
        }
    }

    const TFault* hit = FAnyLineFault ? DrawLineFault(type, false, random) : nullptr;
    const bool rewritten = content.data() != line.data();
    if (hit == nullptr && !rewritten) {
        // Left where it is: the next change, or the end of the burst, copies it along.
        return;
    }
    CatchUp(lineStart);
    FCopied = lineEnd;
    if (hit == nullptr) {
        Current() += content;
        Current() += ending;
        return;
    }
    if (type.empty()) {
        type = SentenceTypeOf(content);
    }
    Log(hit->Kind, type);
    const std::size_t star = std::min(content.find(kChecksumMark), content.size());
    switch (hit->Kind) {
    case TFaultKind::Drop:
        break;
    case TFaultKind::Duplicate:
        for (int copy = 0; copy < 2; ++copy) {
            Current() += content;
            Current() += ending;
        }
        break;
    case TFaultKind::Split: {
        const std::size_t cut = 1 + IndexOf(random, static_cast<std::uint32_t>(content.size() - 1));
        Current() += content.substr(0, cut);
        NewPiece(hit->SplitDelay);
        Current() += content.substr(cut);
        Current() += ending;
        break;
    }
    case TFaultKind::Truncate: {
        // Cut somewhere after the address and before the checksum, which goes with the rest.
        const std::size_t comma = std::min(content.find(kFieldSeparator), star);
        const std::size_t shortest = comma + 1 < star ? comma + 1 : 1;
        const std::size_t cut = shortest + IndexOf(random, static_cast<std::uint32_t>(star - shortest));
        Current() += content.substr(0, cut);
        Current() += ending;
        break;
    }
    case TFaultKind::Garble: {
        // The fields change, not the address, so that a reader still knows which sentence failed.
        FScratch.assign(content);
        const std::size_t comma = content.find(kFieldSeparator);
        const std::size_t first = comma + 1 < star ? comma + 1 : 1;
        const unsigned expected = nmea::ChecksumOf(content);
        for (int changed = 0; changed < hit->GarbleBytes + kGarbleRetries; ++changed) {
            if (changed >= hit->GarbleBytes && nmea::ChecksumOf(FScratch) != expected) {
                break;
            }
            const std::size_t at = first + IndexOf(random, static_cast<std::uint32_t>(star - first));
            char replacement = FScratch[at];
            while (replacement == FScratch[at]) {
                replacement = kGarbleBytes[IndexOf(random, static_cast<std::uint32_t>(kGarbleBytes.size()))];
            }
            FScratch[at] = replacement;
        }
        Current() += FScratch;
        Current() += ending;
        break;
    }
    case TFaultKind::Checksum: {
        FScratch.assign(content);
        const unsigned right = nmea::ChecksumOf(content);
        const unsigned wrong = right ^ (1 + IndexOf(random, kByteValues - 1));
        if (star == content.size()) {
            FScratch += kChecksumMark;
        }
        FScratch.resize(star + 1 + kChecksumDigits);
        WriteHex(FScratch, star + 1, wrong);
        Current() += FScratch;
        Current() += ending;
        break;
    }
    case TFaultKind::Overlong: {
        // Extra fields before the checksum, which stays right: only the length is wrong.
        FScratch.assign(content.substr(0, star));
        const std::size_t wanted = static_cast<std::size_t>(hit->OverlongLength);
        do {
            FScratch += kOverlongField;
        } while (FScratch.size() + 1 + kChecksumDigits + ending.size() < wanted);
        RestoreChecksum(FScratch);
        Current() += FScratch;
        Current() += ending;
        break;
    }
    default:
        Current() += content;
        Current() += ending;
        break;
    }
}

const TFault* TFaultEngine::DrawLineFault(std::string_view type, bool frame, TRandom& random) {
    // One draw decides for every line fault in order, as if each drew on its own and the first
    // hit won: the part of the draw above a fault's rate, stretched back to [0, 1), goes on to the next.
    double draw = UniformOf(random);
    for (std::size_t i = 0; i < FLineFaultCount; ++i) {
        const TFault* fault = FLineFaults[i];
        if ((FLineFaultsChoose && !OpenTo(*fault, type)) || (frame && fault->Kind == TFaultKind::Overlong)) {
            continue;
        }
        if (draw < fault->Rate) {
            return fault;
        }
        draw = (draw - fault->Rate) / (1.0 - fault->Rate);
    }
    return nullptr;
}

void TFaultEngine::ProcessFrame(std::size_t frameStart, std::size_t frameEnd, TRandom& random) {
    if (!FAnyLineFault) {
        return;
    }
    const std::string_view frame = FSource.substr(frameStart, frameEnd - frameStart);
    const std::string_view type = ubx::MessageName(static_cast<std::uint8_t>(frame[2]), static_cast<std::uint8_t>(frame[3]));
    const TFault* hit = DrawLineFault(type, true, random);
    if (hit == nullptr) {
        return;
    }
    CatchUp(frameStart);
    FCopied = frameEnd;
    Log(hit->Kind, type);
    // A frame cut short by the end of the burst has no checksum to spoil: its bytes are all header
    // and payload.
    const std::size_t body = frame.size() > ubx::FrameOverhead ? frame.size() - ubx::ChecksumSize : frame.size();
    switch (hit->Kind) {
    case TFaultKind::Drop:
        break;
    case TFaultKind::Duplicate:
        Current() += frame;
        Current() += frame;
        break;
    case TFaultKind::Split: {
        const std::size_t cut = 1 + IndexOf(random, static_cast<std::uint32_t>(frame.size() - 1));
        Current() += frame.substr(0, cut);
        NewPiece(hit->SplitDelay);
        Current() += frame.substr(cut);
        break;
    }
    case TFaultKind::Truncate: {
        // Somewhere after the header, before the checksum.
        const std::size_t shortest = std::min(ubx::HeaderSize, body);
        const std::size_t cut = shortest + IndexOf(random, static_cast<std::uint32_t>(std::max<std::size_t>(body - shortest, 1)));
        Current() += frame.substr(0, std::min(cut, body));
        break;
    }
    case TFaultKind::Garble: {
        // Payload bytes change (the class, id and length stay, so that a reader knows the frame).
        FScratch.assign(frame);
        const std::size_t first = std::min(ubx::HeaderSize, body);
        for (int changed = 0; first < body && changed < hit->GarbleBytes + kGarbleRetries; ++changed) {
            if (changed >= hit->GarbleBytes && !ubx::ReadFrame(FScratch)) {
                break;
            }
            const std::size_t at = first + IndexOf(random, static_cast<std::uint32_t>(body - first));
            FScratch[at] = static_cast<char>(FScratch[at] ^ (1 + IndexOf(random, kByteValues - 1)));
        }
        Current() += FScratch;
        break;
    }
    case TFaultKind::Checksum:
        FScratch.assign(frame);
        FScratch.back() = static_cast<char>(FScratch.back() ^ (1 + IndexOf(random, kByteValues - 1)));
        Current() += FScratch;
        break;
    default:
        Current() += frame;
        break;
    }
}

} // namespace norvgps::faults
