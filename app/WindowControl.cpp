#include "app/WindowControl.h"

#include <QFileInfo>
#include <QMetaObject>

#include "app/WindowPlayer.h"
#include "control/Protocol.h"
#include "player/SimulatorRenderer.h"
#include "scenario/RouteFile.h"

namespace norvgps {

namespace {

// What the play shows as its file's name for a route or a log sent through the channel.
const QString kInlineRouteName = QStringLiteral("route");
const QString kInlineReplayName = QStringLiteral("replay");
// Why a fault is refused while nothing plays: Transmit and Repeat send the typed point as it is.
const std::string kNoPlayForFaults = "no route, log or scenario file is playing; a fault reaches only the bursts the window plays";

// The points of a route sent inline, for the view, as the player reads them.
std::vector<TGeoPoint> RoutePoints(const TPreparedCommand& prepared)
{
    std::vector<TGeoPoint> points;
    points.reserve(prepared.RoutePoints.size());
    for (const TRoutePoint& point : prepared.RoutePoints)
        points.push_back({point.Latitude, point.Longitude});
    return points;
}

} // namespace

TWindowControl::TWindowControl(TfrmMain& window, std::string portName)
    : FWindow(window), FRun(*this, *window.NorvGPSSimulator, std::move(portName))
{
    // A fault joins the timeline of the play loaded, as one through send's channel joins its run's.
    FRun.SetFaultHandler([this](TPlayerControl& player, const nlohmann::json& members) {
        TWindowPlayer& play = *FWindow.Player();
        if (!play.Loaded())
            return control::TOutcome{kNoPlayForFaults};
        return AddFault(player, play.Faults(), members, play.ReportRendered());
    });
    FRun.SetLineTally(&FWindow.Player()->LineTally());
    connect(FWindow.Player(), &TWindowPlayer::BurstPlayed, this,
            [this](const TBurstRecord& record, bool delivered) { FRun.OnBurst(record, delivered); });
    // Transmit and Repeat in a form written from the report: the burst is told as it was written.
    connect(FWindow.Player(), &TWindowPlayer::StateBurstSent, this,
            [this](const TBurstRecord& record, bool) { FRun.OnSentBurst(record.Text, record.Time); });
    connect(FWindow.Player(), &TWindowPlayer::ReceiverConfigured, this,
            [this](const QString& change) { FRun.OnReceiverChanged(change.toStdString()); });
    FWindow.NorvGPSSimulator->AttachOutput(this);
}

TWindowControl::~TWindowControl()
{
    FWindow.NorvGPSSimulator->DetachOutput(this);
}

void TWindowControl::Carry(std::shared_ptr<const TPreparedCommand> prepared,
                           std::function<control::TOutcome(TPlayerControl&)> apply, std::function<void(control::TOutcome)> done)
{
    QMetaObject::invokeMethod(
        this,
        [this, prepared = std::move(prepared), apply = std::move(apply), done = std::move(done)]() mutable {
            // A message box of a burst being played spins the events: the command waits for its end.
            if (FWindow.Player()->Stepping()) {
                Carry(std::move(prepared), std::move(apply), std::move(done));
                return;
            }
            control::TOutcome outcome;
            try {
                outcome = Obey(*prepared, apply);
            } catch (const std::exception& error) {
                outcome.Refusal = std::string("the command failed: ") + error.what();
            }
            done(std::move(outcome));
        },
        Qt::QueuedConnection);
}

TPlayerState TWindowControl::Snapshot() const
{
    return FWindow.Player()->Snapshot();
}

const TReceiverRenderer& TWindowControl::Renderer() const
{
    return FWindow.Player()->Renderer();
}

control::TOutcome TWindowControl::Obey(const TPreparedCommand& prepared,
                                       const std::function<control::TOutcome(TPlayerControl&)>& apply)
{
    const control::TCommand& command = prepared.Command;
    TWindowPlayer& play = *FWindow.Player();
    const receiver::TSkyOptions skyBefore = play.Renderer().Sky().Options();
    const std::optional<unsigned> baudBefore = play.Snapshot().State.Baud;
    control::TOutcome outcome;
    const auto obeyed = [&](TPlayerControl& player) {
        outcome = apply(player);
        return outcome.Refusal.empty();
    };
    // A route or a log is a new play of the window's, with its name and points in the view.
    if (std::holds_alternative<control::TRouteCommand>(command))
        play.PlayLoaded(obeyed, kInlineRouteName, RoutePoints(prepared), false);
    else if (std::holds_alternative<control::TReplayCommand>(command))
        play.PlayLoaded(obeyed, kInlineReplayName, {}, true);
    else if (std::holds_alternative<control::TStopCommand>(command))
        play.StopScenario();
    else
        play.Control(obeyed);
    if (outcome.Refusal.empty()) {
        if (const auto* rate = std::get_if<control::TRateCommand>(&command))
            play.SetRate(rate->Rate);
        // The fields show where a set or a stop put the receiver, to their whole units; the receiver
        // keeps the values the set gave, exactly, as send's does, until a Transmit sends the fields.
        if (std::holds_alternative<control::TSetCommand>(command) || std::holds_alternative<control::TStopCommand>(command))
            FWindow.ShowSimulatorInFields();
        if (std::holds_alternative<control::TSetCommand>(command)) {
            // A set that chose a profile or a sky is the window's choice, as its output row's would be.
            play.KeepOutput(skyBefore);
            play.KeepLine(baudBefore);
            FWindow.ShowOutputChoice();
        }
    }
    FRun.Refresh();
    return outcome;
}

void TWindowControl::SendBurst(std::string_view burst) noexcept
{
    // A played burst comes with its record, through BurstPlayed.
    if (FWindow.Player()->Stepping())
        return;
    try {
        // Transmit and Repeat: the simulator's own burst at its clock's reading.
        const TPlayerClock& clock = *FWindow.PlayerClock();
        FRun.OnSentBurst(burst, InstantOf(FWindow.NorvGPSSimulator->Strict_NMEA() ? clock.NowUtc() : clock.Now()));
    } catch (...) {
        // Out of memory for the state: subscribers miss this burst, the window goes on.
    }
}

TWindowChannel OpenWindowChannel(TfrmMain& window, const std::string& portDirectory)
{
    TWindowChannel channel;
    const TNorvGPSSimulator& simulator = *window.NorvGPSSimulator;
    if (!simulator.Active())
        return channel;
    const std::string portName = QFileInfo(QString::fromStdString(simulator.PortControl().LinkPath())).fileName().toStdString();
    channel.Target = std::make_unique<TWindowControl>(window, portName);
    channel.Server = std::make_unique<control::TControlServer>(channel.Target->Target(), [&](TLineHandler& handler) {
        TLineServerOptions options;
        options.MaxLineLength = control::MaximumRequestLine;
        options.Directory = portDirectory;
        options.SocketName = ControlSocketName(portName);
        return MakeLineServer(std::move(options), handler);
    });
    return channel;
}

} // namespace norvgps
