/*
 * Gives window tests a private set of real parts: a pseudo-terminal port, a file system and
 * settings, all under one temporary directory. A test builds the directory first, hands its seams
 * to a window, then reads what the window sends through the port's link, or from a recorder
 * plugged in as a burst output. The port reader keeps bytes it has not yet handed out between
 * calls, and the burst helpers split and check what it returns. Message boxes are answered from a
 * timer, which needs a running event loop.
 */
#include "GuiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace norvgps::test {

namespace {

const QByteArray kLineEnd("\r\n");
const QByteArray kBurstEnd("\r\n\r\n");
constexpr int kPollSliceMs = 20;
constexpr int kBoxPollMs = 10;
constexpr int kReadChunk = 4096;
constexpr int kChecksumDigits = 2;
constexpr int kHexBase = 16;

} // namespace

TRelocatedFileSystem::TRelocatedFileSystem(std::string directory)
    : FDirectory(std::move(directory)), FReal(MakePosixFileSystem())
{
}

std::string TRelocatedFileSystem::ExecutablePath() const
{
    return FDirectory + "/NorvGPSDemo";
}

void TRelocatedFileSystem::AppendToFile(const std::string& path, std::string_view data)
{
    FReal->AppendToFile(path, data);
}

// QSettings::setPath is process-wide and touches only settings objects made later, so create the
// directory before the window; a second directory redirects them again.
TTestDirectory::TTestDirectory()
{
    QDir(FDirectory.path()).mkpath(QStringLiteral("bin"));
    // What the window remembers between runs stays in this directory, never in the user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, SettingsDirectory());
}

QString TTestDirectory::SettingsDirectory() const
{
    return FDirectory.filePath(QStringLiteral("settings"));
}

QString TTestDirectory::PortDirectory() const
{
    return FDirectory.filePath(QStringLiteral("vserial"));
}

QString TTestDirectory::LinkPath(const QString& portName) const
{
    return PortDirectory() + QLatin1Char('/') + portName;
}

QString TTestDirectory::ExecutableDirectory() const
{
    return FDirectory.filePath(QStringLiteral("bin"));
}

QString TTestDirectory::LogPath() const
{
    return ExecutableDirectory() + QStringLiteral("/NMEA.log");
}

TSimulatorSeams TTestDirectory::RealSeams() const
{
    TSimulatorSeams seams;
    TPtyPortOptions options;
    options.Directory = PortDirectory().toStdString();
    seams.Port = MakePtyPort(options);
    seams.DeviceMap = MakeSerialDeviceMap(options.Directory);
    seams.FileSystem = std::make_unique<TRelocatedFileSystem>(ExecutableDirectory().toStdString());
    return seams;
}

// The link must exist by now, since the open is not retried; a failure shows in IsOpen. O_NOCTTY
// keeps the terminal from becoming the test's controlling one.
TPortReader::TPortReader(const QString& linkPath)
    : FDescriptor(::open(linkPath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
{
}

// A short write returns false although part of the bytes has already gone.
bool TPortReader::Write(const QByteArray& bytes)
{
    return FDescriptor >= 0 && ::write(FDescriptor, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
}

TPortReader::~TPortReader()
{
    if (FDescriptor >= 0)
        ::close(FDescriptor);
}

// Blocks without running Qt events, so a burst that waits on a window timer of this thread cannot
// arrive during the call. On timeout a partial burst stays in FPending for the next call.
QByteArray TPortReader::ReadBurst(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!FPending.contains(kBurstEnd) && FDescriptor >= 0 && waited.elapsed() < timeoutMs) {
        pollfd watch{FDescriptor, POLLIN, 0};
        if (::poll(&watch, 1, kPollSliceMs) <= 0 || (watch.revents & POLLIN) == 0)
            continue;
        char chunk[kReadChunk];
        const ssize_t got = ::read(FDescriptor, chunk, sizeof chunk);
        if (got > 0)
            FPending.append(chunk, static_cast<qsizetype>(got));
    }
    const qsizetype end = FPending.indexOf(kBurstEnd);
    if (end < 0)
        return {};
    const QByteArray burst = FPending.left(end + kBurstEnd.size());
    FPending.remove(0, burst.size());
    return burst;
}

// Bytes that ReadBurst left behind come out first, then what the zero-timeout polls find; the
// result may end in the middle of a sentence.
QByteArray TPortReader::TakeWaiting()
{
    pollfd watch{FDescriptor, POLLIN, 0};
    while (FDescriptor >= 0 && ::poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0) {
        char chunk[kReadChunk];
        const ssize_t got = ::read(FDescriptor, chunk, sizeof chunk);
        if (got <= 0)
            break;
        FPending.append(chunk, static_cast<qsizetype>(got));
    }
    QByteArray waiting;
    waiting.swap(FPending);
    return waiting;
}

void TBurstRecorder::SendBurst(std::string_view burst) noexcept
{
    Bursts.emplace_back(burst);
    Times.push_back(std::chrono::steady_clock::now());
}

// A modal box's own event loop still fires this timer, so a box is answered even while the code
// that opened it is blocked.
TBoxAnswerer::TBoxAnswerer(int answerDelayMs) : FAnswerDelayMs(answerDelayMs)
{
    FTimer.setInterval(kBoxPollMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
    FTimer.start();
}

QStringList TBoxAnswerer::Texts() const
{
    QStringList texts;
    for (const TShownBox& box : Boxes)
        texts << box.Text;
    return texts;
}

void TBoxAnswerer::Poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // A box is recorded once, on first sight; FWaiting is only compared, never dereferenced.
    if (box != FWaiting) {
        FWaiting = box;
        FSeen.start();
        Boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    }
    if (FSeen.elapsed() < FAnswerDelayMs)
        return;
    // Cleared before the click, so a later box at the same address counts as new.
    FWaiting = nullptr;
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}

QStringList BurstLines(const QByteArray& burst)
{
    // Two lines A and B plus the empty line split into A, B and two empty strings; dropping the
    // last one keeps the burst's empty line.
    QStringList lines = QString::fromLatin1(burst).split(QString::fromLatin1(kLineEnd));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList SentenceFields(const QByteArray& burst, const QString& identifier)
{
    for (const QString& line : BurstLines(burst)) {
        QStringList fields = line.section(QLatin1Char('*'), 0, 0).split(QLatin1Char(','));
        if (fields.front() == identifier)
            return fields;
    }
    return {};
}

// An empty burst passes, so check first that something was read.
bool ChecksumsHold(const QByteArray& burst)
{
    for (const QString& line : BurstLines(burst)) {
        if (line.isEmpty())
            continue;
        const qsizetype star = line.lastIndexOf(QLatin1Char('*'));
        // A star at index 6 asks for a line of exactly 9 characters: 6 + 1 + 2.
        if (!line.startsWith(QLatin1Char('$')) || star < 0 || line.size() != star + 1 + kChecksumDigits)
            return false;
        unsigned sum = 0;
        for (qsizetype i = 1; i < star; ++i)
            sum ^= static_cast<unsigned char>(line.at(i).toLatin1());
        bool ok = false;
        // toUInt gives 0 on failure, which a sum of 0 would match, hence the test of ok.
        if (line.mid(star + 1).toUInt(&ok, kHexBase) != sum || !ok || line.mid(star + 1) != line.mid(star + 1).toUpper())
            return false;
    }
    return true;
}

bool InkNear(const QImage& image, const QPointF& at, const QColor& ink, int reach, int tolerance)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint pixel(qRound(at.x()) + dx, qRound(at.y()) + dy);
            if (!image.rect().contains(pixel))
                continue;
            const QColor colour = image.pixelColor(pixel);
            if (qAbs(colour.red() - ink.red()) <= tolerance && qAbs(colour.green() - ink.green()) <= tolerance &&
                qAbs(colour.blue() - ink.blue()) <= tolerance)
                return true;
        }
    return false;
}

void TypeInto(TSpinField* field, const QString& text)
{
    // keyClicks sends nothing for an empty text, so Backspace deletes the selection instead.
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

} // namespace norvgps::test
