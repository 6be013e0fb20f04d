/*
 * Renders the player's bursts in one of two ways: through the simulator's own writer, or through a
 * sky model that writes NMEA by profile and UBX frames. Report and Render both ask
 * FSky.SimulatorBurst() which way is in force, so the two calls for one burst must see the same
 * sky. State changes build a candidate sky aside, gather refusals and swap it in only when there
 * are none. After a swap the listener's configuration is brought into line with the new options.
 * Render reads that configuration to decide which protocols are written and which messages rest.
 */
#include "player/ReceiverRenderer.h"

#include "model/InputError.h"
#include "nmea/Written.h"
#include "sky/Sky.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <stdexcept>

namespace norvgps {
namespace {

// The refusal of a sentence list that asks for a sentence only a profile writes when the bursts
// are the simulator's own (`own`), which has no switch for it.
std::vector<std::string> ProfileSentenceRefusal(const std::vector<bool>& sentences, bool own)
{
    if (!own) {
        return {};
    }
    // Starts past the simulator's own sentences and stops at the end of a shorter list, whose
    // missing entries count as not asked for. Only the first offending sentence is named.
    for (std::size_t index = nmea::OriginalSentenceCount; index < nmea::WrittenSentenceCount && index < sentences.size(); ++index) {
        if (sentences[index]) {
            return {"--sentences " + std::string(nmea::WrittenSentences[index].Type) +
                    " needs an NMEA profile (--nmea 2.3|4.11) or --sky orbits"};
        }
    }
    return {};
}

// The sentences whose rate leaves them out of this epoch.
std::uint16_t RestingOf(const receiver::TConfiguration& configuration, std::uint64_t epoch)
{
    std::uint16_t resting = 0;
    for (const nmea::TWrittenSentence& sentence : nmea::WrittenSentences) {
        // A set bit means the sentence is left out. The cast is needed because the operator widens
        // the 16-bit mask.
        resting = static_cast<std::uint16_t>(resting | (configuration.Writes(receiver::OutputOf(sentence.Kind), epoch) ? 0U
                                                                                                                 : nmea::BitOf(sentence.Kind)));
    }
    return resting;
}

} // namespace

// The listener is built from FSky because `sky` has been moved from by then. Members are
// initialised in the order of their declaration, so FSky must stay declared ahead of FListener.
TReceiverRenderer::TReceiverRenderer(TNorvGPSSimulator& simulator, TPlayerClock* clock, receiver::TSkyReceiver sky,
                                     receiver::TGivenDilution given, TInputFileOpener open)
    : FSimulator(simulator), FOwn(simulator, clock), FSky(std::move(sky)), FGiven(given), FOpen(std::move(open)),
      FListener(receiver::CommandSetsOf(FSky), FSky.Model(), {}, FSky.Options().Receiver)
{
    FListener.Configuration().OutProtocols = receiver::OutputMaskOf(FSky.Options().Protocol);
    receiver::TakeFactoryRates(FSky.Options().Receiver, FListener.Configuration());
}

// Called after FSky has been replaced, with a copy of the options it had. The output mask and the
// rates are written only when their option changed, so that a new mask angle, say, does not reset
// them.
void TReceiverRenderer::FollowSky(const receiver::TSkyOptions& before)
{
    const receiver::TSkyOptions& now = FSky.Options();
    FListener.SetReceiver(receiver::CommandSetsOf(FSky), FSky.Model(), now.Receiver);
    if (now.Protocol != before.Protocol) {
        FListener.Configuration().OutProtocols = receiver::OutputMaskOf(now.Protocol);
    }
    if (now.Receiver != before.Receiver) {
        receiver::TakeFactoryRates(now.Receiver, FListener.Configuration());
    }
}

// Closes the gaps in place: `at` reads frame by frame, `kept` marks where the next frame that
// stays goes. With frames of 100, 60 and 40 bytes from 0 and the middle one resting, the third
// moves to 100, and the last 60 bytes (200 - 140) are erased. Text before `start` is not touched.
void TReceiverRenderer::DropResting(std::string& text, std::size_t start) const
{
    const receiver::TConfiguration& configuration = FListener.Configuration();
    std::size_t at = start;
    std::size_t kept = start;
    while (at < text.size()) {
        const std::optional<ubx::TFrameView> frame = ubx::ReadFrame(std::string_view(text).substr(at));
        if (!frame) {
            break;  // not a frame written here: everything from it on stays
        }
        const receiver::TOutputRow* row = receiver::OutputOfMessage(frame->Class, frame->Id);
        const std::size_t size = frame->Size;
        // A message without a row in the output table has no rate to rest by, so it stays.
        if (row == nullptr || configuration.Writes(row->Output, FEpoch)) {
            std::copy(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(at + size),
                      text.begin() + static_cast<std::ptrdiff_t>(kept));
            kept += size;
        }
        at += size;
    }
    text.erase(kept, at - kept);
}

TTruth TReceiverRenderer::StateTruth() const
{
    return FOwn.StateTruth();
}

void TReceiverRenderer::Report(TBurstRecord& record)
{
    if (FSky.SimulatorBurst()) {
        FOwn.Report(record);
        return;
    }
    // Works on a copy, so that record.Truth keeps the time the scenario gave it.
    TTruth at = record.Truth;
    at.Time = record.Time;
    // A fixed sky takes its dilutions from the simulator's current fields; any other gets those
    // that states have given so far.
    const bool fixed = FSky.Options().Sky == receiver::TSkySource::Fixed;
    FSky.Report(at, fixed ? receiver::TGivenDilution{FSimulator.PDOP(), FSimulator.HDOP(), FSimulator.VDOP()} : FGiven,
                record.Report);
}

void TReceiverRenderer::Render(TBurstRecord& record)
{
    if (FSky.SimulatorBurst()) {
        FOwn.Render(record);
        return;
    }
    record.Report.Position.Time = record.Time;
    record.Text.clear();
    const receiver::TConfiguration& configuration = FListener.Configuration();
    const std::uint64_t epoch = FEpoch++;
    const receiver::TProfileOptions& options = ProfileOptions(record.Report.Position);
    // ProfileOptions leaves Resting alone, so it is set afterwards. `options` refers to the same
    // FProfileOptions, which is what the sky renders with.
    FProfileOptions.Resting = configuration.AllEveryEpoch() ? 0 : RestingOf(configuration, epoch);
    if ((configuration.OutProtocols & receiver::NmeaMask) != 0) {
        FSky.Render(record.Report, FProfileOptions, FKeptSentences, record.Text);
    }
    // Noted even while only NMEA is written, so that UBX switched on later still tells the time of
    // the real first fix.
    if (record.Report.Fix != TFixMode::None && !FFirstFix) {
        FFirstFix = record.SinceStart;
    }
    if ((configuration.OutProtocols & receiver::UbxMask) == 0) {
        // Forgetting that UBX was being written makes the next burst with UBX count as the first
        // of a new run.
        FWritingUbx = false;
        return;
    }
    ubx::TEpochContext context;
    context.GeoidSeparation = options.GeoHeight;
    context.SinceStart = record.SinceStart;
    context.FirstFix = FFirstFix;
    // Marks the end of the NMEA text, since DropResting must start at a frame.
    const std::size_t start = record.Text.size();
    FSky.RenderUbx(record.Report, context, !FWritingUbx, record.Text);
    FWritingUbx = true;
    if (!configuration.AllEveryEpoch()) {
        DropResting(record.Text, start);
    }
}

std::vector<std::string> TReceiverRenderer::ApplyState(const TStateOptions& state)
{
    // The sky is checked first and the simulator's fields after it, so that a refusal changes nothing.
    std::optional<receiver::TSkyReceiver> sky;
    if (std::vector<std::string> refusals = MakeSky(state, sky); !refusals.empty()) {
        return refusals;
    }
    if (state.Sentences) {
        // Judged by the sky about to come, if there is one, so a single state can choose a profile
        // and a sentence that only a profile writes.
        const bool own = sky ? sky->SimulatorBurst() : FSky.SimulatorBurst();
        if (std::vector<std::string> refusals = ProfileSentenceRefusal(*state.Sentences, own); !refusals.empty()) {
            return refusals;
        }
    }
    // The last step that can refuse. The new sky is taken only after it, so a refusal leaves the
    // old one in force.
    std::vector<std::string> refusals = FOwn.ApplyState(state);
    if (refusals.empty()) {
        Take(state, std::move(sky));
    }
    return refusals;
}

// Checks against the sky in force, so a profile chosen in the same change must have been applied
// before this call.
std::vector<std::string> TReceiverRenderer::ApplyProfileSentences(const TStateOptions& state)
{
    if (!state.Sentences) {
        return {};
    }
    if (std::vector<std::string> refusals = ProfileSentenceRefusal(*state.Sentences, FSky.SimulatorBurst()); !refusals.empty()) {
        return refusals;
    }
    TakeProfileSentences(*state.Sentences);
    return {};
}

// Replaces the whole set: a sentence beyond the end of a shorter list is switched off, not left as
// it was.
void TReceiverRenderer::TakeProfileSentences(const std::vector<bool>& sentences)
{
    for (std::size_t index = nmea::OriginalSentenceCount; index < nmea::WrittenSentenceCount; ++index) {
        FProfileOnly.Set(nmea::SentenceKindAt(index), index < sentences.size() && sentences[index]);
    }
}

void TReceiverRenderer::Place(const TTruth& truth)
{
    FOwn.Place(truth);
}

// Takes only what this renderer keeps itself; the simulator is not given the state.
std::vector<std::string> TReceiverRenderer::ApplySky(const TStateOptions& state)
{
    std::optional<receiver::TSkyReceiver> sky;
    std::vector<std::string> refusals = MakeSky(state, sky);
    if (refusals.empty()) {
        Take(state, std::move(sky));
    }
    return refusals;
}

std::vector<std::string> TReceiverRenderer::ReplaceSky(const receiver::TSkyOptions& options)
{
    const receiver::TSkyOptions before = FSky.Options();
    try {
        // The new sky is complete before the assignment, so a constructor that throws leaves FSky
        // as it was.
        FSky = receiver::TSkyReceiver(options, FOpen);
    } catch (const std::exception& error) {
        return {error.what()};
    }
    FollowSky(before);
    return {};
}

// Leaves `sky` empty when no field concerns it, which callers read as no change to the sky.
std::vector<std::string> TReceiverRenderer::MakeSky(const TStateOptions& state, std::optional<receiver::TSkyReceiver>& sky) const
{
    // Must name every field SkyOptionsOf reads; one left out here would be ignored when given
    // alone.
    if (!state.Sky && !state.Gnss && !state.Mask && !state.Ephemeris && !state.Nmea && !state.Receiver && !state.Protocol && !state.Fix &&
        !state.DgpsAge && !state.DgpsStation) {
        return {};
    }
    try {
        // A new sky reads its ephemeris file, if it names one, now rather than at the next burst.
        sky.emplace(SkyOptionsOf(state, FSky.Options()), FOpen);
    } catch (const TInputError& error) {
        return {error.what()};
    } catch (const std::invalid_argument& error) {
        // The exception's text is only the end of the sentence, completed here.
        return {std::string("Mask must be ") + error.what() + "."};
    } catch (const std::exception& error) {
        return {error.what()};
    }
    return {};
}

void TReceiverRenderer::Take(const TStateOptions& state, std::optional<receiver::TSkyReceiver> sky)
{
    if (state.Sentences) {
        TakeProfileSentences(*state.Sentences);
    }
    const receiver::TGivenDilution given = GivenDilutionOf(state);
    // Merged field by field: a state giving only an HDOP of 1.5 keeps the earlier PDOP and VDOP.
    FGiven.PDOP = given.PDOP ? given.PDOP : FGiven.PDOP;
    FGiven.HDOP = given.HDOP ? given.HDOP : FGiven.HDOP;
    FGiven.VDOP = given.VDOP ? given.VDOP : FGiven.VDOP;
    if (sky) {
        const receiver::TSkyOptions before = FSky.Options();
        FSky = std::move(*sky);
        FollowSky(before);
    }
}

// Refills one member for each burst and returns a reference to it, so the result holds only until
// the next call.
const receiver::TProfileOptions& TReceiverRenderer::ProfileOptions(const TTruth& at)
{
    receiver::TProfileOptions& options = FProfileOptions;
    options.MagneticHeading = FSimulator.Magnetic_Heading();
    options.MagneticVariation = FSimulator.Magnetic_Variation();
    options.VariationWest = FSimulator.Declination() == TLongDirection::West;
    // A height of 0 counts as not set, and the separation then comes from the geoid model at the
    // receiver's position.
    options.GeoHeight = FSimulator.Geo_Height() != 0.0 ? FSimulator.Geo_Height() : FGeoid.SeparationMetres(at.Latitude, at.Longitude);
    // The original burst's sentences by the simulator's switches, the others as the state gave them.
    for (const nmea::TWrittenSentence& sentence : nmea::WrittenSentences) {
        options.Sentences.Set(sentence.Kind, sentence.Original ? FSimulator.SentenceEnabled(sentence.Kind) : FProfileOnly.Has(sentence.Kind));
    }
    return options;
}

// Lays the given fields over `base`; the rest keep their values. Throws when the mask is refused
// or when receiver and profile contradict each other.
receiver::TSkyOptions SkyOptionsOf(const TStateOptions& state, receiver::TSkyOptions base)
{
    if (state.Sky) {
        base.Sky = *state.Sky;
    }
    if (state.Gnss) {
        base.Systems = *state.Gnss;
    }
    if (state.Mask) {
        base.MaskDegrees = receiver::CheckedMask(*state.Mask);
    }
    if (state.Ephemeris) {
        base.EphemerisFile = *state.Ephemeris;
    }
    if (state.Receiver) {
        const receiver::TReceiverProfile& chosen = **state.Receiver;
        if (state.Nmea) {
            if (const std::optional<std::string> why = receiver::Contradiction(chosen, *state.Nmea)) {
                throw TInputError(*why);
            }
        }
        // Only the address is kept, so the chosen profile must outlive these options. The
        // receiver's own NMEA profile is used even when the state names one too.
        base.Receiver = &chosen;
        base.Profile = chosen.Profile;
        // A new receiver brings its own systems, replacing those set earlier, unless this same
        // state names some.
        if (!state.Gnss) {
            base.Systems.assign(chosen.Systems.begin(), chosen.Systems.end());
        }
    } else if (state.Nmea) {
        // A profile chosen alone is written in its standard layout.
        base.Profile = state.Nmea;
        base.Receiver = nullptr;
    }
    if (state.Protocol) {
        base.Protocol = *state.Protocol;
    }
    if (state.Fix) {
        base.Fix = *state.Fix;
    }
    // The readers of the age and the station checked their bounds.
    if (state.DgpsAge) {
        base.CorrectionAgeSeconds = *state.DgpsAge;
    }
    if (state.DgpsStation) {
        base.ReferenceStation = *state.DgpsStation;
    }
    return base;
}

receiver::TGivenDilution GivenDilutionOf(const TStateOptions& state)
{
    return {state.PDOP, state.HDOP, state.VDOP};
}

// Any one condition is enough: an explicit strict setting of false does not outweigh a profile, a
// receiver or the orbits sky.
bool UtcBursts(const TStateOptions& state)
{
    return state.Strict.value_or(false) || state.Nmea || state.Receiver || state.Sky == receiver::TSkySource::Orbits;
}

// The noise goes into the report before rendering, so the text needs no change afterwards. It
// draws from the player's seeded generator, so adding or removing this stage shifts the draws of
// the stages after it.
void TSignalNoiseStage::OnReport(TBurstRecord& record, std::mt19937_64& random)
{
    sky::AddSignalNoise(record.Report, random);
}

void TSignalNoiseStage::OnText(TBurstRecord&, std::mt19937_64&) {}

} // namespace norvgps
