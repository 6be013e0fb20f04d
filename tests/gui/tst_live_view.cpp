// The live view: the track panel's points, scale bar, zoom and pan; the sky plot's
// circles; the fix in words; the last burst; and the view remembered between runs.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>
#include <vector>

#include "GuiTestSupport.h"
#include "app/LiveView.h"
#include "app/SkyPlot.h"
#include "app/TrackPanel.h"
#include "app/WindowPlayer.h"

using namespace norvgps;
using namespace norvgps::test;

namespace {

// Drives the track panel, sky plot, live view and main window through their own methods and
// simulated input, then compares reported pixels, texts and grabbed images with values the tests
// work out themselves. Some tests build a bare widget and feed it positions, reports or
// satellites; the others work a TfrmMain whose settings and ports come from the test's own
// directory. Functions ending in _data fill a table, and Qt Test runs the function of the same
// name once for each row. init and cleanup run around each of those runs, so nothing stored by one
// reaches the next.
constexpr QSize kPanelSize(400, 300);
// Half a pixel absorbs floating-point and projection error while still failing on a point drawn
// one pixel off.
constexpr double kPixelTolerance = 0.5;
// Must equal the colour the panel paints the track in, since the image checks look for this ink.
const QColor kTrackInk(0, 90, 200);
const QColor kGpsInk(0, 140, 60);

// Where the geodesic of WGS84 from a point along `azimuth` arrives after `metres`, by GeographicLib.
std::pair<double, double> Along(double latitude, double longitude, double azimuth, double metres)
{
    // Direct hands its result back through the last two arguments. Azimuth is in degrees clockwise
    // from north, so 0 goes up the meridian and 90 leaves due east.
    double arrivedLatitude = 0.0;
    double arrivedLongitude = 0.0;
    GeographicLib::Geodesic::WGS84().Direct(latitude, longitude, azimuth, metres, arrivedLatitude, arrivedLongitude);
    return {arrivedLatitude, arrivedLongitude};
}

// Sets just these four fields; speed and altitude keep TTruth's defaults, and readout() fills them
// in afterwards. Time is in milliseconds.
TTruth At(double latitude, double longitude, TSimMillis time = 0, double course = 0.0)
{
    TTruth truth;
    truth.Time = time;
    truth.Latitude = latitude;
    truth.Longitude = longitude;
    truth.CourseDegrees = course;
    return truth;
}

// The report holds no satellites. A test that counts them adds its own, as readout() does.
TReceiverReport ReportAt(const TTruth& truth, TFixMode fix = TFixMode::Fix3D)
{
    TReceiverReport report;
    report.Position = truth;
    report.Fix = fix;
    return report;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// new test must therefore be a slot here, and its table must carry the same name with _data added.
class TLiveViewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void trackPointsSitAtTheirPixels();
    void trackIsTrueToScaleFromTheCentreAtAnyDistance();
    void scaleBar_data();
    void scaleBar();
    void wheelZoomsAndDragPans();
    void routeAheadStartsAtTheNextVertex();
    void fixInWords_data();
    void fixInWords();
    void fixLossCountsTheTimeWithout();
    void transmitShowsTheFixedSkyAndTheBurst();
    void viewIsRememberedBetweenRuns();
    void readout_data();
    void readout();
    void readoutShowsTheBurstsOwnTimeAndPosition();
    void legendNamesTheSystemsInView();
    void closeSatellitesKeepTheirNumbersApart();
    void placeholderOnlyBeforeTheFirstBurst();

private:
    // Lives for one run of a test function. Windows are locals of the tests, so they are gone
    // before cleanup drops the directory they store their settings in.
    std::unique_ptr<TTestDirectory> FDirectory;
};

void TLiveViewTest::init()
{
    // A new directory means no remembered view or settings: the first window of each test starts
    // as on a first run. If the check below fails, Qt Test does not go on to the test function.
    FDirectory = std::make_unique<TTestDirectory>();
    QVERIFY(FDirectory->IsValid());
}

void TLiveViewTest::cleanup()
{
    // Runs after a failed test too, so the directory goes here and not when the next init replaces
    // it.
    FDirectory.reset();
}

void TLiveViewTest::trackPointsSitAtTheirPixels()
{
    TTrackPanel panel;
    panel.resize(kPanelSize);
    panel.SetMetresPerPixel(2.0);
    // Due north 100 m, then east 100 m, along the ellipsoid's geodesics.
    const auto [halfNorthLatitude, halfNorthLongitude] = Along(48.0, 11.0, 0.0, 50.0);
    // The corner of the track: both points of the eastward leg are measured from here, not from
    // the start.
    const auto [northLatitude, northLongitude] = Along(48.0, 11.0, 0.0, 100.0);
    const auto [halfEastLatitude, halfEastLongitude] = Along(northLatitude, northLongitude, 90.0, 50.0);
    const auto [eastLatitude, eastLongitude] = Along(northLatitude, northLongitude, 90.0, 100.0);
    // The last point alone has course 90, which turns the heading arrow east; the others keep
    // course 0.
    const std::vector<TTruth> positions = {At(48.0, 11.0), At(halfNorthLatitude, halfNorthLongitude),
                                           At(northLatitude, northLongitude), At(halfEastLatitude, halfEastLongitude),
                                           At(eastLatitude, eastLongitude, 0, 90)};
    for (const TTruth& position : positions)
        panel.AddPosition(position);
    // Every position counts, including the halfway points that lie on a straight line and add
    // nothing to its shape.
    QCOMPARE(panel.TrackSize(), positions.size());

    // The panel follows the last point, in the centre; 100 m is 50 pixels.
    const QPointF centre(kPanelSize.width() / 2.0, kPanelSize.height() / 2.0);
    // Pixels grow downwards, so south is plus y. The start lies 100 m west and 100 m south of the
    // last point: from the centre (200, 150) that is (150, 200).
    const QPointF expected[] = {centre + QPointF(-50, 50), centre + QPointF(-50, 25), centre + QPointF(-50, 0),
                                centre + QPointF(-25, 0), centre};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const QPointF pixel = panel.PixelOf({positions[i].Latitude, positions[i].Longitude});
        QVERIFY2(qAbs(pixel.x() - expected[i].x()) < kPixelTolerance && qAbs(pixel.y() - expected[i].y()) < kPixelTolerance,
                 qPrintable(QStringLiteral("point %1 at %2,%3").arg(i).arg(pixel.x()).arg(pixel.y())));
    }

    // Drawn there: the line passes the first points; the heading arrow points east of the last.
    const QImage image = panel.grab().toImage();
    QVERIFY(InkNear(image, expected[0], kTrackInk));
    QVERIFY(InkNear(image, expected[1], kTrackInk));
    QVERIFY(InkNear(image, expected[3], kTrackInk));
    // Thirty pixels below the centre is clear of both legs: one runs 50 pixels to the left, the
    // other 30 above. Ink here would mean a track drawn the wrong way up.
    QVERIFY(!InkNear(image, centre + QPointF(0, 30), kTrackInk, 3));
    const QColor arrowInk(210, 0, 0);
    QVERIFY(InkNear(image, centre + QPointF(18, 0), arrowInk));
    // The two places without ink show that the mark is an arrow turned to the course: one left
    // pointing north would fail above the centre, and a round mark would fail here.
    QVERIFY(!InkNear(image, centre + QPointF(-18, 0), arrowInk));
    QVERIFY(!InkNear(image, centre + QPointF(0, -18), arrowInk));
}

void TLiveViewTest::trackIsTrueToScaleFromTheCentreAtAnyDistance()
{
    // A kilometre a pixel: points hundreds of kilometres out along the geodesics from the centre sit
    // at their distance in pixels, along their course (a sphere would misplace them by pixels).
    TTrackPanel panel;
    panel.resize(kPanelSize);
    panel.SetMetresPerPixel(1000.0);
    panel.AddPosition(At(60.0, 25.0));
    const QPointF centre(kPanelSize.width() / 2.0, kPanelSize.height() / 2.0);
    // Azimuth in degrees and distance in metres. The last two points fall outside the 400 by 300
    // panel, so this holds PixelOf to its scale beyond what can be seen; no image is grabbed.
    const std::tuple<double, double> lines[] = {{0.0, 150e3}, {90.0, 150e3}, {225.0, 300e3}, {300.0, 1000e3}};
    for (const auto& [azimuth, metres] : lines) {
        const auto [latitude, longitude] = Along(60.0, 25.0, azimuth, metres);
        const double radians = azimuth * std::numbers::pi / 180.0;
        // Azimuth runs clockwise from north, hence sine for x and minus cosine for y. Azimuth 90
        // at 150 km gives 150 pixels to the right: (350, 150).
        const QPointF expected = centre + QPointF(std::sin(radians), -std::cos(radians)) * (metres / 1000.0);
        const QPointF pixel = panel.PixelOf({latitude, longitude});
        QVERIFY2(qAbs(pixel.x() - expected.x()) < kPixelTolerance && qAbs(pixel.y() - expected.y()) < kPixelTolerance,
                 qPrintable(QStringLiteral("%1 km on %2 at %3,%4").arg(metres / 1000.0).arg(azimuth).arg(pixel.x()).arg(pixel.y())));
    }
}

void TLiveViewTest::scaleBar_data()
{
    QTest::addColumn<double>("metresPerPixel");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixels");
    // A 400-pixel panel gives the bar at most 120 pixels.
    QTest::newRow("metres") << 2.0 << "200 m" << 100;
    // 120 pixels span 99.6 m, just short of 100 m, so the bar falls back to 50 m. That is 60.2
    // pixels, given as the whole number 60.
    QTest::newRow("just under a power of ten") << 0.83 << "50 m" << 60;
    QTest::newRow("kilometres") << 50.0 << "5 km" << 100;
    // 120 pixels span 48 km: 50 km does not fit, and the next length down is 20 km, which takes 50
    // pixels.
    QTest::newRow("tens of kilometres") << 400.0 << "20 km" << 50;
    // 10 m over 100 pixels is 0.1 m a pixel, not the 0.01 asked for: the panel stops at its
    // closest zoom and the bar follows the scale really in use.
    QTest::newRow("closest zoom") << 0.01 << "10 m" << 100;
}

void TLiveViewTest::scaleBar()
{
    QFETCH(double, metresPerPixel);
    QFETCH(QString, text);
    QFETCH(int, pixels);
    TTrackPanel panel;
    panel.resize(kPanelSize);
    panel.SetMetresPerPixel(metresPerPixel);
    QCOMPARE(panel.ScaleBarText(), text);
    QCOMPARE(panel.ScaleBarPixels(), pixels);
}

// The steps build on each other: each one starts from the scale, the centre and the following
// state the step before it left.
void TLiveViewTest::wheelZoomsAndDragPans()
{
    TTrackPanel panel;
    panel.resize(kPanelSize);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.SetMetresPerPixel(2.0);
    panel.AddPosition(At(48.0, 11.0));
    const QPointF centre(kPanelSize.width() / 2.0, kPanelSize.height() / 2.0);

    // One notch in zooms in by a quarter, about the followed point.
    QWheelEvent notchIn(QPointF(50, 50), panel.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the panel, so the result does not depend on where the real pointer is. An
    // angle delta of 120 is one notch of a common wheel, as Qt counts in eighths of a degree.
    QApplication::sendEvent(&panel, &notchIn);
    QCOMPARE(panel.MetresPerPixel(), 2.0 / 1.25);
    QVERIFY(panel.Following());
    // The mouse was at (50, 50), yet the followed point has not moved: while following, the zoom
    // keeps the centre and ignores the mouse.
    QCOMPARE(panel.PixelOf({48.0, 11.0}), centre);

    // Dragging 40 pixels right and 10 down moves the point with the mouse and stops following.
    QTest::mousePress(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // Two moves make up the drag, 20 and 5 pixels each, so the view must add up its steps: one
    // that took only the last move would end at half the distance.
    QTest::mouseMove(&panel, QPoint(120, 105));
    QTest::mouseMove(&panel, QPoint(140, 110));
    QTest::mouseRelease(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(140, 110));
    QVERIFY(!panel.Following());
    const QPointF dragged = panel.PixelOf({48.0, 11.0});
    QVERIFY2(qAbs(dragged.x() - (centre.x() + 40)) < kPixelTolerance && qAbs(dragged.y() - (centre.y() + 10)) < kPixelTolerance,
             qPrintable(QStringLiteral("%1,%2").arg(dragged.x()).arg(dragged.y())));
    // 0.001 degrees of latitude is about 111 m, some 70 pixels at 1.6 m a pixel, so the new point
    // is far from the old one and would reach the centre only if the view followed it.
    panel.AddPosition(At(48.001, 11.0));
    QVERIFY2(panel.PixelOf({48.001, 11.0}) != centre, "a new position pulled the panned view back");

    // Off the followed point, a notch out zooms about the mouse: the place under it stays put.
    const QPointF mouse(300, 80);
    const QPointF before = panel.PixelOf({48.0, 11.0});
    QWheelEvent notchOut(mouse, panel.mapToGlobal(mouse), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(&panel, &notchOut);
    QCOMPARE(panel.MetresPerPixel(), 2.0);
    const QPointF after = panel.PixelOf({48.0, 11.0});
    // Zooming out by 1.25 shrinks every distance from the mouse by 1.25. The point at about (240,
    // 160) is (-60, 80) from the mouse; that becomes (-48, 64), so it lands at (252, 144).
    const QPointF expected = mouse + (before - mouse) / 1.25;
    QVERIFY2(qAbs(after.x() - expected.x()) < 1.0 && qAbs(after.y() - expected.y()) < 1.0,
             qPrintable(QStringLiteral("%1,%2 not %3,%4").arg(after.x()).arg(after.y()).arg(expected.x()).arg(expected.y())));

    // A double click follows the receiver again.
    QTest::mouseDClick(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(panel.Following());
    // The view centres on the newest position, the one added while it was panned, and not on the
    // place clicked.
    QCOMPARE(panel.PixelOf({48.001, 11.0}), centre);
}

void TLiveViewTest::routeAheadStartsAtTheNextVertex()
{
    TTrackPanel panel;
    panel.resize(kPanelSize);
    const std::vector<TGeoPoint> route = {{48.0, 11.0}, {48.001, 11.0}, {48.001, 11.002}, {48.0, 11.002}};
    panel.SetRoute(route);
    // With no position yet, the whole route is ahead.
    QCOMPARE(panel.RouteAhead().size(), route.size());

    struct TCase {
        TGeoPoint At;
        double NextLatitude;
        double NextLongitude;
    };
    // Along the first leg, past the first corner, on the last leg.
    const TCase cases[] = {{{48.0004, 11.0}, 48.001, 11.0}, {{48.001, 11.0005}, 48.001, 11.002}, {{48.0005, 11.002}, 48.0, 11.002}};
    // One panel takes all the positions in the order of travel, so each case also starts from the
    // progress made by the one before. The At called here is the helper above; step.At is the
    // case's point.
    for (const TCase& step : cases) {
        panel.AddPosition(At(step.At.Latitude, step.At.Longitude));
        const std::vector<TGeoPoint> ahead = panel.RouteAhead();
        QVERIFY(!ahead.empty());
        QCOMPARE(ahead.front().Latitude, step.NextLatitude);
        QCOMPARE(ahead.front().Longitude, step.NextLongitude);
        QCOMPARE(ahead.back().Latitude, route.back().Latitude);
    }
    // The route ahead is drawn from the current point to the next vertex.
    const QImage image = panel.grab().toImage();
    const QPointF here = panel.PixelOf({48.0005, 11.002});
    const QPointF next = panel.PixelOf({48.0, 11.002});
    // A quarter of the way from the current point to the next vertex, so the ink found belongs to
    // the leg itself and not to a mark at either end.
    QVERIFY(InkNear(image, (here * 3 + next) / 4, QColor(110, 110, 110), 3, 30));
}

void TLiveViewTest::fixInWords_data()
{
    QTest::addColumn<int>("fix");
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("unused");
    QTest::addColumn<double>("hdop");
    QTest::addColumn<QString>("text");
    // Three more satellites are in view but unused: the text counts the 8 used, not all 11.
    QTest::newRow("3D") << int(TFixMode::Fix3D) << 8 << 3 << 0.9 << "3D fix, 8 satellites, HDOP 0.9";
    // One satellite takes the singular, and 12.34 is cut to one decimal.
    QTest::newRow("2D, one") << int(TFixMode::Fix2D) << 1 << 0 << 12.34 << "2D fix, 1 satellite, HDOP 12.3";
    // A zero HDOP is written as 0.0 and not left out.
    QTest::newRow("no dop") << int(TFixMode::Fix3D) << 4 << 7 << 0.0 << "3D fix, 4 satellites, HDOP 0.0";
}

void TLiveViewTest::fixInWords()
{
    QFETCH(int, fix);
    QFETCH(int, used);
    QFETCH(int, unused);
    QFETCH(double, hdop);
    QFETCH(QString, text);
    TReceiverReport report;
    report.Fix = static_cast<TFixMode>(fix);
    report.HDOP = hdop;
    for (int i = 0; i < used + unused; ++i) {
        TSatellite satellite;
        satellite.Number = i + 1;
        // The first satellites are the used ones and the rest are merely in view.
        satellite.Used = i < used;
        report.Satellites.push_back(satellite);
    }
    QCOMPARE(FixStateText(report, 0), text);
}

void TLiveViewTest::fixLossCountsTheTimeWithout()
{
    TLiveView view;
    view.ShowBurst(At(48, 11, 1000), ReportAt(At(48, 11, 1000)), "$A\r\n");
    QCOMPARE(view.Track->TrackSize(), std::size_t(1));
    // The count starts at the first burst without a fix, at 2000 ms, not at the last one with a
    // fix. By 14500 that is 12.5 s, shown as whole seconds: 12. Counted from 1000 it would be 13.
    for (const TSimMillis time : {2000, 7000, 14500})
        view.ShowBurst(At(48, 11, time), ReportAt(At(48, 11, time), TFixMode::None), "");
    QCOMPARE(view.FixState->text(), QStringLiteral("no fix, since 12 s"));
    // Bursts without a fix add no point to the track, though each carries a position.
    QCOMPARE(view.Track->TrackSize(), std::size_t(1));
    view.ShowBurst(At(48, 11, 15000), ReportAt(At(48, 11, 15000)), "");
    QVERIFY(view.FixState->text().startsWith(QStringLiteral("3D fix")));
    // The fix in between ended the first loss, so the count begins again at 0 s instead of going
    // on from 2000 ms.
    view.ShowBurst(At(48, 11, 16000), ReportAt(At(48, 11, 16000), TFixMode::None), "");
    QCOMPARE(view.FixState->text(), QStringLiteral("no fix, since 0 s"));
}

void TLiveViewTest::transmitShowsTheFixedSkyAndTheBurst()
{
    TfrmMain window(FDirectory->RealSeams());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TypeInto(window.efLatDeg, QStringLiteral("48"));
    TypeInto(window.efHeading, QStringLiteral("84"));
    window.btnTransmit->click();
    // Transmit does not open the view by itself, and LiveView() is null until something does.
    QVERIFY(!window.LiveView());

    // Opened after the burst, the view shows it.
    window.btnView->click();
    TLiveView* view = window.LiveView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QVERIFY(view->BurstText->toPlainText().contains(QStringLiteral("$GPGGA,")));
    // The sentences end in CR LF on the line; the text shown keeps the line breaks without the CR.
    QVERIFY(!view->BurstText->toPlainText().contains(QLatin1Char('\r')));
    // QFontInfo tells of the font really in use, so a fixed-pitch family that is not installed and
    // was replaced by a proportional one would fail here.
    QVERIFY(QFontInfo(view->BurstText->font()).fixedPitch());
    QCOMPARE(view->FixState->text(), QStringLiteral("3D fix, 4 satellites, HDOP 0.0"));
    QCOMPARE(view->Track->TrackSize(), std::size_t(1));
    QCOMPARE(view->Track->PixelOf({48.0, 0.0}), QPointF(view->Track->width() / 2.0, view->Track->height() / 2.0));

    // The fixed sky: eleven GPS circles, the four of the fix filled, each at its azimuth and elevation.
    struct TExpected {
        int Number;
        double Elevation;
        double Azimuth;
        bool Used;
    };
    // Number, elevation, azimuth and whether used. The rows stand in the order Marks() returns,
    // because the loop below compares by index.
    const TExpected sky[] = {{13, 75, 63, true},   {1, 45, 71, true},   {16, 18, 48, true},  {4, 43, 224, false},
                             {24, 43, 287, true},  {27, 45, 181, false}, {2, 28, 71, false},  {20, 11, 125, false},
                             {8, 16, 196, false},  {10, 10, 300, false}, {6, 9, 351, false}};
    const std::vector<TSkyMark> marks = view->Sky->Marks();
    QCOMPARE(marks.size(), std::size(sky));
    const QImage image = view->Sky->grab().toImage();
    const double horizon = view->Sky->HorizonRadius();
    // Makes sure the plot has a real size; on a tiny one all marks would lie within the tolerance
    // of each other and the comparison would prove little.
    QVERIFY(horizon > 50);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const TSkyMark& mark = marks[i];
        QCOMPARE(mark.Number, sky[i].Number);
        QCOMPARE(mark.System, TGnss::GPS);
        QCOMPARE(mark.Filled, sky[i].Used);
        // Elevation maps evenly to distance: 90 is the zenith, 0 the horizon circle. Satellite 13
        // at 75 degrees lies 15 / 90, a sixth of the radius, from the zenith.
        const double distance = horizon * (90 - sky[i].Elevation) / 90;
        const double azimuth = sky[i].Azimuth * std::numbers::pi / 180;
        const QPointF expected = view->Sky->Zenith() + QPointF(distance * std::sin(azimuth), -distance * std::cos(azimuth));
        QVERIFY2(qAbs(mark.Centre.x() - expected.x()) < kPixelTolerance && qAbs(mark.Centre.y() - expected.y()) < kPixelTolerance,
                 qPrintable(QString::number(mark.Number)));
        // Its ring in the system's colour (smoothed over a pixel or two); the inside filled with it only when
        // used (checked off the number).
        QVERIFY2(InkNear(image, mark.Centre + QPointF(mark.Radius, 0), kGpsInk, 1, 70), qPrintable(QString::number(mark.Number)));
    }
    // Larger with a stronger signal: 8 (50 dB-Hz) over 13 (30), and 4 (none) the smallest.
    const auto radiusOf = [&marks](int number) {
        for (const TSkyMark& mark : marks)
            if (mark.Number == number)
                return mark.Radius;
        return 0.0;
    };
    QVERIFY(radiusOf(8) > radiusOf(13));
    QVERIFY(radiusOf(13) > radiusOf(4));
    // By the table above, index 0 is satellite 13, used, and index 3 is satellite 4, unused.
    // Reordering the table changes what these two stand for.
    const TSkyMark& used = marks[0];
    const TSkyMark& unused = marks[3];
    // Three quarters of the radius below the centre is under the number but still inside the ring.
    const QPointF offNumber(0, used.Radius * 0.75);
    QVERIFY(InkNear(image, used.Centre + offNumber, kGpsInk, 0));
    QVERIFY(!InkNear(image, unused.Centre + QPointF(0, unused.Radius * 0.75), kGpsInk, 0));

    // A later Transmit reaches the open view.
    TypeInto(window.efLatDeg, QStringLiteral("47"));
    window.btnTransmit->click();
    // The second burst adds to the track already shown and does not start a new one.
    QCOMPARE(view->Track->TrackSize(), std::size_t(2));
    window.close();
    QVERIFY(!view->isVisible());
}

// Each block is one run of the program: its window is closed and destroyed before the next is
// built, so what passes between them goes through the stored settings.
void TLiveViewTest::viewIsRememberedBetweenRuns()
{
    const QRect placed(150, 120, 700, 520);
    {
        TfrmMain window(FDirectory->RealSeams());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(!window.LiveView(), "opened without being asked");
        window.btnView->click();
        window.LiveView()->setGeometry(placed);
        QVERIFY(QTest::qWaitForWindowExposed(window.LiveView()));
        QVERIFY(window.close());
    }
    QSettings stored(kSettingsOrganization, kSettingsApplication);
    // Guards the user's own settings: the file in use must lie in the test's directory.
    QVERIFY2(stored.fileName().startsWith(FDirectory->SettingsDirectory()), qPrintable(stored.fileName()));
    {
        TfrmMain window(FDirectory->RealSeams());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(window.LiveView() && window.LiveView()->isVisible(), "the view open at the last close did not come back");
        // The size alone is compared, as a window system may put a top-level window at another
        // place than the one asked for.
        QCOMPARE(window.LiveView()->geometry().size(), placed.size());
        // Closed by the user before the main window: stays closed next time.
        window.LiveView()->close();
        QVERIFY(window.close());
    }
    {
        TfrmMain window(FDirectory->RealSeams());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.LiveView());
    }
}

void TLiveViewTest::readout_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("fix");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("metresPerSecond");
    QTest::addColumn<double>("course");
    QTest::addColumn<double>("altitude");
    QTest::addColumn<int>("used");
    QTest::addColumn<QString>("text");
    const qint64 may = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 12), QTimeZone::utc()).toMSecsSinceEpoch();
    // 999 ms past midnight must still read 00:00:00: the seconds are cut, not rounded up.
    const qint64 newYear = QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 999), QTimeZone::utc()).toMSecsSinceEpoch();
    // 10 m/s is 36.0 km/h and 19.4 kn. Latitude 48.1371544 is shown to six decimals as 48.137154.
    QTest::newRow("3D fix, north and east") << may << int(TFixMode::Fix3D) << 48.1371544 << 11.5754321 << 10.0 << 84.5
                                            << 545.0 << 4
                                            << "10:00:12 UTC  2024-05-01\n48.137154\u00b0 N  11.575432\u00b0 E\n"
                                               "36.0 km/h  19.4 kn  course 84.5\u00b0\naltitude 545.0 m\n"
                                               "3D fix, 4 satellites used";
    // South and west turn the minus sign into a letter, while the altitude keeps its own.
    QTest::newRow("2D fix, south and west, one satellite")
        << newYear << int(TFixMode::Fix2D) << -33.8688 << -151.2093 << 0.0 << 0.0 << -12.5 << 1
        << "00:00:00 UTC  2025-01-01\n33.868800\u00b0 S  151.209300\u00b0 W\n0.0 km/h  0.0 kn  course 0.0\u00b0\n"
           "altitude -12.5 m\n2D fix, 1 satellite used";
    // The report still holds a position, speed and altitude, but without a fix none may be shown;
    // the time and date stay.
    QTest::newRow("no fix") << may << int(TFixMode::None) << 48.0 << 11.0 << 10.0 << 84.5 << 545.0 << 0
                            << "10:00:12 UTC  2024-05-01\nno position\nno speed or course\nno altitude\n"
                               "no fix, 0 satellites used";
}

void TLiveViewTest::readout()
{
    QFETCH(qint64, time);
    QFETCH(int, fix);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, metresPerSecond);
    QFETCH(double, course);
    QFETCH(double, altitude);
    QFETCH(int, used);
    QFETCH(QString, text);
    TReceiverReport report = ReportAt(At(latitude, longitude, time, course), static_cast<TFixMode>(fix));
    report.Position.SpeedMetresPerSecond = metresPerSecond;
    report.Position.Altitude = altitude;
    // Two satellites beyond the used ones are added in every row, so a readout that counted all in
    // view would show 6 in place of 4.
    for (int i = 0; i < used + 2; ++i) {
        TSatellite satellite;
        satellite.Number = i + 1;
        satellite.Used = i < used;
        report.Satellites.push_back(satellite);
    }
    QCOMPARE(ReadoutText(time, report), text);
}

// The readout of a Transmit and of a played burst gives the time and position the burst's own
// ZDA and GGA carry.
void TLiveViewTest::readoutShowsTheBurstsOwnTimeAndPosition()
{
    TfrmMain window(FDirectory->RealSeams());
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    TBurstRecorder recorder;
    // The recorder keeps the bursts as sent, so the readout is checked against the sentences
    // themselves and not against the values typed in.
    window.NorvGPSSimulator->AttachOutput(&recorder);
    // Compares the readout with the newest burst recorded, so it must be called after the bursts
    // it is about. A failed check inside returns from the lambda, not from the test function.
    const auto check = [&view, &recorder](const char* what) {
        QVERIFY2(!recorder.Bursts.empty(), what);
        const QByteArray burst = QByteArray::fromStdString(recorder.Bursts.back());
        const QStringList zda = SentenceFields(burst, QStringLiteral("$GPZDA"));
        const QStringList gga = SentenceFields(burst, QStringLiteral("$GPGGA"));
        QVERIFY2(zda.size() > 2 && gga.size() > 5, what);
        const QStringList lines = view.Readout->text().split(QLatin1Char('\n'));
        // One line each for time, position, speed with course, altitude and fix; the first two are
        // looked into below.
        QVERIFY2(lines.size() == 5, what);
        const QString time = QStringLiteral("%1:%2:%3").arg(zda[1].mid(0, 2), zda[1].mid(2, 2), zda[1].mid(4, 2));
        // The simulator's own ZDA gives the date as ddmmyy.
        const QString date = QStringLiteral("20%1-%2-%3").arg(zda[2].mid(4, 2), zda[2].mid(2, 2), zda[2].mid(0, 2));
        QCOMPARE(lines[0], QStringLiteral("%1 UTC  %2").arg(time, date));
        // ddmm.mmmm to degrees, to the readout's six decimals within the GGA's own rounding.
        const auto degrees = [](const QString& field, int degreeDigits) {
            // The whole degrees are the first 2 digits of a latitude and the first 3 of a
            // longitude; the rest is minutes. 4807.0000 becomes 48 + 7 / 60 = 48.116667.
            return field.left(degreeDigits).toDouble() + field.mid(degreeDigits).toDouble() / 60.0;
        };
        const QStringList position = lines[1].split(QStringLiteral("  "));
        QVERIFY2(position.size() == 2, what);
        // One step in the fourth decimal of a minute is 1.7e-6 degrees and one in the readout's
        // last decimal 1e-6, so 1e-5 leaves room for both roundings and no more than about a
        // metre.
        QVERIFY2(qAbs(position[0].section(QChar(0x00b0), 0, 0).toDouble() - degrees(gga[2], 2)) < 1e-5, what);
        QVERIFY2(qAbs(position[1].section(QChar(0x00b0), 0, 0).toDouble() - degrees(gga[4], 3)) < 1e-5, what);
        QVERIFY2(position[0].endsWith(gga[3]) && position[1].endsWith(gga[5]), what);
    };

    TypeInto(window.efLatDeg, QStringLiteral("48"));
    TypeInto(window.efLatMin, QStringLiteral("7"));
    TypeInto(window.efLongDeg, QStringLiteral("11"));
    TypeInto(window.efLongMin, QStringLiteral("34"));
    TypeInto(window.efSpeed, QStringLiteral("50"));
    window.btnTransmit->click();
    check("Transmit");

    const QString route = FDirectory->ExecutableDirectory() + QStringLiteral("/north.csv");
    QFile file(route);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // South of the equator, where Transmit was north: the hemisphere letter has to change along
    // with the numbers.
    file.write("lat,lon\n-33.85,151.2\n-33.84,151.21\n");
    file.close();
    QVERIFY(window.OpenFile(route));
    for (int burst = 0; burst < 3; ++burst)
        QVERIFY(window.Player()->Step());
    check("route");
    // The recorder is declared after the window and so destroyed before it; detaching here keeps
    // the simulator from holding a pointer to something gone.
    window.NorvGPSSimulator->DetachOutput(&recorder);
}

void TLiveViewTest::legendNamesTheSystemsInView()
{
    TSkyPlot plot;
    plot.resize(300, 300);
    std::vector<TSatellite> satellites;
    // Given out of the legend's order on purpose, BeiDou first, so that a legend listing systems
    // as they arrive would fail below.
    for (const auto& [system, number, elevation] : {std::tuple{TGnss::BeiDou, 7, 40.0}, std::tuple{TGnss::GPS, 3, 60.0},
                                                    std::tuple{TGnss::Galileo, 11, 20.0}, std::tuple{TGnss::GLONASS, 5, -4.0}}) {
        TSatellite satellite;
        satellite.System = system;
        satellite.Number = number;
        satellite.ElevationDegrees = elevation;
        satellites.push_back(satellite);
    }
    plot.SetSatellites(satellites);
    // GLONASS is below the horizon: out of view, out of the legend.
    const std::vector<TGnss> legend = plot.LegendSystems();
    QCOMPARE(legend, (std::vector<TGnss>{TGnss::GPS, TGnss::Galileo, TGnss::BeiDou}));
    const QImage image = plot.grab().toImage();
    for (std::size_t index = 0; index < legend.size(); ++index) {
        const QRectF entry = plot.LegendEntry(index);
        QVERIFY(InkNear(image, QPointF(entry.left() + 4, entry.center().y()), SystemColour(legend[index]), 1, 30));
        // The neighbour's colour must be missing at the same spot; otherwise a tolerance of 30
        // might accept any system's colour. The 3 is the number of systems in the legend.
        QVERIFY(!InkNear(image, QPointF(entry.left() + 4, entry.center().y()), SystemColour(legend[(index + 1) % 3]), 1, 30));
    }
    QCOMPARE(SystemName(TGnss::BeiDou), QStringLiteral("BeiDou"));
    plot.SetSatellites({});
    QVERIFY(plot.LegendSystems().empty());
}

void TLiveViewTest::closeSatellitesKeepTheirNumbersApart()
{
    TSkyPlot plot;
    plot.resize(260, 260);
    struct TCase {
        const char* Name;
        double Azimuths[3];
        double Elevations[3];
        int Count;
    };
    // One degree apart in azimuth, in elevation, at the zenith, and three in a heap.
    const TCase cases[] = {{"azimuth", {100, 101, 0}, {45, 45, 0}, 2},
                           {"elevation", {200, 200, 0}, {30, 31, 0}, 2},
                           {"zenith", {0, 180, 0}, {89.5, 89.5, 0}, 2},
                           {"three", {10, 11, 10.5}, {50, 50, 51}, 3}};
    for (const TCase& test : cases) {
        std::vector<TSatellite> satellites;
        for (int i = 0; i < test.Count; ++i) {
            TSatellite satellite;
            satellite.Number = 10 + i;
            satellite.AzimuthDegrees = test.Azimuths[i];
            satellite.ElevationDegrees = test.Elevations[i];
            satellite.Used = true;
            // A strong signal gives large circles, which makes the numbers harder to keep clear of
            // them.
            satellite.SnrDbHz = 45;
            satellites.push_back(satellite);
        }
        plot.SetSatellites(satellites);
        const std::vector<TSkyMark> marks = plot.Marks();
        QCOMPARE(marks.size(), std::size_t(test.Count));
        for (std::size_t a = 0; a < marks.size(); ++a) {
            // An empty rectangle intersects nothing, so without this check a number that was never
            // placed would pass the two below.
            QVERIFY2(marks[a].Label.isValid(), test.Name);
            // Each pair is taken both ways round, because the label of one against the circle of
            // the other is not the same test when they are swapped.
            for (std::size_t b = 0; b < marks.size(); ++b) {
                if (a == b)
                    continue;
                QVERIFY2(!marks[a].Label.intersects(marks[b].Label), test.Name);
                // Nor over another's circle, whose fill would hide it.
                const QRectF circle(marks[b].Centre - QPointF(marks[b].Radius, marks[b].Radius),
                                    QSizeF(2 * marks[b].Radius, 2 * marks[b].Radius));
                QVERIFY2(!marks[a].Label.intersects(circle), test.Name);
            }
        }
    }
    // A satellite alone keeps its number in its circle.
    TSatellite alone;
    alone.Number = 5;
    alone.ElevationDegrees = 45;
    plot.SetSatellites(std::vector<TSatellite>{alone});
    QCOMPARE(plot.Marks().front().Label.center(), plot.Marks().front().Centre);
}

void TLiveViewTest::placeholderOnlyBeforeTheFirstBurst()
{
    TLiveView view;
    QCOMPARE(view.Track->Placeholder(), QStringLiteral("No position yet"));
    view.ShowBurst(At(48, 11, 1000), ReportAt(At(48, 11, 1000), TFixMode::None), "");
    // A burst without a fix already changes the words, so the two messages tell no data from no
    // fix.
    QCOMPARE(view.Track->Placeholder(), QStringLiteral("No fix yet"));
    view.ShowBurst(At(48, 11, 2000), ReportAt(At(48, 11, 2000)), "");
    QVERIFY(view.Track->Placeholder().isEmpty());
    // A new file clears the track, not the point the receiver was last seen at.
    view.ClearHistory();
    view.SetRoute({{48.01, 11.0}, {48.02, 11.0}});
    // The empty track does not bring the words back: they depend on whether a position was ever
    // seen, not on the number of points.
    QCOMPARE(view.Track->TrackSize(), std::size_t(0));
    QVERIFY(view.Track->Placeholder().isEmpty());
    QCOMPARE(view.Track->RouteAhead().size(), std::size_t(2));

    // The same in the window, after a Transmit and a route opened (and not yet played).
    TfrmMain window(FDirectory->RealSeams());
    TypeInto(window.efSpeed, QStringLiteral("50"));
    window.btnTransmit->click();
    const QString route = FDirectory->ExecutableDirectory() + QStringLiteral("/route.csv");
    QFile file(route);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("lat,lon\n0.001,0\n0.002,0\n");
    file.close();
    QVERIFY(window.OpenFile(route));
    // Nothing in this test opens the view, so OpenFile must have done it; the view then knows the
    // position from the Transmit before it.
    QVERIFY(window.LiveView()->Track->Placeholder().isEmpty());
    // No step has been played, so both vertices of the file are still ahead.
    QCOMPARE(window.LiveView()->Track->RouteAhead().size(), std::size_t(2));
}

// Supplies main with the application object that widgets need before any is built, and runs the
// slots above.
QTEST_MAIN(TLiveViewTest)
#include "tst_live_view.moc"
