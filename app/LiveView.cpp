#include "LiveView.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>

#include <algorithm>

#include "SkyPlot.h"
#include "TrackPanel.h"

namespace norvgps {

namespace {

const QString kTitle = QStringLiteral("NorvGPS live view");
const QString kGeometryKey = QStringLiteral("LiveView/Geometry");
// A burst of the full set is nine sentences and an empty line.
constexpr int kBurstTextLines = 11;
constexpr int kHdopDecimals = 1;
constexpr int kSpacing = 6;

} // namespace

QString FixStateText(const TReceiverReport& report, TSimMillis withoutFixFor)
{
    if (report.Fix == TFixMode::None)
        return QStringLiteral("no fix, since %1 s").arg(std::max<TSimMillis>(0, withoutFixFor) / MillisPerSecond);
    const auto used = std::count_if(report.Satellites.begin(), report.Satellites.end(),
                                    [](const TSatellite& satellite) { return satellite.Used; });
    const QString mode = report.Fix == TFixMode::Fix3D ? QStringLiteral("3D fix") : QStringLiteral("2D fix");
    const QString satellites = used == 1 ? QStringLiteral("1 satellite") : QStringLiteral("%1 satellites").arg(used);
    return QStringLiteral("%1, %2, HDOP %3").arg(mode, satellites, QString::number(report.HDOP, 'f', kHdopDecimals));
}

TLiveView::TLiveView(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("LiveView"));

    Track = new TTrackPanel(this);
    Track->setObjectName(QStringLiteral("Track"));
    Sky = new TSkyPlot(this);
    Sky->setObjectName(QStringLiteral("Sky"));
    FixState = new QLabel(this);
    FixState->setObjectName(QStringLiteral("FixState"));
    FixState->setAlignment(Qt::AlignCenter);
    QFont bold = FixState->font();
    bold.setBold(true);
    FixState->setFont(bold);

    BurstText = new QPlainTextEdit(this);
    BurstText->setObjectName(QStringLiteral("BurstText"));
    BurstText->setReadOnly(true);
    BurstText->setLineWrapMode(QPlainTextEdit::NoWrap);
    BurstText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    BurstText->setFixedHeight(BurstText->fontMetrics().lineSpacing() * kBurstTextLines +
                              2 * BurstText->frameWidth() + kSpacing);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(kSpacing);
    grid->addWidget(Track, 0, 0, 2, 1);
    grid->addWidget(Sky, 0, 1);
    grid->addWidget(FixState, 1, 1);
    grid->addWidget(BurstText, 2, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(0, 1);
}

void TLiveView::ShowBurst(const TTruth& truth, const TReceiverReport& report, std::string_view text)
{
    if (report.Fix == TFixMode::None) {
        if (!FFixLostAt)
            FFixLostAt = truth.Time;
    } else {
        FFixLostAt.reset();
        Track->AddPosition(report.Position);
    }
    Sky->SetSatellites(report.Satellites);
    FixState->setText(FixStateText(report, FFixLostAt ? truth.Time - *FFixLostAt : 0));
    QString lines = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    lines.remove(QLatin1Char('\r'));
    BurstText->setPlainText(lines);
}

void TLiveView::ClearHistory()
{
    Track->ClearTrack();
    FFixLostAt.reset();
}

void TLiveView::SaveGeometry(QSettings& settings) const
{
    settings.setValue(kGeometryKey, saveGeometry());
}

bool TLiveView::RestoreGeometry(const QSettings& settings)
{
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    return !geometry.isEmpty() && restoreGeometry(geometry);
}

} // namespace norvgps
