// The window at work on the real virtual port: Transmit by button and Enter,
// range messages, spin texts, the status line, open and close failures, start-up
// failure, and Repeat.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Application.h"
#include "GuiTestSupport.h"

using namespace norvgps;
using namespace norvgps::test;

namespace {

// Works the main window as a user would, with keys, clicks and a close, and checks where the
// outcome shows: the bytes read through the port's link, the bursts the recorder notes, the
// message boxes and the status line. Tests that need no failing port use the real seams in a
// temporary directory of their own; TFailingPort and TListedMap replace the port and the device
// list where a test has to force a failure or a stall. The directory and the box answerer have to
// exist before a window opens, because opening can already show a box, and they have to outlast
// it.
const QString kTime = QStringLiteral("\\d\\d:\\d\\d:\\d\\d");
// Slack allowed per repeat interval, so that a timer firing slightly early does not fail the
// schedule check.
constexpr int kRepeatToleranceMs = 50;
// Long enough for a repeat to fall due while a box stays open, or to show that none comes.
constexpr int kLongerThanRepeatMs = kRepeatIntervalMs * 3 / 2;

// The ways a user can ask for a Transmit. Data rows carry the value as an int and the test casts
// it back, so QTest needs no metatype for it.
enum class TTrigger { Button, ReturnInField, KeypadEnterInField, ReturnInList, ReturnOnButton };

// A virtual serial port control that fails where a test asks it to.
class TFailingPort : public TVSPort {
public:
    // Makes CreatePort throw before FOpen is set, so the port still counts as closed afterwards.
    bool ThrowOnCreate = false;
    // How many of the coming ClosePort calls throw. A failure uses one up, so with 1 the first
    // close fails and the second succeeds.
    int CloseFailures = 0;
    // What LastFate reports. The test sets it and WriteData leaves it alone, so a stalled reader
    // can be shown without a real one.
    TBurstFate Fate = TBurstFate::Delivered;
    bool CreatePort(const std::string&) override
    {
        if (ThrowOnCreate)
            throw std::runtime_error("no pseudo-terminal is left");
        FOpen = true;
        return true;
    }
    // Drops the bytes but reports the full length as written, so a short write cannot be the cause
    // of what a test sees.
    std::int32_t WriteData(const char*, std::int32_t length) override { return length; }
    TBurstFate LastFate() const override { return Fate; }
    bool IsPortOpen() override { return FOpen; }
    bool ClosePort() override
    {
        // Throws with FOpen still true, so after a failed close the port goes on reporting itself
        // open and can be closed again.
        if (CloseFailures > 0) {
            --CloseFailures;
            throw std::runtime_error("the port is busy");
        }
        FOpen = false;
        return true;
    }
    bool DeletePort() override { return true; }
    bool OpenPort(const std::string&) override { return true; }
    void SetDeleteOnExit(bool) override {}
    std::string FailureReason() const override { return {}; }
    // This port makes no link on disk and so has no path to name. The stalled scenario counts on
    // that when it checks that the link path does not exist.
    std::string LinkPath() const override { return {}; }
    std::string DevicePath() const override { return {}; }

private:
    bool FOpen = false;
};

// Stands for the stop signals: its descriptor becomes readable once Raise is called.
class TPipeStopSignals final : public TStopSignals {
public:
    // Both ends are non-blocking. The read end needs it so that Take can stop at an empty pipe
    // instead of hanging the thread that runs the event loop.
    TPipeStopSignals()
    {
        if (::pipe2(FPipe, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
    }
    ~TPipeStopSignals() override
    {
        ::close(FPipe[0]);
        ::close(FPipe[1]);
    }
    // The destructor closes both descriptors, so a copy would close the same two numbers a second
    // time.
    TPipeStopSignals(const TPipeStopSignals&) = delete;
    TPipeStopSignals& operator=(const TPipeStopSignals&) = delete;

    int Descriptor() const override { return FPipe[0]; }
    // Empties the pipe and returns the first number raised, or 0 if none was waiting. With 15 and
    // then 2 in the pipe, the loop reads both, keeps 15 and returns it. A byte left behind would
    // keep the descriptor readable and report the same stop again.
    int Take() override
    {
        int first = 0;
        unsigned char number = 0;
        while (::read(FPipe[0], &number, 1) == 1)
            first = first != 0 ? first : number;
        return first;
    }
    // One byte carries one signal number, matching the single-byte reads in Take. The number has
    // to lie between 1 and 255, since a 0 would look to Take's caller like an empty pipe.
    void Raise(int number)
    {
        const auto byte = static_cast<unsigned char>(number);
        QCOMPARE(::write(FPipe[1], &byte, 1), ssize_t{1});
    }

private:
    // The read end is at index 0 and the write end at index 1, as pipe2 fills them.
    int FPipe[2] = {-1, -1};
};

// Notes every close event its window receives.
class TCloseSpy : public QObject {
public:
    bool Closed = false;
    // Returns false so that the event travels on to the window: the spy watches the close without
    // stopping it. Closed latches, so events that follow the close do not clear it.
    bool eventFilter(QObject*, QEvent* event) override
    {
        Closed = Closed || event->type() == QEvent::Close;
        return false;
    }
};

// Answers with the entries it was given, whatever devices the machine itself has, so the outcome
// of opening the port depends on the test alone.
class TListedMap : public TSerialDeviceMap {
public:
    explicit TListedMap(std::vector<TSerialDeviceEntry> entries) : FEntries(std::move(entries)) {}
    std::vector<TSerialDeviceEntry> ReadEntries() const override { return FEntries; }

private:
    std::vector<TSerialDeviceEntry> FEntries;
};

// Finds a field by its object name, which lets a data row name its field as text. A name that no
// spin field bears gives a null pointer.
TSpinField* Field(TfrmMain& window, const QString& name)
{
    return window.findChild<TSpinField*>(name);
}

// Joins the parts with the default locale's separator, so 1 and 5 give 1.5 or 1,5 to match what
// the field takes as a decimal text.
QString Decimal(const QString& whole, const QString& fraction)
{
    return whole + QLocale().decimalPoint() + fraction;
}

// Sends the chosen trigger straight to one widget. The Return cases aim at a field, a list and the
// button in turn, because a key press is first offered to the widget it is sent to, and that
// widget may treat it in its own way.
void Press(TfrmMain& window, TTrigger trigger)
{
    switch (trigger) {
    case TTrigger::Button:
        QTest::mouseClick(window.btnTransmit, Qt::LeftButton);
        break;
    case TTrigger::ReturnInField:
        QTest::keyClick(window.efLatDeg, Qt::Key_Return);
        break;
    case TTrigger::KeypadEnterInField:
        // The keypad's Enter is another key code than Return and arrives with KeypadModifier set.
        // A check that refuses Enter with modifiers therefore has to let this one through.
        QTest::keyClick(window.efAltitude, Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case TTrigger::ReturnInList:
        QTest::keyClick(window.cmbLong, Qt::Key_Return);
        break;
    case TTrigger::ReturnOnButton:
        QTest::keyClick(window.btnTransmit, Qt::Key_Return);
        break;
    }
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and around each single row of a
// data-driven one. A row therefore starts with its own directory and no window, port or burst left
// over from the row before.
class TWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsAsDescribed();
    void transmitDeliversTheBurst_data();
    void transmitDeliversTheBurst();
    void enterWithModifierSendsNothing_data();
    void enterWithModifierSendsNothing();
    void outOfRangeEntryShowsItsMessage_data();
    void outOfRangeEntryShowsItsMessage();
    void sevenMessagesInOrder();
    void speedAndAltitudeTakeAnyValue_data();
    void speedAndAltitudeTakeAnyValue();
    void spinTextsReachTheSimulator_data();
    void spinTextsReachTheSimulator();
    void closingClosesTheSimulator();
    void statusTellsWhatHappened_data();
    void statusTellsWhatHappened();
    void openFailureIsReportedAndTheWindowShows();
    void closeFailureKeepsTheWindowOpen();
    void startupFailureEndsWithStatusOne();
    void stopSignalClosesTheWindowAndRemovesItsPort();
    void repeatSendsEverySecondUntilUnticked();
    void closingStopsTheRepeat();
    void repeatWaitsWhileAMessageIsOpen();
    void statusKeepsThePortInViewAndPathsWhole();

private:
    // A window on the real port in this test's directory, with a recorder of what it sends.
    void OpenWindow(TSimulatorSeams seams);
    void OpenRealWindow() { OpenWindow(FDirectory->RealSeams()); }
    // The status line as it reads: without the invisible joiners that keep its paths whole.
    QString StatusText() const { return FWindow->lblStatus->text().remove(QChar(0x2060)); }
    // This test's seams with `port` in place of the real one and an empty device map.
    TSimulatorSeams FailingPortSeams(std::unique_ptr<TFailingPort> port) const;

    // Holds the link and the log that the real seams write, so it has to outlive the window that
    // uses them.
    std::unique_ptr<TTestDirectory> FDirectory;
    std::unique_ptr<TBoxAnswerer> FAnswerer;
    std::unique_ptr<TfrmMain> FWindow;
    // OpenWindow hands the address of this member to the simulator, and cleanup takes it back
    // before the window goes.
    TBurstRecorder FRecorder;
};

void TWindowTest::initTestCase()
{
    SetUpApplication();
}

// Prepares what any window here needs but opens none, because a test may first want to change the
// seams or put a slower answerer in place.
void TWindowTest::init()
{
    FDirectory = std::make_unique<TTestDirectory>();
    QVERIFY(FDirectory->IsValid());
    FAnswerer = std::make_unique<TBoxAnswerer>();
    FRecorder = {};
}

// Takes things down in order of dependence. The recorder is detached first, while the simulator
// still exists; the window goes next, while its directory is there and a box it might show would
// still be answered. The window is null after the tests that call RunMainWindow, hence the check.
void TWindowTest::cleanup()
{
    if (FWindow)
        FWindow->NorvGPSSimulator->DetachOutput(&FRecorder);
    FWindow.reset();
    FAnswerer.reset();
    FDirectory.reset();
}

// Takes the seams by value and moves them on, because they own the port and the device map through
// unique pointers; the caller gives them up. The recorder is attached before the window is shown,
// so it is in place before a test can press Transmit.
void TWindowTest::OpenWindow(TSimulatorSeams seams)
{
    FWindow = std::make_unique<TfrmMain>(std::move(seams));
    FWindow->NorvGPSSimulator->AttachOutput(&FRecorder);
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

// Starts from the real seams, so the parts not replaced here still work in this test's directory,
// then swaps in the given port and a map without entries, so that no device of the machine can
// affect the opening.
TSimulatorSeams TWindowTest::FailingPortSeams(std::unique_ptr<TFailingPort> port) const
{
    TSimulatorSeams seams = FDirectory->RealSeams();
    seams.Port = std::move(port);
    seams.DeviceMap = std::make_unique<TListedMap>(std::vector<TSerialDeviceEntry>{});
    return seams;
}

void TWindowTest::startsAsDescribed()
{
    OpenRealWindow();
    QCOMPARE(FWindow->cmbLat->currentText(), QStringLiteral("North"));
    QCOMPARE(FWindow->cmbLong->currentText(), QStringLiteral("East"));
    for (const TSpinField* field : FWindow->findChildren<TSpinField*>()) {
        QCOMPARE(field->Text(), QStringLiteral("0"));
        QCOMPARE(field->Value(), 0);
    }
    // The loop above would also pass with no fields at all, so the count shows that it looked at
    // them: three each for latitude and longitude, then heading, speed and altitude.
    QCOMPARE(FWindow->findChildren<TSpinField*>().size(), 9);

    const TNorvGPSSimulator& simulator = *FWindow->NorvGPSSimulator;
    QCOMPARE(simulator.Latitude_Degree(), 0);
    QCOMPARE(simulator.Latitude_Minute(), 0);
    QCOMPARE(simulator.Latitude_Direction(), TLatDirection::North);
    QCOMPARE(simulator.Longitude_Degree(), 0);
    QCOMPARE(simulator.Longitude_Minute(), 0);
    QCOMPARE(simulator.Longitude_Direction(), TLongDirection::East);
    QCOMPARE(simulator.Declination(), TLongDirection::East);
    QVERIFY(simulator.NMEALog());
    QVERIFY(simulator.MessageAlert());
    QCOMPARE(FWindow->NorvGPSSimulator->GetPort(), TCommPort::COM5);
    QVERIFY(simulator.Active());
    // No box by now means that the port opened without a complaint.
    QVERIFY(FAnswerer->Boxes.isEmpty());

    const QString link = FDirectory->LinkPath();
    const QString device = QString::fromStdString(simulator.PortControl().DevicePath());
    QVERIFY(QFileInfo(link).isSymLink());
    // The link has to lead to the very device the port control names; a link left from an earlier
    // port would pass the check above but not this one.
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);
    QCOMPARE(StatusText(), QStringLiteral("Port COM5 ready: %1 \u2192 %2").arg(link, device));
}

// The southWest rows also switch both lists, so the N and E as well as the S and W letters are
// covered without doubling the number of rows.
void TWindowTest::transmitDeliversTheBurst_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<bool>("southWest");
    QTest::newRow("button") << int(TTrigger::Button) << false;
    QTest::newRow("Return in a spin field") << int(TTrigger::ReturnInField) << true;
    QTest::newRow("keypad Enter in a spin field") << int(TTrigger::KeypadEnterInField) << false;
    QTest::newRow("Return in a closed list") << int(TTrigger::ReturnInList) << true;
    QTest::newRow("Return on the button") << int(TTrigger::ReturnOnButton) << false;
}

void TWindowTest::transmitDeliversTheBurst()
{
    QFETCH(int, trigger);
    QFETCH(bool, southWest);
    OpenRealWindow();
    // The reader opens the link before anything is sent, so it is already attached when the burst
    // goes out.
    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());

    TypeInto(FWindow->efLatDeg, QStringLiteral("48"));
    TypeInto(FWindow->efLatMin, QStringLiteral("7"));
    TypeInto(FWindow->efLatSec, QStringLiteral("2"));
    TypeInto(FWindow->efLongDeg, QStringLiteral("11"));
    TypeInto(FWindow->efLongMin, QStringLiteral("31"));
    TypeInto(FWindow->efLongSec, QStringLiteral("0"));
    TypeInto(FWindow->efHeading, QStringLiteral("84"));
    TypeInto(FWindow->efSpeed, QStringLiteral("100"));
    TypeInto(FWindow->efAltitude, QStringLiteral("545"));
    if (southWest) {
        // Down on a closed list picks the next entry without opening it: North becomes South, and
        // East becomes West on the line below.
        QTest::keyClick(FWindow->cmbLat, Qt::Key_Down);
        QTest::keyClick(FWindow->cmbLong, Qt::Key_Down);
    }
    Press(*FWindow, static_cast<TTrigger>(trigger));

    const QByteArray burst = reader.ReadBurst();
    QVERIFY2(!burst.isEmpty(), "no burst reached the reader");
    QVERIFY(FAnswerer->Boxes.isEmpty());
    // Ten pieces with an empty last one mean nine lines, the ninth ended by a line break of its
    // own.
    QCOMPARE(BurstLines(burst).size(), 10);
    QVERIFY(BurstLines(burst).back().isEmpty());
    QVERIFY(ChecksumsHold(burst));
    const QString latitudeLetter = southWest ? QStringLiteral("S") : QStringLiteral("N");
    const QString longitudeLetter = southWest ? QStringLiteral("W") : QStringLiteral("E");
    const QStringList gll = SentenceFields(burst, QStringLiteral("$GPGLL"));
    // Seconds turn into a fraction of a minute: 7 minutes 2 seconds is 7 + 2/60 = 7.0333, which
    // after the 48 degrees reads 4807.0333. Longitude degrees take three digits, so 11 degrees 31
    // minutes reads 01131.0000.
    QCOMPARE(gll.mid(1, 4), QStringList({"4807.0333", latitudeLetter, "01131.0000", longitudeLetter}));
    const QStringList rmc = SentenceFields(burst, QStringLiteral("$GPRMC"));
    // RMC gives the speed in knots, here 100 km/h times 0.5397 = 53.97, followed by the heading.
    // VTG, checked below, repeats the speed in km/h as it was typed.
    QCOMPARE(rmc.mid(7, 2), QStringList({"53.97", "84"}));
    QCOMPARE(SentenceFields(burst, QStringLiteral("$GPGGA")).value(9), QStringLiteral("545"));
    QCOMPARE(SentenceFields(burst, QStringLiteral("$GPVTG")).value(7), QStringLiteral("100"));

    QFile log(FDirectory->LogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log must hold the same bytes the reader received, as one unbroken run.
    QVERIFY(log.readAll().contains(burst));
    // The directory and the device number differ from run to run, so the pattern leaves them open
    // and pins the port name, the link's ending, the arrow and the form of the time.
    QVERIFY2(QRegularExpression(QStringLiteral("^COM5 \\(.*/vserial/COM5 \u2192 /dev/pts/\\d+\\): sent at %1$").arg(kTime))
                 .match(StatusText())
                 .hasMatch(),
             qPrintable(StatusText()));
}

void TWindowTest::enterWithModifierSendsNothing_data()
{
    QTest::addColumn<int>("modifier");
    QTest::newRow("Shift") << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl") << int(Qt::ControlModifier);
    QTest::newRow("Alt") << int(Qt::AltModifier);
}

void TWindowTest::enterWithModifierSendsNothing()
{
    QFETCH(int, modifier);
    OpenRealWindow();
    const QString status = FWindow->lblStatus->text();
    // Return is tried in both a spin field and a list, since the two kinds of widget handle keys
    // differently and either could let the modified key through.
    QTest::keyClick(FWindow->efLatMin, Qt::Key_Return, static_cast<Qt::KeyboardModifiers>(modifier));
    QTest::keyClick(FWindow->cmbLat, Qt::Key_Return, static_cast<Qt::KeyboardModifiers>(modifier));
    QCOMPARE(FRecorder.Bursts.size(), std::size_t{0});
    QCOMPARE(FWindow->lblStatus->text(), status);
    // The plain Return is the counter-check: it sends one burst from the same field, so the
    // silence before came from the modifier and not from a window that ignores Return.
    QTest::keyClick(FWindow->efLatMin, Qt::Key_Return);
    QCOMPARE(FRecorder.Bursts.size(), std::size_t{1});
}

// Each row pairs a value its field takes with one it refuses, several of them on either side of
// the limit, such as 90 and 91. The accepted values are not 0, so a kept value can later be told
// from a reset one.
void TWindowTest::outOfRangeEntryShowsItsMessage_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("message");
    QTest::newRow("latitude degree 91") << "efLatDeg" << "90" << "91" << "Latitude Degree must be between 0 and 90.";
    QTest::newRow("latitude degree -1") << "efLatDeg" << "45" << "-1" << "Latitude Degree must be between 0 and 90.";
    QTest::newRow("latitude minute 60") << "efLatMin" << "59" << "60" << "Latitude Minute must be between 0 and 59.";
    QTest::newRow("latitude second 60") << "efLatSec" << "59" << "60" << "Latitude Second must be between 0 and 59.";
    QTest::newRow("longitude degree 181") << "efLongDeg" << "180" << "181"
                                          << "Longitude Degree must be between 0 and 180.";
    QTest::newRow("longitude minute -1") << "efLongMin" << "12" << "-1" << "Longitude Minute must be between 0 and 59.";
    QTest::newRow("longitude second 60") << "efLongSec" << "30" << "60" << "Longitude Second must be between 0 and 59.";
    QTest::newRow("heading 360") << "efHeading" << "359" << "360" << "Heading must be between 0 and 359.";
    QTest::newRow("heading -1") << "efHeading" << "90" << "-1" << "Heading must be between 0 and 359.";
}

void TWindowTest::outOfRangeEntryShowsItsMessage()
{
    QFETCH(QString, field);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    QFETCH(QString, message);
    OpenRealWindow();
    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());

    // This first burst sets the value the second one has to keep and shows that the accepted value
    // raises no message.
    TypeInto(Field(*FWindow, field), accepted);
    FWindow->btnTransmit->click();
    const QByteArray first = reader.ReadBurst();
    QVERIFY(!first.isEmpty());
    QVERIFY(FAnswerer->Boxes.isEmpty());

    TypeInto(Field(*FWindow, field), refused);
    FWindow->btnTransmit->click();
    QCOMPARE(FAnswerer->Boxes.size(), 1);
    const TShownBox box = FAnswerer->Boxes.front();
    QCOMPARE(box.Text, message);
    QCOMPARE(box.Title, QStringLiteral("Error"));
    QCOMPARE(box.Icon, QMessageBox::Critical);
    QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The burst still goes out, carrying the value accepted before.
    const QByteArray second = reader.ReadBurst();
    QVERIFY2(!second.isEmpty(), "the refused entry stopped the burst");
    // GLL fields 1 to 4 cover the rows for latitude and longitude, with seconds showing as the
    // fraction of a minute, and RMC field 8 covers the heading rows. Both are compared in any row,
    // so a refused entry may not disturb the other values either.
    QCOMPARE(SentenceFields(second, QStringLiteral("$GPGLL")).mid(1, 4),
             SentenceFields(first, QStringLiteral("$GPGLL")).mid(1, 4));
    QCOMPARE(SentenceFields(second, QStringLiteral("$GPRMC")).value(8),
             SentenceFields(first, QStringLiteral("$GPRMC")).value(8));
}

void TWindowTest::sevenMessagesInOrder()
{
    OpenRealWindow();
    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    TypeInto(FWindow->efLatDeg, QStringLiteral("91"));
    TypeInto(FWindow->efLatMin, QStringLiteral("60"));
    TypeInto(FWindow->efLatSec, QStringLiteral("-1"));
    TypeInto(FWindow->efLongDeg, QStringLiteral("181"));
    TypeInto(FWindow->efLongMin, QStringLiteral("-5"));
    TypeInto(FWindow->efLongSec, QStringLiteral("60"));
    TypeInto(FWindow->efHeading, QStringLiteral("360"));
    TypeInto(FWindow->efSpeed, QStringLiteral("100"));
    FWindow->btnTransmit->click();

    // A refusal does not end the reading of the fields: the seven messages come from one click, in
    // the order latitude, longitude, heading.
    QCOMPARE(FAnswerer->Texts(), QStringList({"Latitude Degree must be between 0 and 90.",
                                              "Latitude Minute must be between 0 and 59.",
                                              "Latitude Second must be between 0 and 59.",
                                              "Longitude Degree must be between 0 and 180.",
                                              "Longitude Minute must be between 0 and 59.",
                                              "Longitude Second must be between 0 and 59.",
                                              "Heading must be between 0 and 359."}));
    const QByteArray burst = reader.ReadBurst();
    QVERIFY(!burst.isEmpty());
    // Nothing valid was sent before, so the refused fields keep their starting values of 0, North
    // and East. The speed is typed in range and passes beside them: 100 km/h gives 53.97.
    QCOMPARE(SentenceFields(burst, QStringLiteral("$GPGLL")).mid(1, 4),
             QStringList({"0000.0000", "N", "00000.0000", "E"}));
    QCOMPARE(SentenceFields(burst, QStringLiteral("$GPRMC")).mid(7, 2), QStringList({"53.97", "0"}));
}

void TWindowTest::speedAndAltitudeTakeAnyValue_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("altitude");
    QTest::addColumn<double>("knots");
    QTest::addColumn<double>("metres");
    QTest::newRow("100 km/h") << "100" << "545" << 53.97 << 545.0;
    // Negative entries are converted like the others, without a message: -10 times 0.5397 is
    // -5.397 knots.
    QTest::newRow("negative") << "-10" << "-100" << -5.397 << -100.0;
    QTest::newRow("zero") << "0" << "0" << 0.0 << 0.0;
}

void TWindowTest::speedAndAltitudeTakeAnyValue()
{
    QFETCH(QString, speed);
    QFETCH(QString, altitude);
    QFETCH(double, knots);
    QFETCH(double, metres);
    OpenRealWindow();
    TypeInto(FWindow->efSpeed, speed);
    TypeInto(FWindow->efAltitude, altitude);
    FWindow->btnTransmit->click();
    QVERIFY(FAnswerer->Boxes.isEmpty());
    // QCOMPARE allows doubles a tiny relative difference, so rounding in the last digits of the
    // conversion does not fail the row. For the zero row that allowance shrinks to nothing and the
    // value has to be exactly 0.
    QCOMPARE(FWindow->NorvGPSSimulator->Speed(), knots);
    QCOMPARE(FWindow->NorvGPSSimulator->Altitude(), metres);
    QCOMPARE(FRecorder.Bursts.size(), std::size_t{1});
}

void TWindowTest::spinTextsReachTheSimulator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("degree");
    QTest::newRow("1.5") << Decimal(QStringLiteral("1"), QStringLiteral("5")) << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("+7") << QStringLiteral("+7") << 7;
    QTest::newRow("-0") << QStringLiteral("-0") << 0;
    QTest::newRow("99999999999") << QStringLiteral("99999999999") << 0;
}

void TWindowTest::spinTextsReachTheSimulator()
{
    QFETCH(QString, text);
    QFETCH(int, degree);
    OpenRealWindow();
    // The simulator is first given 5, so a later 0 shows that the new text was read as 0, and not
    // that the click changed nothing.
    TypeInto(FWindow->efLongDeg, QStringLiteral("5"));
    FWindow->btnTransmit->click();
    QCOMPARE(FWindow->NorvGPSSimulator->Longitude_Degree(), 5);

    TypeInto(FWindow->efLongDeg, text);
    QCOMPARE(FWindow->efLongDeg->Text(), text);
    FWindow->btnTransmit->click();
    QCOMPARE(FWindow->NorvGPSSimulator->Longitude_Degree(), degree);
    // Text that cannot be read counts as 0, which is within the degree range, so it goes through
    // without a message.
    QVERIFY(FAnswerer->Boxes.isEmpty());
}

void TWindowTest::closingClosesTheSimulator()
{
    OpenRealWindow();
    const QString link = FDirectory->LinkPath();
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(FWindow->close());
    QVERIFY(!FWindow->isVisible());
    QVERIFY(!FWindow->NorvGPSSimulator->Active());
    // QFileInfo::exists follows links and answers false for one whose target is gone. This check
    // is what shows that the link itself was removed, and the next that nothing else stands at its
    // path.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link));
    QVERIFY(FAnswerer->Boxes.isEmpty());
}

// The first two texts are patterns matched against the status line after opening and after one
// Transmit. reachesPort tells whether a reader should still get the burst: it is true for both log
// failures, since a log that cannot be written does not hold the burst back.
void TWindowTest::statusTellsWhatHappened_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("atStart");
    QTest::addColumn<QString>("afterTransmit");
    QTest::addColumn<bool>("reachesPort");
    // The expected refusal names the port in the device map and then the simulator's own. It is
    // escaped before it enters a pattern, so its full stop matches only a full stop.
    const QString refusal = QStringLiteral("COM6-COM5 Before changing the port you must close any application which use it.");
    const QString place = QStringLiteral("^COM5 \\(.*/vserial/COM5 \u2192 /dev/pts/\\d+\\): ");
    QTest::newRow("sent") << "sent" << "^Port COM5 ready: .*/vserial/COM5 \u2192 /dev/pts/\\d+$"
                          << place + QStringLiteral("sent at %1$").arg(kTime) << true;
    QTest::newRow("inactive") << "inactive" << QStringLiteral("^Not active: %1$").arg(QRegularExpression::escape(refusal))
                              << QStringLiteral("^Not sent at %1: The simulator is not active\\.$").arg(kTime) << false;
    QTest::newRow("log write fails") << "log" << "^Port COM5 ready: "
                                     << place + QStringLiteral("failed at %1: Cannot write the log .*NMEA\\.log.*$").arg(kTime)
                                     << true;
    QTest::newRow("NMEA.log is a FIFO") << "fifo" << "^Port COM5 ready: "
                                        << place + QStringLiteral("failed at %1: Cannot write the log .*NMEA\\.log: "
                                                          "not a regular file; left alone$").arg(kTime)
                                        << true;
    QTest::newRow("stalled reader") << "stalled" << "^Port "
                                    << QStringLiteral("^The port: sent at %1, but the program reading it has stopped "
                                                      "reading: it loses its bursts until it reads again$").arg(kTime)
                                    << false;
}

void TWindowTest::statusTellsWhatHappened()
{
    QFETCH(QString, scenario);
    QFETCH(QString, atStart);
    QFETCH(QString, afterTransmit);
    QFETCH(bool, reachesPort);
    TSimulatorSeams seams = FDirectory->RealSeams();
    // The map lists COM6 while the simulator is set to COM5, and this mismatch keeps it from
    // becoming active.
    if (scenario == QLatin1String("inactive"))
        seams.DeviceMap = std::make_unique<TListedMap>(std::vector<TSerialDeviceEntry>{{"\\Device\\VSerial0", "COM6"}});
    // A directory with the log's name makes opening the log for writing fail, even for root, whom
    // file permissions would not stop.
    if (scenario == QLatin1String("log"))
        QVERIFY(QDir(FDirectory->ExecutableDirectory()).mkdir(QStringLiteral("NMEA.log")));
    // A plain open for writing blocks on a FIFO that nobody reads. The row shows that Transmit
    // returns with a message instead of hanging the window.
    if (scenario == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QDir(FDirectory->ExecutableDirectory()).filePath(QStringLiteral("NMEA.log")).toLocal8Bit().constData(), 0600), 0);
    if (scenario == QLatin1String("stalled")) {
        auto port = std::make_unique<TFailingPort>();
        port->Fate = TBurstFate::ReaderStalled;
        seams = FailingPortSeams(std::move(port));
    }
    // The scenario has to be fully set up by this point: the window takes the seams over and opens
    // its port while OpenWindow runs.
    OpenWindow(std::move(seams));
    QVERIFY2(QRegularExpression(atStart).match(StatusText()).hasMatch(), qPrintable(StatusText()));
    // The inactive scenario reports its refusal in a box as soon as the window opens; the others
    // open quietly.
    QCOMPARE(FAnswerer->Boxes.size(), scenario == QLatin1String("inactive") ? 1 : 0);

    std::unique_ptr<TPortReader> reader;
    // The reader is made only where a link is expected, and before the click, so that it is
    // attached when the burst is sent. The scenarios without one check at the end that no link
    // exists.
    if (reachesPort)
        reader = std::make_unique<TPortReader>(FDirectory->LinkPath());
    FWindow->btnTransmit->click();
    QVERIFY2(QRegularExpression(afterTransmit).match(StatusText()).hasMatch(), qPrintable(StatusText()));
    if (reader)
        QVERIFY(!reader->ReadBurst().isEmpty());
    else
        QVERIFY(!QFileInfo::exists(FDirectory->LinkPath()));
}

void TWindowTest::openFailureIsReportedAndTheWindowShows()
{
    auto port = std::make_unique<TFailingPort>();
    port->ThrowOnCreate = true;
    // The port throws while the window is opening. The exception must end there and become a box
    // and a status text, with the window still coming up.
    OpenWindow(FailingPortSeams(std::move(port)));

    QCOMPARE(FAnswerer->Boxes.size(), 1);
    const TShownBox box = FAnswerer->Boxes.front();
    QCOMPARE(box.Text, QStringLiteral("no pseudo-terminal is left"));
    QCOMPARE(box.Title, QString());
    QCOMPARE(box.Icon, QMessageBox::Critical);
    QVERIFY(FWindow->isVisible());
    QVERIFY(!FWindow->NorvGPSSimulator->Active());
    // The message holds no path, so the label's text is compared as it stands, without StatusText.
    QCOMPARE(FWindow->lblStatus->text(), QStringLiteral("Not active: no pseudo-terminal is left"));
    QCOMPARE(FWindow->cmbLat->currentText(), QStringLiteral("North"));
    QCOMPARE(FWindow->cmbLong->currentText(), QStringLiteral("East"));
}

void TWindowTest::closeFailureKeepsTheWindowOpen()
{
    auto port = std::make_unique<TFailingPort>();
    port->CloseFailures = 1;
    OpenWindow(FailingPortSeams(std::move(port)));
    QVERIFY(FWindow->NorvGPSSimulator->Active());

    // QWidget::close returns false when the window ignores the close event, which is how the
    // failed port close shows here.
    QVERIFY(!FWindow->close());
    QCOMPARE(FAnswerer->Boxes.size(), 1);
    QCOMPARE(FAnswerer->Boxes.front().Text, QStringLiteral("the port is busy"));
    QCOMPARE(FAnswerer->Boxes.front().Title, QString());
    QCOMPARE(FAnswerer->Boxes.front().Icon, QMessageBox::Critical);
    QVERIFY(FWindow->isVisible());
    QVERIFY(FWindow->NorvGPSSimulator->Active());

    // The single failure is used up, so the same window can be closed after all. This shows that
    // the first attempt left it in a state from which closing still works.
    QVERIFY(FWindow->close());
    QVERIFY(!FWindow->isVisible());
    QVERIFY(!FWindow->NorvGPSSimulator->Active());
}

void TWindowTest::startupFailureEndsWithStatusOne()
{
    // Leaves a display name behind on purpose; the check below shows that RunMainWindow clears it
    // before it returns.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("left over"));
    // The factory throws in place of returning a window, so RunMainWindow has nothing to show but
    // the box, and returns 1 without running the program.
    const int status = RunMainWindow([]() -> std::unique_ptr<QWidget> {
        throw std::runtime_error("the virtual serial port control is not available");
    });
    QCOMPARE(status, 1);
    QCOMPARE(FAnswerer->Boxes.size(), 1);
    QCOMPARE(FAnswerer->Boxes.front().Title, QStringLiteral("Application Error"));
    QCOMPARE(FAnswerer->Boxes.front().Text, QStringLiteral("the virtual serial port control is not available"));
    QCOMPARE(FAnswerer->Boxes.front().Icon, QMessageBox::Critical);
    QCOMPARE(QGuiApplication::applicationDisplayName(), QString());
    // A message box may still be among the top-level widgets, so it is exempt; any other visible
    // one would be a window shown in spite of the failure.
    for (const QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible() || qobject_cast<const QMessageBox*>(window), "a window was shown");
}

// A stop signal (SIGTERM from a terminal, for one) closes the window as its close button does, so
// its port goes, and ends the program with status 0.
void TWindowTest::stopSignalClosesTheWindowAndRemovesItsPort()
{
    TPipeStopSignals stopSignals;
    TCloseSpy spy;
    bool linkedWhileOpen = false;
    // A zero-delay timer fires once an event loop runs, here the one inside RunMainWindow when the
    // window already has its port. The link is looked at just before the signal, so its absence
    // afterwards means it was removed and not that it was missing all along.
    QTimer::singleShot(0, [&] {
        linkedWhileOpen = QFileInfo(FDirectory->LinkPath()).isSymLink();
        stopSignals.Raise(SIGTERM);
    });
    const int status = RunMainWindow(
        [&] {
            // RunMainWindow takes ownership of this window, so FWindow stays null and the window
            // is out of reach once the call returns. The spy on the stack outlives it and keeps
            // the answer.
            auto window = std::make_unique<TfrmMain>(FDirectory->RealSeams());
            window->installEventFilter(&spy);
            return std::unique_ptr<QWidget>(std::move(window));
        },
        &stopSignals);
    QCOMPARE(status, 0);
    QVERIFY(linkedWhileOpen);
    // Status 0 alone would not tell how the window went; the spy shows that it received a close
    // event, the same way the close button takes.
    QVERIFY(spy.Closed);
    QVERIFY(!QFileInfo(FDirectory->LinkPath()).isSymLink());
    QVERIFY(FAnswerer->Boxes.isEmpty());
}

void TWindowTest::repeatSendsEverySecondUntilUnticked()
{
    OpenRealWindow();
    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    QTest::mouseClick(FWindow->chkRepeat, Qt::LeftButton);
    QVERIFY(FWindow->chkRepeat->isChecked());
    // Ticking the box sends nothing by itself. The repeat needs a burst to repeat, which the first
    // Transmit provides.
    QCOMPARE(FWindow->lblStatus->text(), QStringLiteral("Repeat starts after the first Transmit."));
    TypeInto(FWindow->efLatDeg, QStringLiteral("10"));
    FWindow->btnTransmit->click();
    QVERIFY(!reader.ReadBurst().isEmpty());
    QCOMPARE(FRecorder.Bursts.size(), std::size_t{1});

    // Entries typed after the Transmit are not read again, so no message appears.
    TypeInto(FWindow->efLatDeg, QStringLiteral("91"));
    // The wait keeps the event loop running, so the repeat timer can fire. Four bursts are the
    // Transmit and three repeats, enough for two full intervals between repeats.
    QTRY_VERIFY_WITH_TIMEOUT(FRecorder.Bursts.size() >= 4, kWaitTimeoutMs);
    QVERIFY(FAnswerer->Boxes.isEmpty());
    // Repeats keep to the schedule of one a second (a late one may be followed by an early one).
    const std::size_t repeats = FRecorder.Times.size() - 1;
    // Times[0] belongs to the Transmit, so the span runs from the first repeat to the last. Three
    // repeats enclose two intervals, and at 1000 ms each with 50 ms of slack they must take at
    // least 2 * 950 = 1900 ms. Checking the sum instead of single gaps lets a late repeat be made
    // up by an early one.
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(FRecorder.Times.back() - FRecorder.Times[1]);
    QVERIFY2(span.count() >= static_cast<long>(repeats - 1) * (kRepeatIntervalMs - kRepeatToleranceMs),
             qPrintable(QString::number(span.count())));
    const QByteArray repeated = reader.ReadBurst();
    // Ten degrees still reads 1000.0000, although the field has shown 91 since the Transmit.
    QCOMPARE(SentenceFields(repeated, QStringLiteral("$GPGLL")).value(1), QStringLiteral("1000.0000"));
    // With four bursts the latest is repeat 3. The range leaves room for more that may have gone
    // out before the status is read.
    QVERIFY2(QRegularExpression(QStringLiteral("^COM5 \\(.*\\): repeat [3-9] sent at %1$").arg(kTime))
                 .match(StatusText())
                 .hasMatch(),
             qPrintable(StatusText()));

    QTest::mouseClick(FWindow->chkRepeat, Qt::LeftButton);
    QVERIFY(!FWindow->chkRepeat->isChecked());
    const std::size_t sent = FRecorder.Bursts.size();
    // Waits one and a half intervals, so a repeat still scheduled after the box is unticked would
    // show up in the count.
    QTest::qWait(kLongerThanRepeatMs);
    QCOMPARE(FRecorder.Bursts.size(), sent);
}

void TWindowTest::closingStopsTheRepeat()
{
    OpenRealWindow();
    FWindow->btnTransmit->click();
    FWindow->chkRepeat->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(FRecorder.Bursts.size() >= 2, kWaitTimeoutMs);
    QVERIFY(FWindow->close());
    // Taken after the close, so that a text written by closing itself is not mistaken for a late
    // repeat. From here neither the status nor the number of bursts may change.
    const QString status = FWindow->lblStatus->text();
    const std::size_t sent = FRecorder.Bursts.size();
    QTest::qWait(kLongerThanRepeatMs);
    QCOMPARE(FWindow->lblStatus->text(), status);
    QCOMPARE(FRecorder.Bursts.size(), sent);
}

void TWindowTest::repeatWaitsWhileAMessageIsOpen()
{
    // Replaces the answerer from init with one that leaves a box open for one and a half
    // intervals, long enough for a repeat to fall due meanwhile. It is in place before the window
    // can show a box.
    FAnswerer = std::make_unique<TBoxAnswerer>(kLongerThanRepeatMs);
    OpenRealWindow();
    FWindow->btnTransmit->click();
    FWindow->chkRepeat->setChecked(true);
    // A repeat must have gone out already, so that the timer is known to be running when the
    // message opens.
    QTRY_VERIFY_WITH_TIMEOUT(FRecorder.Bursts.size() >= 2, kWaitTimeoutMs);

    // The heading's message holds the click half-way, with the position copied and the speed not yet.
    TypeInto(FWindow->efLatDeg, QStringLiteral("20"));
    TypeInto(FWindow->efHeading, QStringLiteral("360"));
    TypeInto(FWindow->efSpeed, QStringLiteral("100"));
    const std::size_t before = FRecorder.Bursts.size();
    FWindow->btnTransmit->click();
    QCOMPARE(FAnswerer->Boxes.size(), 1);
    // Exactly one burst is added, the click's own. A repeat sent while the message was open would
    // make it two, the extra one mixing the new latitude 20 with the old speed 0.
    QCOMPARE(FRecorder.Bursts.size(), before + 1);
    const QByteArray burst = QByteArray::fromStdString(FRecorder.Bursts.back());
    // The burst carries the new position and, below, the new speed, so the click finished reading
    // the fields once the message was answered.
    QCOMPARE(SentenceFields(burst, QStringLiteral("$GPGLL")).value(1), QStringLiteral("2000.0000"));
    QCOMPARE(SentenceFields(burst, QStringLiteral("$GPRMC")).value(7), QStringLiteral("53.97"));
}

void TWindowTest::statusKeepsThePortInViewAndPathsWhole()
{
    OpenRealWindow();
    FWindow->btnTransmit->click();
    const QString link = FDirectory->LinkPath();
    const QString device = QString::fromStdString(FWindow->NorvGPSSimulator->PortControl().DevicePath());
    QVERIFY2(StatusText().startsWith(QStringLiteral("COM5 (%1 \u2192 %2): sent at ").arg(link, device)), qPrintable(StatusText()));

    // Lay the line out as the label does: wrapped at word boundaries within its width.
    const QLabel& label = *FWindow->lblStatus;
    // The raw label text is laid out, joiners included, because they are what keeps a line break
    // from falling inside a path. Without them a path could wrap at a slash.
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const qreal width = label.contentsRect().width();
    QStringList lines;
    qreal height = 0;
    layout.beginLayout();
    // createLine returns an invalid line once the text is used up, which ends the loop. The width
    // has to be set before the length and height are read, because it decides how much text the
    // line takes.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The joiners are removed after the line has been cut from the text, since the line's
        // start and length count them.
        lines << label.text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060));
        height += line.height();
    }
    layout.endLayout();
    // On a single line no path could be broken, and the checks below would pass without proving
    // anything.
    QVERIFY2(lines.size() > 1, "the test needs a line long enough to wrap");
    // Each path has to lie whole within one line; a path split over two lines is contained in
    // neither.
    for (const QString& path : {link, device})
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.contains(path); }),
                 qPrintable(QStringLiteral("%1 is broken across %2").arg(path, lines.join(QStringLiteral(" | ")))));
    // The wrapped lines together must fit the label's height, or the last of them would be cut off
    // from view.
    QVERIFY2(height <= label.contentsRect().height(), qPrintable(lines.join(QStringLiteral(" | "))));
}

QTEST_MAIN(TWindowTest)
#include "tst_window.moc"
