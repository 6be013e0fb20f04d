// The window's layout: every control at its place with its parent, text, font,
// colour and tab order, the window's frame, and the Transmit button's pictures.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "GuiTestSupport.h"

using namespace norvgps;
using namespace norvgps::test;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);
constexpr int kFontPointSize = 8;
// At 96 dots per inch, 8 points come to 8 * 96 / 72 = 10.67 pixels, which rounds to these 11.
// controlsSitInPlace compares it with the font as resolved, so it depends on the screen resolution
// the test runs under.
constexpr int kCharacterHeightPx = 11;
constexpr int kImageSize = 22;
// The classic rows run from 0 to 219. The window must be taller than this, and the status label
// must reach into the extra rows below.
constexpr int kClassicClientHeight = 220;

// Blue and Black stand for fixed colours. WindowText is looked up in the application palette when
// the check runs, so those rows follow the desktop's colours.
enum class TColour { Blue, Black, WindowText };

// Tries the control types in turn, since each keeps its visible text behind a different getter. A
// widget of none of these types gives an empty string, which fails the comparison in
// controlsSitInPlace because each row there expects some text.
QString ControlText(const QWidget* control)
{
    if (const auto* frame = qobject_cast<const QGroupBox*>(control))
        return frame->title();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* list = qobject_cast<const QComboBox*>(control))
        return list->currentText();
    if (const auto* field = qobject_cast<const TSpinField*>(control))
        return field->Text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    return {};
}

// The colour role in which each kind of control draws its text.
QPalette::ColorRole TextRole(const QWidget* control)
{
    if (qobject_cast<const TSpinField*>(control))
        return QPalette::Text;
    // Group boxes and labels match neither test and fall through to WindowText. Reading the wrong
    // role would compare a palette colour the control does not draw its text with.
    if (qobject_cast<const QComboBox*>(control) || qobject_cast<const QPushButton*>(control))
        return QPalette::ButtonText;
    return QPalette::WindowText;
}

} // namespace

// Checks the main window as a user first sees it, with a fresh window for each test. Qt Test runs
// the private slots in the order they are declared and wraps each test, and each data row, in
// init() and cleanup(), so no test inherits focus or visibility from the one before. The placement
// test is driven by a table whose row names are object names; the other tests read the window's
// controls directly.
class TLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowFrame();
    void controlsSitInPlace_data();
    void controlsSitInPlace();
    void listsHoldTheirItems();
    void tabOrderWalksTheFrames();
    void transmitIsDefaultWithTwoPictures();
    void additionsLeaveTheClassicPlaces();
    void unitsAreToldWhereThePointerRests();

private:
    // Declared before the window so that, should the object be destroyed with both still set, the
    // window goes first, the same order cleanup() uses.
    std::unique_ptr<TTestDirectory> FDirectory;
    std::unique_ptr<TfrmMain> FWindow;
};

void TLayoutTest::init()
{
    FDirectory = std::make_unique<TTestDirectory>();
    QVERIFY(FDirectory->IsValid());
    // The window is built from what the directory object hands out, so the directory must exist
    // first and outlive it.
    FWindow = std::make_unique<TfrmMain>(FDirectory->RealSeams());
}

void TLayoutTest::cleanup()
{
    // The order is the reverse of init(): the window is destroyed while the directory it was built
    // with still exists.
    FWindow.reset();
    FDirectory.reset();
}

void TLayoutTest::windowFrame()
{
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("NorvGPSSimulator"));
    // Equal minimum and maximum sizes fix the window's size, which matches the absent maximise
    // button checked below.
    QCOMPARE(FWindow->minimumSize(), QSize(kClientWidth, kClientHeight));
    QCOMPARE(FWindow->maximumSize(), QSize(kClientWidth, kClientHeight));
    QVERIFY(kClientHeight > kClassicClientHeight);
    const Qt::WindowFlags flags = FWindow->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(FWindow->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    // The palette colour above only reaches the screen if the widget fills its own background.
    QVERIFY(FWindow->autoFillBackground());
    QCOMPARE(FWindow->font().pointSize(), kFontPointSize);

    // The frame's geometry includes the title bar and borders, which are known only once the
    // window is on the screen, so the centring checks must come after this.
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    const QRect screen = FWindow->screen()->availableGeometry();
    // The window system may place the window a little later, so the check is retried until it
    // holds or times out. One pixel of slack absorbs the rounding of QRect::center() to whole
    // pixels.
    QTRY_VERIFY2(qAbs(FWindow->frameGeometry().center().x() - screen.center().x()) <= 1, "not centred across");
    QTRY_VERIFY2(qAbs(FWindow->frameGeometry().center().y() - screen.center().y()) <= 1, "not centred down");
}

// Runs once before init() is called for the first row, so FWindow is still empty here and the
// table can hold only plain values. Each row's name must be the control's object name, because the
// test looks the control up by it.
void TLayoutTest::controlsSitInPlace_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("colour");
    const int blue = int(TColour::Blue);
    const int black = int(TColour::Black);
    const int windowText = int(TColour::WindowText);
    // Left empty on purpose: an empty parent name stands for the window itself.
    const QString window;
    QTest::newRow("gbLat") << window << QRect(8, 8, 250, 57) << "Latitude" << true << blue;
    // Places are relative to the parent. This label at (8, 16) inside gbLat at (8, 8) therefore
    // lies at (16, 24) in the window.
    QTest::newRow("lblDegree") << "gbLat" << QRect(8, 16, 42, 13) << "Degree" << true << blue;
    QTest::newRow("lblMinute") << "gbLat" << QRect(64, 16, 39, 13) << "Minute" << true << blue;
    QTest::newRow("lblSecond") << "gbLat" << QRect(120, 16, 44, 13) << "Second" << true << blue;
    QTest::newRow("cmbLat") << "gbLat" << QRect(179, 30, 63, 21) << "North" << false << windowText;
    QTest::newRow("efLatDeg") << "gbLat" << QRect(8, 30, 59, 22) << "0" << false << black;
    QTest::newRow("efLatMin") << "gbLat" << QRect(64, 30, 59, 22) << "0" << false << black;
    QTest::newRow("efLatSec") << "gbLat" << QRect(120, 30, 59, 22) << "0" << false << black;
    QTest::newRow("btnTransmit") << window << QRect(8, 183, 145, 28) << "Transmit" << true << windowText;
    QTest::newRow("gbLong") << window << QRect(8, 72, 250, 57) << "Longitude" << true << blue;
    QTest::newRow("Label1") << "gbLong" << QRect(8, 16, 42, 13) << "Degree" << true << blue;
    QTest::newRow("Label2") << "gbLong" << QRect(64, 16, 39, 13) << "Minute" << true << blue;
    QTest::newRow("Label3") << "gbLong" << QRect(120, 16, 44, 13) << "Second" << true << blue;
    QTest::newRow("cmbLong") << "gbLong" << QRect(179, 30, 63, 21) << "East" << false << windowText;
    QTest::newRow("efLongDeg") << "gbLong" << QRect(8, 30, 59, 22) << "0" << false << black;
    QTest::newRow("efLongMin") << "gbLong" << QRect(64, 30, 59, 22) << "0" << false << black;
    QTest::newRow("efLongSec") << "gbLong" << QRect(120, 30, 59, 22) << "0" << false << black;
    QTest::newRow("GroupBox2") << window << QRect(8, 136, 74, 41) << "Heading" << true << blue;
    QTest::newRow("efHeading") << "GroupBox2" << QRect(8, 15, 59, 22) << "0" << false << black;
    // Neighbouring frames share two columns: GroupBox2 covers x from 8 to 81 and this one starts
    // at 80. The table pins exact rectangles and does not ask that the frames be apart.
    QTest::newRow("GroupBox3") << window << QRect(80, 136, 74, 41) << "Speed" << true << blue;
    QTest::newRow("efSpeed") << "GroupBox3" << QRect(8, 15, 59, 22) << "0" << false << black;
    QTest::newRow("GroupBox4") << window << QRect(152, 136, 74, 41) << "Altitude" << true << blue;
    QTest::newRow("efAltitude") << "GroupBox4" << QRect(8, 15, 59, 22) << "0" << false << black;
}

void TLayoutTest::controlsSitInPlace()
{
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(int, colour);
    const auto* control = FWindow->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    // Stops the row here if no child bears the name, before the pointer is used.
    QVERIFY(control);
    // A misspelt parent name makes findChild return null, which then fails the comparison with the
    // control's real parent.
    const QWidget* expectedParent = parent.isEmpty() ? FWindow.get() : FWindow->findChild<QWidget*>(parent);
    QCOMPARE(control->parentWidget(), expectedParent);
    QCOMPARE(control->geometry(), place);
    QCOMPARE(ControlText(control), text);

    const QFont font = control->font();
    // QFont reports the family asked for, even where it is not installed; the style hint steers
    // the substitute Qt picks.
    QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(font.styleHint(), QFont::SansSerif);
    QCOMPARE(font.pointSize(), kFontPointSize);
    QCOMPARE(font.bold(), bold);
    // QFontInfo describes the font actually resolved, so these two checks catch a substitute with
    // another size or weight that the requested values above would not show.
    QCOMPARE(QFontInfo(font).pixelSize(), kCharacterHeightPx);
    QCOMPARE(QFontInfo(font).bold(), bold);

    const QColor expected = colour == int(TColour::Blue)    ? kBlue
                            : colour == int(TColour::Black) ? kBlack
                                                            : QApplication::palette().color(QPalette::WindowText);
    QCOMPARE(control->palette().color(TextRole(control)), expected);
}

void TLayoutTest::listsHoldTheirItems()
{
    const auto items = [](const QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };
    QCOMPARE(items(FWindow->cmbLat), QStringList({"North", "South"}));
    QCOMPARE(items(FWindow->cmbLong), QStringList({"East", "West"}));
    QVERIFY(!FWindow->cmbLat->isEditable());
    QVERIFY(!FWindow->cmbLong->isEditable());
}

void TLayoutTest::tabOrderWalksTheFrames()
{
    // The first name is repeated at the end, so the walk also proves that Tab wraps round.
    // Fourteen names mean thirteen key presses. btnView is absent because its focus policy is
    // NoFocus.
    const QStringList expected = {"efLatDeg",  "efLatMin",  "efLatSec", "cmbLat",     "efLongDeg",   "efLongMin",
                                  "efLongSec", "cmbLong",   "efHeading", "efSpeed",   "efAltitude", "btnTransmit",
                                  "chkRepeat", "efLatDeg"};
    FWindow->show();
    QApplication::setActiveWindow(FWindow.get());
    // QApplication::focusWidget() stays null until one of the application's windows is active, so
    // the walk cannot start earlier.
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    FWindow->efLatDeg->setFocus(Qt::TabFocusReason);

    // The named control that holds the focus, or that contains the widget holding it.
    const auto focused = [this]() -> QString {
        // Climbs from the focused widget towards the window, because the focus may sit on an inner
        // part of a composite control. A name counts only if looking it up leads back to the same
        // widget, which passes over later widgets sharing a name. With no focus, or nothing
        // suitable below the window, the result is empty.
        for (QWidget* widget = QApplication::focusWidget(); widget && widget != FWindow.get();
             widget = widget->parentWidget())
            if (!widget->objectName().isEmpty() && FWindow->findChild<QWidget*>(widget->objectName()) == widget)
                return widget->objectName();
        return {};
    };
    QStringList walked;
    // Focus may arrive late after activation, so only this first step is retried. It also ensures
    // there is a focused widget to receive the first Tab.
    QTRY_COMPARE(focused(), expected.front());
    walked << focused();
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << focused();
    }
    // Comparing the whole list at the end, and not step by step, lets the failure report show
    // where the order first departs.
    QCOMPARE(walked, expected);
}

void TLayoutTest::transmitIsDefaultWithTwoPictures()
{
    QPushButton* button = FWindow->btnTransmit;
    QVERIFY(button->isDefault());
    QCOMPARE(button->iconSize(), QSize(kImageSize, kImageSize));
    const QIcon icon = button->icon();
    const QImage normal = icon.pixmap(QSize(kImageSize, kImageSize), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(kImageSize, kImageSize), QIcon::Disabled).toImage();
    // QIcon may return a smaller picture than the one requested, so the real sizes are checked
    // too.
    QCOMPARE(normal.size(), QSize(kImageSize, kImageSize));
    QCOMPARE(disabled.size(), QSize(kImageSize, kImageSize));
    QVERIFY2(normal != disabled, "the disabled picture is the enabled one");

    // Drawn, not blank: each picture has opaque pixels, and only the enabled one has colour.
    const auto inks = [](const QImage& image, bool& coloured) {
        int opaque = 0;
        coloured = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Any alpha above zero counts as drawn, partly transparent pixels included. Fully
                // transparent ones are skipped so that their hidden colour cannot count as colour.
                if (pixel.alpha() == 0)
                    continue;
                ++opaque;
                // Greys have a saturation of 0: (200, 200, 200) leaves the flag alone, while (200,
                // 180, 180) gives about 25 of 255 and sets it. Once set, the flag stays set.
                coloured = coloured || pixel.hsvSaturation() > 0;
            }
        return opaque;
    };
    // Both flags start at the opposite of what is expected, so the last two checks pass only if
    // inks() has written them. Its calls must therefore come first.
    bool normalColoured = false;
    bool disabledColoured = true;
    QVERIFY(inks(normal, normalColoured) > 0);
    QVERIFY(inks(disabled, disabledColoured) > 0);
    QVERIFY(normalColoured);
    QVERIFY(!disabledColoured);
}

void TLayoutTest::additionsLeaveTheClassicPlaces()
{
    QCOMPARE(FWindow->chkRepeat->text(), QStringLiteral("Repeat every second"));
    // The parent checks also matter for the overlap tests below: rectangles can be compared
    // directly only when they share the window's coordinates.
    QCOMPARE(FWindow->chkRepeat->parentWidget(), FWindow.get());
    QCOMPARE(FWindow->lblStatus->parentWidget(), FWindow.get());
    QVERIFY(!FWindow->chkRepeat->isChecked());

    QCOMPARE(FWindow->btnView->text(), QStringLiteral("View\u2026"));
    QCOMPARE(FWindow->btnView->parentWidget(), FWindow.get());
    QCOMPARE(FWindow->btnView->focusPolicy(), Qt::NoFocus);

    const QRect window(0, 0, kClientWidth, kClientHeight);
    const QWidget* const additions[] = {FWindow->chkRepeat, FWindow->lblStatus, FWindow->btnView};
    for (const QWidget* addition : additions) {
        QVERIFY2(window.contains(addition->geometry()), qPrintable(addition->objectName()));
        // The casts give the list one element type, which the loop needs to deduce it from group
        // boxes and a button.
        for (const QWidget* classic : {static_cast<QWidget*>(FWindow->gbLat), static_cast<QWidget*>(FWindow->gbLong),
                                       static_cast<QWidget*>(FWindow->GroupBox2), static_cast<QWidget*>(FWindow->GroupBox3),
                                       static_cast<QWidget*>(FWindow->GroupBox4), static_cast<QWidget*>(FWindow->btnTransmit)})
            QVERIFY2(!addition->geometry().intersects(classic->geometry()),
                     qPrintable(addition->objectName() + " covers " + classic->objectName()));
        // A control always intersects itself, so that pair is let through. Each other pair is
        // checked twice, once from either side.
        for (const QWidget* other : additions)
            QVERIFY2(other == addition || !addition->geometry().intersects(other->geometry()),
                     qPrintable(addition->objectName() + " covers " + other->objectName()));
    }
    // The caption fits its button.
    const QRect viewText = FWindow->btnView->fontMetrics().boundingRect(FWindow->btnView->text());
    // This compares the bare text with the full button width, so it leaves the button's own
    // margins out of account.
    QVERIFY2(viewText.width() < FWindow->btnView->width(), qPrintable(QString::number(viewText.width())));
    // QRect::bottom() is the last row inside the rectangle: for the button at 183 with height 28
    // it is 183 + 28 - 1 = 210.
    QVERIFY(FWindow->lblStatus->geometry().top() >= FWindow->btnTransmit->geometry().bottom());
    // Row 219 is the last of the classic area, so a bottom of 220 or more means the label reaches
    // into the added height.
    QVERIFY(FWindow->lblStatus->geometry().bottom() >= kClassicClientHeight);
}

void TLayoutTest::unitsAreToldWhereThePointerRests()
{
    // Each frame and its field tell their unit, and keep the caption and place they had.
    const struct {
        // The pointers are borrowed from the window that init() made and are valid only within
        // this test.
        QGroupBox* Frame;
        TSpinField* Field;
        const char* Caption;
        const char* Unit;
    } fields[] = {{FWindow->GroupBox2, FWindow->efHeading, "Heading", "degrees"},
                  {FWindow->GroupBox3, FWindow->efSpeed, "Speed", "km/h"},
                  {FWindow->GroupBox4, FWindow->efAltitude, "Altitude", "metres"}};
    for (const auto& field : fields) {
        QCOMPARE(field.Frame->title(), QString::fromLatin1(field.Caption));
        // The caption doubles as the failure message, naming the frame whose tool tip lacks its
        // unit.
        QVERIFY2(field.Frame->toolTip().contains(QLatin1String(field.Unit)), field.Caption);
        // Requiring the same tip on both means the unit shows over the field as well as over the
        // frame around it.
        QCOMPARE(field.Field->toolTip(), field.Frame->toolTip());
    }
}

// Creates the QApplication before the tests run; the widgets and the palette lookups need it. The
// moc include after it is required because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(TLayoutTest)
#include "tst_layout.moc"
