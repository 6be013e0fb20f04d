#include "WindowControl.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>

#include "Movement.h"
#include "Protocol.h"

namespace norvgps {

namespace {

constexpr double KmhPerMetrePerSecond = 3.6;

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
        [this, command = std::move(command), done = std::move(done)] {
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
    const auto* set = std::get_if<control::TSetCommand>(&command);
    if (set == nullptr)
        return {"the window takes get, set and subscribe; pause, resume, rate, route, replay and stop are for norvgps send"};
    TNorvGPSSimulator& simulator = *FWindow.NorvGPSSimulator;
    cli::TStateOptions state;
    if (std::string refusal = FSetReader.Read(*set, simulator.Strict_NMEA(), state); !refusal.empty())
        return {std::move(refusal)};
    cli::ApplyState(simulator, state);
    FWindow.ShowSimulatorInFields();
    FWindow.StoreFields();
    Refresh();
    return {};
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
        const TTrackPoint where = cli::TrackPointOf(simulator);
        TTruth truth;
        truth.Time = QDateTime::currentMSecsSinceEpoch();
        truth.Latitude = where.Latitude;
        truth.Longitude = where.Longitude;
        truth.Altitude = simulator.Altitude();
        truth.SpeedMetresPerSecond = TNorvGPSSimulator::KnotsToKmh(simulator.Speed()) / KmhPerMetrePerSecond;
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
    state["bursts"] = FBursts;
    state["scenario"] = {{"kind", "fixed"}};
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
