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
}

TWindowPlayer::~TWindowPlayer()
{
    if (FPlayer)
        FPlayer->RemoveObserver(static_cast<TPlayerObserver*>(this));
}

void TWindowPlayer::Open(const QString& path, const TPlayStart& start)
{
    const std::string file = path.toStdString();
    TPlayerOptions options;
    options.Start = InstantOf(FClock.Wall(FSimulator.Strict_NMEA()));
    options.Every = kBurstEvery;
    TBurstSink& sink = *this;
    auto player = std::make_unique<TPlayer>(FRenderer, sink, options);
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
    FTimer.stop();
    if (FPlayer)
        FPlayer->RemoveObserver(static_cast<TPlayerObserver*>(this));
    FPlayer = std::move(player);
    FPlayer->AddObserver(static_cast<TPlayerObserver*>(this));
    FFileName = path;
    FRoute = std::move(route);
    FLength = length;
    FReplaying = PlayFileKindOf(path) == TPlayFileKind::Log;
    FPosition = 0;
    FNextDue = 0;
    FEnded = false;
    emit PlayChanged();
}

void TWindowPlayer::Play()
{
    if (!FPlayer || Playing())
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
    Anchor();
    if (Playing())
        Schedule();
    emit PlayChanged();
}

void TWindowPlayer::Seek(TSimMillis position)
{
    if (!FPlayer)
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
    if (!FPlayer || FEnded)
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
