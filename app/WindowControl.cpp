#include "app/WindowControl.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>

#include "control/Protocol.h"
#include "scenario/RouteFile.h"
#include "scenario/StateOptions.h"
#include "app/WindowPlayer.h"
#include "units/Units.h"

namespace norvgps {

namespace {

// What the play shows as its file's name for a route or a log sent through the channel.
const QString kInlineRouteName = QStringLiteral("route");
const QString kInlineReplayName = QStringLiteral("replay");
// Why a fault is refused while nothing plays: Transmit and Repeat send the typed point as it is.
const std::string kNoPlayForFaults = "no route, log or scenario file is playing; a fault reaches only the bursts the window plays";

// The points of a route sent inline, for the view; empty when they do not read (the player then
// refuses the route with the reader's message).
std::vector<TGeoPoint> RoutePoints(const control::TRouteCommand& route)
{
    std::vector<TGeoPoint> points;
    try {
        for (const TRoutePoint& point : ReadRouteText(route.Content, kInlineRouteName.toStdString()))
            points.push_back({point.Latitude, point.Longitude});
    } catch (const TInputError&) {
        points.clear();
    }
    return points;
}

} // namespace

TWindowControl::TWindowControl(TfrmMain& window) : FWindow(window)
{
    Refresh();
    FWindow.NorvGPSSimulator->AttachOutput(this);
}

TWindowControl::~TWindowControl()
{
    FWindow.NorvGPSSimulator->DetachOutput(this);
}

std::vector<control::TStateField> TWindowControl::StateFields() const
{
    return cli::StateFieldsOfOptions();
}

nlohmann::json TWindowControl::State() const
{
    std::lock_guard lock(FMutex);
    return FState;
}

void TWindowControl::Submit(control::TCommand command, std::function<void(control::TOutcome)> done)
{
    QMetaObject::invokeMethod(
        this,
        [this, command = std::move(command), done = std::move(done)]() mutable {
            // A message box of a burst being played spins the events: the command waits for its end.
            if (FWindow.Player()->Stepping()) {
                Submit(std::move(command), std::move(done));
                return;
            }
            control::TOutcome outcome;
            try {
                outcome = Apply(command);
            } catch (const std::exception& error) {
                outcome.Refusal = std::string("the command failed: ") + error.what();
            }
            done(std::move(outcome));
        },
        Qt::QueuedConnection);
}

void TWindowControl::SetBurstListener(control::TBurstListener* listener)
{
    std::lock_guard lock(FListenerMutex);
    FListener = listener;
}

control::TOutcome TWindowControl::Apply(const control::TCommand& command)
{
    TWindowPlayer& play = *FWindow.Player();
    control::TOutcome outcome;
    const bool strict = FWindow.NorvGPSSimulator->Strict_NMEA();
    // A fault joins the timeline of the play loaded, as one through send's channel joins its run's.
    const cli::TFaultHandler faults = [&play](TPlayerControl& player, const nlohmann::json& members) {
        if (!play.Loaded())
            return control::TOutcome{kNoPlayForFaults};
        return cli::AddFault(player, play.Faults(), members, play.ReportRendered());
    };
    const auto apply = [&](TPlayerControl& player) {
        outcome = cli::ApplyToPlayer(player, command, FSetReader, strict, faults);
        return outcome.Refusal.empty();
    };
    if (const auto* route = std::get_if<control::TRouteCommand>(&command))
        play.PlayLoaded(apply, kInlineRouteName, RoutePoints(*route), false);
    else if (std::holds_alternative<control::TReplayCommand>(command))
        play.PlayLoaded(apply, kInlineReplayName, {}, true);
    else if (std::holds_alternative<control::TStopCommand>(command))
        play.StopScenario();
    else
        play.Control(apply);
    if (outcome.Refusal.empty()) {
        if (const auto* rate = std::get_if<control::TRateCommand>(&command))
            play.SetRate(rate->Rate);
        // The fields show where a set or a stop put the receiver; a set's values are what they hold.
        if (std::holds_alternative<control::TSetCommand>(command) || std::holds_alternative<control::TStopCommand>(command))
            FWindow.ShowSimulatorInFields();
        if (std::holds_alternative<control::TSetCommand>(command))
            FWindow.StoreFields();
    }
    Refresh();
    return outcome;
}

void TWindowControl::SendBurst(std::string_view burst) noexcept
{
    ++FBursts;
    try {
        Refresh();
        std::lock_guard lock(FListenerMutex);
        if (FListener == nullptr)
            return;
        const TNorvGPSSimulator& simulator = *FWindow.NorvGPSSimulator;
        TTruth truth;
        truth.Time = QDateTime::currentMSecsSinceEpoch();
        truth.Latitude = DegreesOf(TLatitudeOption{simulator.Latitude_Degree(), simulator.Latitude_Minute(),
                                                   simulator.Latitude_Second(), simulator.Latitude_Direction()});
        truth.Longitude = DegreesOf(TLongitudeOption{simulator.Longitude_Degree(), simulator.Longitude_Minute(),
                                                     simulator.Longitude_Second(), simulator.Longitude_Direction()});
        truth.Altitude = simulator.Altitude();
        truth.SpeedMetresPerSecond = units::KmhToMetresPerSecond(TNorvGPSSimulator::KnotsToKmh(simulator.Speed()));
        truth.CourseDegrees = simulator.Heading();
        FListener->BurstSent(truth, burst);
    } catch (...) {
        // Out of memory for the state: subscribers miss this burst, the window goes on.
    }
}

void TWindowControl::Refresh()
{
    const TNorvGPSSimulator& simulator = *FWindow.NorvGPSSimulator;
    nlohmann::json state = cli::StateOf(simulator);
    state["port"] = QFileInfo(QString::fromStdString(simulator.PortControl().LinkPath())).fileName().toStdString();
    const TPlayerState player = FWindow.Player()->Snapshot();
    state["bursts"] = FBursts;
    state["paused"] = player.Paused;
    state["rate"] = player.Rate;
    state["scenario"] = cli::ScenarioOf(player);
    std::lock_guard lock(FMutex);
    FState = std::move(state);
}

TWindowChannel OpenWindowChannel(TfrmMain& window, const std::string& portDirectory)
{
    TWindowChannel channel;
    const TNorvGPSSimulator& simulator = *window.NorvGPSSimulator;
    if (!simulator.Active())
        return channel;
    const std::string portName = QFileInfo(QString::fromStdString(simulator.PortControl().LinkPath())).fileName().toStdString();
    channel.Target = std::make_unique<TWindowControl>(window);
    channel.Server = std::make_unique<control::TControlServer>(*channel.Target, [&](TLineHandler& handler) {
        TLineServerOptions options;
        options.Directory = portDirectory;
        options.SocketName = ControlSocketName(portName);
        return MakeLineServer(std::move(options), handler);
    });
    return channel;
}

} // namespace norvgps
