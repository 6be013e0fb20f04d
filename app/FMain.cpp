/*
 * Builds the main window in code and ties its fields to the simulator, the play of files and the
 * live view. Typed values go through StoreFields into the simulator and out by SendTypedPoint; a
 * played burst takes the other way, placing the simulator and then filling the fields. The last
 * burst, its truth and its report are kept in the window, so that a live view opened later can
 * start from them. Handlers that may throw run through Handle, which shows the error and holds off
 * the repeat timer meanwhile.
 */
#include "app/FMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "app/Application.h"
#include "sky/FixedSky.h"
#include "model/Geodesy.h"
#include "port/InputFile.h"
#include "app/LiveView.h"
#include "app/Placement.h"
#include "run/BurstTime.h"
#include "run/OutputForm.h"
#include "player/Player.h"
#include "player/SimulatorRenderer.h"
#include "app/WindowPlayer.h"
#include "units/Angles.h"
#include "app/SpinField.h"
#include "app/WrapCheckBox.h"
#include "units/Units.h"

namespace norvgps {

namespace {

const QString kCaption = QStringLiteral("NorvGPSSimulator");
// The hemisphere lists show these texts and StoreFields compares the chosen text with them, so
// both must use the same constants.
const QString kNorth = QStringLiteral("North");
const QString kSouth = QStringLiteral("South");
const QString kEast = QStringLiteral("East");
const QString kWest = QStringLiteral("West");
const QString kRepeatCaption = QStringLiteral("Repeat every second");
const QString kHeadingUnits = QStringLiteral("Heading in degrees clockwise from true north, 0 to 359");
const QString kSpeedUnits = QStringLiteral("Speed in km/h");
const QString kAltitudeUnits = QStringLiteral("Altitude in metres above mean sea level");
const QString kStatusTimeFormat = QStringLiteral("HH:mm:ss");

// The classic face, with the style hint that picks the nearest one installed.
const QString kFontFamily = QStringLiteral("MS Sans Serif");
constexpr int kFontPointSize = 8;
// The classic face is narrow; a condensed cut keeps the captions within their places.
constexpr int kFontStretch = QFont::SemiCondensed;
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// Positions and sizes at 96 dots per inch, relative to the parent's client area.
constexpr QRect kGbLatPlace(8, 8, 250, 57);
constexpr QRect kGbLongPlace(8, 72, 250, 57);
constexpr QRect kDegreeLabelPlace(8, 16, 42, 13);
constexpr QRect kMinuteLabelPlace(64, 16, 39, 13);
constexpr QRect kSecondLabelPlace(120, 16, 44, 13);
constexpr QRect kDegreeFieldPlace(8, 30, 59, 22);
constexpr QRect kMinuteFieldPlace(64, 30, 59, 22);
constexpr QRect kSecondFieldPlace(120, 30, 59, 22);
constexpr QRect kHemisphereListPlace(179, 30, 63, 21);
constexpr QRect kHeadingFramePlace(8, 136, 74, 41);
constexpr QRect kSpeedFramePlace(80, 136, 74, 41);
constexpr QRect kAltitudeFramePlace(152, 136, 74, 41);
constexpr QRect kSmallFrameFieldPlace(8, 15, 59, 22);
constexpr QRect kTransmitPlace(8, 183, 145, 28);
constexpr QRect kRepeatPlace(160, 183, 100, 28);
constexpr QRect kStatusPlace(8, kStatusTop, 252, kStatusHeight);
// The free corner right of the Altitude frame, level with the fields.
constexpr QRect kViewPlace(228, 150, 36, 24);
const QString kViewCaption = QStringLiteral("View\u2026");
// Keys of the stored settings: under a changed key, the value a user has already saved is no
// longer found.
const QString kLiveViewOpenKey = QStringLiteral("LiveView/Open");
const QString kOutputFormKey = QStringLiteral("Output/Form");
const QString kOutputSkyKey = QStringLiteral("Output/Sky");
const QString kOutputSystemsKey = QStringLiteral("Output/Systems");
// The gap between the main window's frame and a live view opened beside it for the first time.
constexpr int kBesideGap = 8;

// The Transmit button's picture: an antenna sending waves.
constexpr int kImageSize = 22;
constexpr QPoint kAntennaTip(6, 9);
constexpr int kAntennaFoot = 20;
constexpr int kAntennaTipRadius = 2;
constexpr int kWaveRadii[] = {5, 9, 13};
// Qt counts arc angles counter-clockwise from three o'clock, so a start of -50 and a span of 100
// end at +50: the waves open to the right, evenly above and below the tip.
constexpr int kWaveStartDegrees = -50;
constexpr int kWaveSpanDegrees = 100;
// QPainter takes arc angles in sixteenths of a degree: -50 becomes -800 and 100 becomes 1600.
constexpr int kQtDegreeUnits = 16;
const QColor kAntennaInk(0, 0, 128);
const QColor kWaveInk(0, 128, 0);
const QColor kDisabledInk(128, 128, 128);
const QColor kDisabledShadow(255, 255, 255);

void DrawAntenna(QPainter& painter, const QColor& antenna, const QColor& waves, const QPoint& offset)
{
    // The offset moves the whole drawing, mast foot included, so that a shadow is the same picture
    // one pixel further right and down.
    const QPoint tip = kAntennaTip + offset;
    painter.setPen(QPen(antenna, 2));
    painter.drawLine(tip, QPoint(tip.x(), kAntennaFoot + offset.y()));
    painter.setBrush(antenna);
    painter.drawEllipse(tip, kAntennaTipRadius, kAntennaTipRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(waves, 1.5));
    for (const int radius : kWaveRadii)
        painter.drawArc(QRect(tip.x() - radius, tip.y() - radius, 2 * radius, 2 * radius),
                        kWaveStartDegrees * kQtDegreeUnits, kWaveSpanDegrees * kQtDegreeUnits);
}

QPixmap DrawTransmitImage(bool enabled)
{
    QPixmap image(kImageSize, kImageSize);
    // A new pixmap holds undefined pixels; the transparent fill lets the button's face show round
    // the drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (enabled) {
        DrawAntenna(painter, kAntennaInk, kWaveInk, QPoint(0, 0));
    } else {
        // The engraved look of a disabled picture: a light shadow under a grey drawing.
        DrawAntenna(painter, kDisabledShadow, kDisabledShadow, QPoint(1, 1));
        DrawAntenna(painter, kDisabledInk, kDisabledInk, QPoint(0, 0));
    }
    return image;
}

QFont WindowFont(bool bold)
{
    QFont font(kFontFamily);
    font.setStyleHint(QFont::SansSerif);
    font.setStretch(kFontStretch);
    font.setPointSize(kFontPointSize);
    font.setBold(bold);
    return font;
}

// Gives `widget` its own font and text colour so that it inherits neither from its parent.
void Dress(QWidget* widget, bool bold, const QColor& text)
{
    widget->setFont(WindowFont(bold));
    // A copy of the widget's palette is changed and set back, so that roles other than the three
    // text ones keep their colours.
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    widget->setPalette(palette);
}

QColor WindowTextColour()
{
    // Read from the application's palette, not the parent's, because a control inside a frame
    // would otherwise pick up the frame's blue.
    return QApplication::palette().color(QPalette::WindowText);
}

QGroupBox* MakeFrame(const QString& title, QWidget* parent, const QRect& place)
{
    // The parent owns the new widget and deletes it, here and in the other Make functions; the
    // window holds plain pointers to them.
    auto* frame = new QGroupBox(title, parent);
    frame->setGeometry(place);
    Dress(frame, true, kBlue);
    return frame;
}

QLabel* MakeLabel(const QString& text, QWidget* parent, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    Dress(label, true, kBlue);
    return label;
}

TSpinField* MakeField(QWidget* parent, const QRect& place)
{
    auto* field = new TSpinField(parent);
    field->setGeometry(place);
    Dress(field, false, kBlack);
    return field;
}

// The order of the items matters: ShowSimulatorInFields picks index 0 for North or East and index
// 1 for the other.
QComboBox* MakeList(const QStringList& items, QWidget* parent, const QRect& place)
{
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    list->addItems(items);
    list->setGeometry(place);
    Dress(list, false, WindowTextColour());
    return list;
}

QString TimeNow()
{
    // The computer's local time of day, whatever time the play's clock stands at.
    return QTime::currentTime().toString(kStatusTimeFormat);
}

// The simulator's state as a receiver's report at `time`: its position and motion, the DOPs it
// sends and the fixed sky of its sentences.
TReceiverReport ReportOf(const TNorvGPSSimulator& simulator, TSimMillis time)
{
    TTruth position;
    // Degrees, minutes and seconds are added up as degrees without a sign: 51 degrees 30 minutes
    // 36 seconds give 51 + 0.5 + 0.01 = 51.51.
    const double latitude = simulator.Latitude_Degree() + simulator.Latitude_Minute() / units::MinutesPerDegree +
                            simulator.Latitude_Second() / units::SecondsPerDegree;
    const double longitude = simulator.Longitude_Degree() + simulator.Longitude_Minute() / units::MinutesPerDegree +
                             simulator.Longitude_Second() / units::SecondsPerDegree;
    position.Time = time;
    // The hemisphere becomes the sign: south and west are negative, so 51.51 South is stored as
    // -51.51.
    position.Latitude = simulator.Latitude_Direction() == TLatDirection::South ? -latitude : latitude;
    position.Longitude = simulator.Longitude_Direction() == TLongDirection::West ? -longitude : longitude;
    position.Altitude = simulator.Altitude();
    // The simulator keeps its speed in knots, so it passes through km/h on the way to metres per
    // second: 10 knots are 18.52 km/h or about 5.14 m/s.
    position.SpeedMetresPerSecond = units::KmhToMetresPerSecond(TNorvGPSSimulator::KnotsToKmh(simulator.Speed()));
    position.CourseDegrees = simulator.Heading();
    return sky::FixedSkyReport(position, simulator.PDOP(), simulator.HDOP(), simulator.VDOP());
}

// Passes each burst the simulator sends to a handler of the window.
class TBurstFeed : public TBurstOutput {
public:
    explicit TBurstFeed(std::function<void(std::string_view)> handler) : FHandler(std::move(handler)) {}
    // The method is noexcept, so an exception leaving the handler would end the program; this is
    // why everything is caught here. The text is only lent for the call, and a handler that needs
    // it later must copy it.
    void SendBurst(std::string_view burst) noexcept override
    {
        try {
            FHandler(burst);
        } catch (...) {
            // The view misses one burst; the port and the log have it already.
        }
    }

private:
    std::function<void(std::string_view)> FHandler;
};

// Holds the characters on either side together: a line never breaks at it, and it shows nothing.
constexpr QChar kWordJoiner(0x2060);

// A path as the status line shows it: a word joiner after each character after which a line may
// break (a slash, a hyphen), so that the line wraps between words and never inside the path.
QString Unbroken(const QString& path)
{
    // Built character by character: "/dev/pts/3" has three slashes, so its 10 characters become
    // 13. The joiners are for display only and must not get into a path that is opened.
    QString shown;
    for (const QChar c : path) {
        shown += c;
        if (c == u'/' || c == u'-')
            shown += kWordJoiner;
    }
    return shown;
}

// "COM5 (/run/user/1000/vserial/COM5 → /dev/pts/3)": the port and where readers find it.
QString PortPlace(const TVSPort& port)
{
    // Only the link's last part is used as the port's name, while both full paths follow in
    // brackets, made unbreakable.
    const QString link = QString::fromStdString(port.LinkPath());
    if (link.isEmpty())
        return QStringLiteral("The port");  // a port that publishes no link (none in the real program)
    return QStringLiteral("%1 (%2 \u2192 %3)")
        .arg(QFileInfo(link).fileName(), Unbroken(link), Unbroken(QString::fromStdString(port.DevicePath())));
}

} // namespace

// The order of the steps matters: the controls must exist before anything writes to them, the
// simulator before the player that refers to it, and the player before the remembered output is
// applied. The port is opened last, once the start values are in place.
TfrmMain::TfrmMain(TSimulatorSeams seams, QWidget* parent) : QWidget(parent, Qt::Window)
{
    BuildControls();
    setAcceptDrops(true);
    // The player's clock wraps the clock passed in, or the system clock when none was, so that the
    // simulator can be given the play's time as well as the time of day.
    auto clock = std::make_unique<TPlayerClock>(seams.Clock ? std::move(seams.Clock) : MakeSystemClock());
    clock->FollowWall();
    // The plain pointer is taken before ownership moves into the seams and on to the simulator;
    // after that the window can reach the clock only through it.
    FPlayerClock = clock.get();
    seams.Clock = std::move(clock);

    // A report passed in by the caller is kept. The default one also stores each text in
    // FLastReported, where ShowPortStatus finds the reason for a port that did not open.
    if (!seams.ErrorReport)
        seams.ErrorReport = std::make_unique<TMessageBoxErrorReport>([this](const std::string& text) { FLastReported = text; });
    NorvGPSSimulator = std::make_unique<TNorvGPSSimulator>(std::move(seams));
    FViewFeed = std::make_unique<TBurstFeed>([this](std::string_view burst) { BurstSent(burst); });
    // From here on the simulator may call BurstSent, although FPlayer does not exist yet;
    // BurstSent therefore tests the pointer.
    NorvGPSSimulator->AttachOutput(FViewFeed.get());
    FPlayer = std::make_unique<TWindowPlayer>(*NorvGPSSimulator, *FPlayerClock, &OpenInputFile);
    connect(FPlayer.get(), &TWindowPlayer::BurstPlayed, this,
            [this](const TBurstRecord& record, bool delivered) { BurstPlayed(record, delivered); });
    connect(FPlayer.get(), &TWindowPlayer::PlayChanged, this, [this] { ShowPlayInView(); });
    connect(FPlayer.get(), &TWindowPlayer::StateBurstSent, this,
            [this](const TBurstRecord& record, bool) { StateBurstSent(record); });
    connect(FPlayer.get(), &TWindowPlayer::OutputChanged, this, [this] { ShowOutputChoice(); });
    // A replaced route clears the history before the new one is set, so that points of the old
    // route are not left beside it. Without a view nothing is lost: OpenLiveView hands over the
    // route itself.
    connect(FPlayer.get(), &TWindowPlayer::RouteChanged, this, [this](bool replaced) {
        if (!FLiveView)
            return;
        if (replaced)
            FLiveView->ClearHistory();
        FLiveView->SetRoute(FPlayer->Route());
    });
    ApplyStoredValues();
    ApplyRememberedOutput();

    // Stays empty when opening throws nothing. A failed opening does not end the constructor: the
    // window still comes up and its status line tells why the port is not active.
    QString openFailure;
    Handle([this] { FormCreate(); }, &openFailure);
    ShowPortStatus(openFailure.toStdString());
}

TfrmMain::~TfrmMain()
{
    Companion.reset();
    // The play and then the simulator go first: the simulator's error report writes into this window.
    FPlayer.reset();
    // The simulator holds only a plain pointer to the feed, so it lets go of it before either is
    // destroyed.
    NorvGPSSimulator->DetachOutput(FViewFeed.get());
    NorvGPSSimulator.reset();
}

void TfrmMain::BuildControls()
{
    setWindowTitle(kCaption);
    // With CustomizeWindowHint Qt adds no title bar parts of its own, so what is listed is what
    // appears: there is no maximise button, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, kClientHeight);
    QPalette palette = this->palette();
    // The window takes the colour of button faces as its background; without autoFillBackground
    // below, a changed palette need not be painted.
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);
    // Comes after the background is set, since Dress starts from the widget's present palette and
    // so keeps that colour.
    Dress(this, false, WindowTextColour());

    gbLat = MakeFrame(QStringLiteral("Latitude"), this, kGbLatPlace);
    lblDegree = MakeLabel(QStringLiteral("Degree"), gbLat, kDegreeLabelPlace);
    lblMinute = MakeLabel(QStringLiteral("Minute"), gbLat, kMinuteLabelPlace);
    lblSecond = MakeLabel(QStringLiteral("Second"), gbLat, kSecondLabelPlace);
    cmbLat = MakeList({kNorth, kSouth}, gbLat, kHemisphereListPlace);
    efLatDeg = MakeField(gbLat, kDegreeFieldPlace);
    efLatMin = MakeField(gbLat, kMinuteFieldPlace);
    efLatSec = MakeField(gbLat, kSecondFieldPlace);

    btnTransmit = new QPushButton(QStringLiteral("Transmit"), this);
    btnTransmit->setGeometry(kTransmitPlace);
    Dress(btnTransmit, true, WindowTextColour());
    // One icon holds both pictures, and Qt picks between them by the button's state, so enabling
    // or disabling the button needs no further code.
    QIcon picture;
    picture.addPixmap(DrawTransmitImage(true), QIcon::Normal);
    picture.addPixmap(DrawTransmitImage(false), QIcon::Disabled);
    btnTransmit->setIcon(picture);
    btnTransmit->setIconSize(QSize(kImageSize, kImageSize));
    // Outside a QDialog the default mark does not make Enter press the button; keyPressEvent does
    // that.
    btnTransmit->setDefault(true);

    // The places of labels and fields are relative to their frame, so the same constants serve
    // both frames.
    gbLong = MakeFrame(QStringLiteral("Longitude"), this, kGbLongPlace);
    Label1 = MakeLabel(QStringLiteral("Degree"), gbLong, kDegreeLabelPlace);
    Label2 = MakeLabel(QStringLiteral("Minute"), gbLong, kMinuteLabelPlace);
    Label3 = MakeLabel(QStringLiteral("Second"), gbLong, kSecondLabelPlace);
    cmbLong = MakeList({kEast, kWest}, gbLong, kHemisphereListPlace);
    efLongDeg = MakeField(gbLong, kDegreeFieldPlace);
    efLongMin = MakeField(gbLong, kMinuteFieldPlace);
    efLongSec = MakeField(gbLong, kSecondFieldPlace);

    GroupBox2 = MakeFrame(QStringLiteral("Heading"), this, kHeadingFramePlace);
    GroupBox3 = MakeFrame(QStringLiteral("Speed"), this, kSpeedFramePlace);
    GroupBox4 = MakeFrame(QStringLiteral("Altitude"), this, kAltitudeFramePlace);
    efHeading = MakeField(GroupBox2, kSmallFrameFieldPlace);
    efSpeed = MakeField(GroupBox3, kSmallFrameFieldPlace);
    efAltitude = MakeField(GroupBox4, kSmallFrameFieldPlace);
    // The frames keep their classic captions; the units are told where the pointer rests.
    for (const auto& [frame, field, units] : {std::tuple{GroupBox2, efHeading, kHeadingUnits},
                                             std::tuple{GroupBox3, efSpeed, kSpeedUnits},
                                             std::tuple{GroupBox4, efAltitude, kAltitudeUnits}}) {
        frame->setToolTip(units);
        field->setToolTip(units);
    }

    chkRepeat = new TWrapCheckBox(kRepeatCaption, this);
    chkRepeat->setGeometry(kRepeatPlace);
    Dress(chkRepeat, false, WindowTextColour());

    btnView = new QPushButton(kViewCaption, this);
    btnView->setGeometry(kViewPlace);
    // Outside the tab order, which walks the classic controls only.
    btnView->setFocusPolicy(Qt::NoFocus);
    Dress(btnView, false, WindowTextColour());

    lblStatus = new QLabel(this);
    lblStatus->setGeometry(kStatusPlace);
    // The wrapping relies on Unbroken to keep paths in one piece.
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Dress(lblStatus, false, WindowTextColour());

    // Each object name equals the member's name, which lets findChild look a control up by it. A
    // new control needs its own entry here.
    const std::pair<QObject*, const char*> names[] = {
        {gbLat, "gbLat"},         {btnTransmit, "btnTransmit"}, {cmbLat, "cmbLat"},       {lblDegree, "lblDegree"},
        {lblMinute, "lblMinute"}, {lblSecond, "lblSecond"},     {gbLong, "gbLong"},       {Label1, "Label1"},
        {Label2, "Label2"},       {Label3, "Label3"},           {cmbLong, "cmbLong"},     {GroupBox2, "GroupBox2"},
        {GroupBox3, "GroupBox3"}, {GroupBox4, "GroupBox4"},     {efLatDeg, "efLatDeg"},   {efLatMin, "efLatMin"},
        {efLatSec, "efLatSec"},   {efLongDeg, "efLongDeg"},     {efLongMin, "efLongMin"}, {efLongSec, "efLongSec"},
        {efHeading, "efHeading"}, {efSpeed, "efSpeed"},         {efAltitude, "efAltitude"}, {chkRepeat, "chkRepeat"},
        {lblStatus, "lblStatus"}, {btnView, "btnView"}};
    for (const auto& [control, name] : names)
        control->setObjectName(QLatin1String(name));

    QWidget* const tabOrder[] = {efLatDeg,  efLatMin,  efLatSec,  cmbLat,  efLongDeg,   efLongMin, efLongSec,
                                 cmbLong,   efHeading, efSpeed,   efAltitude, btnTransmit, chkRepeat};
    // Each call links one pair, so the chain has to be built from front to back: 13 controls take
    // 12 calls, starting with index 1 and its predecessor.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The timer is set up but not started; RepeatToggled starts and stops it. The precise type is
    // asked for because Qt's default coarse timer may be off by up to five percent of the
    // interval.
    FRepeatTimer = new QTimer(this);
    FRepeatTimer->setInterval(kRepeatIntervalMs);
    FRepeatTimer->setTimerType(Qt::PreciseTimer);
    connect(FRepeatTimer, &QTimer::timeout, this, [this] { RepeatTick(); });
    connect(chkRepeat, &QCheckBox::toggled, this, [this](bool on) { RepeatToggled(on); });
    // The click runs inside Handle, so an error in any step of the send is shown in a box instead
    // of escaping into Qt's event loop.
    connect(btnTransmit, &QPushButton::clicked, this, [this] { Handle([this] { btnTransmitClick(); }); });
    connect(btnView, &QPushButton::clicked, this, [this] { OpenLiveView(); });
}

// Qt sends this event each time the window is shown, but centring and reopening the live view
// belong to the first time only. Later the window stays where the user has moved it.
void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FCentred)
        return;
    FCentred = true;
    // The frame is known once the window is shown; it is the frame that sits centred.
    if (const QScreen* shownOn = screen()) {
        const QRect frame = frameGeometry();
        // move() places the frame's top left corner, so half the frame is taken off the centre. On
        // an area of 1920 by 1040 from (0, 0) the centre is (959, 519), and a frame of 270 by 300
        // goes to (824, 369).
        move(shownOn->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
    // Comes after the move, because PlaceLiveView puts the view beside the main window's frame as
    // it then stands.
    if (QSettings(kSettingsOrganization, kSettingsApplication).value(kLiveViewOpenKey, false).toBool())
        OpenLiveView();
}

// The view is made on first use and then kept, so its signals are connected once; later calls only
// bring it to the front. Closing it hides it, with its state intact.
void TfrmMain::OpenLiveView()
{
    if (!FLiveView) {
        FLiveView = std::make_unique<TLiveView>();
        PlaceLiveView();
        connect(FLiveView.get(), &TLiveView::OpenRequested, this, [this](const QString& path) { OpenFile(path); });
        connect(FLiveView.get(), &TLiveView::PlayPauseClicked, this, [this] { PlayPause(); });
        connect(FLiveView.get(), &TLiveView::RateChosen, this, [this](double rate) { FPlayer->SetRate(rate); });
        // The history is cleared before the seek, so that the points drawn afterwards are not
        // joined to those from before the jump.
        connect(FLiveView.get(), &TLiveView::SeekRequested, this, [this](TSimMillis position) {
            FLiveView->ClearHistory();
            FPlayer->Seek(position);
        });
        connect(FLiveView.get(), &TLiveView::OutputChosen, this, [this] { OutputChosenInView(); });
        // The choice is shown again whether or not it was taken: after an error the view goes back
        // to the receiver in force. The fix and protocol handlers below work the same way.
        connect(FLiveView.get(), &TLiveView::ReceiverChosen, this, [this] {
            Handle([this] { FPlayer->SetReceiver(FLiveView->ChosenReceiver()); });
            ShowOutputChoice();
        });
        connect(FLiveView.get(), &TLiveView::FixChosen, this, [this] {
            Handle([this] { FPlayer->SetFix(FLiveView->ChosenFix()); });
            ShowOutputChoice();
        });
        connect(FLiveView.get(), &TLiveView::BaudChosen, this, [this] {
            FPlayer->SetBaud(FLiveView->ChosenBaud());
            ShowLineInView();
        });
        connect(FLiveView.get(), &TLiveView::ProtocolChosen, this, [this] {
            Handle([this] { FPlayer->SetProtocol(FLiveView->ChosenProtocol()); });
            ShowOutputChoice();
        });
        // A new view has missed every signal sent so far, so the route, the state of the play and
        // the output are handed to it once.
        FLiveView->SetRoute(FPlayer->Route());
        ShowPlayInView();
        ShowOutputChoice();
    }
    // Must be read before show(), after which the view always counts as visible.
    const bool shown = FLiveView->isVisible();
    FLiveView->show();
    FLiveView->raise();
    FLiveView->activateWindow();
    // A closed view heard nothing: it starts from the last burst.
    if (!shown)
        ShowBurstInView();
}

// The view opens first and stays open even when the file cannot be read. Returns false after
// Handle has shown the error, and the fields are then left as they were.
bool TfrmMain::OpenFile(const QString& path)
{
    OpenLiveView();
    TPlayStart start;
    // The typed speed and altitude go along as start values for the play, the speed turned from
    // km/h into metres per second: 90 becomes 25.
    start.SpeedMetresPerSecond = units::KmhToMetresPerSecond(efSpeed->Value());
    start.Altitude = efAltitude->Value();
    if (!Handle([&] { FPlayer->Open(path, start); }))
        return false;
    // A scenario file gives the simulator its state; other files leave the typed values alone.
    if (PlayFileKindOf(path) == TPlayFileKind::Scenario)
        ShowSimulatorInFields();
    return true;
}

// One button for both directions: a running play is paused and nothing else changes. Before a play
// starts, clearing the check box fires its toggled signal when it was on, and RepeatToggled then
// stops the timer.
void TfrmMain::PlayPause()
{
    if (FPlayer->Playing()) {
        FPlayer->Pause();
        return;
    }
    // One source of bursts at a time: the play, not the repeated Transmit.
    chkRepeat->setChecked(false);
    Handle([this] { FPlayer->Play(); });
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only if the drag was accepted on entry, so a drag without a usable file
    // is turned away here already.
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    OpenFile(path);
}

// Called by the feed while the simulator is sending. FPlayer may be null, during construction and
// again during destruction, hence the test before asking whether a play is stepping.
void TfrmMain::BurstSent(std::string_view burst)
{
    // A played burst comes with its record, through BurstPlayed.
    if (FPlayer && FPlayer->Stepping())
        return;
    // The burst's time is worked out from its text together with the clock's present instant, in
    // UTC when strict NMEA is on and in the clock's own time otherwise.
    const TSimMillis time = BurstTime(
        burst, InstantOf(NorvGPSSimulator->Strict_NMEA() ? FPlayerClock->NowUtc() : FPlayerClock->Now()));
    FLastReport = ReportOf(*NorvGPSSimulator, time);
    FLastTruth = FLastReport->Position;
    // The text is copied, because the view passed in need not outlive the call.
    FLastBurst.assign(burst);
    ShowBurstInView();
}

// Takes a played burst into the window in a fixed order: first the stored burst and the view, then
// the simulator, then the fields that are read from the simulator, and last the status line.
void TfrmMain::BurstPlayed(const TBurstRecord& record, bool delivered)
{
    FLastTruth = record.Truth;
    // The truth is copied first and its time then replaced by the one worked out from the burst's
    // text, so that the view shows the time that was sent.
    FLastTruth.Time = BurstTime(record.Text, record.Time);
    FLastBurst = record.Text;
    // A log's epoch carries the fix and sky its sentences tell.
    FLastReport = record.Report;
    // The simulator's own burst lists the fixed sky whatever the report says.
    if (record.Lines.empty() && FLastReport->Satellites.empty())
        FLastReport->Satellites = sky::FixedSkyReport(record.Truth, 0, 0, 0).Satellites;
    ShowBurstInView();
    ShowLineInView();
    // The simulator's own burst has put it where the play is; a log's epoch is sent as it is, and
    // a burst from the receiver's report leaves the simulator where it was.
    if (!FPlayer->BurstsPlaceSimulator())
        Handle([&] { PlaceSimulatorAt(record.Truth); });
    ShowSimulatorInFields();
    // The trailing space belongs to the text, since ShowSendStatus puts "sent at" right behind it:
    // "burst from walk.nmea sent at 10:15:00".
    ShowSendStatus(delivered, QStringLiteral("burst from %1 ").arg(QFileInfo(FPlayer->FileName()).fileName()));
}

// Leaves the fields and the status line alone: the callers of SendTypedPoint write the status with
// their own wording.
void TfrmMain::StateBurstSent(const TBurstRecord& record)
{
    FLastTruth = record.Truth;
    FLastTruth.Time = BurstTime(record.Text, record.Time);
    FLastReport = record.Report;
    FLastBurst = record.Text;
    ShowBurstInView();
}

bool TfrmMain::SendTypedPoint()
{
    // When the receiver's report writes the bursts the player has to send the point; otherwise the
    // simulator writes its own. Either result tells whether the burst went out.
    return FPlayer->ReportRendered() ? FPlayer->SendStateBurst() : NorvGPSSimulator->SendData();
}

// Reads the choice in force from the simulator and the renderer, not from the view's own controls,
// so it also puts back a control whose choice was refused.
void TfrmMain::ShowOutputChoice()
{
    if (!FLiveView)
        return;
    const receiver::TSkyOptions& sky = FPlayer->Renderer().Sky().Options();
    FLiveView->ShowOutput(OutputFormOf(NorvGPSSimulator->Strict_NMEA(), sky), sky.Sky, sky.Systems);
    FLiveView->ShowFix(sky.Fix, !FPlayer->Renderer().Sky().SimulatorBurst());
    FLiveView->ShowProtocol(sky.Protocol, !FPlayer->Renderer().Sky().SimulatorBurst());
    // A null receiver tells the view that the simulator's own burst is in use and no receiver
    // applies.
    FLiveView->ShowReceiver(FPlayer->Renderer().Sky().SimulatorBurst() ? nullptr : sky.Receiver);
    ShowLineInView();
}

void TfrmMain::ShowLineInView()
{
    if (!FLiveView)
        return;
    const unsigned baud = FPlayer->LineBaud();
    const faults::TLineTally& tally = FPlayer->LineTally();
    // The counters are atomic and are read by load(). With no baud set and nothing lost, the text
    // stays empty.
    const std::uint64_t lost = tally.LostMessages.load();
    // What a line lost stays told after it is set off, as send's summary tells it.
    const QString losses = baud > 0 || lost > 0
                               ? QString::fromStdString(faults::LineLossText(baud, lost, tally.LostBytes.load()))
                               : QString();
    FLiveView->ShowLine(FPlayer->BaudChoice(), losses);
}

// Corrects the choice before trying it: an unknown form becomes the first one, a form that cannot
// carry the sky gives way to the first that can, and no systems means those in use. Returns
// whether the player took the result.
bool TfrmMain::ChooseOutput(std::size_t form, receiver::TSkySource sky, std::vector<TGnss> systems)
{
    if (form >= OutputForms.size())
        form = 0;
    // A sky from orbits is written by a profile: the first one offered stands in for a form without.
    if (!OutputFormFits(OutputForms[form], sky)) {
        // If no form fits the sky, the chosen one stays and SetOutput decides what becomes of it.
        for (std::size_t index = 0; index < OutputForms.size(); ++index) {
            if (OutputFormFits(OutputForms[index], sky)) {
                form = index;
                break;
            }
        }
    }
    if (systems.empty())
        systems = FPlayer->Renderer().Sky().Options().Systems;
    const bool taken = Handle([&] { FPlayer->SetOutput(OutputForms[form], sky, systems); });
    // Only a choice that was taken is stored, so a refused one does not come back at the next
    // start.
    if (taken) {
        QSettings settings(kSettingsOrganization, kSettingsApplication);
        // The key is passed with its length, so that the conversion does not depend on a
        // terminating zero.
        settings.setValue(kOutputFormKey, QString::fromLatin1(OutputForms[form].Key.data(),
                                                              static_cast<qsizetype>(OutputForms[form].Key.size())));
        settings.setValue(kOutputSkyKey, QString::fromLatin1(receiver::NameOf(sky).data(),
                                                             static_cast<qsizetype>(receiver::NameOf(sky).size())));
        settings.setValue(kOutputSystemsKey, QString::fromStdString(receiver::SystemsText(systems)));
    }
    ShowOutputChoice();
    return taken;
}

void TfrmMain::OutputChosenInView()
{
    ChooseOutput(FLiveView->ChosenForm(), FLiveView->ChosenSky(), FLiveView->ChosenSystems());
}

void TfrmMain::ApplyRememberedOutput()
{
    const QSettings settings(kSettingsOrganization, kSettingsApplication);
    // Without a stored form no choice was ever saved, and the output stays as the player set it
    // up.
    if (!settings.contains(kOutputFormKey))
        return;
    const std::optional<std::size_t> form = OutputFormNamed(settings.value(kOutputFormKey).toString().toStdString());
    receiver::TSkySource sky = receiver::TSkySource::Fixed;
    std::vector<TGnss> systems{TGnss::GPS};
    // A setting that no longer reads (written by another version, or by hand) leaves the default.
    try {
        // Both values are read before either is used: if the second throws, the first is dropped
        // too and no half choice is applied.
        sky = receiver::SkySourceOf(settings.value(kOutputSkyKey).toString().toStdString());
        systems = receiver::SystemsOf(settings.value(kOutputSystemsKey).toString().toStdString());
    } catch (const std::invalid_argument&) {
        return;
    }
    // A form name that is no longer known leaves the default as well. A known one goes through
    // ChooseOutput and so gets the same corrections as a choice made by hand.
    if (form)
        ChooseOutput(*form, sky, systems);
}

// A hidden view is not drawn; the last burst stays stored, and OpenLiveView calls this again once
// the view is visible.
void TfrmMain::ShowBurstInView()
{
    if (!FLiveView || !FLiveView->isVisible() || FLastBurst.empty())
        return;
    if (FLastReport)
        FLiveView->ShowBurst(FLastTruth, *FLastReport, FLastBurst);
}

void TfrmMain::ShowPlayInView()
{
    if (FLiveView)
        FLiveView->ShowPlay(FPlayer->FileName(), FPlayer->Playing(), FPlayer->Position(), FPlayer->Length());
}

// The reverse of ReportOf: signed degrees and metres per second go back into the simulator's own
// form, 10 m/s as about 19.44 knots. Errors are left to the caller, which runs this through
// Handle.
void TfrmMain::PlaceSimulatorAt(const TTruth& truth)
{
    TNorvGPSSimulator& simulator = *NorvGPSSimulator;
    simulator.SetPositionDegrees(truth.Latitude, truth.Longitude);
    simulator.SetHeading(ComponentHeading(truth.CourseDegrees));
    simulator.SetSpeed(MetresPerSecondToKnots(truth.SpeedMetresPerSecond));
    simulator.SetAltitude(truth.Altitude);
}

void TfrmMain::PlaceLiveView()
{
    // The view's frame is not known before it is shown; the main window's is the best guess of it.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    // The width of the frame on each side: with the client area at (108, 130) and the frame at
    // (100, 100), the left margin is 8 and the top margin 30.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QScreen* shownOn = screen();
    // Without a screen the area is just the view's size at the main window's corner.
    const QRect available = shownOn ? shownOn->availableGeometry() : QRect(frame.topLeft(), FLiveView->size());
    // The remembered place is a client rectangle. It gets the margins added so that LiveViewFrame
    // compares frames with frames, and the result loses them again because setGeometry expects the
    // client area.
    std::optional<QRect> remembered = TLiveView::RememberedPlace(QSettings(kSettingsOrganization, kSettingsApplication));
    if (remembered)
        remembered = remembered->marginsAdded(margins);
    const QRect place = LiveViewFrame(available, frame, FLiveView->size().grownBy(margins), remembered, kBesideGap);
    FLiveView->setGeometry(place.marginsRemoved(margins));
}

void TfrmMain::RememberLiveView()
{
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    // A view that was never made counts as closed, and the place stored earlier is then left
    // untouched.
    settings.setValue(kLiveViewOpenKey, FLiveView && FLiveView->isVisible());
    if (FLiveView)
        FLiveView->SaveGeometry(settings);
}

// Start values given before the port is opened: zero degrees and minutes, North and East, with the
// log on. Seconds, speed, heading and altitude are not set here and stay as the simulator has
// them.
void TfrmMain::ApplyStoredValues()
{
    TNorvGPSSimulator& simulator = *NorvGPSSimulator;
    simulator.SetLatitude_Degree(0);
    simulator.SetLatitude_Minute(0);
    simulator.SetLatitude_Direction(TLatDirection::North);
    simulator.SetLongitude_Degree(0);
    simulator.SetLongitude_Minute(0);
    simulator.SetLongitude_Direction(TLongDirection::East);
    simulator.SetDeclination(TLongDirection::East);
    simulator.SetNMEALog(true);
}

bool TfrmMain::Handle(const std::function<void()>& handler, QString* errorText)
{
    // The former value is put back instead of false, so that a handler run inside another does not
    // clear the flag while the outer one is still at work.
    const bool outer = FHandlerRunning;
    FHandlerRunning = true;
    // RunHandler shows the error box before it returns, so the flag is still set while the box
    // runs its own event loop, and RepeatTick sends nothing behind it.
    const bool succeeded = RunHandler(handler, errorText);
    FHandlerRunning = outer;
    return succeeded;
}

void TfrmMain::FormCreate()
{
    cmbLat->setCurrentIndex(0);
    cmbLong->setCurrentIndex(0);
    // Cleared before opening, so that a text found here afterwards comes from this attempt. Open
    // may fail by throwing or by the error report, and ShowPortStatus looks at both.
    FLastReported.clear();
    NorvGPSSimulator->Open();
}

void TfrmMain::btnTransmitClick()
{
    // The typed point goes out instead of the play, at the time of day.
    FPlayer->Pause();
    FPlayerClock->FollowWall();
    // Everything typed is stored before the send. If storing throws, Handle ends the click here:
    // nothing is sent, and FTransmitted keeps its former value.
    StoreFields();
    const bool sent = SendTypedPoint();

    // Set even when the send failed, so a ticked repeat goes on trying.
    FTransmitted = true;
    FRepeatCount = 0;
    // Restarting a running timer makes the first repeat come a full interval after this click, not
    // at some moment left over from before.
    if (FRepeatTimer->isActive())
        FRepeatTimer->start();
    ShowSendStatus(sent, QString());
}

void TfrmMain::ShowSimulatorInFields()
{
    const TNorvGPSSimulator& simulator = *NorvGPSSimulator;
    // The fields hold whole numbers: seconds and heading cut to their whole part (never up to a
    // value out of range), speed and altitude to the nearest.
    efLatDeg->SetValue(simulator.Latitude_Degree());
    efLatMin->SetValue(simulator.Latitude_Minute());
    // 59.97 seconds are shown as 59; rounding would give 60, which is no valid entry. The heading
    // is cut for the same reason, 359.7 to 359.
    efLatSec->SetValue(static_cast<std::int32_t>(simulator.Latitude_Second()));
    cmbLat->setCurrentIndex(simulator.Latitude_Direction() == TLatDirection::North ? 0 : 1);
    efLongDeg->SetValue(simulator.Longitude_Degree());
    efLongMin->SetValue(simulator.Longitude_Minute());
    efLongSec->SetValue(static_cast<std::int32_t>(simulator.Longitude_Second()));
    cmbLong->setCurrentIndex(simulator.Longitude_Direction() == TLongDirection::East ? 0 : 1);
    efHeading->SetValue(static_cast<std::int32_t>(simulator.Heading()));
    // A typed 50 km/h is stored in knots and may come back as 49.9999; rounding shows 50 again
    // where cutting would show 49.
    efSpeed->SetValue(static_cast<std::int32_t>(std::lround(TNorvGPSSimulator::KnotsToKmh(simulator.Speed()))));
    efAltitude->SetValue(static_cast<std::int32_t>(std::lround(simulator.Altitude())));
}

// The fields are the only source here, so fractions that the simulator held are replaced by the
// whole numbers on show: 12.7 seconds shown as 12 are stored as 12.
void TfrmMain::StoreFields()
{
    TNorvGPSSimulator& simulator = *NorvGPSSimulator;
    simulator.SetLatitude_Degree(efLatDeg->Value());
    simulator.SetLatitude_Minute(efLatMin->Value());
    simulator.SetLatitude_Second(static_cast<double>(efLatSec->Value()));
    // Any text other than North counts as South, and below any other than East as West; the lists
    // offer only those two each.
    simulator.SetLatitude_Direction(cmbLat->currentText() == kNorth ? TLatDirection::North : TLatDirection::South);
    simulator.SetLongitude_Degree(efLongDeg->Value());
    simulator.SetLongitude_Minute(efLongMin->Value());
    simulator.SetLongitude_Second(static_cast<double>(efLongSec->Value()));
    simulator.SetLongitude_Direction(cmbLong->currentText() == kEast ? TLongDirection::East : TLongDirection::West);
    simulator.SetAltitude(static_cast<double>(efAltitude->Value()));
    simulator.SetHeading(static_cast<double>(efHeading->Value()));
    // Typed in km/h but kept in knots: 50 becomes about 27.
    simulator.SetSpeed(TNorvGPSSimulator::KmhToKnots(static_cast<double>(efSpeed->Value())));
}

void TfrmMain::FormClose()
{
    NorvGPSSimulator->Close();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // The port is closed first. If that throws, the window refuses to close, and the timer, the
    // settings and the live view stay as they are.
    if (!Handle([this] { FormClose(); })) {
        event->ignore();
        return;
    }
    FRepeatTimer->stop();
    // Must come before the view is closed, since what is stored is whether it is visible now.
    RememberLiveView();
    // The view is a window of its own without a parent, so it does not close with this one and
    // could keep the program running.
    if (FLiveView)
        FLiveView->close();
    event->accept();
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    // An Enter that no field used presses the default button; a held Shift, Ctrl or Alt does not.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, which is masked out so that both Enter keys
    // count as plain.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && held == Qt::NoModifier && btnTransmit->isEnabled()) {
        event->accept();
        // click() sends the same signal as the mouse, so the key takes the same way through Handle
        // and btnTransmitClick.
        btnTransmit->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The timer runs as soon as the box is ticked, even before the first Transmit; until then
// RepeatTick lets its ticks pass, and the status line says what is awaited.
void TfrmMain::RepeatToggled(bool on)
{
    FRepeatCount = 0;
    if (!on) {
        FRepeatTimer->stop();
        return;
    }
    FRepeatTimer->start();
    if (!FTransmitted)
        SetStatus(QStringLiteral("Repeat starts after the first Transmit."));
}

// Sends what the simulator holds without reading the fields, so entries typed since the last
// Transmit do not go out until the button is pressed again.
void TfrmMain::RepeatTick()
{
    // A handler in progress holds half-copied entries: that state must not go out.
    if (FHandlerRunning || !FTransmitted)
        return;
    Handle([this] {
        const bool sent = SendTypedPoint();
        // Counts only bursts that went out: after "repeat 3" and a failure, the next success is
        // "repeat 4".
        if (sent)
            ++FRepeatCount;
        ShowSendStatus(sent, QStringLiteral("repeat %1 ").arg(FRepeatCount));
    });
}

void TfrmMain::ShowPortStatus(const std::string& openFailure)
{
    const TNorvGPSSimulator& simulator = *NorvGPSSimulator;
    if (simulator.Active()) {
        const TVSPort& port = simulator.PortControl();
        SetStatus(QStringLiteral("Port %1 ready: %2 \u2192 %3")
                      .arg(QFileInfo(QString::fromStdString(port.LinkPath())).fileName(),
                           Unbroken(QString::fromStdString(port.LinkPath())),
                           Unbroken(QString::fromStdString(port.DevicePath()))));
        return;
    }
    // The text of a thrown error comes first; the one kept by the error report serves when nothing
    // was thrown.
    const std::string& why = !openFailure.empty() ? openFailure : FLastReported;
    SetStatus(QStringLiteral("Not active: %1").arg(QString::fromStdString(why)));
}

// Tells three outcomes apart: the burst went out, the port is not active, or an active port
// failed. The text in `what` is used for the first only.
void TfrmMain::ShowSendStatus(bool sent, const QString& what)
{
    const TNorvGPSSimulator& simulator = *NorvGPSSimulator;
    // After a burst the line keeps telling where the port is, so that it stays in view.
    if (sent) {
        // One arg() call with all three texts fills the places in a single pass, so a file name
        // that itself contains "%1" is left as it is.
        const QString done = QStringLiteral("%1: %2sent at %3").arg(PortPlace(simulator.PortControl()), what, TimeNow());
        // A stalled reader still counts as sent; the line only adds that the reading program is
        // losing its bursts.
        if (simulator.LastPortFate() == TBurstFate::ReaderStalled)
            SetStatus(done + QStringLiteral(", but the program reading it has stopped reading: "
                                            "it loses its bursts until it reads again"));
        else
            SetStatus(done);
        return;
    }
    const QString reason = QString::fromStdString(simulator.LastFailure());
    if (!simulator.Active())
        SetStatus(QStringLiteral("Not sent at %1: %2").arg(TimeNow(), reason));
    else
        SetStatus(QStringLiteral("%1: failed at %2: %3").arg(PortPlace(simulator.PortControl()), TimeNow(), reason));
}

void TfrmMain::SetStatus(const QString& text)
{
    lblStatus->setText(text);
    // The tooltip repeats the whole text for when the label is too small for it. The joiners are
    // removed from a copy, because remove() changes the string it is called on.
    lblStatus->setToolTip(QString(text).remove(kWordJoiner));
}

} // namespace norvgps
