// Playing files in the window: a route played step by step onto the track panel and the
// main window's fields; open, play, pause, seek and rate through the live view's controls;
// Transmit stopping the play; a dropped file; a replayed log with its sky; the box for a file that cannot
// be played; the sky plot for satellites on orbits; and a scenario file played with its state and sky.
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>

#include "GuiTestSupport.h"
#include "app/LiveView.h"
#include "sky/Sky.h"
#include "app/SkyPlot.h"
#include "app/TrackPanel.h"
#include "app/WindowPlayer.h"

using namespace norvgps;
using namespace norvgps::test;

namespace {

// About 111,195 m, from the mean earth radius. If the simulator measured with another radius, the
// expected minutes and pixels below would drift from what it sends.
constexpr double kMetresPerDegreeOfLatitude = 6371008.8 * std::numbers::pi / 180.0;
constexpr double kStartLatitude = 48.0;
constexpr double kStartLongitude = 11.0;
// The route runs 200 m due north in 20 s: 10 m a burst.
constexpr double kRouteMetres = 200.0;
// Makes 10 m/s, or 36 km/h. A burst at both ends gives 21 bursts for 20 seconds. RouteCsv puts the
// number into the time stamp without padding, so it must keep two digits and stay below 60.
constexpr int kRouteSeconds = 20;
// Half a pixel allows for rounding in floating point but not for a mark drawn one pixel off.
constexpr double kPixelTolerance = 0.5;
// Must equal the colour the track panel draws its line with, since the ink checks look for it in
// the grabbed image.
const QColor kTrackInk(0, 90, 200);

// 200 / 111,195 is 0.0017986 of a degree, so the route ends at about 48.0017986.
double EndLatitude()
{
    return kStartLatitude + kRouteMetres / kMetresPerDegreeOfLatitude;
}

// True only if the file opened and took all the bytes. Truncate keeps the tail of a longer, older
// file of the same name from surviving.
bool WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Both points take the same longitude through %2, which makes the route run due north. Nine
// decimals of a degree are about 0.1 mm, so rounding in the text can't shift the expected
// positions.
QByteArray RouteCsv()
{
    return QStringLiteral("lat,lon,time\n%1,%2,2024-05-01T10:00:00Z\n%3,%2,2024-05-01T10:00:%4Z\n")
        .arg(kStartLatitude, 0, 'f', 9)
        .arg(kStartLongitude, 0, 'f', 9)
        .arg(EndLatitude(), 0, 'f', 9)
        .arg(kRouteSeconds)
        .toLatin1();
}

// A sentence with its checksum, and its line end.
QByteArray Sentence(const QByteArray& body)
{
    // The checksum is the XOR of the characters between $ and *, which is why it is taken over the
    // body alone.
    unsigned sum = 0;
    for (const char c : body)
        sum ^= static_cast<unsigned char>(c);
    // Padded to two hex digits: a sum of 5 must be written as 05.
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// Three epochs of a receiver at 48°07.038'N 11°31.000'E, one second apart, its fix from three
// GPS satellites and a GLONASS one (ID 70: slot 6), a fourth GPS satellite in view.
QByteArray LogText()
{
    QByteArray text;
    for (int second = 0; second < 3; ++second) {
        // The seconds run 19, 20, 21, so the epochs carry 123519.00 to 123521.00. All fields have
        // a fixed width and the three epochs the same length, which the replay test relies on when
        // it cuts the log in thirds.
        text += Sentence(QStringLiteral("GPGGA,1235%1.00,4807.038,N,01131.000,E,1,04,0.9,545.4,M,46.9,M,,")
                             .arg(second + 19, 2, 10, QLatin1Char('0'))
                             .toLatin1());
        text += Sentence("GPGSA,A,3,05,13,18,,,,,,,,,,1.8,0.9,1.5");
        text += Sentence("GLGSA,A,3,70,,,,,,,,,,,,1.8,0.9,1.5");
        // Lists satellite 15, which the GSA sentence above leaves out: it is in view but not part
        // of the fix.
        text += Sentence("GPGSV,1,1,04,05,42,265,45,13,70,054,49,15,29,127,,18,11,175,35");
        text += Sentence("GLGSV,1,1,01,70,30,200,38");
    }
    return text;
}

// The caller owns the result. Drop events only point to their data, so it has to outlive them.
QMimeData* FileDrag(const QString& path)
{
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

// Drags `path` over `target` and drops it there, as the window system delivers it.
bool DropOnto(QWidget* target, const QString& path)
{
    std::unique_ptr<QMimeData> data(FileDrag(path));
    const QPoint inside(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(inside, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the drag gets no drop, as with a real one, and the helper then reports
    // false.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(inside), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

class TPlayTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scriptedRouteDrawsTheTrackAndMovesTheFields();
    void controlsPlayPauseSeekAndRate();
    void transmitStopsThePlay();
    void droppedFileOpensOnEitherWindow();
    void replayedLogShowsItsPositionsAndSky();
    void badFileShowsOneBoxAndChangesNothing_data();
    void badFileShowsOneBoxAndChangesNothing();
    void skyPlotShowsOrbitSatellites();
    void scenarioFilePlaysItsRouteSkyAndState();
    void scenarioFaultsReachTheBurstsAndTheView();

private:
    QString Write(const QString& name, const QByteArray& content);

    std::unique_ptr<TTestDirectory> FDirectory;
    TBurstRecorder FRecorder;
    std::unique_ptr<TfrmMain> FWindow;
};

// Runs before each test function and each data row. The test object is the same throughout, so the
// recorder is emptied here, or the burst counts would include those of the test before.
void TPlayTest::init()
{
    FDirectory = std::make_unique<TTestDirectory>();
    QVERIFY(FDirectory->IsValid());
    FRecorder = {};
    FWindow = std::make_unique<TfrmMain>(FDirectory->RealSeams());
    // Attached before anything is opened, so the recorder misses no burst and Bursts.front() is
    // the first one played.
    FWindow->NorvGPSSimulator->AttachOutput(&FRecorder);
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TPlayTest::cleanup()
{
    // FWindow is null if init stopped before making it. The recorder is detached while the
    // simulator still exists, and the window goes before the directory it works in.
    if (FWindow)
        FWindow->NorvGPSSimulator->DetachOutput(&FRecorder);
    FWindow.reset();
    FDirectory.reset();
}

// Returns the full path, or a null string when writing failed. Files of one test land in the same
// directory, which lets a scenario name its route by file name alone.
QString TPlayTest::Write(const QString& name, const QByteArray& content)
{
    const QString path = FDirectory->ExecutableDirectory() + QLatin1Char('/') + name;
    return WriteFile(path, content) ? path : QString();
}

void TPlayTest::scriptedRouteDrawsTheTrackAndMovesTheFields()
{
    const QString route = Write(QStringLiteral("north.csv"), RouteCsv());
    QVERIFY(FWindow->OpenFile(route));
    TLiveView* view = FWindow->LiveView();
    QVERIFY(view && view->isVisible());
    // Opening a file loads it without starting it. The test can then call Step itself and get its
    // bursts without waiting for a timer.
    QVERIFY(!FWindow->Player()->Playing());
    // The length is the time between the first and last stamps, 20,000 ms.
    QCOMPARE(FWindow->Player()->Length(), std::optional<TSimMillis>(kRouteSeconds * MillisPerSecond));
    QCOMPARE(view->Track->RouteAhead().size(), std::size_t(2));
    // Fixes the scale, so that one burst of 10 m is 5 pixels and the places below can be worked
    // out by hand.
    view->Track->SetMetresPerPixel(2.0);

    // Counts from 0 to 20 inclusive, because the starting point is a burst of its own. The 22nd
    // Step must then fail.
    for (int second = 0; second <= kRouteSeconds; ++second)
        QVERIFY2(FWindow->Player()->Step(), qPrintable(QString::number(second)));
    QVERIFY2(!FWindow->Player()->Step(), "the play went on past the route's end");
    QCOMPARE(FRecorder.Bursts.size(), std::size_t(kRouteSeconds + 1));
    QCOMPARE(view->Track->TrackSize(), std::size_t(kRouteSeconds + 1));

    // Followed, the last point is in the centre; 200 m south of it at 2 m a pixel is 100 pixels down.
    const QPointF centre(view->Track->width() / 2.0, view->Track->height() / 2.0);
    const QImage image = view->Track->grab().toImage();
    for (const int second : {0, 5, 10, 15, 20}) {
        // Positions lie evenly along the route: second 5 is a quarter of the way, 50 m north of
        // the start.
        const double latitude = kStartLatitude + (EndLatitude() - kStartLatitude) * second / kRouteSeconds;
        const QPointF pixel = view->Track->PixelOf({latitude, kStartLongitude});
        // Second 5 is 15 bursts behind the end: 15 * 10 m at 2 m a pixel is 75 pixels below the
        // centre.
        const QPointF expected = centre + QPointF(0, (kRouteSeconds - second) * 10.0 / 2.0);
        QVERIFY2(qAbs(pixel.x() - expected.x()) < kPixelTolerance && qAbs(pixel.y() - expected.y()) < kPixelTolerance,
                 qPrintable(QStringLiteral("second %1 at %2,%3").arg(second).arg(pixel.x()).arg(pixel.y())));
        if (second < kRouteSeconds - 2)  // the heading arrow covers the last few metres
            QVERIFY2(InkNear(image, expected, kTrackInk), qPrintable(QString::number(second)));
    }
    // Nothing was drawn east or west of the line.
    QVERIFY(!InkNear(image, centre + QPointF(20, 50), kTrackInk, 3));
    // 50 pixels down is the middle of the drawn line, and 20 pixels to the side is 40 m off it,
    // far enough that the line itself isn't hit.
    QVERIFY(!InkNear(image, centre + QPointF(-20, 50), kTrackInk, 3));
    // A panel between 334 and 833 pixels wide gives 200 m to the bar at 2 m a pixel.
    QVERIFY2(view->Track->width() >= 334 && view->Track->width() < 834, qPrintable(QString::number(view->Track->width())));
    QCOMPARE(view->Track->ScaleBarText(), QStringLiteral("200 m"));
    QCOMPARE(view->Track->ScaleBarPixels(), 100);

    // The fields follow the play: 48° 0' 6" N (200 m north of 48°), 11° E, due north at 36 km/h.
    QCOMPARE(FWindow->efLatDeg->Value(), 48);
    QCOMPARE(FWindow->efLatMin->Value(), 0);
    // 200 m north is 6.47 seconds of arc, and the field holds whole seconds.
    QCOMPARE(FWindow->efLatSec->Value(), 6);
    QCOMPARE(FWindow->cmbLat->currentText(), QStringLiteral("North"));
    QCOMPARE(FWindow->efLongDeg->Value(), 11);
    QCOMPARE(FWindow->efLongMin->Value(), 0);
    QCOMPARE(FWindow->efLongSec->Value(), 0);
    QCOMPARE(FWindow->efHeading->Value(), 0);
    // The burst of the end shows the receiver there, and the status line tells what was sent.
    const QStringList gga = SentenceFields(QByteArray::fromStdString(FRecorder.Bursts.back()), QStringLiteral("$GPGGA"));
    // Guards the indexing below. Field 0 is the sentence's name, 1 the time and 2 the latitude.
    QVERIFY(gga.size() > 3);
    // NMEA writes degrees and minutes together: 0.0017986 degrees * 60 is 0.1079 minutes, after
    // the 48.
    QCOMPARE(gga[2], QStringLiteral("4800.1079"));
    QVERIFY2(FWindow->lblStatus->text().contains(QStringLiteral(": burst from north.csv sent at ")),
             qPrintable(FWindow->lblStatus->text()));
    QCOMPARE(view->FixState->text(), QStringLiteral("3D fix, 4 satellites, HDOP 0.0"));
    // More marks than the four satellites of the fix, because the plot also shows those in view
    // that the fix doesn't use.
    QCOMPARE(view->Sky->Marks().size(), std::size_t(11));
}

void TPlayTest::controlsPlayPauseSeekAndRate()
{
    const QString route = Write(QStringLiteral("north.csv"), RouteCsv());
    // Opens the view with no file loaded, to see that Play and the slider stay disabled until
    // there is something to play.
    FWindow->btnView->click();
    TLiveView* view = FWindow->LiveView();
    QVERIFY(view);
    QVERIFY(!view->btnPlay->isEnabled());
    QVERIFY(!view->sldPosition->isEnabled());
    // Emitting the view's signal hands over the path directly, so no file dialog has to be worked.
    emit view->OpenRequested(route);
    QVERIFY(view->btnPlay->isEnabled());
    QVERIFY(view->sldPosition->isEnabled());
    QCOMPARE(view->btnPlay->text(), QStringLiteral("Play"));
    QCOMPARE(view->lblPosition->text(), QStringLiteral("0:00 / 0:20"));
    QVERIFY(view->windowTitle().startsWith(QStringLiteral("north.csv")));
    QCOMPARE(view->cmbRate->count(), 5);

    // 10×: ten bursts a second of wall time, each a simulated second further on.
    view->cmbRate->setCurrentIndex(3);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the test emits
    // it itself. Without this line the player would keep its old rate.
    emit view->cmbRate->activated(3);
    QCOMPARE(view->cmbRate->currentText(), QStringLiteral("10\u00d7"));
    QCOMPARE(FWindow->Player()->Rate(), 10.0);
    view->btnPlay->click();
    QVERIFY(FWindow->Player()->Playing());
    QCOMPARE(view->btnPlay->text(), QStringLiteral("Pause"));
    // Five bursts take about half a second at this rate and the whole route about two, so the
    // pause below comes well before the end.
    QTRY_VERIFY_WITH_TIMEOUT(FRecorder.Bursts.size() >= 5, kWaitTimeoutMs);
    view->btnPlay->click();
    QVERIFY(!FWindow->Player()->Playing());
    QCOMPARE(view->btnPlay->text(), QStringLiteral("Play"));
    const std::size_t paused = FRecorder.Bursts.size();
    const TSimMillis position = FWindow->Player()->Position();
    // The first burst is at 0:00, so n bursts leave the position at n - 1 seconds: after five it
    // is 4000 ms.
    QCOMPARE(position, TSimMillis(paused - 1) * MillisPerSecond);
    // Long enough for about three more bursts at 10×, had the pause not stopped the timer.
    QTest::qWait(300);
    QCOMPARE(FRecorder.Bursts.size(), paused);
    // The slider counts tenths of a second: 4000 ms is 40, and the 150 set below is 0:15.
    QCOMPARE(view->sldPosition->value(), int(position / 100));

    // The slider let go at 0:15: the next burst is there, 150 m on, and the track starts afresh.
    view->sldPosition->setValue(150);
    QCOMPARE(FWindow->Player()->Position(), TSimMillis(15000));
    QCOMPARE(view->Track->TrackSize(), std::size_t(0));
    QVERIFY(FWindow->Player()->Step());
    QCOMPARE(view->Track->TrackSize(), std::size_t(1));
    // The position hasn't moved on: the first Step after a seek plays the burst at the chosen
    // place, not the one after it.
    QCOMPARE(FWindow->Player()->Position(), TSimMillis(15000));
    const QStringList gga = SentenceFields(QByteArray::fromStdString(FRecorder.Bursts.back()), QStringLiteral("$GPGGA"));
    QVERIFY(gga.size() > 3);
    // 150 m is 0.00134898 degrees, or 0.0809 minutes.
    QCOMPARE(gga[2], QStringLiteral("4800.0809"));
    QCOMPARE(view->lblPosition->text(), QStringLiteral("0:15 / 0:20"));

    // Played to its end, the play stops by itself; Play again starts it over.
    view->btnPlay->click();
    // Five bursts remain, 0:16 to 0:20, about half a second at 10×.
    QTRY_VERIFY_WITH_TIMEOUT(!FWindow->Player()->Playing(), kWaitTimeoutMs);
    QCOMPARE(FWindow->Player()->Position(), TSimMillis(20000));
    QCOMPARE(view->btnPlay->text(), QStringLiteral("Play"));
    view->btnPlay->click();
    QVERIFY(FWindow->Player()->Playing());
    // Starting over shows as a position below the end. Had Play gone on from 0:20, there would be
    // nothing left to send.
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Player()->Position() < 20000, kWaitTimeoutMs);
    view->btnPlay->click();
}

void TPlayTest::transmitStopsThePlay()
{
    QVERIFY(FWindow->OpenFile(Write(QStringLiteral("north.csv"), RouteCsv())));
    TLiveView* view = FWindow->LiveView();
    view->btnPlay->click();
    QTRY_VERIFY_WITH_TIMEOUT(FRecorder.Bursts.size() >= 1, kWaitTimeoutMs);
    // The route stays at 48 degrees, so a latitude beginning with 12 can only have come from the
    // typed field.
    TypeInto(FWindow->efLatDeg, QStringLiteral("12"));
    FWindow->btnTransmit->click();
    QVERIFY(!FWindow->Player()->Playing());
    QCOMPARE(view->btnPlay->text(), QStringLiteral("Play"));
    // Counted after Transmit, so its own burst is included and a later one could only come from a
    // play still running.
    const std::size_t sent = FRecorder.Bursts.size();
    const QStringList gga = SentenceFields(QByteArray::fromStdString(FRecorder.Bursts.back()), QStringLiteral("$GPGGA"));
    QVERIFY(gga.size() > 3);
    QVERIFY2(gga[2].startsWith(QStringLiteral("12")), qPrintable(gga[2]));
    // More than one burst interval in real time, so a play that went on would have added to the
    // count by now.
    QTest::qWait(1500);
    QCOMPARE(FRecorder.Bursts.size(), sent);
    // Transmit stops the play but doesn't unload the file.
    QVERIFY(FWindow->Player()->Loaded());
}

void TPlayTest::droppedFileOpensOnEitherWindow()
{
    const QString route = Write(QStringLiteral("north.csv"), RouteCsv());
    const QString log = Write(QStringLiteral("drive.nmea"), LogText());
    QVERIFY(DropOnto(FWindow.get(), route));
    QCOMPARE(FWindow->Player()->FileName(), route);
    QVERIFY(FWindow->LiveView() && FWindow->LiveView()->isVisible());
    // Dropped on the other window while the route is loaded: the log replaces it, and the route
    // drawn ahead goes with it, since a log has none.
    QVERIFY(DropOnto(FWindow->LiveView(), log));
    QCOMPARE(FWindow->Player()->FileName(), log);
    QVERIFY(FWindow->LiveView()->Track->RouteAhead().empty());

    // Two files at once, or something that is not a file, are not taken.
    auto two = std::make_unique<QMimeData>();
    two->setUrls({QUrl::fromLocalFile(route), QUrl::fromLocalFile(log)});
    QCOMPARE(DroppedFile(two.get()), QString());
    auto text = std::make_unique<QMimeData>();
    // The text is the path of a file that exists, yet it is refused, because a file has to arrive
    // as a URL.
    text->setText(route);
    QCOMPARE(DroppedFile(text.get()), QString());
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl(QStringLiteral("https://example.org/north.csv"))});
    QCOMPARE(DroppedFile(remote.get()), QString());
}

void TPlayTest::replayedLogShowsItsPositionsAndSky()
{
    const QByteArray log = LogText();
    QVERIFY(FWindow->OpenFile(Write(QStringLiteral("drive.nmea"), log)));
    TLiveView* view = FWindow->LiveView();
    // A replayed log can't be sought in, so the slider stays disabled although a file is loaded.
    QVERIFY(!view->sldPosition->isEnabled());
    for (int epoch = 0; epoch < 3; ++epoch)
        QVERIFY(FWindow->Player()->Step());
    QVERIFY(!FWindow->Player()->Step());
    QCOMPARE(FRecorder.Bursts.size(), std::size_t(3));
    // Each epoch goes out as the log has it.
    QCOMPARE(QByteArray::fromStdString(FRecorder.Bursts.front()), log.left(log.size() / 3));
    QCOMPARE(view->Track->TrackSize(), std::size_t(3));
    QVERIFY(view->BurstText->toPlainText().startsWith(QStringLiteral("$GPGGA,123521.00,4807.038,N")));

    // The fix and the sky are the log's own.
    QCOMPARE(view->FixState->text(), QStringLiteral("3D fix, 4 satellites, HDOP 0.9"));
    struct TExpected {
        TGnss System;
        int Number;
        double Elevation;
        double Azimuth;
        bool Used;
    };
    // Satellite 15 is the one missing from the GSA sentences, hence not used. GLONASS IDs in NMEA
    // are the slot plus 64, so 70 becomes slot 6.
    const TExpected expected[] = {{TGnss::GPS, 5, 42, 265, true},
                                  {TGnss::GPS, 13, 70, 54, true},
                                  {TGnss::GPS, 15, 29, 127, false},
                                  {TGnss::GPS, 18, 11, 175, true},
                                  {TGnss::GLONASS, 6, 30, 200, true}};
    const std::vector<TSkyMark> marks = view->Sky->Marks();
    // Comes before the loop because expected[i] is read for each mark, and marks[4] after it.
    QCOMPARE(marks.size(), std::size(expected));
    const QImage image = view->Sky->grab().toImage();
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const TExpected& satellite = expected[i];
        QCOMPARE(marks[i].System, satellite.System);
        QCOMPARE(marks[i].Number, satellite.Number);
        QCOMPARE(marks[i].Filled, satellite.Used);
        QCOMPARE(marks[i].Colour, SystemColour(satellite.System));
        // The plot is linear in elevation, with 90 degrees at the centre and 0 on the horizon
        // circle: satellite 5 at 42 degrees lies 48/90, or 0.53, of the radius out.
        const double distance = view->Sky->HorizonRadius() * (90 - satellite.Elevation) / 90;
        const double azimuth = satellite.Azimuth * std::numbers::pi / 180;
        // Azimuth runs clockwise from north, so east is +sin. North is up while pixel rows grow
        // downwards, which gives the cosine its minus sign. An azimuth of 265 lands at the left, a
        // little below the centre.
        const QPointF centre = view->Sky->Zenith() + QPointF(distance * std::sin(azimuth), -distance * std::cos(azimuth));
        QVERIFY(qAbs(marks[i].Centre.x() - centre.x()) < kPixelTolerance);
        QVERIFY(qAbs(marks[i].Centre.y() - centre.y()) < kPixelTolerance);
    }
    // The GLONASS satellite is drawn, filled, in its own colour.
    QVERIFY(InkNear(image, marks[4].Centre + QPointF(0, marks[4].Radius * 0.75), SystemColour(TGnss::GLONASS), 0));

    // 48° 7.038' is 48° 7' 2.28"; 11° 31' E.
    QCOMPARE(FWindow->efLatDeg->Value(), 48);
    QCOMPARE(FWindow->efLatMin->Value(), 7);
    QCOMPARE(FWindow->efLatSec->Value(), 2);
    QCOMPARE(FWindow->efLongMin->Value(), 31);
}

void TPlayTest::badFileShowsOneBoxAndChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    QTest::newRow("csv line") << "bad.csv" << QByteArray("lat,lon\n48.0,11.0\n48.1,east\n") << "bad.csv:3" << "";
    QTest::newRow("latitude out of range") << "far.gpx"
                                           << QByteArray("<gpx><trk><trkseg>\n<trkpt lat=\"91\" lon=\"11\"/>\n"
                                                         "</trkseg></trk></gpx>\n")
                                           << "far.gpx:2" << "out of range";
    // The place is given as a path into the JSON, with elements counted from 0: /coordinates/1 is
    // the "x".
    QTest::newRow("geojson member") << "bad.geojson" << QByteArray("{\"type\": \"LineString\", \"coordinates\": [[11, 48], \"x\"]}")
                                    << "bad.geojson: /coordinates/1" << "";
    QTest::newRow("untimed without speed") << "slow.csv" << QByteArray("lat,lon\n48.0,11.0\n48.1,11.0\n") << "slow.csv" << "";
    QTest::newRow("log without sentences") << "empty.nmea" << QByteArray("just words\n") << "empty.nmea" << "";
    // The content is not used. The test recognises this row by its tag and doesn't write the file,
    // so the tag here and the comparison there must stay the same.
    QTest::newRow("missing") << "missing.gpx" << QByteArray() << "missing.gpx" << "";
    QTest::newRow("scenario member") << "bad.json" << QByteArray(R"({"state": {"heading": 400}})")
                                     << "bad.json: /state/heading" << "";
    QTest::newRow("scenario not JSON") << "broken.json" << QByteArray(R"({"state": )") << "broken.json" << "";
    // The state is valid and only the route fails. An altitude of 999 applied before the route was
    // read would show in the altitude check at the end of the test. The next two rows do the same
    // with a log and an ephemeris.
    QTest::newRow("scenario with a missing route") << "lost.json"
                                                   << QByteArray(R"({"state": {"altitude": 999}, "route": "nowhere.gpx"})")
                                                   << "lost.json: /route: " << "nowhere.gpx: not found";
    QTest::newRow("scenario with a bad inline log") << "inline.json"
                                                    << QByteArray(R"({"state": {"altitude": 999}, "replay": ["just words"]})")
                                                    << "inline.json: /replay: " << "no sentence";
    QTest::newRow("scenario with a missing ephemeris")
        << "eph.json" << QByteArray(R"({"state": {"altitude": 999}, "sky": {"sky": "orbits", "ephemeris": "none.22n"}})")
        << "eph.json: /sky/ephemeris" << "none.22n";
}

void TPlayTest::badFileShowsOneBoxAndChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, where);
    QFETCH(QString, reason);
    const QString good = Write(QStringLiteral("north.csv"), RouteCsv());
    QVERIFY(FWindow->OpenFile(good));
    // One step leaves a burst, a track point and a position at 0:00, so there is something the
    // failed open could wrongly reset.
    QVERIFY(FWindow->Player()->Step());
    const std::size_t sent = FRecorder.Bursts.size();
    const std::size_t ahead = FWindow->LiveView()->Track->RouteAhead().size();
    const double altitude = FWindow->NorvGPSSimulator->Altitude();
    const QString path = QTest::currentDataTag() == QLatin1String("missing")
                             ? FDirectory->ExecutableDirectory() + QLatin1Char('/') + name
                             : Write(name, content);
    QVERIFY(!path.isEmpty());

    // Untimed routes take the typed speed: none here.
    TypeInto(FWindow->efSpeed, QStringLiteral("0"));
    // Has to exist before the failing open, so that it is there to answer the message box and keep
    // its text and icon.
    TBoxAnswerer answerer;
    QVERIFY(!FWindow->OpenFile(path));
    QCOMPARE(answerer.Boxes.size(), 1);
    const QString text = answerer.Boxes.front().Text;
    QVERIFY2(text.contains(where), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(answerer.Boxes.front().Icon, QMessageBox::Critical);

    // The play loaded before goes on where it was.
    QCOMPARE(FWindow->Player()->FileName(), good);
    QCOMPARE(FWindow->LiveView()->Track->RouteAhead().size(), ahead);
    // The point drawn by the single step above must still be on the track.
    QCOMPARE(FWindow->LiveView()->Track->TrackSize(), std::size_t(1));
    QCOMPARE(FRecorder.Bursts.size(), sent);
    QCOMPARE(FWindow->NorvGPSSimulator->Altitude(), altitude);
    QVERIFY(FWindow->Player()->Step());
    // The next burst is the second of the good route, at one second: the failed open neither
    // rewound the play nor skipped ahead.
    QCOMPARE(FWindow->Player()->Position(), TSimMillis(MillisPerSecond));
}

void TPlayTest::skyPlotShowsOrbitSatellites()
{
    const TGnss systems[] = {TGnss::GPS, TGnss::Galileo};
    const sky::TOrbitSky orbits = sky::TOrbitSky::Nominal(systems);
    TTruth truth;
    truth.Latitude = kStartLatitude;
    truth.Longitude = kStartLongitude;
    // A fixed instant keeps the satellites' places, and with them the count and the colours seen,
    // the same on every run.
    truth.Time = InstantOf(TDateTime{2024, 5, 1, 10, 0, 0, 0});
    TReceiverReport report;
    orbits.Observe(truth, sky::DefaultMaskDegrees, report);
    // Also keeps the loop below from passing on an empty report.
    QVERIFY(report.Satellites.size() > 8);

    TLiveView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The view is used without a main window or player: it draws what it is handed, here with no
    // burst text.
    view.ShowBurst(truth, report, "");
    const std::vector<TSkyMark> marks = view.Sky->Marks();
    QCOMPARE(marks.size(), report.Satellites.size());
    const QImage image = view.Sky->grab().toImage();
    std::set<TGnss> seen;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const TSatellite& satellite = report.Satellites[i];
        QCOMPARE(marks[i].System, satellite.System);
        QCOMPARE(marks[i].Number, satellite.Number);
        QCOMPARE(marks[i].Filled, satellite.Used);
        QCOMPARE(marks[i].Colour, SystemColour(satellite.System));
        // The same projection as in the replay test, here with elevations and azimuths computed
        // from the orbits instead of read from a log.
        const double distance = view.Sky->HorizonRadius() * (90 - satellite.ElevationDegrees) / 90;
        const double azimuth = satellite.AzimuthDegrees * std::numbers::pi / 180;
        const QPointF expected = view.Sky->Zenith() + QPointF(distance * std::sin(azimuth), -distance * std::cos(azimuth));
        QVERIFY2(qAbs(marks[i].Centre.x() - expected.x()) < kPixelTolerance, qPrintable(QStringLiteral("%1 %2 el %3 az %4 horizon %5").arg(marks[i].Centre.x()).arg(expected.x()).arg(satellite.ElevationDegrees).arg(satellite.AzimuthDegrees).arg(view.Sky->HorizonRadius())));
        QVERIFY(qAbs(marks[i].Centre.y() - expected.y()) < kPixelTolerance);
        seen.insert(satellite.System);
    }
    // Both systems must be above the mask, or the colour checks would have covered just one of
    // them.
    QCOMPARE(seen.size(), std::size_t(2));
    QVERIFY(SystemColour(TGnss::GPS) != SystemColour(TGnss::Galileo));
    // A used satellite drawn filled in its system's colour, somewhere on the plot.
    for (const TSkyMark& mark : marks)
        if (mark.Filled) {
            // Three quarters of the radius below the centre is still inside the disc but away from
            // its middle. A mark drawn as an outline would not have its colour there.
            QVERIFY(InkNear(image, mark.Centre + QPointF(0, mark.Radius * 0.75), mark.Colour, 0));
            break;
        }
    QVERIFY(view.FixState->text().contains(QStringLiteral("fix")));
}

// A scenario file dropped on the window plays its route, on its clock and every two seconds, with
// its state in the fields and its sky from orbits on the plot.
void TPlayTest::scenarioFilePlaysItsRouteSkyAndState()
{
    // The scenario names its route by file name alone, so the route must be written beside it
    // first.
    QVERIFY(!Write(QStringLiteral("north.csv"), RouteCsv()).isEmpty());
    const QString scenario = Write(QStringLiteral("trip.json"), QByteArray(R"({
        "state": {"altitude": 321, "strict": true},
        "sky": {"sky": "orbits", "gnss": ["GP", "GA"]},
        "route": "north.csv",
        "time": {"start": "2024-05-01T10:00:00Z", "every": 2}})"));
    std::vector<TBurstRecord> records;
    // Connected before the first Step, so records[0] is the burst at the start and records[1] the
    // one two seconds later.
    connect(FWindow->Player(), &TWindowPlayer::BurstPlayed, this,
            [&records](const TBurstRecord& record, bool) { records.push_back(record); });
    QVERIFY(DropOnto(FWindow.get(), scenario));
    QCOMPARE(FWindow->Player()->FileName(), scenario);
    TLiveView* view = FWindow->LiveView();
    QCOMPARE(view->Track->RouteAhead().size(), std::size_t(2));
    // The length is still the route's 20 s: sending every two seconds changes the number of
    // bursts, not the time they span.
    QCOMPARE(FWindow->Player()->Length(), std::optional<TSimMillis>(kRouteSeconds * MillisPerSecond));
    // The scenario's state reaches the fields when the file is opened, before a burst is played.
    QCOMPARE(FWindow->efAltitude->Value(), 321);

    QVERIFY(FWindow->Player()->Step());
    QVERIFY(FWindow->Player()->Step());
    QCOMPARE(records.size(), std::size_t(2));
    QCOMPARE(records[1].SinceStart, TSimMillis(2 * MillisPerSecond));
    QCOMPARE(FWindow->Player()->Position(), TSimMillis(2 * MillisPerSecond));
    // Written from the receiver's report (orbits take profile 2.3, two systems the GN talker).
    const QByteArray burst = QByteArray::fromStdString(FRecorder.Bursts.back());
    QVERIFY2(burst.contains("$GAGSV,"), burst.constData());
    const QStringList gga = SentenceFields(burst, QStringLiteral("$GNGGA"));
    // Start 10:00:00 plus one step of two seconds. value() gives an empty string for a missing
    // field, so a wrong sentence fails the check instead of breaking the indexing.
    QVERIFY2(gga.value(1).startsWith(QStringLiteral("100002")), burst.constData());
    // 20 m north is 0.0108 minutes, so the latitude reads 4800.01 and so on.
    QVERIFY2(gga.value(2).startsWith(QStringLiteral("4800.0")), burst.constData());

    const TReceiverReport& report = records.back().Report;
    QVERIFY(report.Satellites.size() > 8);
    const std::vector<TSkyMark> marks = view->Sky->Marks();
    // The plot must show the report that went out with this burst, satellite for satellite and in
    // the same order.
    QCOMPARE(marks.size(), report.Satellites.size());
    std::set<TGnss> seen;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        QCOMPARE(marks[i].System, report.Satellites[i].System);
        QCOMPARE(marks[i].Number, report.Satellites[i].Number);
        QCOMPARE(marks[i].Filled, report.Satellites[i].Used);
        seen.insert(marks[i].System);
    }
    QCOMPARE(seen, (std::set<TGnss>{TGnss::GPS, TGnss::Galileo}));
    QVERIFY2(view->FixState->text().startsWith(QStringLiteral("3D fix, ")), qPrintable(view->FixState->text()));
    // The fields follow the route, though these bursts are not the simulator's own.
    QCOMPARE(FWindow->efLatDeg->Value(), 48);
    QCOMPARE(FWindow->efLongDeg->Value(), 11);
}

// An outage from the first second: the bursts, written in NMEA 2.3 for it, and the view tell no fix;
// the file's count ends the play.
void TPlayTest::scenarioFaultsReachTheBurstsAndTheView()
{
    // No route here: the receiver stands still, and count decides the end. The outage covers 0 to
    // 10 s, and so both bursts, at 0 and 1 s.
    const QString scenario = Write(QStringLiteral("outage.json"), QByteArray(R"({
        "state": {"lat": "48:00:00N", "lon": "011:00:00E"},
        "time": {"every": 1, "count": 2},
        "faults": [{"kind": "outage", "start": 0, "duration": 10}]})"));
    QVERIFY(FWindow->OpenFile(scenario));
    QVERIFY(FWindow->Player()->Step());
    QVERIFY(FWindow->Player()->Step());
    // Two bursts are the file's count, so the third Step finds nothing to play.
    QVERIFY(!FWindow->Player()->Step());
    QCOMPARE(FRecorder.Bursts.size(), std::size_t(2));
    const QByteArray burst = QByteArray::fromStdString(FRecorder.Bursts.back());
    const QStringList gga = SentenceFields(burst, QStringLiteral("$GPGGA"));
    QVERIFY2(gga.size() > 6, burst.constData());
    // Field 6 of GGA is the fix quality, where 0 means no fix.
    QCOMPARE(gga[6], QStringLiteral("0"));
    QVERIFY2(FWindow->LiveView()->FixState->text().startsWith(QStringLiteral("no fix")),
             qPrintable(FWindow->LiveView()->FixState->text()));
    // The field keeps the scenario's latitude: it shows where the receiver is, even while the
    // receiver itself reports no fix.
    QCOMPARE(FWindow->efLatDeg->Value(), 48);
}

// The test class is declared in this source file, so the moc output has to be included here, after
// the class, for its slots to be found and run.
QTEST_MAIN(TPlayTest)
#include "tst_play.moc"
