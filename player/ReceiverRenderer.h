// The renderer of every burst that is not the simulator's own: the sky chosen for the receiver
// (--sky, --gnss, --mask, --ephemeris) and the NMEA profile (--nmea); the simulator's own burst
// otherwise, byte for byte.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/NorvGPSSimulator.h"
#include "player/Player.h"
#include "player/SimulatorRenderer.h"
#include "receiver/Listener.h"
#include "receiver/SkyReceiver.h"
#include "sky/Geoid.h"

namespace norvgps {

class TReceiverRenderer final : public TBurstRenderer {
public:
    // `simulator` holds the state (position, motion, magnetic fields, geoid separation, sentence
    // switches, and the dilutions of the fixed sky); `clock` as for TSimulatorRenderer. `given`
    // are the dilutions the state gave, which replace those of the orbits' geometry.
    TReceiverRenderer(TNorvGPSSimulator& simulator, TPlayerClock* clock, receiver::TSkyReceiver sky,
                      receiver::TGivenDilution given, TInputFileOpener open);

    TTruth StateTruth() const override;
    void Report(TBurstRecord& record) override;
    void Render(TBurstRecord& record) override;
    std::vector<std::string> ApplyState(const TStateOptions& state) override;
    void Place(const TTruth& truth) override;

    const receiver::TSkyReceiver& Sky() const { return FSky; }
    // Applies only the sky fields of `state` (sky, gnss, mask, ephemeris, nmea) and the dilutions
    // it gives; answers the refusal and then applies nothing. The rest is the simulator's.
    std::vector<std::string> ApplySky(const TStateOptions& state);
    // Takes the sentences only a profile writes (GNS, GST, GBS) from the sentence list of `state`,
    // if it gives one; answers the refusal when it asks for one of them and the bursts are the
    // simulator's own, and then takes nothing.
    std::vector<std::string> ApplyProfileSentences(const TStateOptions& state);
    // Replaces the sky and profile with `options` whole, so that a profile chosen before is dropped
    // when `options` names none; answers the refusal (an ephemeris that cannot be used) and then
    // changes nothing.
    std::vector<std::string> ReplaceSky(const receiver::TSkyOptions& options);

    // Takes bytes a reader wrote into the port: the commands the receiver understands change its
    // configuration from the next burst on, and `out` gets what it answers.
    void Listen(std::string_view input, receiver::TListened& out) { FListener.Feed(input, out); }
    const receiver::TListener& Listener() const { return FListener; }
    receiver::TListener& Listener() { return FListener; }

private:
    // The listener follows the sky: its command sets and model, the protocols it writes when the
    // sky's protocol changed, and the factory rates of a receiver other than `before`'s.
    void FollowSky(const receiver::TSkyOptions& before);
    // Removes from `text`, from `start` on, the UBX frames the configuration leaves out of this epoch.
    void DropResting(std::string& text, std::size_t start) const;

    // The profile's options for a burst at `at`: GGA's geoid separation is EGM96's there unless the
    // state gives one other than 0. They live in FProfileOptions, which keeps its room between bursts.
    const receiver::TProfileOptions& ProfileOptions(const TTruth& at);
    // The sky `state` asks for, into `sky` (left empty when it asks for none); the refusal otherwise.
    std::vector<std::string> MakeSky(const TStateOptions& state, std::optional<receiver::TSkyReceiver>& sky) const;
    void TakeProfileSentences(const std::vector<bool>& sentences);
    // Keeps the dilutions `state` gives and `sky`, if any.
    void Take(const TStateOptions& state, std::optional<receiver::TSkyReceiver> sky);

    TNorvGPSSimulator& FSimulator;
    TSimulatorRenderer FOwn;
    receiver::TSkyReceiver FSky;
    // The dilutions the state gave, which replace those of the orbits' geometry.
    receiver::TGivenDilution FGiven;
    // The switches of the sentences only a profile writes (off until the state asks for them); the
    // simulator holds the others.
    receiver::TSentenceSet FProfileOnly{0};
    TInputFileOpener FOpen;
    sky::TGeoid FGeoid = sky::TGeoid::Egm96();
    // Since the run started, at the first burst with a fix.
    std::optional<TSimMillis> FFirstFix;
    receiver::TProfileOptions FProfileOptions;
    receiver::TSatelliteSentences FKeptSentences;
    // The last burst carried UBX: the receiver's MON-VER opens the first one that does.
    bool FWritingUbx = false;
    receiver::TListener FListener;
    // Bursts rendered, which the configuration's rates count.
    std::uint64_t FEpoch = 0;
};

// The sky options of `base` with the sky and fix fields that `state` gives, a receiver bringing
// its profile and (unless `state` gives them) its systems, a profile alone dropping the receiver;
// std::invalid_argument names a mask out of range, TInputError an --nmea that contradicts the receiver.
receiver::TSkyOptions SkyOptionsOf(const TStateOptions& state, receiver::TSkyOptions base = {});

// The dilutions `state` gives.
receiver::TGivenDilution GivenDilutionOf(const TStateOptions& state);

// Whether the bursts carry UTC: the strict form, an NMEA profile, or a sky from orbits.
bool UtcBursts(const TStateOptions& state);

// Noise on the satellites' signals from the player's generator, for a run given a seed.
class TSignalNoiseStage final : public TBurstStage {
public:
    void OnReport(TBurstRecord& record, std::mt19937_64& random) override;
    void OnText(TBurstRecord& record, std::mt19937_64& random) override;
};

} // namespace norvgps
