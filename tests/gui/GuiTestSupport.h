// What the window tests share: a window on a private port directory, a reader
// of the real port, a recorder of sent bursts and a hand that answers message boxes.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/FMain.h"
#include "app/SpinField.h"
#include "simulator/NorvGPSSimulator.h"

namespace norvgps::test {

inline constexpr int kWaitTimeoutMs = 10000;

// The real file system with the executable placed in `directory`, so NMEA.log lands there.
class TRelocatedFileSystem : public TFileSystem {
public:
    explicit TRelocatedFileSystem(std::string directory);
    std::string ExecutablePath() const override;
    void AppendToFile(const std::string& path, std::string_view data) override;

private:
    std::string FDirectory;
    std::unique_ptr<TFileSystem> FReal;
};

// A private directory for one test: the port links under vserial/, NMEA.log under bin/, the
// window's settings under settings/.
class TTestDirectory {
public:
    TTestDirectory();
    bool IsValid() const { return FDirectory.isValid(); }
    QString PortDirectory() const;
    QString LinkPath(const QString& portName = QStringLiteral("COM5")) const;
    QString ExecutableDirectory() const;
    QString LogPath() const;
    // Where the window's settings go while this directory lives.
    QString SettingsDirectory() const;
    // Seams with the real port, map and files, all confined to this directory.
    TSimulatorSeams RealSeams() const;

private:
    QTemporaryDir FDirectory;
};

// Reads bursts from the port as any program would: the link opened read-only and non-blocking.
class TPortReader {
public:
    explicit TPortReader(const QString& linkPath);
    ~TPortReader();
    TPortReader(const TPortReader&) = delete;
    TPortReader& operator=(const TPortReader&) = delete;
    bool IsOpen() const { return FDescriptor >= 0; }
    // The next whole burst (up to and including its empty line), or empty after the timeout.
    QByteArray ReadBurst(int timeoutMs = kWaitTimeoutMs);
    // Whatever has come and not yet been taken, without waiting.
    QByteArray TakeWaiting();
    // Writes `bytes` to the port as a reader configuring its receiver does; true when all went.
    bool Write(const QByteArray& bytes);

private:
    int FDescriptor = -1;
    QByteArray FPending;
};

// Every burst the simulator sends, with the moment it went out.
class TBurstRecorder : public TBurstOutput {
public:
    void SendBurst(std::string_view burst) noexcept override;
    std::vector<std::string> Bursts;
    std::vector<std::chrono::steady_clock::time_point> Times;
};

struct TShownBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
};

// While it lives, answers every message box that appears by pressing its OK button,
// after `answerDelayMs`, and keeps what each box showed in the order they came.
class TBoxAnswerer : public QObject {
    Q_OBJECT
public:
    explicit TBoxAnswerer(int answerDelayMs = 0);
    QList<TShownBox> Boxes;
    QStringList Texts() const;

private:
    void Poll();

    QTimer FTimer;
    QElapsedTimer FSeen;
    int FAnswerDelayMs;
    QMessageBox* FWaiting = nullptr;
};

// The burst's lines without their CR LF; the empty line at its end included.
QStringList BurstLines(const QByteArray& burst);
// The fields of the sentence with `identifier` ("$GPGLL"), without its checksum; empty when missing.
QStringList SentenceFields(const QByteArray& burst, const QString& identifier);
// True when every sentence carries the right checksum.
bool ChecksumsHold(const QByteArray& burst);

// True when some pixel within `reach` of `at` has a colour within `tolerance` of `ink` in each channel.
bool InkNear(const QImage& image, const QPointF& at, const QColor& ink, int reach = 2, int tolerance = 40);

// Replaces the field's text the way a user does: select all, then type.
void TypeInto(TSpinField* field, const QString& text);

} // namespace norvgps::test
