// Applies a fault timeline burst by burst: to the clock the receiver shows, to its report, and
// to the rendered lines. The player calls, for each burst and in this order: BeginBurst,
// ReportedInstant (the renderer's clock), ApplyToReport (when ChangesReport), ApplyToLines.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "faults/Fault.h"
#include "faults/FaultLog.h"
#include "faults/FaultParse.h"
#include "faults/Random.h"

namespace norvgps::faults {

// A part of a burst as it leaves; a split sentence makes the burst more than one piece.
struct TBurstPiece {
    std::string Text;
    // How long after the previous piece this one is written; 0 for the first.
    TSimMillis DelayBefore = 0;
};

// All the pieces of a burst joined, as a reader finally receives them.
std::string JoinedPieces(std::span<const TBurstPiece> pieces);

class TFaultEngine {
public:
    // `log` may be null; it outlives the engine. Every draw comes from the generator passed in,
    // the player's one.
    TFaultEngine(TFaultTimeline timeline, TFaultLog* log);

    // A fault from the command line or the control channel; TFaultError when it overlaps one of its kind.
    void Add(const TFault& fault, const std::string& source);
    const TFaultTimeline& Timeline() const { return FTimeline; }

    // Picks the faults in force for the burst at `sinceStart`, whose simulated UTC instant is `instant`.
    void BeginBurst(TSimMillis sinceStart, TSimMillis instant);
    // The instant the receiver's clock shows for this burst (the truth's, unless a clock trap is on).
    TSimMillis ReportedInstant() const { return FReported; }
    // Whether a fault in force changes fix, position, dilutions or satellites, so that the burst
    // must be rendered from the report.
    bool ChangesReport() const;
    void ApplyToReport(TReceiverReport& report, TRandom& random);
    // The burst after the line faults and the leap second's time fields; valid until the next call.
    std::span<const TBurstPiece> ApplyToLines(std::string_view burst, TRandom& random);
    // What the last ApplyToLines answered.
    std::span<const TBurstPiece> LastPieces() const { return {FPieces.data(), FPieceCount}; }
    // As ApplyToLines, in place: `text` becomes the burst as a reader finally receives it, and
    // LastPieces holds its pieces only when a sentence was split (nothing otherwise).
    void ApplyToText(std::string& text, TRandom& random);

private:
    static constexpr std::size_t kKindCount = static_cast<std::size_t>(TFaultKind::ClockJump) + 1;
    static constexpr int kNone = -1;

    struct TNoiseState {
        int Fault = kNone;
        TSimMillis Last = 0;
        double North = 0.0;
        double East = 0.0;
        double Up = 0.0;
        TSimMillis LastStep = -1;
        double LastDecay = 0.0;
    };

    const TFault* Active(TFaultKind kind) const;
    void Log(TFaultKind kind, std::string_view sentence = {}, std::string_view detail = {});
    void ApplyClockTraps();
    void ApplyNoise(int index, TReceiverReport& report, TRandom& random);
    void ApplyOutage(const TFault& fault, TReceiverReport& report);
    void ApplyDroppedSatellites(const TFault& fault, TReceiverReport& report);
    // Runs the line faults over `burst` into the pieces, copying only up to the last line they
    // change; false when they change none (and the pieces are empty).
    bool FaultLines(std::string_view burst, TRandom& random);
    // Writes the line of FSource from `lineStart` to `lineEnd` as the faults make it, or leaves it
    // to be copied along with its unchanged neighbours.
    void ProcessLine(std::size_t lineStart, std::size_t lineEnd, TRandom& random);
    // The same for a whole UBX frame: left out, sent twice or split, cut short before its
    // checksum, bytes changed or its checksum made wrong; an overlong fault passes it by.
    void ProcessFrame(std::size_t frameStart, std::size_t frameEnd, TRandom& random);
    // The line fault that hits a sentence (or frame) of `type`, drawn once; nothing for none.
    const TFault* DrawLineFault(std::string_view type, bool frame, TRandom& random);
    // Copies the burst's unchanged text up to `to` into the current piece.
    void CatchUp(std::size_t to);
    // Whether a line fault may hit sentences of `type`.
    static bool OpenTo(const TFault& fault, std::string_view type);
    void NewPiece(TSimMillis delay);
    std::string& Current() { return FPieces[FPieceCount - 1].Text; }

    TFaultTimeline FTimeline;
    TFaultLog* FLog;
    TSimMillis FSinceStart = 0;
    TSimMillis FInstant = 0;
    TSimMillis FReported = 0;
    bool FLeapSecond = false;
    std::array<int, kKindCount> FActive{};
    bool FAnyLineFault = false;
    // The line faults in force, in the order they get their chance at a sentence, and whether
    // any of them is limited to some sentence types.
    std::array<const TFault*, kKindCount> FLineFaults{};
    std::size_t FLineFaultCount = 0;
    bool FLineFaultsChoose = false;
    // The burst the line faults run over, and how much of it is already in the pieces.
    std::string_view FSource;
    std::size_t FCopied = 0;
    TNoiseState FNoise;
    std::vector<TBurstPiece> FPieces;
    std::size_t FPieceCount = 0;
    std::string FScratch;
    std::vector<std::size_t> FOrder;
};

} // namespace norvgps::faults
