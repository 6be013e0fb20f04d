// The live view: a window beside the main one that shows what the receiver does,
// burst by burst: its track, its sky, its fix and the last burst as sent.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string_view>
#include <vector>

#include "model/ReceiverReport.h"
#include "model/SimTime.h"
#include "app/TrackPanel.h"
#include "model/Truth.h"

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

    // Window placement between runs, in the settings group of the live view.
    void SaveGeometry(QSettings& settings) const;
    // False when the settings hold no geometry.
    bool RestoreGeometry(const QSettings& settings);

signals:
    // "Open…" chose a file, or a file was dropped onto the view.
    void OpenRequested(const QString& path);
    void PlayPauseClicked();
    void RateChosen(double rate);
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

private:
    void ShowText(std::string_view text);

    std::optional<TSimMillis> FFixLostAt;
};

} // namespace norvgps
