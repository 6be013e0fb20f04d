/*
 * Shows each burst as a track, a sky plot, a readout and raw text, and offers the controls for
 * playing a file and choosing the output. Values come in through the Show methods, which set the
 * controls without raising the view's own signals. A user's choice goes out as a signal that
 * mostly carries no value, so the receiver of it reads the Chosen methods for the new state. Combo
 * rows double as indexes into the tables that filled them, and both directions depend on that. The
 * time the fix was lost is kept between bursts until a fix returns or the history is cleared.
 */
#include "app/LiveView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStandardItemModel>
#include <QDateTime>
#include <QTimeZone>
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
#include <cmath>

#include "app/SkyPlot.h"
#include "app/TrackPanel.h"
#include "faults/Line.h"
#include "run/OutputForm.h"
#include "ubx/Frame.h"
#include "units/Units.h"

namespace norvgps {

namespace {

// The title while nothing is loaded, and the tail of the title after a file's name.
const QString kTitle = QStringLiteral("NorvGPS live view");
const QString kPlaceKey = QStringLiteral("LiveView/Place");
// A burst of the full set is nine sentences and an empty line.
constexpr int kBurstTextLines = 11;
constexpr int kHdopDecimals = 1;
// Six decimals of a degree of latitude are steps of about 0.11 m, so slow movement still shows in
// the readout.
constexpr int kDegreeDecimals = 6;
constexpr int kMotionDecimals = 1;
constexpr int kSpacing = 6;
constexpr QSize kFirstSize(900, 680);
const QString kPlayCaption = QStringLiteral("Play");
const QString kPauseCaption = QStringLiteral("Pause");
const QString kOpenFilter = QStringLiteral(
    "Routes, logs and scenarios (*.gpx *.kml *.geojson *.json *.csv *.nmea *.log *.txt);;All files (*)");
// The slider counts tenths of a second: an int holds more than six years of them.
constexpr TSimMillis kSliderStepMillis = 100;

struct TSkyChoice {
    receiver::TSkySource Sky;
    const char* Title;
};
// The order here is the row order of cmbSky: ChosenSky indexes this table by row and ShowOutput
// searches it for the row. Row 0 is also the answer when the combo has no current row.
constexpr TSkyChoice kSkyChoices[] = {{receiver::TSkySource::Fixed, "Fixed sky"},
                                      {receiver::TSkySource::Orbits, "Sky from orbits"}};

// "1:05" or "2:03:07".
QString Clock(TSimMillis millis)
{
    // Negative times count as zero, and parts of a second are cut, not rounded: 65,999 ms gives 65
    // s and "1:05". 7,387,000 ms gives 7,387 s, so 123 minutes and a tail of "07", which becomes
    // "2:03:07".
    const TSimMillis seconds = std::max<TSimMillis>(0, millis) / MillisPerSecond;
    const TSimMillis minutes = seconds / units::SecondsPerMinute;
    const QString tail = QStringLiteral("%1").arg(seconds % units::SecondsPerMinute, 2, 10, QLatin1Char('0'));
    if (minutes < units::MinutesPerHour)
        return QStringLiteral("%1:%2").arg(minutes).arg(tail);
    return QStringLiteral("%1:%2:%3")
        .arg(minutes / units::MinutesPerHour)
        .arg(minutes % units::MinutesPerHour, 2, 10, QLatin1Char('0'))
        .arg(tail);
}

} // namespace

// Gives the path when the data holds exactly one URL and it is a local file, otherwise an empty
// string. The drag and the drop handler both ask here, so what is accepted on entering is what can
// be dropped.
QString DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return {};
    return data->urls().front().toLocalFile();
}

// The state line under the sky plot. `withoutFixFor` matters only without a fix; it is clamped at
// zero and cut to whole seconds, so 3,500 ms reads "since 3 s".
QString FixStateText(const TReceiverReport& report, TSimMillis withoutFixFor)
{
    if (report.Fix == TFixMode::None)
        return QStringLiteral("no fix, since %1 s").arg(std::max<TSimMillis>(0, withoutFixFor) / MillisPerSecond);
    const auto used = std::count_if(report.Satellites.begin(), report.Satellites.end(),
                                    [](const TSatellite& satellite) { return satellite.Used; });
    // The case without a fix has already returned, so whatever is not 3D here is 2D.
    const QString mode = report.Fix == TFixMode::Fix3D ? QStringLiteral("3D fix") : QStringLiteral("2D fix");
    const QString satellites = used == 1 ? QStringLiteral("1 satellite") : QStringLiteral("%1 satellites").arg(used);
    return QStringLiteral("%1, %2, HDOP %3").arg(mode, satellites, QString::number(report.HDOP, 'f', kHdopDecimals));
}

// Builds five lines: time, position, motion, altitude and satellites. The time is passed apart
// from the report, since ShowBurst takes it from the truth while the position is the one reported.
QString ReadoutText(TSimMillis time, const TReceiverReport& report)
{
    // `time` is milliseconds since the Unix epoch, formatted in UTC so that the text does not
    // depend on the computer's time zone.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(time, QTimeZone::utc());
    QStringList lines{when.toString(QStringLiteral("HH:mm:ss 'UTC'  yyyy-MM-dd"))};
    const TTruth& at = report.Position;
    const auto decimal = [](double value, int decimals) { return QString::number(value, 'f', decimals); };
    if (report.Fix == TFixMode::None) {
        lines << QStringLiteral("no position") << QStringLiteral("no speed or course") << QStringLiteral("no altitude");
    } else {
        // The sign moves into the letter, so the number itself is printed without one: -33.5
        // becomes "33.500000° S". Zero counts as N and E.
        lines << QStringLiteral("%1\u00b0 %2  %3\u00b0 %4")
                     .arg(decimal(std::abs(at.Latitude), kDegreeDecimals), at.Latitude < 0 ? QStringLiteral("S") : QStringLiteral("N"),
                          decimal(std::abs(at.Longitude), kDegreeDecimals),
                          at.Longitude < 0 ? QStringLiteral("W") : QStringLiteral("E"))
              << QStringLiteral("%1 km/h  %2 kn  course %3\u00b0")
                     .arg(decimal(units::MetresPerSecondToKmh(at.SpeedMetresPerSecond), kMotionDecimals),
                          decimal(units::MetresPerSecondToKnots(at.SpeedMetresPerSecond), kMotionDecimals),
                          decimal(at.CourseDegrees, kMotionDecimals))
              << QStringLiteral("altitude %1 m").arg(decimal(at.Altitude, kMotionDecimals));
    }
    const auto used = std::count_if(report.Satellites.begin(), report.Satellites.end(),
                                    [](const TSatellite& satellite) { return satellite.Used; });
    const QString mode = report.Fix == TFixMode::Fix3D   ? QStringLiteral("3D fix")
                         : report.Fix == TFixMode::Fix2D ? QStringLiteral("2D fix")
                                                         : QStringLiteral("no fix");
    lines << QStringLiteral("%1, %2 used").arg(mode, used == 1 ? QStringLiteral("1 satellite") : QStringLiteral("%1 satellites").arg(used));
    return lines.join(QLatin1Char('\n'));
}

// The order of the steps matters: ShowPlay and ShowOutput touch the controls they set, so each
// runs after those controls exist, the system boxes included. The widgets have this view as
// parent, which deletes them.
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

    Readout = new QLabel(this);
    Readout->setObjectName(QStringLiteral("Readout"));
    Readout->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Readout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Readout->setTextInteractionFlags(Qt::TextSelectableByMouse);

    BurstText = new QPlainTextEdit(this);
    BurstText->setObjectName(QStringLiteral("BurstText"));
    BurstText->setReadOnly(true);
    BurstText->setLineWrapMode(QPlainTextEdit::NoWrap);
    BurstText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Room for the wanted lines plus the frame above and below and a little slack. With a line
    // spacing of 15 pixels and a frame of 1, that is 15 * 11 + 2 + 6 = 173 pixels.
    BurstText->setFixedHeight(BurstText->fontMetrics().lineSpacing() * kBurstTextLines +
                              2 * BurstText->frameWidth() + kSpacing);

    btnOpen = new QPushButton(QStringLiteral("Open\u2026"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnPlay = new QPushButton(kPlayCaption, this);
    btnPlay->setObjectName(QStringLiteral("btnPlay"));
    cmbRate = new QComboBox(this);
    cmbRate->setObjectName(QStringLiteral("cmbRate"));
    // The rate travels as the item's data, so the handler reads a number and need not parse the
    // caption.
    for (const double rate : kPlayRates)
        cmbRate->addItem(QStringLiteral("%1\u00d7").arg(rate), rate);
    sldPosition = new QSlider(Qt::Horizontal, this);
    sldPosition->setObjectName(QStringLiteral("sldPosition"));
    // A seek when the slider is let go, not at every pixel it passes.
    sldPosition->setTracking(false);
    lblPosition = new QLabel(this);
    lblPosition->setObjectName(QStringLiteral("lblPosition"));
    // Starts with nothing loaded: Play and the slider are disabled and the position is blank until
    // a file is shown.
    ShowPlay({}, false, 0, std::nullopt);

    connect(btnOpen, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open a route, a log or a scenario"),
                                                          {}, kOpenFilter);
        // A cancelled dialog returns an empty path, which must not be taken as a request.
        if (!path.isEmpty())
            emit OpenRequested(path);
    });
    connect(btnPlay, &QPushButton::clicked, this, [this] { emit PlayPauseClicked(); });
    connect(cmbRate, &QComboBox::activated, this, [this](int index) { emit RateChosen(cmbRate->itemData(index).toDouble()); });
    // The cast comes before the multiplication because the product can outgrow an int: 2^31 ms is
    // less than 25 days, while the slider can hold years. A value of 654 asks for 65,400 ms.
    connect(sldPosition, &QSlider::valueChanged, this,
            [this](int value) { emit SeekRequested(static_cast<TSimMillis>(value) * kSliderStepMillis); });
    // sliderMoved still fires during a drag with tracking off, so the label can preview the time
    // under the handle while the seek waits for the release.
    connect(sldPosition, &QSlider::sliderMoved, this, [this](int value) {
        lblPosition->setText(Clock(static_cast<TSimMillis>(value) * kSliderStepMillis));
    });

    cmbForm = new QComboBox(this);
    cmbForm->setObjectName(QStringLiteral("cmbForm"));
    cmbForm->setToolTip(QStringLiteral("The form of the bursts sent to the port and the log"));
    // Added in the order of OutputForms, so a row is the form's index there; ShowOutput and
    // ChosenForm pass it through unchanged. The length is given because a string view need not end
    // in a null.
    for (const TOutputForm& form : OutputForms)
        cmbForm->addItem(QString::fromUtf8(form.Title.data(), static_cast<qsizetype>(form.Title.size())));
    cmbSky = new QComboBox(this);
    cmbSky->setObjectName(QStringLiteral("cmbSky"));
    for (const TSkyChoice& choice : kSkyChoices)
        cmbSky->addItem(QString::fromLatin1(choice.Title));
    auto* output = new QHBoxLayout;
    output->addWidget(new QLabel(QStringLiteral("Output:"), this));
    output->addWidget(cmbForm);
    output->addWidget(cmbSky);
    for (const TGnss system : KnownSystems()) {
        auto* box = new QCheckBox(SystemName(system), this);
        box->setObjectName(QStringLiteral("chk") + SystemName(system));
        chkSystems.emplace_back(system, box);
        output->addWidget(box);
        // clicked answers the user and not setChecked, so showing a choice does not send it back
        // as a new one.
        connect(box, &QCheckBox::clicked, this, [this] { emit OutputChosen(); });
    }
    cmbFix = new QComboBox(this);
    cmbFix->setObjectName(QStringLiteral("cmbFix"));
    cmbFix->setToolTip(QStringLiteral("The kind of fix an NMEA profile reports"));
    // ShowFix uses the enum's value as the row, while ChosenFix looks the row up in FixKinds. The
    // two agree only while the table is in the enum's order; the protocol combo depends on
    // Protocols in the same way.
    for (const receiver::TFixKindFacts& kind : receiver::FixKinds)
        cmbFix->addItem(QString::fromLatin1(kind.Name.data(), static_cast<qsizetype>(kind.Name.size())));
    connect(cmbFix, &QComboBox::activated, this, [this] { emit FixChosen(); });
    cmbProtocol = new QComboBox(this);
    cmbProtocol->setObjectName(QStringLiteral("cmbProtocol"));
    cmbProtocol->setToolTip(QStringLiteral("NMEA sentences, u-blox UBX messages, or both, as an NMEA profile writes them"));
    for (const receiver::TProtocol protocol : receiver::Protocols) {
        const std::string_view name = receiver::NameOf(protocol);
        cmbProtocol->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    }
    connect(cmbProtocol, &QComboBox::activated, this, [this] { emit ProtocolChosen(); });
    cmbReceiver = new QComboBox(this);
    cmbReceiver->setObjectName(QStringLiteral("cmbReceiver"));
    cmbReceiver->setToolTip(QStringLiteral("Receiver: the one whose NMEA the profile is written as, or the standard layout"));
    // Row 0 has no profile behind it, so the receivers start at row 1. ShowReceiver adds that one
    // and ChosenReceiver takes it off again.
    cmbReceiver->addItem(QStringLiteral("standard"));
    for (const receiver::TReceiverProfile& profile : receiver::Receivers())
        cmbReceiver->addItem(QString::fromLatin1(profile.Name.data(), static_cast<qsizetype>(profile.Name.size())));
    connect(cmbReceiver, &QComboBox::activated, this, [this] { emit ReceiverChosen(); });
    cmbBaud = new QComboBox(this);
    cmbBaud->setObjectName(QStringLiteral("cmbBaud"));
    cmbBaud->setToolTip(QStringLiteral("Baud, the serial line's speed: auto is the receiver's own baud (unpaced without a "
                                       "receiver); a burst longer than the line carries loses its last messages"));
    // Has no data on purpose: ChosenBaud tells "auto" by the invalid variant, and "off" by a
    // stored 0.
    cmbBaud->addItem(QStringLiteral("auto"));
    cmbBaud->addItem(QStringLiteral("off"), 0U);
    for (const unsigned baud : faults::StandardBauds)
        cmbBaud->addItem(QString::number(baud), baud);
    connect(cmbBaud, &QComboBox::activated, this, [this] { emit BaudChosen(); });
    lblLine = new QLabel(this);
    lblLine->setObjectName(QStringLiteral("lblLine"));
    // The losses grow long; they must not widen the view beyond its narrowest width.
    lblLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The line sits under the readout, where the output row, full at the view's narrowest, leaves room.
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Baud:"), this));
    line->addWidget(cmbBaud);
    line->addWidget(lblLine, 1);
    connect(cmbForm, &QComboBox::activated, this, [this] { emit OutputChosen(); });
    connect(cmbSky, &QComboBox::activated, this, [this] { emit OutputChosen(); });
    ShowOutput(0, receiver::TSkySource::Fixed, {TGnss::GPS});

    auto* controls = new QHBoxLayout;
    controls->addWidget(btnOpen);
    controls->addWidget(btnPlay);
    controls->addWidget(cmbRate);
    controls->addWidget(sldPosition, 1);
    controls->addWidget(lblPosition);
    // The kind of fix sits with the play controls, where the slider gives way, keeping the output row's width.
    controls->addWidget(new QLabel(QStringLiteral("Fix:"), this));
    controls->addWidget(cmbFix);
    controls->addWidget(new QLabel(QStringLiteral("Protocol:"), this));
    controls->addWidget(cmbProtocol);
    // The receiver goes without a label, which the view's narrowest width has no room for; its tooltip names it.
    controls->addWidget(cmbReceiver);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(kSpacing);
    grid->addLayout(controls, 0, 0, 1, 2);
    grid->addLayout(output, 1, 0, 1, 2);
    // The track fills the left column beside four rows on the right: sky, fix state, readout and
    // baud line. Only row 2 stretches, so extra height goes to the sky plot and the track, and
    // extra width is shared 3 to 2.
    grid->addWidget(Track, 2, 0, 4, 1);
    grid->addWidget(Sky, 2, 1);
    grid->addWidget(FixState, 3, 1);
    grid->addWidget(Readout, 4, 1);
    grid->addLayout(line, 5, 1);
    grid->addWidget(BurstText, 6, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(2, 1);
    setAcceptDrops(true);
    resize(kFirstSize);
}

// Safe to call repeatedly during a play. An empty `fileName` means nothing is loaded; an empty
// `length` means the end is not known, which disables the slider and shows the position alone.
void TLiveView::ShowPlay(const QString& fileName, bool playing, TSimMillis position, std::optional<TSimMillis> length)
{
    const bool loaded = !fileName.isEmpty();
    btnPlay->setEnabled(loaded);
    btnPlay->setText(playing ? kPauseCaption : kPlayCaption);
    sldPosition->setEnabled(loaded && length.has_value());
    // While the user holds the handle, its range, value and label are left alone; otherwise the
    // next update would pull it out of the hand.
    if (!sldPosition->isSliderDown()) {
        // Without this, the progress of the play would raise valueChanged and come back as a seek.
        const QSignalBlocker quiet(sldPosition);
        // The range goes first because setValue clamps to it. A length of 125,000 ms and a
        // position of 65,400 ms give 0 to 1250, value 654 and "1:05 / 2:05".
        sldPosition->setRange(0, length ? static_cast<int>(*length / kSliderStepMillis) : 0);
        sldPosition->setValue(static_cast<int>(position / kSliderStepMillis));
        lblPosition->setText(!loaded  ? QString()
                             : length ? QStringLiteral("%1 / %2").arg(Clock(position), Clock(*length))
                                      : Clock(position));
    }
    setWindowTitle(loaded ? QStringLiteral("%1 \u2014 %2").arg(QFileInfo(fileName).fileName(), kTitle) : kTitle);
}

void TLiveView::ShowOutput(std::size_t form, receiver::TSkySource sky, const std::vector<TGnss>& systems)
{
    const QSignalBlocker quietForm(cmbForm);
    const QSignalBlocker quietSky(cmbSky);
    // A combo box's default model is a QStandardItemModel, whose items can be disabled one by one.
    // Forms that do not fit this sky stay listed, so the rows keep matching OutputForms, but
    // cannot be picked.
    const auto* model = qobject_cast<QStandardItemModel*>(cmbForm->model());
    for (std::size_t index = 0; index < OutputForms.size(); ++index)
        if (QStandardItem* item = model ? model->item(static_cast<int>(index)) : nullptr)
            item->setEnabled(OutputFormFits(OutputForms[index], sky));
    cmbForm->setCurrentIndex(static_cast<int>(form));
    for (std::size_t index = 0; index < std::size(kSkyChoices); ++index)
        if (kSkyChoices[index].Sky == sky)
            cmbSky->setCurrentIndex(static_cast<int>(index));
    for (const auto& [system, box] : chkSystems) {
        const QSignalBlocker quiet(box);
        box->setChecked(std::find(systems.begin(), systems.end(), system) != systems.end());
        // The fixed sky is the simulator's eleven GPS satellites, whatever the systems say.
        box->setEnabled(sky == receiver::TSkySource::Orbits);
    }
}

void TLiveView::ShowFix(TFixKind kind, bool enabled)
{
    const QSignalBlocker quiet(cmbFix);
    cmbFix->setCurrentIndex(static_cast<int>(kind));
    cmbFix->setEnabled(enabled);
}

void TLiveView::ShowProtocol(receiver::TProtocol protocol, bool enabled)
{
    const QSignalBlocker quiet(cmbProtocol);
    cmbProtocol->setCurrentIndex(static_cast<int>(protocol));
    cmbProtocol->setEnabled(enabled);
}

receiver::TProtocol TLiveView::ChosenProtocol() const
{
    // currentIndex is -1 when no row is selected; the clamp turns that into the first row before
    // it becomes an unsigned index.
    return receiver::Protocols[static_cast<std::size_t>(std::max(0, cmbProtocol->currentIndex()))];
}

void TLiveView::ShowReceiver(const receiver::TReceiverProfile* shown)
{
    const QSignalBlocker quiet(cmbReceiver);
    const auto all = receiver::Receivers();
    // Compares addresses, not names: `shown` must point into the Receivers() table. Null, or a
    // pointer to a copy, selects "standard"; the third profile selects row 3.
    const auto at = std::find_if(all.begin(), all.end(), [shown](const receiver::TReceiverProfile& r) { return &r == shown; });
    cmbReceiver->setCurrentIndex(at == all.end() ? 0 : static_cast<int>(at - all.begin()) + 1);
}

void TLiveView::ShowLine(std::optional<unsigned> chosen, const QString& losses)
{
    const QSignalBlocker quiet(cmbBaud);
    // No value selects "auto" and 0 selects "off". findData returns -1 for a baud not in the list,
    // which the clamp turns into "auto" too.
    cmbBaud->setCurrentIndex(chosen ? std::max(0, cmbBaud->findData(*chosen)) : 0);
    lblLine->setText(losses);
    // The label may be cut off, since its width ignores its text, so the tooltip carries the whole
    // of it.
    lblLine->setToolTip(losses);
}

// Three kinds of answer: empty for "auto", 0 for "off", and otherwise the baud. Callers must not
// treat empty and 0 as the same.
std::optional<unsigned> TLiveView::ChosenBaud() const
{
    const QVariant baud = cmbBaud->currentData();
    if (!baud.isValid())
        return std::nullopt;
    return baud.toUInt();
}

const receiver::TReceiverProfile* TLiveView::ChosenReceiver() const
{
    const int index = cmbReceiver->currentIndex();
    return index <= 0 ? nullptr : &receiver::Receivers()[static_cast<std::size_t>(index - 1)];
}

TFixKind TLiveView::ChosenFix() const
{
    return receiver::FixKinds[static_cast<std::size_t>(std::max(0, cmbFix->currentIndex()))].Kind;
}

std::size_t TLiveView::ChosenForm() const
{
    return static_cast<std::size_t>(std::max(0, cmbForm->currentIndex()));
}

receiver::TSkySource TLiveView::ChosenSky() const
{
    return kSkyChoices[static_cast<std::size_t>(std::max(0, cmbSky->currentIndex()))].Sky;
}

// Lists the ticked systems in the order of KnownSystems(). Boxes disabled under the fixed sky
// still count, so the selection is not lost there.
std::vector<TGnss> TLiveView::ChosenSystems() const
{
    std::vector<TGnss> systems;
    for (const auto& [system, box] : chkSystems)
        if (box->isChecked())
            systems.push_back(system);
    return systems;
}

void TLiveView::SetRoute(std::vector<TGeoPoint> route)
{
    Track->SetRoute(std::move(route));
}

void TLiveView::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the drop only if the drag was accepted here.
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TLiveView::dropEvent(QDropEvent* event)
{
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // The same signal as the Open button sends, so both ways of opening a file take one path.
    emit OpenRequested(path);
}

void TLiveView::ShowBurst(const TTruth& truth, const TReceiverReport& report, std::string_view text)
{
    if (report.Fix == TFixMode::None) {
        // Only the first burst without a fix sets the time; later ones leave it, so the count
        // grows. Lost at 10,000 ms, a burst at 13,500 ms shows "since 3 s". It is measured in the
        // bursts' own time, not the wall clock's.
        if (!FFixLostAt)
            FFixLostAt = truth.Time;
        Track->NoteBurstWithoutFix();
    } else {
        FFixLostAt.reset();
        Track->AddPosition(report.Position);
    }
    Sky->SetSatellites(report.Satellites);
    FixState->setText(FixStateText(report, FFixLostAt ? truth.Time - *FFixLostAt : 0));
    Readout->setText(ReadoutText(truth.Time, report));
    ShowText(text);
}

void TLiveView::ShowText(std::string_view text)
{
    // UBX frames are shown by name: their bytes mean nothing on the screen.
    const std::string readable = ubx::ReadableText(text);
    // Latin-1 maps each byte to one character, so no byte can fail to decode.
    QString lines = QString::fromLatin1(readable.data(), static_cast<qsizetype>(readable.size()));
    lines.remove(QLatin1Char('\r'));
    BurstText->setPlainText(lines);
}

// The track and the time of the lost fix go together: a time kept from an earlier run would make
// the next burst without a fix count from there.
void TLiveView::ClearHistory()
{
    Track->ClearTrack();
    FFixLostAt.reset();
}

void TLiveView::SaveGeometry(QSettings& settings) const
{
    // geometry() leaves out the window frame, so setGeometry is its counterpart when the place is
    // restored.
    settings.setValue(kPlaceKey, geometry());
}

std::optional<QRect> TLiveView::RememberedPlace(const QSettings& settings)
{
    // A missing or unreadable entry becomes a null rectangle, which is not valid and gives no
    // place. Only the size is checked here, not whether the place is still on a screen.
    const QRect place = settings.value(kPlaceKey).toRect();
    if (!place.isValid())
        return std::nullopt;
    return place;
}

} // namespace norvgps
