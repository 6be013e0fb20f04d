// Developer tool for the window, run by scripts/window_figures.sh and scripts/screenshot.sh:
//   norvgps_window_tool figures START_NS   prints the time from START_NS (ns since the epoch)
//                                          to the window shown, and memory after ten Transmits
//   norvgps_window_tool screenshot FILE    saves the window, after one Transmit, as a PNG
// NMEA.log goes to a temporary directory; the port is the user's usual one.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "Application.h"
#include "FMain.h"
#include "SpinField.h"

namespace {

using namespace norvgps;

constexpr int kTransmitsBeforeMeasuring = 10;
constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int kExposeTimeoutMs = 10000;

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
    std::cerr << "usage: norvgps_window_tool figures START_NS | screenshot FILE\n";
    return 2;
}
