#include "app/LiveView.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>

#include <algorithm>

#include "app/SkyPlot.h"
#include "app/TrackPanel.h"

namespace norvgps {

namespace {

const QString kTitle = QStringLiteral("NorvGPS live view");
const QString kGeometryKey = QStringLiteral("LiveView/Geometry");
// A burst of the full set is nine sentences and an empty line.
constexpr int kBurstTextLines = 11;
constexpr int kHdopDecimals = 1;
constexpr int kSpacing = 6;
constexpr QSize kFirstSize(900, 680);
const QString kPlayCaption = QStringLiteral("Play");
const QString kPauseCaption = QStringLiteral("Pause");
const QString kOpenFilter = QStringLiteral(
    "Routes, logs and scenarios (*.gpx *.kml *.geojson *.json *.csv *.nmea *.log *.txt);;All files (*)");
// The slider counts tenths of a second: an int holds more than six years of them.
constexpr TSimMillis kSliderStepMillis = 100;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;

// "1:05" or "2:03:07".
QString Clock(TSimMillis millis)
{
    const TSimMillis seconds = std::max<TSimMillis>(0, millis) / MillisPerSecond;
    const TSimMillis minutes = seconds / kSecondsPerMinute;
    const QString tail = QStringLiteral("%1").arg(seconds % kSecondsPerMinute, 2, 10, QLatin1Char('0'));
    if (minutes < kMinutesPerHour)
        return QStringLiteral("%1:%2").arg(minutes).arg(tail);
    return QStringLiteral("%1:%2:%3")
        .arg(minutes / kMinutesPerHour)
        .arg(minutes % kMinutesPerHour, 2, 10, QLatin1Char('0'))
        .arg(tail);
}

} // namespace

QString DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return {};
    return data->urls().front().toLocalFile();
}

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

    btnOpen = new QPushButton(QStringLiteral("Open\u2026"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnPlay = new QPushButton(kPlayCaption, this);
    btnPlay->setObjectName(QStringLiteral("btnPlay"));
    cmbRate = new QComboBox(this);
    cmbRate->setObjectName(QStringLiteral("cmbRate"));
    for (const double rate : kPlayRates)
        cmbRate->addItem(QStringLiteral("%1\u00d7").arg(rate), rate);
    sldPosition = new QSlider(Qt::Horizontal, this);
    sldPosition->setObjectName(QStringLiteral("sldPosition"));
    // A seek when the slider is let go, not at every pixel it passes.
    sldPosition->setTracking(false);
    lblPosition = new QLabel(this);
    lblPosition->setObjectName(QStringLiteral("lblPosition"));
    ShowPlay({}, false, 0, std::nullopt);

    connect(btnOpen, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open a route, a log or a scenario"),
                                                          {}, kOpenFilter);
        if (!path.isEmpty())
            emit OpenRequested(path);
    });
    connect(btnPlay, &QPushButton::clicked, this, [this] { emit PlayPauseClicked(); });
    connect(cmbRate, &QComboBox::activated, this, [this](int index) { emit RateChosen(cmbRate->itemData(index).toDouble()); });
    connect(sldPosition, &QSlider::valueChanged, this,
            [this](int value) { emit SeekRequested(static_cast<TSimMillis>(value) * kSliderStepMillis); });
    connect(sldPosition, &QSlider::sliderMoved, this, [this](int value) {
        lblPosition->setText(Clock(static_cast<TSimMillis>(value) * kSliderStepMillis));
    });

    auto* controls = new QHBoxLayout;
    controls->addWidget(btnOpen);
    controls->addWidget(btnPlay);
    controls->addWidget(cmbRate);
    controls->addWidget(sldPosition, 1);
    controls->addWidget(lblPosition);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(kSpacing);
    grid->addLayout(controls, 0, 0, 1, 2);
    grid->addWidget(Track, 1, 0, 2, 1);
    grid->addWidget(Sky, 1, 1);
    grid->addWidget(FixState, 2, 1);
    grid->addWidget(BurstText, 3, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(1, 1);
    setAcceptDrops(true);
    resize(kFirstSize);
}

void TLiveView::ShowPlay(const QString& fileName, bool playing, TSimMillis position, std::optional<TSimMillis> length)
{
    const bool loaded = !fileName.isEmpty();
    btnPlay->setEnabled(loaded);
    btnPlay->setText(playing ? kPauseCaption : kPlayCaption);
    sldPosition->setEnabled(loaded && length.has_value());
    if (!sldPosition->isSliderDown()) {
        const QSignalBlocker quiet(sldPosition);
        sldPosition->setRange(0, length ? static_cast<int>(*length / kSliderStepMillis) : 0);
        sldPosition->setValue(static_cast<int>(position / kSliderStepMillis));
        lblPosition->setText(!loaded  ? QString()
                             : length ? QStringLiteral("%1 / %2").arg(Clock(position), Clock(*length))
                                      : Clock(position));
    }
    setWindowTitle(loaded ? QStringLiteral("%1 \u2014 %2").arg(QFileInfo(fileName).fileName(), kTitle) : kTitle);
}

void TLiveView::SetRoute(std::vector<TGeoPoint> route)
{
    Track->SetRoute(std::move(route));
}

void TLiveView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TLiveView::dropEvent(QDropEvent* event)
{
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    emit OpenRequested(path);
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
    ShowText(text);
}

void TLiveView::ShowText(std::string_view text)
{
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
