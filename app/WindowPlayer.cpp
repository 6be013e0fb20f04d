#include "app/WindowPlayer.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "faults/FaultStage.h"
#include "scenario/NmeaLog.h"
#include "scenario/Route.h"
#include "scenario/RouteFile.h"
#include "run/RunBuilder.h"
#include "run/ScenarioFile.h"
#include "scenario/StateOptions.h"

namespace norvgps {

namespace {

const QStringList kRouteSuffixes = {QStringLiteral("gpx"), QStringLiteral("kml"), QStringLiteral("geojson"),
                                    QStringLiteral("csv")};
const QString kScenarioSuffix = QStringLiteral("json");
// Simulated time between the bursts of a route, and between the epochs of a log without times.
constexpr TSimMillis kBurstEvery = MillisPerSecond;
// How the window asks for the speed of a route without times.
constexpr TRouteSpeedHint kSpeedHint{"enter a speed above 0"};

std::vector<TGeoPoint> PointsOf(const std::vector<TRoutePoint>& points)
{
    std::vector<TGeoPoint> route;
    route.reserve(points.size());
    for (const TRoutePoint& point : points)
        route.push_back({point.Latitude, point.Longitude});
    return route;
}

} // namespace

// What a scenario file plays, read and checked before it replaces the play loaded.
struct TWindowPlayer::TScenarioPlay {
    std::unique_ptr<TRun> Play;
    TStateOptions State;
    std::vector<TGeoPoint> Route;
    std::optional<TSimMillis> Length;
    bool Replaying = false;
};

TPlayFileKind PlayFileKindOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (kRouteSuffixes.contains(suffix))
        return TPlayFileKind::Route;
    if (suffix == kScenarioSuffix)
        return TPlayFileKind::Scenario;
    return TPlayFileKind::Log;
}

TWindowPlayer::TWindowPlayer(TNorvGPSSimulator& simulator, TPlayerClock& clock, TInputFileOpener opener,
                             QObject* parent)
    : QObject(parent), FSimulator(simulator), FClock(clock), FOpener(std::move(opener)),
      FLine(0, [this](unsigned baud) { FSimulator.SetBaud(baud); })
{
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    FWall.start();
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FRun = BuildPlay();
    FRun->Player().AddObserver(static_cast<TPlayerObserver*>(this));
    ApplyLine();
    Listen();
    FListenTimer.setInterval(TListeningTicker::Slice);
    connect(&FListenTimer, &QTimer::timeout, this, [this] { FRun->Listener()->Poll(FRun->Player()); });
    FListenTimer.start();
}

std::unique_ptr<TRun> TWindowPlayer::BuildPlay(TRunDescription description, bool scenarioFile, std::optional<TTruth> here)
{
    // A route, a log or the fixed point goes a burst a second until its end; a scenario file has its own time.
    if (!scenarioFile)
        description.Time.EverySeconds = DefaultScenarioEverySeconds;
    // The window keeps its own port and log, and writes no fault log: its bursts show what the faults did.
    description.Outputs = {};
    TRunServices services;
    services.OpenInput = FOpener;
    TRunSetup setup;
    setup.Simulator = &FSimulator;
    setup.Clock = &FClock;
    setup.Line = &FLine;
    if (!scenarioFile) {
        setup.Sky = FChosen;
        setup.Routes = TRouteRules{kSpeedHint, false};
    }
    setup.Rate = FRate;
    setup.Steered = true;
    // The limits of the motion stay the window's until a scenario file or a set gives others.
    if (FRun) {
        const TPlayerState now = FRun->Player().Snapshot();
        setup.Dynamics = now.Dynamics;
        setup.Paused = now.Paused;
    }
    setup.Here = std::move(here);
    return BuildRun(description, services, std::move(setup));
}

std::unique_ptr<TRun> TWindowPlayer::BuildPlay()
{
    // Until a choice, the fixed sky without a profile: the simulator's own bursts, byte for byte.
    return BuildPlay({}, false);
}

bool TWindowPlayer::UtcBursts() const
{
    return FSimulator.Strict_NMEA() || !FRun->Renderer().Sky().SimulatorBurst();
}

void TWindowPlayer::SetOutput(const TOutputForm& form, receiver::TSkySource sky, std::vector<TGnss> systems)
{
    receiver::TSkyOptions chosen = ChosenSky(FRun->Renderer().Sky().Options(), form, sky, std::move(systems));
    if (std::vector<std::string> refusals = FRun->Renderer().ReplaceSky(chosen); !refusals.empty())
        throw TInputError(refusals.front());
    FChosen = std::move(chosen);
    if (!form.Profile) {
        TStateOptions strict;
        strict.Strict = form.Strict;
        FRun->Player().Apply([&strict](TPlayerControl& control) { control.SetState(strict); });
    }
    ApplyLine();
    emit OutputChanged();
}

void TWindowPlayer::ApplySkyChoice(const TStateOptions& state)
{
    if (std::vector<std::string> refusals = FRun->Renderer().ApplySky(state); !refusals.empty())
        throw TInputError(refusals.front());
    FChosen = FRun->Renderer().Sky().Options();
    ApplyLine();
    emit OutputChanged();
}

void TWindowPlayer::SetFix(TFixKind kind)
{
    TStateOptions fix;
    fix.Fix = kind;
    ApplySkyChoice(fix);
}

void TWindowPlayer::SetProtocol(receiver::TProtocol protocol)
{
    TStateOptions chosen;
    chosen.Protocol = protocol;
    ApplySkyChoice(chosen);
}

void TWindowPlayer::SetReceiver(const receiver::TReceiverProfile* chosen)
{
    TStateOptions state;
    if (chosen != nullptr)
        state.Receiver = chosen;
    else if (FRun->Renderer().Sky().Options().Profile)
        state.Nmea = FRun->Renderer().Sky().Options().Profile;
    else
        return;
    ApplySkyChoice(state);
}

void TWindowPlayer::KeepOutput(const receiver::TSkyOptions& before)
{
    const receiver::TSkyOptions& now = FRun->Renderer().Sky().Options();
    if (now.Sky != before.Sky || now.Systems != before.Systems || now.MaskDegrees != before.MaskDegrees ||
        now.EphemerisFile != before.EphemerisFile || now.Profile != before.Profile || now.Receiver != before.Receiver || now.Protocol != before.Protocol || now.Fix != before.Fix ||
        now.CorrectionAgeSeconds != before.CorrectionAgeSeconds || now.ReferenceStation != before.ReferenceStation)
        FChosen = now;
}

void TWindowPlayer::SetBaud(std::optional<unsigned> baud)
{
    FBaudChoice = baud;
    ApplyLine();
}

unsigned TWindowPlayer::LineBaud() const
{
    return FLine.BaudUnder(FRun->Player().Snapshot().State);
}

void TWindowPlayer::KeepLine(std::optional<unsigned> baudBefore)
{
    const std::optional<unsigned> now = FRun->Player().Snapshot().State.Baud;
    if (now != baudBefore)
        FBaudChoice = now;
    ApplyLine();
}

void TWindowPlayer::ApplyLine()
{
    const receiver::TReceiverProfile* receiver = FRun->Renderer().Sky().SimulatorBurst() ? nullptr : FRun->Renderer().Sky().Options().Receiver;
    TStateOptions line;
    line.Baud = LineBaudOf(FBaudChoice, receiver).value_or(0);
    FRun->Player().Apply([&line](TPlayerControl& control) { control.SetState(line); });
    FLine.SetBaud(*line.Baud);
    // Transmit's bursts leave past the player: the port takes the pace at once.
    FLine.PaceNow(*line.Baud);
}

bool TWindowPlayer::SendStateBurst()
{
    const TBurstRecord record = FRun->StateBurst(InstantOf(FClock.Wall(true)));
    FStepping = true;
    const bool delivered = FSimulator.SendBurst(record.Text);
    FStepping = false;
    emit StateBurstSent(record, delivered);
    return delivered;
}

void TWindowPlayer::Listen()
{
    FRun->Listen([this](const std::string& change) { emit ReceiverConfigured(QString::fromStdString(change)); });
}

void TWindowPlayer::Adopt(std::unique_ptr<TRun> run)
{
    FTimer.stop();
    FRun->Player().RemoveObserver(static_cast<TPlayerObserver*>(this));
    // The old play goes whole: its listener and player before the renderer and the faults they used.
    FRun = std::move(run);
    FRun->Player().AddObserver(static_cast<TPlayerObserver*>(this));
    ApplyLine();
    Listen();
    FLoaded = true;
    FPosition = 0;
    FEnded = false;
}

bool TWindowPlayer::PlayLoaded(const std::function<bool(TPlayerControl&)>& load, const QString& name,
                               std::vector<TGeoPoint> route, bool log)
{
    std::unique_ptr<TRun> play = BuildPlay();
    bool loaded = false;
    play->Player().Apply([&](TPlayerControl& control) { loaded = load(control); });
    if (!loaded)
        return false;
    Adopt(std::move(play));
    FFileName = name;
    FRoute = std::move(route);
    FLength = FRun->Player().Snapshot().Length;
    FReplaying = log;
    emit RouteChanged(true);
    emit PlayChanged();
    Play();
    return true;
}

void TWindowPlayer::Control(const std::function<void(TPlayerControl&)>& command)
{
    FRun->Player().Apply(command);
}

void TWindowPlayer::StopScenario()
{
    FRun->Player().Apply([](TPlayerControl& control) { control.StopScenario(); });
    FRoute.clear();
    FLength.reset();
    FReplaying = false;
    emit RouteChanged(false);
    emit PlayChanged();
}

TWindowPlayer::~TWindowPlayer()
{
    FRun->Player().RemoveObserver(static_cast<TPlayerObserver*>(this));
}

void TWindowPlayer::Open(const QString& path, const TPlayStart& start)
{
    const std::string file = path.toStdString();
    if (PlayFileKindOf(path) == TPlayFileKind::Scenario) {
        OpenScenarioFile(path);
        return;
    }
    TRunDescription description;
    std::optional<TTruth> here;
    if (PlayFileKindOf(path) == TPlayFileKind::Route) {
        description.Route = TRunInput{file, std::nullopt};
        // A route without times goes at the typed speed, at the typed altitude where its points give none.
        here.emplace();
        here->SpeedMetresPerSecond = start.SpeedMetresPerSecond;
        here->Altitude = start.Altitude;
        if (FRun)
            description.State.Dynamics = FRun->Player().Snapshot().Dynamics;
    } else {
        description.Replay = TRunInput{file, std::nullopt};
    }
    std::unique_ptr<TRun> play = BuildPlay(std::move(description), false, here);
    std::vector<TGeoPoint> route = PointsOf(play->RoutePoints());
    const std::optional<TSimMillis> length = play->ScenarioLength();

    // Read and checked: from here on nothing throws, and the new play replaces the old.
    Adopt(std::move(play));
    FFileName = path;
    FRoute = std::move(route);
    FLength = length;
    FReplaying = PlayFileKindOf(path) == TPlayFileKind::Log;
    emit RouteChanged(true);
    emit PlayChanged();
}

void TWindowPlayer::OpenScenarioFile(const QString& path)
{
    TScenarioPlay play = ReadScenarioPlay(path.toStdString());
    // Read and checked: from here on nothing throws, and the new play replaces the old.
    if (play.State.Baud)
        FBaudChoice = play.State.Baud;
    Adopt(std::move(play.Play));
    // Each field was checked as the file was read, so the simulator takes them all.
    ApplyState(FSimulator, play.State);
    // The simulator holds the speed in its own knots; the renderer keeps the speed given, exactly.
    FRun->Renderer().ApplyState(SpeedOf(play.State));
    FFileName = path;
    FRoute = std::move(play.Route);
    FLength = play.Length;
    FReplaying = play.Replaying;
    emit OutputChanged();
    emit RouteChanged(true);
    emit PlayChanged();
}

TWindowPlayer::TScenarioPlay TWindowPlayer::ReadScenarioPlay(const std::string& file)
{
    // What the file leaves out of the sky and form stays as the window has it.
    TRunDescription read = ReadScenarioFile(FOpener, file);
    const receiver::TSkyOptions& shown = FChosen;
    TStateOptions sky;
    sky.Sky = shown.Sky;
    sky.Gnss = shown.Systems;
    sky.Mask = shown.MaskDegrees;
    if (!shown.EphemerisFile.empty())
        sky.Ephemeris = shown.EphemerisFile;
    sky.Nmea = shown.Profile;
    // A file that names its receiver or profile replaces the window's, and a receiver brings its systems.
    if (read.State.Receiver || read.State.Nmea) {
        sky.Nmea.reset();
        if (read.State.Receiver && !read.State.Gnss)
            sky.Gnss.reset();
    } else if (shown.Receiver != nullptr) {
        sky.Receiver = shown.Receiver;
    }
    sky.Fix = shown.Fix;
    sky.DgpsAge = shown.CorrectionAgeSeconds;
    sky.DgpsStation = shown.ReferenceStation;
    MergeState(sky, read.State);
    read.State = std::move(sky);
    const bool ephemeris = read.State.Ephemeris.has_value();
    const bool route = read.Route.has_value();
    TScenarioPlay play;
    try {
        // From where the receiver stands now, the speed as exactly as it was given.
        play.Play = BuildPlay(std::move(read), true, FRun->Renderer().StateTruth());
    } catch (const faults::TFaultError& error) {
        throw TScenarioFileError(file, error.Pointer, error.Reason);
    } catch (const TRunError& error) {
        // A part that cannot be played is told as the scenario file's member that gives it.
        switch (error.Part) {
        case TRunPart::Sky:
            throw TScenarioFileError(file, ephemeris ? "/sky/ephemeris" : "/sky", error.what());
        case TRunPart::Scenario:
            throw TScenarioFileError(file, route ? "/route" : "/replay", error.what());
        case TRunPart::Time:
        case TRunPart::State:
        case TRunPart::FaultLog:
            throw TScenarioFileError(file, "/time/start", error.what());
        }
        throw;
    }
    const TRun& run = *play.Play;
    play.State = run.Description().State;
    play.Route = PointsOf(run.RoutePoints());
    play.Length = run.ScenarioLength();
    play.Replaying = run.ScenarioKind() == TScenarioKind::Replay;
    if (const std::optional<TSimMillis> duration = run.Options().Duration)
        play.Length = play.Length ? std::min(*play.Length, *duration) : *duration;
    return play;
}

void TWindowPlayer::Play()
{
    if (!FLoaded || Playing())
        return;
    if (FEnded)
        Seek(0);
    // The bursts carry the play's simulated time, not the wall clock's.
    FClock.Set(FClock.Wall(UtcBursts()));
    FRun->Player().ReleaseGrid();
    Tick();
}

void TWindowPlayer::Pause()
{
    if (!Playing())
        return;
    FTimer.stop();
    emit PlayChanged();
}

void TWindowPlayer::SetRate(double rate)
{
    FRate = std::clamp(rate, MinimumRate, MaximumRate);
    FRun->Player().Apply([rate = FRate](TPlayerControl& control) { control.SetRate(rate); });
    if (Playing())
        Schedule();
    emit PlayChanged();
}

void TWindowPlayer::Seek(TSimMillis position)
{
    if (!FLoaded)
        return;
    const TSimMillis target = std::max<TSimMillis>(0, FLength ? std::min(position, *FLength) : position);
    FRun->Player().Apply([target](TPlayerControl& control) { control.Seek(target); });
    FPosition = target;
    FEnded = false;
    if (Playing())
        Schedule();
    emit PlayChanged();
}

bool TWindowPlayer::Step()
{
    if (!FLoaded || FEnded)
        return false;
    FStepping = true;
    const bool made = FRun->Player().StepAt(WallNow());
    FStepping = false;
    if (!made) {
        FEnded = true;
        FTimer.stop();
        emit PlayChanged();
    }
    return made;
}

TSimMillis TWindowPlayer::Position() const
{
    return FPosition;
}

TPlayer::TWallTime TWindowPlayer::WallNow() const
{
    return std::chrono::nanoseconds(FWall.nsecsElapsed());
}

void TWindowPlayer::Schedule()
{
    // The player's grid tells when; once the play has ended, the next step finds it out at once.
    const TPlayer::TWallTime now = WallNow();
    const std::optional<TPlayer::TWallTime> due = FRun->Player().NextDue(now);
    const auto wait = due ? std::chrono::ceil<std::chrono::milliseconds>(std::max(*due - now, TPlayer::TWallTime::zero()))
                          : std::chrono::milliseconds::zero();
    FTimer.start(static_cast<int>(wait.count()));
}

void TWindowPlayer::Tick()
{
    if (!Step())
        return;
    Schedule();
    emit PlayChanged();
}

bool TWindowPlayer::Deliver(std::string_view burst)
{
    return FSimulator.SendBurst(burst);
}

void TWindowPlayer::OnBurst(const TBurstRecord& record, bool delivered)
{
    FPosition = record.SinceStart;
    emit BurstPlayed(record, delivered);
}

} // namespace norvgps
