// The main window: the user's position, heading, speed and altitude, mapped
// onto one simulator that sends a burst on each Transmit.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/NorvGPSSimulator.h"
#include "model/ReceiverReport.h"
#include "receiver/SkyReceiver.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace norvgps {

class TLiveView;
class TPlayerClock;
class TSpinField;
class TWindowPlayer;
struct TBurstRecord;

// The window's client area at 96 dots per inch, the status line included.
inline constexpr int kClientWidth = 268;
inline constexpr int kFormHeight = 220;
inline constexpr int kStatusTop = 216;
inline constexpr int kStatusHeight = 40;
inline constexpr int kClientHeight = kStatusTop + kStatusHeight + 4;
// How often a ticked Repeat sends the last Transmit again, in milliseconds.
inline constexpr int kRepeatIntervalMs = 1000;
// Where the window keeps what it remembers between runs (QSettings organisation and application).
inline const QString kSettingsOrganization = QStringLiteral("NorvGPS");
inline const QString kSettingsApplication = QStringLiteral("NorvGPSDemo");

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // Empty members of `seams` get the real implementations; the error report defaults to message boxes.
    explicit TfrmMain(TSimulatorSeams seams = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Controls and the simulator, in their declared order; the window owns them all.
    QGroupBox* gbLat = nullptr;
    QPushButton* btnTransmit = nullptr;
    QComboBox* cmbLat = nullptr;
    QLabel* lblDegree = nullptr;
    QLabel* lblMinute = nullptr;
    QLabel* lblSecond = nullptr;
    QGroupBox* gbLong = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cmbLong = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    TSpinField* efLatDeg = nullptr;
    TSpinField* efLatMin = nullptr;
    TSpinField* efLatSec = nullptr;
    TSpinField* efLongDeg = nullptr;
    TSpinField* efLongMin = nullptr;
    TSpinField* efLongSec = nullptr;
    TSpinField* efHeading = nullptr;
    TSpinField* efSpeed = nullptr;
    TSpinField* efAltitude = nullptr;
    std::unique_ptr<TNorvGPSSimulator> NorvGPSSimulator;
    // Beyond the classic window: repeat the last Transmit every second, and a line telling what happened.
    QCheckBox* chkRepeat = nullptr;
    QLabel* lblStatus = nullptr;
    // Opens the live view, in the free corner beside the Altitude frame.
    QPushButton* btnView = nullptr;

    // The live view once opened; it lives until the window closes.
    TLiveView* LiveView() const { return FLiveView.get(); }
    void OpenLiveView();
    // The play of a route, a log or a scenario file, driven from the live view.
    TWindowPlayer* Player() const { return FPlayer.get(); }
    // The clock the simulator reads: the wall's, or the play's simulated one.
    TPlayerClock* PlayerClock() const { return FPlayerClock; }
    // Opens the file for playing, as "Open…" or a drop does; a file that cannot be played is
    // reported in one box and changes nothing. True when it was opened.
    bool OpenFile(const QString& path);

    void FormCreate();
    void btnTransmitClick();
    // Lives as long as the window and goes before its simulator (the control channel, which reads it).
    std::shared_ptr<void> Companion;
    // Gives the simulator what the fields show, as Transmit does before it sends.
    void StoreFields();
    // Shows the simulator's position, heading, speed and altitude in the fields.
    void ShowSimulatorInFields();
    void FormClose();
    // Shows in the live view the form and sky the bursts are written in now (after a scenario file
    // or a control set chose them).
    void ShowOutputChoice();
    // The live view's line: the baud chosen and run at, and what the line lost.
    void ShowLineInView();
    // Writes the bursts in the form `form` (an index in OutputForms) of `sky` from `systems`, as the
    // output row does, and remembers the choice for the next run; a refusal is shown in a box.
    // True when taken.
    bool ChooseOutput(std::size_t form, receiver::TSkySource sky, std::vector<TGnss> systems);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Runs one event handler under the application's error report; true when it raised nothing.
    bool Handle(const std::function<void()>& handler, QString* errorText = nullptr);
    void BuildControls();
    void ApplyStoredValues();
    void RepeatToggled(bool on);
    void RepeatTick();
    void ShowPortStatus(const std::string& openFailure);
    // `what` leads the word "sent": empty for a Transmit, "repeat 3 " for a repeat.
    void ShowSendStatus(bool sent, const QString& what);
    void SetStatus(const QString& text);
    void BurstSent(std::string_view burst);
    void BurstPlayed(const TBurstRecord& record, bool delivered);
    void StateBurstSent(const TBurstRecord& record);
    // Sends the typed point in the form chosen: the simulator's own burst, or one written from its report.
    bool SendTypedPoint();
    // The choice of the last run, when the settings hold one.
    void ApplyRememberedOutput();
    void OutputChosenInView();
    void ShowBurstInView();
    void ShowPlayInView();
    // Puts the simulator at a replayed position, so the fields and a later Transmit show it.
    void PlaceSimulatorAt(const TTruth& truth);
    void PlayPause();
    void RememberLiveView();
    // Puts a newly made live view beside this window, or where it was, always on this window's screen.
    void PlaceLiveView();

    QTimer* FRepeatTimer = nullptr;
    std::unique_ptr<TLiveView> FLiveView;
    // The simulator's clock seam: the wall clock for Transmit, the play's time while playing.
    TPlayerClock* FPlayerClock = nullptr;
    std::unique_ptr<TWindowPlayer> FPlayer;
    // Hears every burst the simulator sends, to show it in the live view.
    std::unique_ptr<TBurstOutput> FViewFeed;
    // The last burst sent, shown when the live view opens after it; a replayed burst has no report.
    TTruth FLastTruth;
    std::optional<TReceiverReport> FLastReport;
    std::string FLastBurst;
    // Guards the simulator's state while a handler runs (its message boxes spin the event loop).
    bool FHandlerRunning = false;
    bool FTransmitted = false;
    bool FCentred = false;
    int FRepeatCount = 0;
    // The last text the simulator reported in a box, kept to say why it is not active.
    std::string FLastReported;
};

} // namespace norvgps
