// The live view: a window beside the main one that shows what the receiver does,
// burst by burst: its track, its sky, its fix and the last burst as sent.
#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "model/ReceiverReport.h"
#include "receiver/SkyReceiver.h"
#include "model/SimTime.h"
#include "app/TrackPanel.h"
#include "model/Truth.h"

class QCheckBox;
class QComboBox;
class QMimeData;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QSlider;

namespace norvgps {

class TSkyPlot;

// The play rates the rate selector offers, in its order.
inline constexpr double kPlayRates[] = {1.0, 2.0, 5.0, 10.0, 60.0};

// The local file a drag carries, when it carries exactly one; empty otherwise.
QString DroppedFile(const QMimeData* data);

// The fix in words: "3D fix, 8 satellites, HDOP 0.9", or "no fix, since 12 s" with the
// time the fix has been missing.
QString FixStateText(const TReceiverReport& report, TSimMillis withoutFixFor);

// What a person looks for at a glance, one line each: the burst's UTC time and date, the reported
// latitude and longitude, speed in km/h and knots with the course, altitude, and the fix kind with
// the satellites used; the position lines say "no position" without a fix.
QString ReadoutText(TSimMillis time, const TReceiverReport& report);

class TLiveView : public QWidget {
    Q_OBJECT
public:
    explicit TLiveView(QWidget* parent = nullptr);

    // Shows one burst: the position joins the track, the sky and the fix are the report's, and
    // `text` is the burst as sent. The panels repaint once per burst at most.
    void ShowBurst(const TTruth& truth, const TReceiverReport& report, std::string_view text);
    // Forgets the track and the fix history, as after a seek or when another file is opened.
    void ClearHistory();
    // The route still to travel, drawn on the track panel; empty when none is loaded.
    void SetRoute(std::vector<TGeoPoint> route);

    // What the play controls show: the file loaded (empty: none), whether it plays, where it is
    // and how long it lasts (nothing: it has no end, so no slider).
    void ShowPlay(const QString& fileName, bool playing, TSimMillis position, std::optional<TSimMillis> length);

    // What the output row shows: the form (an index in OutputForms), the sky and its systems.
    // Forms that cannot write the sky shown are offered greyed out.
    void ShowOutput(std::size_t form, receiver::TSkySource sky, const std::vector<TGnss>& systems);
    // The fix kind shown; the choice is offered only where a profile writes the bursts (`enabled`).
    void ShowFix(TFixKind kind, bool enabled);
    void ShowProtocol(receiver::TProtocol protocol, bool enabled);
    // The receiver shown; none: the profile's standard layout.
    void ShowReceiver(const receiver::TReceiverProfile* shown);
    const receiver::TReceiverProfile* ChosenReceiver() const;
    // The line's speed chosen (nothing: the receiver's own), and the baud it runs at with what it
    // lost ("At 9600 baud the line lost …"; empty when unpaced and nothing was lost).
    void ShowLine(std::optional<unsigned> chosen, const QString& losses);
    std::optional<unsigned> ChosenBaud() const;
    // What the output row holds now.
    TFixKind ChosenFix() const;
    receiver::TProtocol ChosenProtocol() const;
    std::size_t ChosenForm() const;
    receiver::TSkySource ChosenSky() const;
    std::vector<TGnss> ChosenSystems() const;

    // Window placement between runs, in the settings group of the live view.
    void SaveGeometry(QSettings& settings) const;
    // The place (the window's geometry without its frame) the settings remember; nothing when none.
    static std::optional<QRect> RememberedPlace(const QSettings& settings);

signals:
    // "Open…" chose a file, or a file was dropped onto the view.
    void OpenRequested(const QString& path);
    void PlayPauseClicked();
    void RateChosen(double rate);
    // The person changed the form, the sky or a system in the output row.
    void OutputChosen();
    // The person chose a kind of fix.
    void FixChosen();
    void ProtocolChosen();
    // The person chose a receiver (or the standard layout).
    void ReceiverChosen();
    void BaudChosen();
    // The slider was let go (or stepped) at a position, in milliseconds from the start.
    void SeekRequested(TSimMillis position);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    QPushButton* btnOpen = nullptr;
    QPushButton* btnPlay = nullptr;
    QComboBox* cmbRate = nullptr;
    QSlider* sldPosition = nullptr;
    QLabel* lblPosition = nullptr;
    TTrackPanel* Track = nullptr;
    TSkyPlot* Sky = nullptr;
    QPlainTextEdit* BurstText = nullptr;
    QLabel* FixState = nullptr;
    QLabel* Readout = nullptr;
    // The output row: the form of the bursts, the sky, and the systems of a sky from orbits.
    QComboBox* cmbForm = nullptr;
    QComboBox* cmbSky = nullptr;
    QComboBox* cmbFix = nullptr;
    QComboBox* cmbProtocol = nullptr;
    QComboBox* cmbReceiver = nullptr;
    // The line's speed: "auto" (the receiver's own), "off", or a UART's baud; what it lost beside it.
    QComboBox* cmbBaud = nullptr;
    QLabel* lblLine = nullptr;
    std::vector<std::pair<TGnss, QCheckBox*>> chkSystems;

private:
    void ShowText(std::string_view text);

    std::optional<TSimMillis> FFixLostAt;
};

} // namespace norvgps
