// Receiver profiles against their receivers' captures: one rendered epoch and the capture's epochs
// read by the same small parser, compared in sentence sequence (talker, type, GSA system and
// signal IDs), field counts, decimals and which fields stay empty; and the table's own facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/SimTime.h"
#include "receiver/NmeaProfile.h"
#include "receiver/Receivers.h"

namespace norvgps::testing {
namespace {

using receiver::TReceiverProfile;

// A sentence split into its fields, the first being talker and type ("GNGSA", "PSTMVER").
struct TParsed {
    std::vector<std::string> Fields;
    const std::string& Head() const { return Fields.front(); }
    std::string Type() const { return Head().size() == 5 ? Head().substr(2) : Head(); }
    bool Proprietary() const { return Head().front() == 'P'; }
};

// The sentence at the end of `line` with a right checksum ("$$" and bytes before it dropped), if any.
std::optional<TParsed> Parse(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    const std::size_t star = line.rfind('*');
    if (star == std::string::npos || star + 3 != line.size()) {
        return std::nullopt;
    }
    for (std::size_t dollar = line.rfind('$', star); dollar != std::string::npos; dollar = dollar == 0 ? std::string::npos : line.rfind('$', dollar - 1)) {
        unsigned sum = 0;
        for (std::size_t i = dollar + 1; i < star; ++i) {
            sum ^= static_cast<unsigned char>(line[i]);
        }
        if (sum != std::stoul(line.substr(star + 1), nullptr, 16)) {
            continue;
        }
        TParsed parsed;
        std::string field;
        for (std::size_t i = dollar + 1; i <= star; ++i) {
            if (i == star || line[i] == ',') {
                parsed.Fields.push_back(field);
                field.clear();
            } else {
                field += line[i];
            }
        }
        if (parsed.Head().size() < 3 || !std::all_of(parsed.Head().begin(), parsed.Head().end(), ::isupper)) {
            return std::nullopt;
        }
        return parsed;
    }
    return std::nullopt;
}

// The key a sentence is grouped by: talker and type, and the system (GSA) or signal (GSV) ID
// where the sentence carries one, so that a group is one system's or one signal's sentences.
std::string KeyOf(const TParsed& sentence, bool withIds)
{
    std::string key = sentence.Head();
    if (withIds && sentence.Type() == "GSA" && sentence.Fields.size() == 19) {
        key += "/" + sentence.Fields.back();
    }
    if (withIds && sentence.Type() == "GSV" && sentence.Fields.size() % 4 == 1) {
        key += "/" + sentence.Fields.back();
    }
    return key;
}

// The keys of an epoch, consecutive sentences of one key counted once.
std::vector<std::string> Sequence(const std::vector<TParsed>& epoch, bool withIds)
{
    std::vector<std::string> keys;
    for (const TParsed& sentence : epoch) {
        const std::string key = KeyOf(sentence, withIds);
        if (keys.empty() || keys.back() != key) {
            keys.push_back(key);
        }
    }
    return keys;
}

// Decimals of a field: the digits after its point, -1 without one.
int Decimals(const std::string& field)
{
    const std::size_t point = field.find('.');
    return point == std::string::npos ? -1 : static_cast<int>(field.size() - point - 1);
}

// What the sentences of one key show, field by field, over many epochs.
struct TShape {
    std::set<std::size_t> Counts;
    std::map<std::size_t, std::set<int>> DecimalsAt;
    std::map<std::size_t, bool> EverEmpty;
    std::map<std::size_t, bool> EverFilled;
    void Add(const TParsed& sentence)
    {
        Counts.insert(sentence.Fields.size());
        for (std::size_t i = 1; i < sentence.Fields.size(); ++i) {
            const std::string& field = sentence.Fields[i];
            (field.empty() ? EverEmpty : EverFilled)[i] = true;
            if (!field.empty()) {
                DecimalsAt[i].insert(Decimals(field));
            }
        }
    }
};

std::map<std::string, TShape> Shapes(const std::vector<std::vector<TParsed>>& epochs, bool withIds)
{
    std::map<std::string, TShape> shapes;
    for (const auto& epoch : epochs) {
        for (const TParsed& sentence : epoch) {
            shapes[KeyOf(sentence, withIds)].Add(sentence);
        }
    }
    return shapes;
}

// The capture's sentences cut into epochs, each opening with `first`; what comes before the first
// such sentence is an epoch cut short by the start of the capture and is left out.
std::vector<std::vector<TParsed>> CaptureEpochs(const std::string& name, std::string_view first, const std::set<std::string>& ignored)
{
    std::ifstream in(std::filesystem::path(NORVGPS_TEST_DATA) / "receivers" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::vector<std::vector<TParsed>> epochs;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#")) {
            continue;
        }
        const std::optional<TParsed> sentence = Parse(line);
        if (!sentence || ignored.contains(sentence->Type())) {
            continue;
        }
        if (sentence->Type() == first) {
            epochs.emplace_back();
        }
        if (!epochs.empty()) {
            epochs.back().push_back(*sentence);
        }
    }
    return epochs;
}

std::vector<TParsed> Rendered(const std::string& burst)
{
    std::vector<TParsed> sentences;
    std::size_t at = 0;
    while (at < burst.size()) {
        const std::size_t end = burst.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "no CR LF after " << burst.substr(at);
        if (end == std::string::npos) {
            break;
        }
        const std::optional<TParsed> sentence = Parse(burst.substr(at, end - at));
        EXPECT_TRUE(sentence) << burst.substr(at, end - at);
        if (sentence) {
            sentences.push_back(*sentence);
        }
        at = end + 2;
    }
    return sentences;
}

// A standing receiver with five satellites of each of its systems in view, four of them used, and
// a noise fault's spread so that GST and GBS are filled.
receiver::TProfileOptions OptionsOf(const TReceiverProfile& profile)
{
    receiver::TProfileOptions options;
    options.Profile = profile.Profile;
    options.Layout = profile.Layout;
    options.Systems.assign(profile.Systems.begin(), profile.Systems.end());
    options.GeoHeight = -21.6;
    options.MagneticVariation = 15.2;
    return options;
}

TReceiverReport StandingReport(const TReceiverProfile& profile)
{
    TReceiverReport report;
    report.Position.Time = InstantOf(TDateTime{2026, 8, 6, 7, 15, 51, 250});
    report.Position.Latitude = 47.6619590;
    report.Position.Longitude = -122.3263628;
    report.Position.Altitude = 77.5;
    report.Position.SpeedMetresPerSecond = 0.0;
    report.Position.CourseDegrees = 286.35;
    report.PDOP = 1.3;
    report.HDOP = 0.8;
    report.VDOP = 1.1;
    report.NoiseSpread = TErrorSpread{4.6, 4.4, 4.8};
    for (const TGnss system : profile.Systems) {
        for (int n = 1; n <= 5; ++n) {
            report.Satellites.push_back({system, n + 1, 10.0 * n, 40.0 * n, 20.0 + n, n < 5});
        }
    }
    return report;
}

struct TCaptureCase {
    std::string_view Receiver;
    std::string Capture;
    // Sentences of the capture the profile does not write, each for the reason given by the row.
    std::set<std::string> Ignored;
    // The capture's epochs end early (its receiver ran out of buffer, as its GNTXT says): the
    // rendered epoch need only open with the capture's sequence.
    bool CaptureCut = false;
    // Fields that follow the capture's kind of fix (a differential fix's station), left unchecked
    // for being filled: "GGA" and the field's place.
    std::set<std::pair<std::string, std::size_t>> FixDependent;
};

void PrintTo(const TCaptureCase& c, std::ostream* out) { *out << c.Receiver; }

class ReceiverCaptureTest : public ::testing::TestWithParam<TCaptureCase> {};

TEST_P(ReceiverCaptureTest, OneEpochLooksLikeTheCaptures)
{
    const TCaptureCase& c = GetParam();
    const TReceiverProfile* profile = receiver::FindReceiver(c.Receiver);
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(profile->Layout, nullptr);
    const bool withIds = profile->Profile == receiver::TNmeaProfile::Nmea411;

    const std::vector<TParsed> ours = Rendered(receiver::RenderBurst(StandingReport(*profile), OptionsOf(*profile)));
    const std::vector<std::vector<TParsed>> epochs = CaptureEpochs(c.Capture, ours.front().Type(), c.Ignored);
    ASSERT_GT(epochs.size(), 2U) << c.Capture;

    // The capture's usual epoch among those with every type it writes (some receivers write GSV
    // only every few epochs, and a capture may close with epochs of other settings).
    std::set<std::string> types;
    for (const auto& epoch : epochs) {
        for (const TParsed& sentence : epoch) {
            types.insert(sentence.Type());
        }
    }
    std::map<std::vector<std::string>, int> seen;
    for (const auto& epoch : epochs) {
        std::set<std::string> here;
        for (const TParsed& sentence : epoch) {
            here.insert(sentence.Type());
        }
        if (here == types) {
            ++seen[Sequence(epoch, withIds)];
        }
    }
    ASSERT_FALSE(seen.empty()) << c.Capture;
    // Of epochs cut short, the longest.
    const std::vector<std::string> theirs =
        std::max_element(seen.begin(), seen.end(), [&](const auto& a, const auto& b) {
            return c.CaptureCut ? a.first.size() < b.first.size() : a.second < b.second;
        })->first;
    const std::vector<std::string> mine = Sequence(ours, withIds);
    if (c.CaptureCut) {
        ASSERT_GE(mine.size(), theirs.size());
        EXPECT_EQ(std::vector<std::string>(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(theirs.size())), theirs);
    } else {
        EXPECT_EQ(mine, theirs);
    }

    const std::map<std::string, TShape> captured = Shapes(epochs, withIds);
    const std::map<std::string, TShape> rendered = Shapes({ours}, withIds);
    for (const auto& [key, shape] : rendered) {
        const auto found = captured.find(key);
        if (found == captured.end()) {
            EXPECT_TRUE(c.CaptureCut) << key << " is not in " << c.Capture;
            continue;
        }
        const TShape& real = found->second;
        const std::string type = key.substr(2, 3);
        // A GSV page has as many fields as its satellites need: the fullest pages must agree.
        EXPECT_EQ(*shape.Counts.rbegin(), *real.Counts.rbegin()) << key << ": fields";
        if (type != "GSV") {
            EXPECT_EQ(shape.Counts, real.Counts) << key << ": fields";
        }
        for (const auto& [place, decimals] : shape.DecimalsAt) {
            const auto theirDecimals = real.DecimalsAt.find(place);
            if (theirDecimals != real.DecimalsAt.end()) {
                EXPECT_TRUE(theirDecimals->second.contains(*decimals.begin()))
                    << key << " field " << place << ": " << *decimals.begin() << " decimals";
            }
        }
        // GSV's satellites and GSA's used IDs are filled as far as the satellites go.
        const auto counted = [&](std::size_t place) { return type == "GSV" || (type == "GSA" && place >= 3 && place <= 14); };
        for (std::size_t place = 1; place < *shape.Counts.rbegin(); ++place) {
            if (counted(place)) {
                continue;
            }
            const bool alwaysEmpty = real.EverEmpty.contains(place) && !real.EverFilled.contains(place);
            const bool alwaysFilled = real.EverFilled.contains(place) && !real.EverEmpty.contains(place);
            if (alwaysEmpty) {
                EXPECT_FALSE(shape.EverFilled.contains(place)) << key << " field " << place << " is empty in the capture";
            }
            if (alwaysFilled && !c.FixDependent.contains({type, place})) {
                EXPECT_FALSE(shape.EverEmpty.contains(place)) << key << " field " << place << " is filled in the capture";
            }
        }
    }

    // A receiver that pads its last GSV page to four satellites shows it where the satellites in
    // view are not a multiple of four; one that does not, in a short page.
    const auto pages = [](const std::vector<TParsed>& epoch, bool& pads, bool& shortPage) {
        for (const TParsed& s : epoch) {
            if (s.Type() == "GSV" && s.Fields.size() > 4) {
                const std::size_t blocks = (s.Fields.size() - 4) / 4;
                shortPage = shortPage || blocks < 4;
                pads = pads || (s.Fields[1] == s.Fields[2] && std::stoi(s.Fields[3]) % 4 != 0 && blocks == 4);
            }
        }
    };
    bool capturePads = false;
    bool captureShort = false;
    for (const auto& epoch : epochs) {
        pages(epoch, capturePads, captureShort);
    }
    bool oursPad = false;
    bool oursShort = false;
    pages(ours, oursPad, oursShort);
    if (capturePads || captureShort) {
        EXPECT_EQ(oursPad, capturePads) << "padded GSV pages";
        EXPECT_EQ(oursShort, captureShort) << "short GSV pages";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ReceiverCaptureTest,
    ::testing::Values(
        TCaptureCase{"ublox-m8", "ublox-8.log", {"TXT"}, false, {}},
        // The F9P's GNTXT reports its own lost output; its station ID follows the capture's DGPS fix.
        TCaptureCase{"ublox-f9p", "ublox-f9p-hpnmea.log", {"TXT"}, true, {{"GGA", 14}}},
        TCaptureCase{"quectel-l76k", "quectel-l76k-dual.log", {}, false, {}},
        // The MT3339's age and station follow the capture's DGPS fix.
        TCaptureCase{"mtk3339", "mt3339.log", {}, false, {{"GGA", 13}, {"GGA", 14}}},
        // The Teseo's version and TXT lines come at start-up only; its antenna status ends each epoch.
        TCaptureCase{"teseo-liv4f", "st-teseo-liv4f.log", {"PSTMVER", "TXT"}, false, {}}),
    [](const auto& param) {
        std::string name(param.param.Receiver);
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST(ReceiverTable, NamesAreUniqueAndEveryRowIsComplete)
{
    std::set<std::string_view> names;
    for (const TReceiverProfile& profile : receiver::Receivers()) {
        EXPECT_TRUE(names.insert(profile.Name).second) << profile.Name;
        EXPECT_EQ(receiver::FindReceiver(profile.Name), &profile);
        EXPECT_FALSE(profile.Systems.empty()) << profile.Name;
        EXPECT_GT(profile.DefaultBaud, 0) << profile.Name;
        EXPECT_GT(profile.DefaultRateHz, 0.0) << profile.Name;
        if (profile.Layout != nullptr) {
            EXPECT_EQ(profile.Layout->Fields, profile.Profile) << profile.Name;
            EXPECT_FALSE(profile.Layout->Order.empty()) << profile.Name;
        }
        // Only u-blox receivers write UBX, and those answer it.
        EXPECT_EQ(profile.UbxModel.has_value(), profile.Answers(receiver::TCommandSet::Ubx)) << profile.Name;
    }
    EXPECT_EQ(receiver::FindReceiver("ublox"), nullptr);
    EXPECT_THROW(receiver::ReceiverOf("ublox"), std::invalid_argument);
}

TEST(ReceiverTable, TheGenericReceiverWritesProfile23ByteForByte)
{
    const TReceiverProfile& generic = receiver::ReceiverOf("generic-2.3");
    TReceiverReport report = StandingReport(generic);
    report.Position.SpeedMetresPerSecond = 3.0;
    receiver::TProfileOptions standard = OptionsOf(generic);
    standard.Layout = nullptr;
    EXPECT_EQ(receiver::RenderBurst(report, OptionsOf(generic)), receiver::RenderBurst(report, standard));
}

TEST(ReceiverTable, ContradictionsNameTheReceiversVersion)
{
    const TReceiverProfile& m8 = receiver::ReceiverOf("ublox-m8");
    EXPECT_FALSE(receiver::Contradiction(m8, receiver::TNmeaProfile::Nmea23));
    const std::optional<std::string> why = receiver::Contradiction(m8, receiver::TNmeaProfile::Nmea411);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("--nmea 4.11"), std::string::npos) << *why;
    EXPECT_NE(why->find("ublox-m8"), std::string::npos) << *why;
    EXPECT_NE(why->find("NMEA 4.0"), std::string::npos) << *why;
}

} // namespace
} // namespace norvgps::testing
