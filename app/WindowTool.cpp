// Developer tool for the window, run by scripts/window_figures.sh and scripts/screenshot.sh:
//   norvgps_window_tool figures START_NS   prints the time from START_NS (ns since the epoch)
//                                          to the window shown, and memory after ten Transmits
//   norvgps_window_tool live-figures SECONDS   plays a route at ten bursts a second with the live
//                                          view open, four systems from orbits written in NMEA 4.11,
//                                          and prints the GUI thread's busy share and memory
//   norvgps_window_tool screenshot FILE    saves the window, after one Transmit, as a PNG
//   norvgps_window_tool live-screenshot FILE   saves the window beside the live view playing a route
// NMEA.log and the route go to a temporary directory; the port is the user's usual one.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <cstdint>
#include <iostream>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include "app/Application.h"
#include "app/FMain.h"
#include "app/LiveView.h"
#include "app/SpinField.h"
#include "app/TrackPanel.h"
#include "app/WindowPlayer.h"
#include "model/Geodesy.h"
#include "model/SimTime.h"
#include "run/OutputForm.h"
#include "units/Angles.h"

namespace {

using namespace norvgps;

constexpr int kTransmitsBeforeMeasuring = 10;
constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int kExposeTimeoutMs = 10000;

// The route of the live figures and the picture: laps of a circle of 600 m radius in Munich,
// a point every 10 degrees of it, 12 s apart (about 31 km/h).
constexpr double kLapCentreLatitude = 48.137;
constexpr double kLapCentreLongitude = 11.575;
constexpr double kLapRadiusMetres = 600.0;
constexpr int kLapPoints = 36;
constexpr int kLapSecondsPerPoint = 12;
constexpr int kLaps = 100;
// Simulated seconds per wall second that make ten bursts a second, and how many bursts the picture shows.
constexpr int kTenBurstsRateIndex = 3;
constexpr int kScreenshotBursts = 150;
constexpr double kScreenshotMetresPerPixel = 5.0;
constexpr int kScreenshotGap = 12;
const QColor kScreenshotBackground(90, 110, 130);
constexpr double kPercent = 100.0;
// /proc counts CPU time in USER_HZ, 100 a second on Linux whatever the kernel's own tick.
constexpr double kProcTicksPerSecond = 100.0;

// The real file system, with the executable placed in `directory` so NMEA.log lands there.
class TRelocatedFileSystem : public TFileSystem {
public:
    explicit TRelocatedFileSystem(std::string directory) : FDirectory(std::move(directory)) {}
    std::string ExecutablePath() const override { return FDirectory + "/NorvGPSDemo"; }
    void AppendToFile(const std::string& path, std::string_view data) override { FReal->AppendToFile(path, data); }

private:
    std::string FDirectory;
    std::unique_ptr<TFileSystem> FReal = MakePosixFileSystem();
};

std::unique_ptr<TfrmMain> MakeWindow(const QTemporaryDir& logDirectory)
{
    // The user's remembered windows neither shape the figures nor learn from them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, logDirectory.path());
    TSimulatorSeams seams;
    seams.FileSystem = std::make_unique<TRelocatedFileSystem>(logDirectory.path().toStdString());
    return std::make_unique<TfrmMain>(std::move(seams));
}

// A value of /proc/self/status in kB, or -1.
long StatusKilobytes(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').front().toLong();
    return -1;
}

int Figures(std::int64_t startNs)
{
    QTemporaryDir logDirectory;
    auto frmMain = MakeWindow(logDirectory);
    frmMain->show();
    if (!QTest::qWaitForWindowExposed(frmMain.get(), kExposeTimeoutMs)) {
        std::cerr << "The window was not shown.\n";
        return 1;
    }
    const std::int64_t shownNs = QDateTime::currentMSecsSinceEpoch() * kNanosecondsPerMillisecond;
    for (int i = 0; i < kTransmitsBeforeMeasuring; ++i)
        frmMain->btnTransmit->click();
    QApplication::processEvents();
    std::cout << "start to window shown: " << (shownNs - startNs) / kNanosecondsPerMillisecond << " ms\n"
              << "resident memory after " << kTransmitsBeforeMeasuring << " Transmits: " << StatusKilobytes("VmRSS")
              << " kB (peak " << StatusKilobytes("VmHWM") << " kB)\n"
              << "status line: " << frmMain->lblStatus->text().toStdString() << "\n";
    return 0;
}

// Writes the lap route (timed, laps times round) as CSV into `directory`; its path, or empty.
QString WriteLapRoute(const QTemporaryDir& directory, int laps)
{
    const QString path = directory.filePath(QStringLiteral("lap.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray text = "lat,lon,time\n";
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    const TEllipsoid ellipsoid;
    for (int i = 0; i <= laps * kLapPoints; ++i) {
        const double course = units::FullTurnDegrees * (i % kLapPoints) / kLapPoints;
        const TTrackPoint point = ellipsoid.Advance({kLapCentreLatitude, kLapCentreLongitude, course}, kLapRadiusMetres);
        const double latitude = point.Latitude;
        const double longitude = point.Longitude;
        text += QStringLiteral("%1,%2,%3\n")
                    .arg(latitude, 0, 'f', 7)
                    .arg(longitude, 0, 'f', 7)
                    .arg(start.addSecs(static_cast<qint64>(i) * kLapSecondsPerPoint).toString(Qt::ISODate))
                    .toLatin1();
    }
    return file.write(text) == text.size() ? path : QString();
}

// CPU time of the calling thread (user and system) in seconds, from /proc; -1 when unreadable.
double ThreadCpuSeconds()
{
    QFile stat(QStringLiteral("/proc/thread-self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command name in parentheses: the state (field 3), ..., utime (14), stime (15).
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int kUserTimeIndex = 14 - 3;
    constexpr int kSystemTimeIndex = 15 - 3;
    if (fields.size() <= kSystemTimeIndex)
        return -1;
    return static_cast<double>(fields[kUserTimeIndex].toLongLong() + fields[kSystemTimeIndex].toLongLong()) /
           kProcTicksPerSecond;
}

// The window with its live view shown, its bursts written in NMEA 4.11 from the four systems'
// orbits, and a route of `laps` laps opened; null, said on standard error, when any of it cannot
// be set up.
std::unique_ptr<TfrmMain> OpenLapRouteInLiveView(const QTemporaryDir& directory, int laps)
{
    const QString route = WriteLapRoute(directory, laps);
    auto frmMain = MakeWindow(directory);
    frmMain->show();
    frmMain->OpenLiveView();
    const std::optional<std::size_t> form = OutputFormNamed("nmea-4.11");
    if (!QTest::qWaitForWindowExposed(frmMain->LiveView(), kExposeTimeoutMs) || route.isEmpty() || !form ||
        !frmMain->ChooseOutput(*form, receiver::TSkySource::Orbits,
                               {TGnss::GPS, TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou}) ||
        !frmMain->OpenFile(route)) {
        std::cerr << "The live view or its route could not be set up.\n";
        return nullptr;
    }
    return frmMain;
}

int LiveFigures(int seconds)
{
    QTemporaryDir directory;
    const auto frmMain = OpenLapRouteInLiveView(directory, kLaps);
    if (!frmMain)
        return 1;
    TLiveView& view = *frmMain->LiveView();
    view.cmbRate->setCurrentIndex(kTenBurstsRateIndex);
    emit view.cmbRate->activated(kTenBurstsRateIndex);

    const long startRss = StatusKilobytes("VmRSS");
    std::uint64_t bursts = 0;
    QObject::connect(frmMain->Player(), &TWindowPlayer::BurstPlayed, [&bursts] { ++bursts; });
    const std::clock_t cpuStart = std::clock();
    const double threadStart = ThreadCpuSeconds();
    QElapsedTimer wallClock;
    wallClock.start();
    view.btnPlay->click();
    // An event loop of its own, which sleeps between events as the program's does.
    QEventLoop loop;
    QTimer::singleShot(seconds * static_cast<int>(MillisPerSecond), &loop, &QEventLoop::quit);
    loop.exec();
    const double busy = kPercent * (ThreadCpuSeconds() - threadStart);
    const double wall = static_cast<double>(wallClock.elapsed()) / static_cast<double>(MillisPerSecond);
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    view.btnPlay->click();
    const receiver::TSkyOptions& sky = frmMain->Player()->Renderer().Sky().Options();
    std::cout << "bursts written in " << view.cmbForm->currentText().toStdString() << ", sky "
              << receiver::NameOf(sky.Sky) << " " << receiver::SystemsText(sky.Systems) << "\n"
              << "live view playing at " << view.cmbRate->currentText().toStdString() << ": " << bursts
              << " bursts in " << wall << " s (" << static_cast<double>(bursts) / wall << " a second)\n"
              << "GUI thread busy: " << busy / wall << " % of one core\n"
              << "process CPU: " << kPercent * cpu / wall << " % of one core (target under 20 %)\n"
              << "resident memory: " << startRss << " kB before playing, " << StatusKilobytes("VmRSS")
              << " kB after (peak " << StatusKilobytes("VmHWM") << " kB; target under 80 MB)\n";
    return 0;
}

// Saves the main window and the live view side by side, as they stand, into `file`.
bool SaveSideBySide(QWidget& left, QWidget& right, const QString& file)
{
    const QPixmap leftImage = left.grab();
    const QPixmap rightImage = right.grab();
    QPixmap both(leftImage.width() + kScreenshotGap * 3 + rightImage.width(),
                 std::max(leftImage.height(), rightImage.height()) + kScreenshotGap * 2);
    both.fill(kScreenshotBackground);
    QPainter painter(&both);
    painter.drawPixmap(kScreenshotGap, kScreenshotGap, leftImage);
    painter.drawPixmap(leftImage.width() + kScreenshotGap * 2, kScreenshotGap, rightImage);
    painter.end();
    return both.save(file);
}

int LiveScreenshot(const QString& file)
{
    QTemporaryDir directory;
    const auto frmMain = OpenLapRouteInLiveView(directory, 1);
    if (!frmMain)
        return 1;
    TLiveView& view = *frmMain->LiveView();
    view.Track->SetMetresPerPixel(kScreenshotMetresPerPixel);
    for (int i = 0; i < kScreenshotBursts; ++i)
        frmMain->Player()->Step();
    // Playing, as a user sees it: the play controls show Pause.
    view.cmbRate->setCurrentIndex(kTenBurstsRateIndex);
    emit view.cmbRate->activated(kTenBurstsRateIndex);
    view.btnPlay->click();
    QApplication::processEvents();
    const bool saved = SaveSideBySide(*frmMain, view, file);
    view.btnPlay->click();
    if (!saved) {
        std::cerr << "Cannot save " << file.toStdString() << "\n";
        return 1;
    }
    std::cout << "saved " << file.toStdString() << "\n";
    return 0;
}

int Screenshot(const QString& file)
{
    QTemporaryDir logDirectory;
    auto frmMain = MakeWindow(logDirectory);
    frmMain->efLatDeg->SetValue(48);
    frmMain->efLatMin->SetValue(7);
    frmMain->efLatSec->SetValue(2);
    frmMain->efLongDeg->SetValue(11);
    frmMain->efLongMin->SetValue(31);
    frmMain->efHeading->SetValue(84);
    frmMain->efSpeed->SetValue(100);
    frmMain->efAltitude->SetValue(545);
    frmMain->show();
    if (!QTest::qWaitForWindowExposed(frmMain.get(), kExposeTimeoutMs)) {
        std::cerr << "The window was not shown.\n";
        return 1;
    }
    frmMain->btnTransmit->click();
    QApplication::processEvents();
    if (!frmMain->grab().save(file)) {
        std::cerr << "Cannot save " << file.toStdString() << "\n";
        return 1;
    }
    std::cout << "saved " << file.toStdString() << "\n";
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    SetUpApplication();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("figures"))
        return Figures(arguments[2].toLongLong());
    if (arguments.size() == 3 && arguments[1] == QLatin1String("screenshot"))
        return Screenshot(arguments[2]);
    if (arguments.size() == 3 && arguments[1] == QLatin1String("live-figures"))
        return LiveFigures(arguments[2].toInt());
    if (arguments.size() == 3 && arguments[1] == QLatin1String("live-screenshot"))
        return LiveScreenshot(arguments[2]);
    std::cerr << "usage: norvgps_window_tool figures START_NS | live-figures SECONDS | screenshot FILE"
                 " | live-screenshot FILE\n";
    return 2;
}
