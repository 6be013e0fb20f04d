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
    TPlay Play;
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
    : QObject(parent), FSimulator(simulator), FClock(clock), FOpener(std::move(opener))
{
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    FWall.start();
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    TPlay play = MakePlay();
    FRenderer = std::move(play.Renderer);
    FFaults = std::move(play.Faults);
    FPlayer = std::move(play.Player);
    FPlayer->AddObserver(static_cast<TPlayerObserver*>(this));
    ApplyLine();
    Listen();
    FListenTimer.setInterval(TListeningTicker::Slice);
    connect(&FListenTimer, &QTimer::timeout, this, [this] { FListener->Poll(*FPlayer); });
    FListenTimer.start();
}

TWindowPlayer::TPlay TWindowPlayer::MakePlay()
{
    // Until a choice, the fixed sky without a profile: the simulator's own bursts, byte for byte.
    auto renderer = std::make_unique<TReceiverRenderer>(FSimulator, &FClock, receiver::TSkyReceiver(FChosen, FOpener),
                                                        receiver::TGivenDilution{}, FOpener);
    TPlayerOptions options;
    options.Start = InstantOf(FClock.Wall(FSimulator.Strict_NMEA() || !renderer->Sky().SimulatorBurst()));
    options.Every = kBurstEvery;
    return MakePlay(std::move(renderer), options, {});
}

bool TWindowPlayer::UtcBursts() const
{
    return FSimulator.Strict_NMEA() || !FRenderer->Sky().SimulatorBurst();
}

void TWindowPlayer::SetOutput(const TOutputForm& form, receiver::TSkySource sky, std::vector<TGnss> systems)
{
    receiver::TSkyOptions chosen = ChosenSky(FRenderer->Sky().Options(), form, sky, std::move(systems));
    if (std::vector<std::string> refusals = FRenderer->ReplaceSky(chosen); !refusals.empty())
        throw TInputError(refusals.front());
    FChosen = std::move(chosen);
    if (!form.Profile) {
        TStateOptions strict;
        strict.Strict = form.Strict;
        FPlayer->Apply([&strict](TPlayerControl& control) { control.SetState(strict); });
    }
    ApplyLine();
    emit OutputChanged();
}

void TWindowPlayer::ApplySkyChoice(const TStateOptions& state)
{
    if (std::vector<std::string> refusals = FRenderer->ApplySky(state); !refusals.empty())
        throw TInputError(refusals.front());
    FChosen = FRenderer->Sky().Options();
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
    else if (FRenderer->Sky().Options().Profile)
        state.Nmea = FRenderer->Sky().Options().Profile;
    else
        return;
    ApplySkyChoice(state);
}

void TWindowPlayer::KeepOutput(const receiver::TSkyOptions& before)
{
    const receiver::TSkyOptions& now = FRenderer->Sky().Options();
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
    return LineBaudOf(FPlayer->Snapshot().State).value_or(0);
}

void TWindowPlayer::KeepLine(std::optional<unsigned> baudBefore)
{
    const std::optional<unsigned> now = FPlayer->Snapshot().State.Baud;
    if (now != baudBefore)
        FBaudChoice = now;
    ApplyLine();
}

void TWindowPlayer::ApplyLine()
{
    const receiver::TReceiverProfile* receiver = FRenderer->Sky().SimulatorBurst() ? nullptr : FRenderer->Sky().Options().Receiver;
    TStateOptions line;
    line.Baud = FBaudChoice.value_or(receiver != nullptr ? static_cast<unsigned>(receiver->DefaultBaud) : 0U);
    FPlayer->Apply([&line](TPlayerControl& control) { control.SetState(line); });
    // Transmit's bursts leave past the player: the port takes the pace at once.
    FSimulator.SetBaud(*line.Baud);
}

bool TWindowPlayer::SendStateBurst()
{
    TBurstRecord record;
    record.Time = InstantOf(FClock.Wall(true));
    record.Truth = FRenderer->StateTruth();
    record.Truth.Time = record.Time;
    FRenderer->Report(record);
    FRenderer->Render(record);
    FStepping = true;
    const bool delivered = FSimulator.SendBurst(record.Text);
    FStepping = false;
    emit StateBurstSent(record, delivered);
    return delivered;
}

TWindowPlayer::TPlay TWindowPlayer::MakePlay(std::unique_ptr<TReceiverRenderer> renderer, TPlayerOptions options,
                                             faults::TFaultTimeline timeline)
{
    options.Rate = FRate;
    // The limits of the motion stay the window's until a scenario file or a set gives others.
    if (!options.Dynamics && FPlayer)
        options.Dynamics = FPlayer->Snapshot().Dynamics;
    TPlay play;
    play.Renderer = std::move(renderer);
    // The window writes no fault log: its bursts show what the faults did.
    play.Faults = std::make_unique<faults::TFaultEngine>(std::move(timeline), nullptr);
    TBurstSink& sink = *this;
    play.Player = std::make_unique<TPlayer>(*play.Renderer, sink, options);
    play.Player->AddStage(std::make_unique<faults::TFaultStage>(*play.Faults));
    // The line cuts what the faults left, at the baud ApplyLine gives each play.
    play.Player->AddStage(MakeLineStage(*play.Player, FLineTally, FLineTally.Baud.load(),
                                        [this](unsigned baud) { FSimulator.SetBaud(baud); }));
    if (FPlayer && FPlayer->Snapshot().Paused)
        play.Player->Apply([](TPlayerControl& control) { control.Pause(); });
    return play;
}

void TWindowPlayer::Listen()
{
    FListener = std::make_unique<TPortListener>(FSimulator, *FRenderer, kBurstEvery, [this](const std::string& change) {
        emit ReceiverConfigured(QString::fromStdString(change));
    }, LineBaud());
}

void TWindowPlayer::Adopt(TPlay play)
{
    FTimer.stop();
    FPlayer->RemoveObserver(static_cast<TPlayerObserver*>(this));
    // The old player goes before the renderer and the faults it used.
    FPlayer = std::move(play.Player);
    FRenderer = std::move(play.Renderer);
    FFaults = std::move(play.Faults);
    FPlayer->AddObserver(static_cast<TPlayerObserver*>(this));
    ApplyLine();
    Listen();
    FLoaded = true;
    FPosition = 0;
    FEnded = false;
}

bool TWindowPlayer::PlayLoaded(const std::function<bool(TPlayerControl&)>& load, const QString& name,
                               std::vector<TGeoPoint> route, bool log)
{
    TPlay play = MakePlay();
    bool loaded = false;
    play.Player->Apply([&](TPlayerControl& control) { loaded = load(control); });
    if (!loaded)
        return false;
    Adopt(std::move(play));
    FFileName = name;
    FRoute = std::move(route);
    FLength = FPlayer->Snapshot().Length;
    FReplaying = log;
    emit RouteChanged(true);
    emit PlayChanged();
    Play();
    return true;
}

void TWindowPlayer::Control(const std::function<void(TPlayerControl&)>& command)
{
    FPlayer->Apply(command);
}

void TWindowPlayer::StopScenario()
{
    FPlayer->Apply([](TPlayerControl& control) { control.StopScenario(); });
    FRoute.clear();
    FLength.reset();
    FReplaying = false;
    emit RouteChanged(false);
    emit PlayChanged();
}

TWindowPlayer::~TWindowPlayer()
{
    FPlayer->RemoveObserver(static_cast<TPlayerObserver*>(this));
}

void TWindowPlayer::Open(const QString& path, const TPlayStart& start)
{
    const std::string file = path.toStdString();
    if (PlayFileKindOf(path) == TPlayFileKind::Scenario) {
        OpenScenarioFile(path);
        return;
    }
    TPlay play = MakePlay();
    TRunScenario scenario;
    if (PlayFileKindOf(path) == TPlayFileKind::Route) {
        TTruth here;
        here.SpeedMetresPerSecond = start.SpeedMetresPerSecond;
        here.Altitude = start.Altitude;
        scenario = BuildRoute(ReadRouteFile(FOpener, file), file, here, false, kSpeedHint,
                              TRouteDriving{play.Player->Snapshot().Dynamics, 0.0});
    } else {
        TRunDescription run;
        run.Replay = TRunInput{file, std::nullopt};
        scenario = BuildRunScenario(run, {}, FOpener);
    }
    std::vector<TGeoPoint> route = PointsOf(scenario.Points());
    const std::optional<TSimMillis> length = scenario.Length;
    play.Player->Apply([&scenario](TPlayerControl& control) { Load(control, std::move(scenario)); });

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
    FRenderer->ApplyState(SpeedOf(play.State));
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
    const TRunDescription scenario = WithReportProfile(std::move(read));
    TScenarioPlay play;
    play.State = scenario.State;
    // Its inline route and log are read as files of their own names.
    const TInputFileOpener opener = InlineInputOpener(scenario, FOpener);
    std::unique_ptr<TReceiverRenderer> renderer;
    try {
        renderer = BuildRenderer(FSimulator, &FClock, play.State, opener);
    } catch (const TInputError& error) {
        throw TScenarioFileError(file, play.State.Ephemeris ? "/sky/ephemeris" : "/sky", error.what());
    }

    const bool utc = norvgps::UtcBursts(play.State) || (!play.State.Strict && FSimulator.Strict_NMEA());
    TPlayerOptions options;
    try {
        options = PlayerOptionsOf(scenario, InstantOf(FClock.Wall(utc)));
    } catch (const faults::TFaultError& error) {
        throw TScenarioFileError(file, error.Pointer, error.Reason);
    } catch (const TInputError& error) {
        throw TScenarioFileError(file, "/time/start", error.what());
    }
    play.Play = MakePlay(std::move(renderer), options, scenario.Faults);
    const TTruth here = StartOf(FRenderer->StateTruth(), play.State);
    // A route or a log that cannot be played is told as the scenario file's member that names it.
    TRunScenario built;
    try {
        built = BuildRunScenario(scenario, here, opener);
    } catch (const TInputError& error) {
        throw TScenarioFileError(file, scenario.Route ? "/route" : "/replay", error.what());
    }
    play.Route = PointsOf(built.Points());
    play.Length = built.Length;
    play.Replaying = built.Kind == TScenarioKind::Replay;
    play.Play.Player->Apply([&built](TPlayerControl& control) { Load(control, std::move(built)); });
    if (options.Duration)
        play.Length = play.Length ? std::min(*play.Length, *options.Duration) : *options.Duration;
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
    FPlayer->ReleaseGrid();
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
    FPlayer->Apply([rate = FRate](TPlayerControl& control) { control.SetRate(rate); });
    if (Playing())
        Schedule();
    emit PlayChanged();
}

void TWindowPlayer::Seek(TSimMillis position)
{
    if (!FLoaded)
        return;
    const TSimMillis target = std::max<TSimMillis>(0, FLength ? std::min(position, *FLength) : position);
    FPlayer->Apply([target](TPlayerControl& control) { control.Seek(target); });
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
    const bool made = FPlayer->StepAt(WallNow());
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
    const std::optional<TPlayer::TWallTime> due = FPlayer->NextDue(now);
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
