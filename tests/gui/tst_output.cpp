// The form of the bursts chosen in the live view's output row: it reaches the port for Transmit and
// for a route played, each sentence whole and within NMEA's 82 characters; it is remembered for the
// next run; a sky from orbits takes a profile; a scenario file or a control set moves the choice shown.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "GuiTestSupport.h"
#include "app/Application.h"
#include "app/LiveView.h"
#include "app/SkyPlot.h"
#include "app/WindowControl.h"
#include "app/WindowPlayer.h"
#include "run/OutputForm.h"
#include "ubx/Frame.h"

using namespace norvgps;
using namespace norvgps::test;

namespace {

// The longest sentence NMEA 0183 allows, from its $ to its CR LF.
constexpr int kMaxSentenceLength = 82;
constexpr int kRouteBursts = 30;

bool WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A timed route whose points carry many decimals, north-east over Munich a few metres a second.
QByteArray LongDecimalRoute()
{
    QByteArray csv = "lat,lon,time\n";
    for (int i = 0; i <= kRouteBursts; ++i)
        csv += QStringLiteral("%1,%2,2024-05-01T10:00:%3Z\n")
                   .arg(48.137154321 + i * 0.0000731234, 0, 'f', 10)
                   .arg(11.575432109 + i * 0.0000917654, 0, 'f', 10)
                   .arg(i, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    return csv;
}

// Picks `form` (an index in OutputForms) in the view's output row as a person does.
void PickForm(TLiveView& view, int form)
{
    view.cmbForm->setCurrentIndex(form);
    emit view.cmbForm->activated(form);
}

void PickSky(TLiveView& view, int sky)
{
    view.cmbSky->setCurrentIndex(sky);
    emit view.cmbSky->activated(sky);
}

QCheckBox* SystemBox(TLiveView& view, TGnss system)
{
    for (const auto& [shown, box] : view.chkSystems)
        if (shown == system)
            return box;
    return nullptr;
}

int FormIndex(std::string_view key)
{
    return static_cast<int>(OutputFormNamed(key).value_or(0));
}

// What is wrong with the sentences of `bytes` (each a whole line with a good checksum and at most
// kMaxSentenceLength characters), or empty when nothing is.
QString SentenceFaults(const QByteArray& bytes)
{
    QString faults;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty() || line == "\r")
            continue;
        if (!line.startsWith('$') || !line.endsWith('\r'))
            faults += QStringLiteral("not a whole sentence: %1\n").arg(QString::fromLatin1(line));
        else if (line.size() + 1 > kMaxSentenceLength)
            faults += QStringLiteral("%1 characters: %2\n").arg(line.size() + 1).arg(QString::fromLatin1(line));
        else if (!ChecksumsHold(line + '\n'))
            faults += QStringLiteral("bad checksum: %1\n").arg(QString::fromLatin1(line));
    }
    return faults;
}

// What the port gives until it has given `bursts` GGA sentences and then nothing for a while.
QByteArray ReadBursts(TPortReader& reader, qsizetype bursts, QByteArray read = {})
{
    constexpr int kQuietMs = 100;
    if (!QTest::qWaitFor([&] { return (read += reader.TakeWaiting()).count("GGA,") >= bursts; }, kWaitTimeoutMs))
        return read;
    // A paced line hands a burst over for a while after its first sentence.
    QElapsedTimer waited;
    waited.start();
    for (qsizetype before = -1; read.size() != before && waited.elapsed() < kWaitTimeoutMs;) {
        before = read.size();
        QTest::qWait(kQuietMs);
        read += reader.TakeWaiting();
    }
    return read;
}

} // namespace

class TOutputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(); }
    void init();
    void cleanup();
    void formReachesThePort_data();
    void formReachesThePort();
    void choiceIsRememberedForTheNextRun();
    void orbitsTakeAProfile();
    void scenarioFileAndSetMoveTheChoiceShown();
    void fixChoiceReachesThePortWithAProfileOnly();
    void protocolChoiceReachesThePortWithAProfileOnly();
    void readersConfigureTheReceiverThroughThePort();
    void receiverChoiceReachesThePortAndFollowsTheForm();
    void baudChoicePacesThePortAndCountsWhatTheLineLost();

private:
    std::unique_ptr<TTestDirectory> FDirectory;
};

void TOutputTest::init()
{
    FDirectory = std::make_unique<TTestDirectory>();
    QVERIFY(FDirectory->IsValid());
}

void TOutputTest::cleanup()
{
    FDirectory.reset();
}

void TOutputTest::formReachesThePort_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("orbits");
    // What only this form writes, and what it never writes.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("notWritten");
    // The strict form leaves the GSA's unused slots in place and counts satellites in one digit; the
    // profiles count in two; 4.11 alone gives the RMC a navigational status; several systems take GN.
    QTest::newRow("standard NMEA") << FormIndex("strict") << false << QByteArray(",13,01,16,,24,") << QByteArray(",1,04,");
    QTest::newRow("NMEA 2.3") << FormIndex("nmea-2.3") << false << QByteArray(",1,04,") << QByteArray(",A,S*");
    QTest::newRow("NMEA 4.11") << FormIndex("nmea-4.11") << false << QByteArray(",A,S*") << QByteArray(",13,01,16,,24,");
    QTest::newRow("NMEA 4.11, four systems from orbits")
        << FormIndex("nmea-4.11") << true << QByteArray("$GNRMC,") << QByteArray("$GPRMC,");
}

void TOutputTest::formReachesThePort()
{
    QFETCH(int, form);
    QFETCH(bool, orbits);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, notWritten);
    const QString route = FDirectory->ExecutableDirectory() + QStringLiteral("/route.csv");
    QVERIFY(WriteFile(route, LongDecimalRoute()));

    TfrmMain window(FDirectory->RealSeams());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    PickForm(view, form);
    if (orbits) {
        PickSky(view, 1);
        for (const TGnss system : {TGnss::GLONASS, TGnss::Galileo, TGnss::BeiDou})
            SystemBox(view, system)->click();
    }
    QCOMPARE(view.cmbForm->currentIndex(), form);
    QCOMPARE(window.Player()->Renderer().Sky().Options().Systems.size(), orbits ? std::size_t(4) : std::size_t(1));

    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    TypeInto(window.efLatDeg, QStringLiteral("48"));
    TypeInto(window.efSpeed, QStringLiteral("100"));
    window.btnTransmit->click();
    QByteArray sent = reader.TakeWaiting();
    QVERIFY(window.OpenFile(route));
    // Read as they go, as a reader does: a reader that lags loses whole bursts.
    for (int burst = 0; burst < kRouteBursts; ++burst) {
        QVERIFY(window.Player()->Step());
        sent += reader.TakeWaiting();
    }
    sent = ReadBursts(reader, kRouteBursts + 1, sent);
    QCOMPARE(sent.count("GGA,"), kRouteBursts + 1);
    const QString faults = SentenceFaults(sent);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QVERIFY2(sent.contains(written), sent.left(400).constData());
    QVERIFY2(!sent.contains(notWritten), sent.left(400).constData());
}

void TOutputTest::choiceIsRememberedForTheNextRun()
{
    {
        TfrmMain window(FDirectory->RealSeams());
        window.OpenLiveView();
        PickForm(*window.LiveView(), FormIndex("nmea-4.11"));
        PickSky(*window.LiveView(), 1);
        SystemBox(*window.LiveView(), TGnss::Galileo)->click();
        QVERIFY(window.close());
    }
    QSettings stored(kSettingsOrganization, kSettingsApplication);
    QVERIFY2(stored.fileName().startsWith(FDirectory->SettingsDirectory()), qPrintable(stored.fileName()));

    TfrmMain window(FDirectory->RealSeams());
    const receiver::TSkyOptions& sky = window.Player()->Renderer().Sky().Options();
    QCOMPARE(sky.Sky, receiver::TSkySource::Orbits);
    QVERIFY(sky.Profile == receiver::TNmeaProfile::Nmea411);
    QCOMPARE(sky.Systems, (std::vector<TGnss>{TGnss::GPS, TGnss::Galileo}));
    // Transmit already writes in it, before the view is opened.
    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    window.btnTransmit->click();
    const QByteArray sent = ReadBursts(reader, 1);
    QVERIFY2(sent.contains("$GNGGA,") && sent.contains("$GAGSV,"), sent.constData());
    QVERIFY(SentenceFaults(sent).isEmpty());
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    QCOMPARE(view.cmbForm->currentText(), QStringLiteral("NMEA 4.11"));
    QCOMPARE(view.cmbSky->currentIndex(), 1);
    QVERIFY(SystemBox(view, TGnss::GPS)->isChecked() && SystemBox(view, TGnss::Galileo)->isChecked());
    QVERIFY(!SystemBox(view, TGnss::GLONASS)->isChecked());
    // The view shows the sky's satellites of both systems, and its readout the burst's fix.
    QCOMPARE(view.Sky->LegendSystems(), (std::vector<TGnss>{TGnss::GPS, TGnss::Galileo}));
}

void TOutputTest::orbitsTakeAProfile()
{
    TfrmMain window(FDirectory->RealSeams());
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    QCOMPARE(view.cmbForm->currentIndex(), FormIndex("original"));
    QVERIFY(!SystemBox(view, TGnss::Galileo)->isEnabled());
    PickSky(view, 1);
    // The simulator's own forms cannot write satellites from orbits: NMEA 2.3 is what is written.
    QCOMPARE(view.cmbForm->currentIndex(), FormIndex("nmea-2.3"));
    const auto* forms = qobject_cast<QStandardItemModel*>(view.cmbForm->model());
    QVERIFY(forms);
    QVERIFY(!forms->item(FormIndex("original"))->isEnabled());
    QVERIFY(!forms->item(FormIndex("strict"))->isEnabled());
    QVERIFY(SystemBox(view, TGnss::Galileo)->isEnabled());
    // The last system cannot be taken away.
    SystemBox(view, TGnss::GPS)->click();
    QCOMPARE(window.Player()->Renderer().Sky().Options().Systems, std::vector<TGnss>{TGnss::GPS});
    QVERIFY(SystemBox(view, TGnss::GPS)->isChecked());
    // Back to the fixed sky and the original form: the simulator's own burst again.
    PickSky(view, 0);
    PickForm(view, FormIndex("original"));
    QVERIFY(!window.Player()->ReportRendered());
    QVERIFY(!window.NorvGPSSimulator->Strict_NMEA());
}

void TOutputTest::scenarioFileAndSetMoveTheChoiceShown()
{
    TfrmMain window(FDirectory->RealSeams());
    window.Companion =
        std::make_shared<TWindowChannel>(OpenWindowChannel(window, FDirectory->PortDirectory().toStdString()));
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    PickForm(view, FormIndex("nmea-2.3"));
    const QString scenario = FDirectory->ExecutableDirectory() + QStringLiteral("/orbits.json");
    QVERIFY(WriteFile(scenario, R"({"state": {"lat": "48:07:00N", "lon": "11:35:00E"}, "profile": "4.11",
                                    "sky": {"sky": "orbits", "gnss": ["GP", "GL"]}, "move": true})"));
    QVERIFY(window.OpenFile(scenario));
    QCOMPARE(view.cmbForm->currentText(), QStringLiteral("NMEA 4.11"));
    QCOMPARE(view.cmbSky->currentIndex(), 1);
    QVERIFY(SystemBox(view, TGnss::GLONASS)->isChecked());
    // A scenario file's choice is its own: the person's stays remembered.
    QCOMPARE(QSettings(kSettingsOrganization, kSettingsApplication).value(QStringLiteral("Output/Form")).toString(),
             QStringLiteral("nmea-2.3"));

    // A file without a sky or profile plays in the person's choice.
    const QString plain = FDirectory->ExecutableDirectory() + QStringLiteral("/plain.json");
    QVERIFY(WriteFile(plain, R"({"state": {"lat": "48:07:00N", "lon": "11:35:00E"}, "move": true})"));
    QVERIFY(window.OpenFile(plain));
    QCOMPARE(view.cmbForm->currentText(), QStringLiteral("NMEA 2.3"));
    QCOMPARE(view.cmbSky->currentIndex(), 0);

    // A set of the control channel, given to the window's target as its server gives it.
    auto* channel = static_cast<TWindowChannel*>(window.Companion.get());
    QVERIFY(channel->Target);
    bool answered = false;
    control::TSetCommand set;
    set.Fields.push_back({"nmea", "4.11"});
    channel->Target->Target().Submit(set, [&answered](const control::TOutcome& outcome) {
        answered = outcome.Refusal.empty();
    });
    QVERIFY(QTest::qWaitFor([&] { return answered; }, kWaitTimeoutMs));
    QCOMPARE(view.cmbForm->currentText(), QStringLiteral("NMEA 4.11"));
    // It stays for what plays next, as a choice in the row would.
    QVERIFY(window.OpenFile(plain));
    QCOMPARE(view.cmbForm->currentText(), QStringLiteral("NMEA 4.11"));
}

void TOutputTest::fixChoiceReachesThePortWithAProfileOnly()
{
    TfrmMain window(FDirectory->RealSeams());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    // The simulator's own form writes a GPS fix only: there is no kind to choose.
    QCOMPARE(view.cmbFix->currentText(), QStringLiteral("gps"));
    QVERIFY(!view.cmbFix->isEnabled());
    PickForm(view, FormIndex("nmea-2.3"));
    QVERIFY(view.cmbFix->isEnabled());
    const int rtkFixed = view.cmbFix->findText(QStringLiteral("rtk-fixed"));
    QVERIFY(rtkFixed >= 0);
    view.cmbFix->setCurrentIndex(rtkFixed);
    emit view.cmbFix->activated(rtkFixed);
    QCOMPARE(window.Player()->Renderer().Sky().Options().Fix, TFixKind::RtkFixed);

    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    window.btnTransmit->click();
    const QByteArray sent = ReadBursts(reader, 1);
    // GGA's quality 4 with the age of corrections and the station; RMC's mode R.
    QVERIFY2(sent.contains(",4,04,") && sent.contains(",1.0,0000*") && sent.contains(",R*"), sent.constData());

    // Back to the original form: the fix is GPS again, and shown so.
    PickForm(view, FormIndex("original"));
    QCOMPARE(window.Player()->Renderer().Sky().Options().Fix, TFixKind::Gps);
    QCOMPARE(view.cmbFix->currentText(), QStringLiteral("gps"));
    QVERIFY(!view.cmbFix->isEnabled());
}

void TOutputTest::protocolChoiceReachesThePortWithAProfileOnly()
{
    TfrmMain window(FDirectory->RealSeams());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    // The simulator's own form has no report to write as UBX.
    QCOMPARE(view.cmbProtocol->currentText(), QStringLiteral("nmea"));
    QVERIFY(!view.cmbProtocol->isEnabled());
    PickForm(view, FormIndex("nmea-4.11"));
    QVERIFY(view.cmbProtocol->isEnabled());
    const int both = view.cmbProtocol->findText(QStringLiteral("both"));
    QVERIFY(both >= 0);
    view.cmbProtocol->setCurrentIndex(both);
    emit view.cmbProtocol->activated(both);
    QCOMPARE(window.Player()->Renderer().Sky().Options().Protocol, receiver::TProtocol::Both);

    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    window.btnTransmit->click();
    const QByteArray sent = ReadBursts(reader, 1);
    // The sentences, then the epoch's NAV-PVT framed as u-blox frames it; the view names the frames.
    const qsizetype gga = sent.indexOf("GGA,");
    const qsizetype pvt = sent.indexOf(QByteArray("\xB5\x62\x01\x07\x5C\x00", 6));
    QVERIFY2(gga >= 0 && pvt > gga, sent.toHex().left(200).constData());
    const QString shown = view.BurstText->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("UBX NAV-PVT, 100 bytes")) && shown.contains(QStringLiteral("GGA,")), qPrintable(shown));

    // Back to the original form: sentences only, and shown so.
    PickForm(view, FormIndex("original"));
    QCOMPARE(window.Player()->Renderer().Sky().Options().Protocol, receiver::TProtocol::Nmea);
    QCOMPARE(view.cmbProtocol->currentText(), QStringLiteral("nmea"));
    QVERIFY(!view.cmbProtocol->isEnabled());
}

void TOutputTest::receiverChoiceReachesThePortAndFollowsTheForm()
{
    TfrmMain window(FDirectory->RealSeams());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    QCOMPARE(view.cmbReceiver->currentText(), QStringLiteral("standard"));
    // A receiver brings its profile: the form shown moves to it.
    const int mtk = view.cmbReceiver->findText(QStringLiteral("mtk3339"));
    QVERIFY(mtk > 0);
    view.cmbReceiver->setCurrentIndex(mtk);
    emit view.cmbReceiver->activated(mtk);
    QCOMPARE(view.cmbForm->currentText(), QStringLiteral("NMEA 2.3"));
    QCOMPARE(view.cmbReceiver->currentText(), QStringLiteral("mtk3339"));

    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    window.btnTransmit->click();
    const QByteArray sent = ReadBursts(reader, 1);
    // The MT3339 opens with GGA, writes its time to milliseconds and leaves ZDA's zone empty.
    const QRegularExpression zda(QStringLiteral("\\$GPZDA,\\d{6}\\.\\d{3},\\d\\d,\\d\\d,\\d{4},,\\*"));
    QVERIFY2(sent.startsWith("$GPGGA,") && zda.match(QString::fromLatin1(sent)).hasMatch() && !sent.contains("$GPGLL"),
             sent.constData());

    // Another profile's form drops the receiver.
    PickForm(view, FormIndex("nmea-4.11"));
    QCOMPARE(window.Player()->Renderer().Sky().Options().Receiver, nullptr);
    QCOMPARE(view.cmbReceiver->currentText(), QStringLiteral("standard"));
}

void TOutputTest::readersConfigureTheReceiverThroughThePort()
{
    TfrmMain window(FDirectory->RealSeams());
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    PickForm(view, FormIndex("nmea-4.11"));
    const int ubx = view.cmbProtocol->findText(QStringLiteral("ubx"));
    view.cmbProtocol->setCurrentIndex(ubx);
    emit view.cmbProtocol->activated(ubx);
    QSignalSpy configured(window.Player(), &TWindowPlayer::ReceiverConfigured);

    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    // A MON-VER poll is answered without a burst being sent, as a driver's first question is.
    const auto frame = [](std::uint8_t messageClass, std::uint8_t id, const QByteArray& payload) {
        std::string bytes;
        ubx::TFrameWriter writer(bytes, messageClass, id, static_cast<std::size_t>(payload.size()));
        std::copy(payload.begin(), payload.end(), writer.Payload());
        writer.Finish();
        return QByteArray::fromStdString(bytes);
    };
    QVERIFY(reader.Write(frame(0x0A, 0x04, {})));
    QByteArray heard;
    QVERIFY(QTest::qWaitFor([&] { return (heard += reader.TakeWaiting()).contains("MOD=ZED-F9P"); }, kWaitTimeoutMs));
    QVERIFY(heard.startsWith(QByteArray("\xB5\x62\x0A\x04", 4)));

    // CFG-RATE to 200 ms: acknowledged, and the change is told to the window's channel.
    QVERIFY(reader.Write(frame(0x06, 0x08, QByteArray("\xC8\x00\x01\x00\x01\x00", 6))));
    const QByteArray ack = frame(0x05, 0x01, QByteArray("\x06\x08", 2));
    QVERIFY(QTest::qWaitFor([&] { return (heard += reader.TakeWaiting()).contains(ack); }, kWaitTimeoutMs));
    QCOMPARE(configured.count(), 1);
    QVERIFY2(configured.front().front().toString().contains(QStringLiteral("200 ms")),
             qPrintable(configured.front().front().toString()));
}

QTEST_MAIN(TOutputTest)
void TOutputTest::baudChoicePacesThePortAndCountsWhatTheLineLost()
{
    const QString route = FDirectory->ExecutableDirectory() + QStringLiteral("/route.csv");
    QVERIFY(WriteFile(route, LongDecimalRoute()));
    TfrmMain window(FDirectory->RealSeams());
    window.OpenLiveView();
    TLiveView& view = *window.LiveView();
    const auto choose = [](QComboBox* box, const QString& text) {
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    QCOMPARE(view.cmbBaud->currentText(), QStringLiteral("auto"));
    QCOMPARE(window.Player()->LineBaud(), 0U);
    QVERIFY(view.lblLine->text().isEmpty());
    // The generic receiver talks at NMEA 0183's 4800 baud, of its own accord.
    choose(view.cmbReceiver, QStringLiteral("generic-2.3"));
    QCOMPARE(window.Player()->LineBaud(), 4800U);
    QCOMPARE(view.cmbBaud->currentText(), QStringLiteral("auto"));
    QCOMPARE(view.lblLine->text(), QStringLiteral("At 4800 baud the line lost 0 messages, 0 bytes."));

    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    QVERIFY(window.OpenFile(route));
    // The burst of the fixed sky is longer than the 480 bytes a second of the line: its last GSV is lost whole.
    QVERIFY(window.Player()->Step());
    QByteArray sent = ReadBursts(reader, 1);
    QVERIFY2(SentenceFaults(sent).isEmpty(), qPrintable(SentenceFaults(sent)));
    QVERIFY2(sent.size() <= 480 && sent.contains("$GPGSV,3,2,") && !sent.contains("$GPGSV,3,3,"), sent.constData());
    QCOMPARE(window.Player()->LineTally().LostMessages.load(), std::uint64_t{1});
    QVERIFY2(view.lblLine->text().startsWith(QStringLiteral("At 4800 baud the line lost 1 message, ")), qPrintable(view.lblLine->text()));

    // Off: the next burst goes whole, and what the line lost stays told.
    choose(view.cmbBaud, QStringLiteral("off"));
    QCOMPARE(window.Player()->LineBaud(), 0U);
    QVERIFY(window.Player()->Step());
    sent = ReadBursts(reader, 1);
    QVERIFY2(sent.contains("$GPGSV,3,3,"), sent.constData());
    QCOMPARE(window.Player()->LineTally().LostMessages.load(), std::uint64_t{1});
    QVERIFY2(view.lblLine->text().startsWith(QStringLiteral("The line lost 1 message, ")), qPrintable(view.lblLine->text()));

    // A baud chosen holds for the plays opened after it and over another receiver's own.
    choose(view.cmbBaud, QStringLiteral("115200"));
    choose(view.cmbReceiver, QStringLiteral("mtk3339"));
    QVERIFY(window.OpenFile(route));
    QCOMPARE(window.Player()->LineBaud(), 115200U);
    QCOMPARE(view.cmbBaud->currentText(), QStringLiteral("115200"));
    // Back to the receiver's own.
    choose(view.cmbBaud, QStringLiteral("auto"));
    QCOMPARE(window.Player()->LineBaud(), 9600U);
}

#include "tst_output.moc"
