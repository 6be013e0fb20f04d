// The window's play: a file opened into the player, stepped by a timer on the window's thread
// when the player's grid says the next burst is due at the chosen rate, its bursts sent through the window's simulator and shown as they go. The
// player is there before any file (holding the window's fixed point), so that the control
// channel steers the same player whatever is loaded. Every player has a fault timeline of its
// own (a scenario file's, or an empty one), which the control channel's faults join.
#pragma once

#include <QObject>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "faults/FaultEngine.h"
#include "faults/Line.h"
#include "port/InputFile.h"
#include "simulator/NorvGPSSimulator.h"
#include "player/Player.h"
#include "player/ReceiverRenderer.h"
#include "app/TrackPanel.h"
#include "run/Line.h"
#include "run/OutputForm.h"
#include "run/Run.h"

namespace norvgps {

// What a file opened in the window holds, as its name's extension tells.
enum class TPlayFileKind : std::uint8_t { Route, Log, Scenario };

// The kind of file at `path`: .gpx, .kml, .geojson and .csv are routes, .json a scenario file
// (its state, sky, route or log, time and faults; its outputs are the command line's own),
// anything else a recorded NMEA log.
TPlayFileKind PlayFileKindOf(const QString& path);

// Where an opened route goes when its points carry no times, and where it starts.
struct TPlayStart {
    // Metres per second along an untimed route (more than zero), and the altitude where points give none.
    double SpeedMetresPerSecond = 0.0;
    double Altitude = 0.0;
};

class TWindowPlayer : public QObject, private TBurstSink, private TPlayerObserver {
    Q_OBJECT
public:
    // `simulator` and `clock` (the simulator's clock seam) must outlive this object.
    TWindowPlayer(TNorvGPSSimulator& simulator, TPlayerClock& clock, TInputFileOpener opener, QObject* parent = nullptr);
    ~TWindowPlayer() override;

    // Reads the file at `path` into a new play, paused at its start, in place of the one loaded;
    // a scenario file also gives the simulator its state. Throws (TInputError, std::invalid_argument,
    // std::system_error) with a message that names the file, and the line or member, before
    // anything changes.
    void Open(const QString& path, const TPlayStart& start);
    bool Loaded() const { return FLoaded; }
    // Plays what `load` loads into a new player that starts now, in place of the play loaded (the
    // control channel's route and replay): `load` answers false, and then nothing changes, when
    // its content cannot be played. `name` stands for the file's name; `route` holds the route's
    // points for the view (empty for a log).
    bool PlayLoaded(const std::function<bool(TPlayerControl&)>& load, const QString& name, std::vector<TGeoPoint> route,
                    bool log);
    // Runs `command` on the player at once, between two of its bursts.
    void Control(const std::function<void(TPlayerControl&)>& command);
    // The fault timeline of the player loaded; valid until another play replaces it.
    faults::TFaultEngine& Faults() { return FRun->Faults(); }
    // Whether the bursts are written from the receiver's report (an NMEA profile or a sky), which
    // is what shows a fault on the fix, the position, the dilutions or the satellites.
    bool ReportRendered() const { return !FRun->Renderer().Sky().SimulatorBurst(); }
    // What renders the loaded play's bursts; valid until another play replaces it.
    const TReceiverRenderer& Renderer() const { return FRun->Renderer(); }
    // Writes the bursts from now on in `form` (its strict switch given to the simulator when it
    // has no profile) of `sky` from `systems`, for this play and the plays opened after it. Throws
    // TInputError with the refusal (an ephemeris that cannot be used) before anything changes.
    void SetOutput(const TOutputForm& form, receiver::TSkySource sky, std::vector<TGnss> systems);
    // Reports `kind` of fix from the next burst, as the state option does; TInputError when the
    // bursts are the simulator's own, which writes a GPS fix only.
    void SetFix(TFixKind kind);
    void SetProtocol(receiver::TProtocol protocol);
    // Writes as `chosen` does from the next burst, its profile with it, as the state option does;
    // none: the profile's standard layout (the simulator's own bursts stay as they are).
    void SetReceiver(const receiver::TReceiverProfile* chosen);
    // Makes the sky and form the loaded play writes now the window's choice for the plays opened
    // after it, when they differ from `before` (what a control set found).
    void KeepOutput(const receiver::TSkyOptions& before);
    // Paces the line at `baud` (0: unpaced) from the next burst, for this play and those opened
    // after it; nothing: at the receiver's own baud, unpaced without a receiver.
    void SetBaud(std::optional<unsigned> baud);
    std::optional<unsigned> BaudChoice() const { return FBaudChoice; }
    // The baud the loaded play's line runs at (0: unpaced).
    unsigned LineBaud() const;
    // After a control set: a baud it gave becomes the window's choice, and a receiver it chose
    // brings its own baud while the choice is the receiver's.
    void KeepLine(std::optional<unsigned> baudBefore);
    // What the line lost over every play, and its baud, read from any thread.
    const faults::TLineTally& LineTally() const { return FLine.Tally(); }
    // Sends one burst of the state's fixed point (Transmit, Repeat) at the wall clock's UTC, written
    // as the loaded play writes its bursts; for a play written from the receiver's report. True when sent.
    bool SendStateBurst();
    // Ends the route or the log: the play goes on sending the point where it was.
    void StopScenario();
    TPlayerState Snapshot() const { return FRun->Player().Snapshot(); }
    bool Playing() const { return FTimer.isActive(); }
    void Play();
    void Pause();
    // Simulated seconds per wall second; the next burst keeps to the new rate.
    void SetRate(double rate);
    double Rate() const { return FRate; }
    // The next burst is at `position` from the start of the file.
    void Seek(TSimMillis position);
    // Makes the next burst now, whether playing or not; false once the play has ended.
    bool Step();

    QString FileName() const { return FFileName; }
    // Simulated time since the start of the last burst made, and how long the play lasts.
    TSimMillis Position() const;
    std::optional<TSimMillis> Length() const { return FLength; }
    // True while the play makes a burst (its sending included).
    bool Stepping() const { return FStepping; }
    // The points of an opened route; empty for a log.
    const std::vector<TGeoPoint>& Route() const { return FRoute; }
    // Whether each burst of the play puts the simulator where the play is (the simulator's own
    // burst does); false for a log and for bursts written from the receiver's report.
    bool BurstsPlaceSimulator() const { return !FReplaying && !ReportRendered(); }

signals:
    // Every burst the play makes, after it was sent (or failed to be).
    void BurstPlayed(const norvgps::TBurstRecord& record, bool delivered);
    // Loaded, playing, position or rate changed.
    void PlayChanged();
    // A burst of SendStateBurst, after it was sent (or failed to be).
    void StateBurstSent(const norvgps::TBurstRecord& record, bool delivered);
    // The form or the sky of the bursts changed (a choice, a scenario file).
    void OutputChanged();
    // A reader of the port changed the receiver's configuration ("CFG-RATE: interval 200 ms").
    void ReceiverConfigured(const QString& change);
    // The route to draw changed: a new play replaced the one loaded (`replaced`), or a stop ended it.
    void RouteChanged(bool replaced);

private:
    struct TScenarioPlay;
    void OpenScenarioFile(const QString& path);
    // Reads a scenario file and everything it names; changes nothing.
    TScenarioPlay ReadScenarioPlay(const std::string& file);

    // Applies the sky fields of `state` to the play loaded and keeps them as the window's choice;
    // TInputError with the refusal before anything changes.
    void ApplySkyChoice(const TStateOptions& state);
    // Hears the port for the play loaded, whose renderer holds the receiver's configuration.
    void Listen();
    // Gives the loaded play and the port the baud the window's choice and receiver come to.
    void ApplyLine();
    bool Deliver(std::string_view burst) override;
    void OnBurst(const TBurstRecord& record, bool delivered) override;
    void Tick();
    // The run of a new play that starts now, paused and at the rate the current one is, on the
    // window's simulator and line, without outputs of its own; its state is not yet given to the
    // simulator (Adopt's caller gives it). A route, a log or the fixed point plays a burst a second
    // in the sky and form the window chose; a `scenarioFile` has its own time, sky and form. What
    // moves the receiver starts from `here` with the state's position in its place.
    std::unique_ptr<TRun> BuildPlay(TRunDescription description, bool scenarioFile, std::optional<TTruth> here = std::nullopt);
    // The default play: the window's fixed point, nothing moving it.
    std::unique_ptr<TRun> BuildPlay();
    // Makes `run` the loaded play, from its first burst.
    void Adopt(std::unique_ptr<TRun> run);
    // Whether the bursts carry UTC rather than the local time of the simulator's own form.
    bool UtcBursts() const;
    // The steady wall clock the player's grid reads.
    TPlayer::TWallTime WallNow() const;
    // Starts the timer for the next burst the player says is due.
    void Schedule();

    TNorvGPSSimulator& FSimulator;
    TPlayerClock& FClock;
    // The sky and form the window chose, which every new play starts with (a scenario file's own,
    // and the profile a fault needs, last only as long as their play).
    receiver::TSkyOptions FChosen;
    TInputFileOpener FOpener;
    // The line every play's bursts go on, which counts their losses over all of them.
    TLine FLine;
    // The loaded play: its renderer (a scenario file's sky and profile), faults, player and listener.
    std::unique_ptr<TRun> FRun;
    QTimer FTimer;
    // Hears what readers write to the port, playing or not, so that a poll is answered within a slice.
    QTimer FListenTimer;
    std::optional<unsigned> FBaudChoice;
    double FRate = 1.0;
    QString FFileName;
    std::vector<TGeoPoint> FRoute;
    std::optional<TSimMillis> FLength;
    bool FReplaying = false;
    TSimMillis FPosition = 0;
    QElapsedTimer FWall;
    bool FEnded = false;
    bool FStepping = false;
    bool FLoaded = false;
};

} // namespace norvgps
