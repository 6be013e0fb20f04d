// Where the live view opens: beside the main window when there is room, else over it, and a
// remembered place moved back onto the screen; always inside the screen's available geometry.
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>
#include <optional>

#include "GuiTestSupport.h"
#include "app/LiveView.h"
#include "app/Placement.h"

using namespace norvgps;
using namespace norvgps::test;

namespace {

// Pixels left free between the main window and a view beside it. The test hands the same value to
// LiveViewFrame that the expected places are reckoned with.
constexpr int kGap = 8;
// The live view's first size, and the main window's frame, centred on the screen as it opens.
constexpr QSize kViewSize(900, 680);
// The literal 1146 and 590 in the first row come from this size, so a change here means working
// them out again.
constexpr QSize kMainSize(268, 260);

// QRect's centre is rounded down to whole pixels: 2560x1440 has its centre at 1279,719, and half
// of 267 and of 259, rounded down, puts the window at 1146,590.
QRect Centred(const QRect& available)
{
    QRect main(QPoint(0, 0), kMainSize);
    main.moveCenter(available.center());
    return main;
}

} // namespace

// Test columns are stored by meta type, so the optional must be declared as one, at global scope
// and before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(std::optional<QRect>)

class TPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void frameInsideTheScreen_data();
    void frameInsideTheScreen();
    void openedViewLiesOnTheWindowsScreen();
};

void TPlacementTest::frameInsideTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("mainFrame");
    QTest::addColumn<std::optional<QRect>>("remembered");
    QTest::addColumn<QRect>("expected");
    const QRect wide(0, 0, 1920, 1080);
    const QRect large(0, 0, 2560, 1440);
    const QRect laptop(0, 0, 1280, 900);
    const QRect small(0, 0, 1024, 768);
    // A desktop panel on top, and a second monitor right of a first one.
    const QRect panelled(0, 28, 1280, 872);
    const QRect second(1920, 0, 1280, 1024);
    const std::optional<QRect> none;

    // The view starts at 1146 + 268 + 8 = 1422 and ends at 2322, within 2560.
    QTest::newRow("large screen: beside, right") << large << Centred(large) << none
                                                 << QRect(QPoint(1146 + 268 + kGap, 590), kViewSize);
    // The window stands at 826,410. On the right the view would end at 2002, on the left start at
    // -82. Over the window, 410 + 680 = 1090 passes the bottom by 10, so the top moves up to 400.
    QTest::newRow("1920x1080: no room on either side of the centred window, over it")
        << wide << Centred(wide) << none << QRect(QPoint(826, 1080 - 680), kViewSize);
    QTest::newRow("1280x900: no room beside, over the window")
        << laptop << Centred(laptop) << none << QRect(QPoint(1280 - 900, 900 - 680), kViewSize);
    QTest::newRow("1024x768: over the window") << small << Centred(small) << none
                                               << QRect(QPoint(1024 - 900, 768 - 680), kViewSize);
    // The right side is too narrow, but 1600 - 8 - 900 = 692 leaves room on the left.
    QTest::newRow("main window at the right edge: beside, left")
        << wide << QRect(1600, 100, 268, 260) << none << QRect(QPoint(1600 - kGap - 900, 100), kViewSize);
    QTest::newRow("main window low on the screen: beside, raised")
        << wide << QRect(100, 900, 268, 260) << none << QRect(QPoint(100 + 268 + kGap, 1080 - 680), kViewSize);
    QTest::newRow("screen smaller than the view: shrunk to it")
        << QRect(0, 0, 800, 600) << Centred(QRect(0, 0, 800, 600)) << none << QRect(0, 0, 800, 600);
    // The window's left edge is 2426. A view to its left would start at 1518, on the first
    // monitor, so the available area's own left edge, 1920, has to be the limit and not zero.
    QTest::newRow("second monitor: stays on it")
        << second << Centred(second) << none << QRect(QPoint(1920 + 1280 - 900, 1024 - 680), kViewSize);
    QTest::newRow("remembered place that fits: kept")
        << wide << Centred(wide) << std::optional<QRect>(QRect(50, 60, 700, 500)) << QRect(50, 60, 700, 500);
    QTest::newRow("remembered on a monitor no longer there: moved on")
        << laptop << Centred(laptop) << std::optional<QRect>(QRect(2100, 300, 900, 680))
        << QRect(QPoint(1280 - 900, 900 - 680), kViewSize);
    QTest::newRow("remembered above the panel and left of the screen: moved down and right")
        << panelled << Centred(panelled) << std::optional<QRect>(QRect(-40, 0, 700, 500)) << QRect(0, 28, 700, 500);
    QTest::newRow("remembered larger than the screen now: shrunk and moved")
        << small << Centred(small) << std::optional<QRect>(QRect(300, 200, 1600, 1000)) << small;
    // 700 + 680 passes 1024, so the top becomes 344. The right edge at 3100 fits, so x stays at
    // 2200: the two axes are corrected separately.
    QTest::newRow("remembered partly off the second monitor's bottom")
        << second << Centred(second) << std::optional<QRect>(QRect(2200, 700, 900, 680))
        << QRect(QPoint(2200, 1024 - 680), kViewSize);
}

void TPlacementTest::frameInsideTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(QRect, mainFrame);
    QFETCH(std::optional<QRect>, remembered);
    QFETCH(QRect, expected);
    const QRect frame = LiveViewFrame(available, mainFrame, kViewSize, remembered, kGap);
    QCOMPARE(frame, expected);
    // Checks the table as well: a row whose expected frame left the screen would fail here even if
    // the function returned just that.
    QVERIFY(available.contains(frame));
}

void TPlacementTest::openedViewLiesOnTheWindowsScreen()
{
    // Kept outside the loop, so that the second window starts from what the first one left behind.
    TTestDirectory directory;
    QVERIFY(directory.IsValid());
    for (const bool remembered : {false, true}) {
        TfrmMain window(directory.RealSeams());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.btnView->click();
        TLiveView* view = window.LiveView();
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        const QRect available = window.screen()->availableGeometry();
        QVERIFY2(available.contains(view->frameGeometry()),
                 qPrintable(QStringLiteral("remembered %1: %2,%3 %4x%5 off the screen")
                                .arg(remembered)
                                .arg(view->frameGeometry().x())
                                .arg(view->frameGeometry().y())
                                .arg(view->frameGeometry().width())
                                .arg(view->frameGeometry().height())));
        // Left off the screen before closing: the next run brings it back on.
        view->move(available.right() + 100, available.bottom() + 100);
        // Closing ends the first run while the view is still off the screen, which gives the
        // second pass its bad remembered place.
        QVERIFY(window.close());
    }
}

QTEST_MAIN(TPlacementTest)
#include "tst_placement.moc"
