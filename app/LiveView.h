// The live view: a window beside the main one that shows what the receiver does,
// burst by burst: its track, its sky, its fix and the last burst as sent.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string_view>

#include "ReceiverReport.h"
#include "SimTime.h"
#include "Truth.h"

class QLabel;
class QPlainTextEdit;
class QSettings;

namespace norvgps {

class TSkyPlot;
class TTrackPanel;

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

    // Window placement between runs, in the settings group of the live view.
    void SaveGeometry(QSettings& settings) const;
    // False when the settings hold no geometry.
    bool RestoreGeometry(const QSettings& settings);

    TTrackPanel* Track = nullptr;
    TSkyPlot* Sky = nullptr;
    QPlainTextEdit* BurstText = nullptr;
    QLabel* FixState = nullptr;

private:
    std::optional<TSimMillis> FFixLostAt;
};

} // namespace norvgps
