#include "WindowPlayer.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "NmeaLog.h"
#include "Route.h"
#include "RouteFile.h"

namespace norvgps {

namespace {

const QStringList kRouteSuffixes = {QStringLiteral("gpx"), QStringLiteral("kml"), QStringLiteral("geojson"),
                                    QStringLiteral("csv")};
const QString kScenarioSuffix = QStringLiteral("json");
// Simulated time between the bursts of a route, and between the epochs of a log without times.
constexpr TSimMillis kBurstEvery = MillisPerSecond;

} // namespace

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
    : QObject(parent), FSimulator(simulator), FClock(clock), FOpener(std::move(opener)), FRenderer(simulator, &clock)
{
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FPlayer = MakePlayer();
    FPlayer->AddObserver(static_cast<TPlayerObserver*>(this));
}

std::unique_ptr<TPlayer> TWindowPlayer::MakePlayer()
{
    TPlayerOptions options;
    options.Start = InstantOf(FClock.Wall(FSimulator.Strict_NMEA()));
    options.Every = kBurstEvery;
    options.Rate = FRate;
    TBurstSink& sink = *this;
    auto player = std::make_unique<TPlayer>(FRenderer, sink, options);
    if (FPlayer && FPlayer->Snapshot().Paused)
        player->Apply([](TPlayerControl& control) { control.Pause(); });
    return player;
}

void TWindowPlayer::Adopt(std::unique_ptr<TPlayer> player)
{
    FTimer.stop();
    FPlayer->RemoveObserver(static_cast<TPlayerObserver*>(this));
    FPlayer = std::move(player);
    FPlayer->AddObserver(static_cast<TPlayerObserver*>(this));
    FLoaded = true;
    FPosition = 0;
    FNextDue = 0;
    FEnded = false;
}

bool TWindowPlayer::PlayLoaded(const std::function<bool(TPlayerControl&)>& load, const QString& name,
                               std::vector<TGeoPoint> route, bool log)
{
    std::unique_ptr<TPlayer> player = MakePlayer();
    bool loaded = false;
    player->Apply([&](TPlayerControl& control) { loaded = load(control); });
    if (!loaded)
        return false;
    Adopt(std::move(player));
    FFileName = name;
    FRoute = std::move(route);
    FLength = FPlayer->Snapshot().Length;
    FReplaying = log;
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
    emit PlayChanged();
}

TWindowPlayer::~TWindowPlayer()
{
    FPlayer->RemoveObserver(static_cast<TPlayerObserver*>(this));
}

void TWindowPlayer::Open(const QString& path, const TPlayStart& start)
{
    const std::string file = path.toStdString();
    std::unique_ptr<TPlayer> player = MakePlayer();
    std::vector<TGeoPoint> route;
    std::optional<TSimMillis> length;
    switch (PlayFileKindOf(path)) {
    case TPlayFileKind::Route: {
        std::vector<TRoutePoint> points = ReadRouteFile(FOpener, file);
        for (const TRoutePoint& point : points)
            route.push_back({point.Latitude, point.Longitude});
        TRouteOptions routeOptions;
        routeOptions.Altitude = start.Altitude;
        if (start.SpeedMetresPerSecond > 0)
            routeOptions.SpeedMetresPerSecond = start.SpeedMetresPerSecond;
        std::unique_ptr<TRouteScenario> scenario;
        try {
            scenario = std::make_unique<TRouteScenario>(std::move(points), routeOptions);
        } catch (const std::invalid_argument& refusal) {
            throw TInputError(file + ": " + refusal.what());
        }
        length = scenario->Length();
        player->SetScenario(std::move(scenario), TScenarioKind::Route);
        break;
    }
    case TPlayFileKind::Log:
        player->SetReplay(std::make_unique<TNmeaLogReader>(FOpener, file, kBurstEvery), false);
        break;
    case TPlayFileKind::Scenario:
        throw std::invalid_argument(file + ": scenario files are not played in the window yet");
    }

    // Read and checked: from here on nothing throws, and the new play replaces the old.
    Adopt(std::move(player));
    FFileName = path;
    FRoute = std::move(route);
    FLength = length;
    FReplaying = PlayFileKindOf(path) == TPlayFileKind::Log;
    emit PlayChanged();
}

void TWindowPlayer::Play()
{
    if (!FLoaded || Playing())
        return;
    if (FEnded)
        Seek(0);
    // The bursts carry the play's simulated time, not the wall clock's.
    FClock.Set(FClock.Wall(FSimulator.Strict_NMEA()));
    Anchor();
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
    Anchor();
    if (Playing())
        Schedule();
    emit PlayChanged();
}

void TWindowPlayer::Seek(TSimMillis position)
{
    if (!FLoaded)
        return;
    const TSimMillis target = std::max<TSimMillis>(0, FLength ? std::min(position, *FLength) : position);
    FPlayer->Post([target](TPlayerControl& control) { control.Seek(target); });
    FPosition = target;
    FNextDue = target;
    FEnded = false;
    Anchor();
    if (Playing())
        Schedule();
    emit PlayChanged();
}

bool TWindowPlayer::Step()
{
    if (!FLoaded || FEnded)
        return false;
    FStepping = true;
    const bool made = FPlayer->Step();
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

void TWindowPlayer::Anchor()
{
    FAnchorWall.start();
    FAnchorPosition = FNextDue;
}

void TWindowPlayer::Schedule()
{
    // Bursts keep to a grid from the anchor, so the play never drifts from its rate.
    const double due = static_cast<double>(FNextDue - FAnchorPosition) / FRate;
    const auto wait = static_cast<int>(std::max<double>(0.0, std::ceil(due - static_cast<double>(FAnchorWall.elapsed()))));
    FTimer.start(wait);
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
    // A log's next epoch is taken to follow at the gap the last one did.
    const TSimMillis gap = record.SinceStart > FPosition ? record.SinceStart - FPosition : kBurstEvery;
    FPosition = record.SinceStart;
    FNextDue = FPosition + (FReplaying ? gap : kBurstEvery);
    emit BurstPlayed(record, delivered);
}

} // namespace norvgps
