/*
 * Maps between the entries of OutputForms and the sky options they stand for: from a key or from
 * options to an index, and from a chosen form back to options.
 */
#include "run/OutputForm.h"

#include <algorithm>
#include <iterator>

namespace norvgps {

std::optional<std::size_t> OutputFormNamed(std::string_view key)
{
    const auto found = std::find_if(OutputForms.begin(), OutputForms.end(),
                                    [key](const TOutputForm& form) { return form.Key == key; });
    if (found == OutputForms.end())
        return std::nullopt;
    return static_cast<std::size_t>(std::distance(OutputForms.begin(), found));
}

bool OutputFormFits(const TOutputForm& form, receiver::TSkySource sky)
{
    return form.Profile.has_value() || sky == receiver::TSkySource::Fixed;
}

std::size_t OutputFormOf(bool strict, const receiver::TSkyOptions& sky)
{
    std::optional<receiver::TNmeaProfile> profile = sky.Profile;
    // Orbits without a profile are written in 2.3, as TSkyReceiver::Profile has it, so the form
    // with that profile is the one to look for.
    if (!profile && sky.Sky == receiver::TSkySource::Orbits)
        profile = receiver::TNmeaProfile::Nmea23;
    for (std::size_t index = 0; index < OutputForms.size(); ++index) {
        const TOutputForm& form = OutputForms[index];
        // `strict` tells apart only the forms without a profile; with one it is ignored.
        if (form.Profile == profile && (profile || form.Strict == strict))
            return index;
    }
    return 0;
}

receiver::TSkyOptions ChosenSky(receiver::TSkyOptions base, const TOutputForm& form, receiver::TSkySource sky,
                                std::vector<TGnss> systems)
{
    base.Sky = sky;
    base.Systems = std::move(systems);
    base.Profile = form.Profile;
    // A receiver stays only with its own profile.
    if (base.Receiver != nullptr && base.Receiver->Profile != form.Profile) {
        base.Receiver = nullptr;
    }
    // The simulator's own burst writes a GPS fix only, and only as sentences.
    if (!form.Profile && sky == receiver::TSkySource::Fixed) {
        // TSkyReceiver's constructor throws for this burst with another kind of fix or with UBX,
        // so both are set back here.
        base.Fix = TFixKind::Gps;
        base.Protocol = receiver::TProtocol::Nmea;
    }
    return base;
}

} // namespace norvgps
