// The window and its live view on a real X display (Xvfb) of the size ctest gives: both entirely
// on the screen, and what the screen shows of them is what they draw, the readout giving the
// last burst's own time and position.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

#include "GuiTestSupport.h"
#include "app/Application.h"
#include "app/LiveView.h"
#include "app/SkyPlot.h"
#include "app/TrackPanel.h"
#include "app/WindowPlayer.h"

using namespace norvgps;
using namespace norvgps::test;

namespace {

// Share of a widget's pixels the screen must show as the widget draws them.
constexpr double kSameShare = 0.95;
constexpr int kSettleMs = 300;

// The share of `widget`'s own picture that the screenshot `screen` (of `origin`) shows unchanged.
double ShownShare(const QImage& screen, const QPoint& origin, QWidget& widget)
{
    const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = widget.mapToGlobal(QPoint(0, 0)) - origin;
    qint64 same = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (screen.valid(at.x() + x, at.y() + y) && screen.pixel(at.x() + x, at.y() + y) == drawn.pixel(x, y))
                ++same;
    return static_cast<double>(same) / (static_cast<double>(drawn.width()) * drawn.height());
}

QImage Screenshot(QScreen& screen)
{
    QTest::qWait(kSettleMs);
    return screen.grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }
    void bothWindowsOnScreenShowingTheBurst();
};

void TScreenTest::bothWindowsOnScreenShowingTheBurst()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("needs a real display: ctest runs this under xvfb-run");
    TTestDirectory directory;
    QVERIFY(directory.IsValid());
    const QString route = directory.ExecutableDirectory() + QStringLiteral("/route.csv");
    QFile file(route);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("lat,lon,time\n48.137,11.575,2024-05-01T10:00:00Z\n48.146,11.590,2024-05-01T10:02:00Z\n");
    file.close();

    TfrmMain window(directory.RealSeams());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.btnTransmit->click();
    window.btnView->click();
    TLiveView& view = *window.LiveView();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(window.OpenFile(route));
    TBurstRecord last;
    connect(window.Player(), &TWindowPlayer::BurstPlayed, this, [&last](const TBurstRecord& record) { last = record; });
    for (int burst = 0; burst < 5; ++burst)
        QVERIFY(window.Player()->Step());

    QScreen& screen = *window.screen();
    const QRect available = screen.availableGeometry();
    for (QWidget* shown : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&view)}) {
        const QRect frame = shown->frameGeometry();
        QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 on %6x%7")
                                                           .arg(shown->objectName())
                                                           .arg(frame.x())
                                                           .arg(frame.y())
                                                           .arg(frame.width())
                                                           .arg(frame.height())
                                                           .arg(available.width())
                                                           .arg(available.height())));
    }

    // The readout is the fifth burst's: the position and motion it reports, the time its ZDA
    // carries, and the fixed sky's four satellites of the simulator's own burst.
    QCOMPARE(view.Readout->text().section(QLatin1Char('\n'), 1, 3),
             ReadoutText(last.Time, last.Report).section(QLatin1Char('\n'), 1, 3));
    QVERIFY(view.Readout->text().endsWith(QStringLiteral("3D fix, 4 satellites used")));
    const QStringList zda = SentenceFields(QByteArray::fromStdString(last.Text), QStringLiteral("$GPZDA"));
    QVERIFY(zda.size() > 1);
    const QString time = QStringLiteral("%1:%2:%3 UTC").arg(zda[1].mid(0, 2), zda[1].mid(2, 2), zda[1].mid(4, 2));
    QVERIFY2(view.Readout->text().startsWith(time), qPrintable(view.Readout->text()));
    const QImage shot = Screenshot(screen);
    QCOMPARE(shot.size(), screen.geometry().size());
    const QPoint origin = screen.geometry().topLeft();
    for (QWidget* part : {static_cast<QWidget*>(view.Readout), static_cast<QWidget*>(view.Sky),
                          static_cast<QWidget*>(view.Track)})
        QVERIFY2(ShownShare(shot, origin, *part) > kSameShare, qPrintable(part->objectName()));

    // Brought to the front, the main window is all there too.
    window.raise();
    window.activateWindow();
    QVERIFY2(ShownShare(Screenshot(screen), origin, window) > kSameShare, "main window");
}

QTEST_MAIN(TScreenTest)
#include "tst_screen.moc"
