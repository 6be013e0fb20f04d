// The window's control channel: a set through the socket fills the window's fields and the
// simulator, so the next burst shows what the window shows; a refused set changes nothing; rate,
// pause, resume, route, replay, stop and fault steer the window's player as they steer send's.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/Application.h"
#include "GuiTestSupport.h"
#include "app/LiveView.h"
#include "app/WindowControl.h"
#include "app/TrackPanel.h"
#include "app/WindowPlayer.h"

using namespace norvgps;
using namespace norvgps::test;

namespace {

// A client of the socket that never blocks, so the test can keep the window's events flowing.
class TSocketClient {
public:
    // The connect is made while the socket still blocks, so its result is final; O_NONBLOCK comes
    // afterwards. A Unix stream connect completes once it is queued at the listener, without
    // waiting for an accept, so it does not need the window's events to run.
    explicit TSocketClient(const QString& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the array holds leaves the zero from the initialiser at the
        // end, so the path stays terminated.
        std::strncpy(address.sun_path, path.toStdString().c_str(), sizeof address.sun_path - 1);
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FConnected = ::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(FFd, F_SETFL, O_NONBLOCK);
    }
    ~TSocketClient() { ::close(FFd); }
    TSocketClient(const TSocketClient&) = delete;
    TSocketClient& operator=(const TSocketClient&) = delete;

    bool Connected() const { return FConnected; }
    // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of a SIGPIPE that
    // would end the test program. The caller supplies the newline that ends a command.
    void Write(const std::string& line) { FWritten = ::send(FFd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()); }
    bool Written() const { return FWritten; }
    // A whole line when one has come; empty otherwise.
    std::string TakeLine()
    {
        char chunk[4096];
        // Drains the socket until recv reports nothing waiting or the peer's end. Bytes after the
        // first newline, or a line still incomplete, stay in FBuffer for the next call.
        for (ssize_t got; (got = ::recv(FFd, chunk, sizeof chunk, 0)) > 0;)
            FBuffer.append(chunk, static_cast<std::size_t>(got));
        const auto end = FBuffer.find('\n');
        if (end == std::string::npos)
            return {};
        std::string line = FBuffer.substr(0, end);
        FBuffer.erase(0, end + 1);
        return line;
    }
    // The next line, waiting while the window's events run.
    std::string Answer()
    {
        std::string line;
        // qWaitFor runs the event loop between tries, which lets the window read the command and
        // answer it on this same thread. A blocking read here would stall both sides. An empty
        // result means the timeout passed.
        if (!QTest::qWaitFor([&] { return !(line = TakeLine()).empty(); }, kWaitTimeoutMs))
            return {};
        return line;
    }

private:
    int FFd = -1;
    bool FConnected = false;
    bool FWritten = false;
    std::string FBuffer;
};

// A timed route due north from 10 N 20 E: a minute of latitude in a minute.
const std::string kRouteCsv = "lat,lon,time\\n10,20,2024-05-01T00:00:00Z\\n10.0166667,20,2024-05-01T00:01:00Z\\n";

// The next burst a subscriber hears, as its GGA fields; empty when none came.
QStringList NextGga(TSocketClient& subscriber)
{
    // Events of other kinds are skipped, and the timeout starts anew for each line waited for. The
    // empty line has to be caught before the parse, which would throw on it. A burst without a GGA
    // also gives an empty list.
    for (;;) {
        const std::string line = subscriber.Answer();
        if (line.empty())
            return {};
        const auto event = nlohmann::json::parse(line);
        if (event.value("event", std::string()) == "burst")
            return SentenceFields(QByteArray::fromStdString(event["text"].get<std::string>()), QStringLiteral("$GPGGA"));
    }
}

// A log sentence with its checksum.
std::string Sentence(const std::string& body)
{
    // The body starts with its dollar sign and stops before the star; the line end is left to the
    // caller.
    return body + "*" + TNorvGPSSimulator::CalcChecksum(body);
}

// A GGA of a log at `time` (hhmmss.ss) and latitude `minutes` north of 48 degrees.
std::string LogGga(const std::string& time, const std::string& minutes)
{
    // The minutes are pasted straight behind the 48, so they need two digits before the point:
    // "07.2500" gives 4807.2500, while "7.25" would give 487.25, which reads as 4 degrees.
    return Sentence("$GPGGA," + time + ",48" + minutes + ",N,01131.0,E,1,8,1,5,M,0,M,,") + "\r\n";
}

// The next burst event a subscriber hears; null when none came.
nlohmann::json NextEvent(TSocketClient& subscriber)
{
    for (;;) {
        const std::string line = subscriber.Answer();
        // The null returned here becomes a JSON null, which callers test with is_null before they
        // read any member.
        if (line.empty())
            return nullptr;
        auto event = nlohmann::json::parse(line);
        if (event.value("event", std::string()) == "burst")
            return event;
    }
}

// The latitude in signed degrees that the GGA of an event's text gives; NaN without one.
double GgaLatitude(const nlohmann::json& event)
{
    const QStringList gga = SentenceFields(QByteArray::fromStdString(event["text"].get<std::string>()), QStringLiteral("$GPGGA"));
    if (gga.size() < 4 || gga[2].isEmpty())
        return std::nan("");
    // The field packs degrees and minutes as ddmm.mmmm: 4831.5000 gives 48 whole degrees and 31.5
    // minutes, so 48 + 31.5 / 60 = 48.525.
    const double ddmm = gga[2].toDouble();
    const double degrees = std::floor(ddmm / 100.0) + std::fmod(ddmm, 100.0) / 60.0;
    return gga[3] == QStringLiteral("S") ? -degrees : degrees;
}

// What the port gives from now on, read while the window's events (and so its play) run, up to
// a whole RMC sentence; empty after the timeout. A burst written from the receiver's report ends
// with no empty line, so the first burst read is told by its sentences.
QByteArray ReadThroughRmc(TPortReader& reader)
{
    const QByteArray rmc = QByteArrayLiteral("$GPRMC");
    QByteArray read;
    // Every try adds to the same buffer, so sentences ahead of the RMC are returned too; callers
    // read the GGA from them. The line end is searched from the RMC onwards, because an earlier
    // sentence's CR LF would pass a half-received RMC as whole.
    const auto whole = [&] {
        read += reader.TakeWaiting();
        const qsizetype at = read.indexOf(rmc);
        return at >= 0 && read.indexOf("\r\n", at) >= 0;
    };
    if (!QTest::qWaitFor(whole, kWaitTimeoutMs))
        return {};
    return read;
}

} // namespace

// Drives a real window through its socket and checks the answers, the fields, the player and the
// port's bytes against each other. Qt Test calls init and cleanup around each test function and
// each data row, so every case starts with a fresh directory, window and socket, and no play or
// setting carries over. Commands are single JSON lines. Most cases keep one connection for
// commands and, where bursts matter, a second for subscribed events, so answers and events do not
// mix in one stream.
class TControlTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first window is built; QTEST_MAIN has created the application object
    // by then.
    void initTestCase() { SetUpApplication(); }
    void init();
    void cleanup();
    void setFillsTheFieldsAndTheNextBurst();
    void setReadsBackWhileARoutePlaysAsSendReadsIt();
    void refusedSetChangesNothing();
    void socketIsOwnerOnlyAndGoesWithTheWindow();
    void routePlaysAtTheRateSent();
    void routeSentIsDrawnAheadInTheOpenView();
    void pauseHoldsTheLastFixWithARunningClockAndResumeGoesOn();
    void replaySendsTheLogByteForByte();
    void stopHoldsThePointTheRouteHadReached();
    void outageReachesTheNextPlayedBurstsAndTheView();
    void badFaultIsRefusedNamingItsMember();
    // Qt Test pairs this slot with the test of the same name by its suffix and calls it for the
    // rows; it is not run as a test itself.
    void badFaultIsRefusedNamingItsMember_data();
    void replayEventsCarryTheirOwnBurstsPosition();
    void getShowsTheMembersSendShows();
    void setBaudPacesTheWindowsLineAndGetTellsIt();
    void replayKeepsTheLogsGapsOnTheWallClock();

private:
    // The socket lies beside the port's link and carries the port's name, so COM5 here has to
    // match the default of LinkPath.
    QString SocketPath() const { return FDirectory->PortDirectory() + QStringLiteral("/COM5.ctl"); }

    // Declared before the window so that it is destroyed after it, the same order cleanup uses.
    std::unique_ptr<TTestDirectory> FDirectory;
    std::unique_ptr<TfrmMain> FWindow;
};

void TControlTest::init()
{
    // The directory comes first: it redirects the settings the window will use and supplies the
    // seams the window is built on.
    FDirectory = std::make_unique<TTestDirectory>();
    QVERIFY(FDirectory->IsValid());
    FWindow = std::make_unique<TfrmMain>(FDirectory->RealSeams());
    // The window holds the channel through Companion, so the socket's life is tied to the
    // window's. Tests connect right after init, so the channel has to be open by the time this
    // function returns.
    FWindow->Companion =
        std::make_shared<TWindowChannel>(OpenWindowChannel(*FWindow, FDirectory->PortDirectory().toStdString()));
    FWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
}

void TControlTest::cleanup()
{
    // The window goes first, while the directory with its port link, socket and log still exists;
    // the temporary directory then removes itself with its contents.
    FWindow.reset();
    FDirectory.reset();
}

void TControlTest::setFillsTheFieldsAndTheNextBurst()
{
    // The subscriber hears the burst event while the other connection sees nothing but answers to
    // its own commands, so each Answer below has one possible meaning.
    TSocketClient subscriber(SocketPath());
    TSocketClient client(SocketPath());
    QVERIFY(subscriber.Connected() && client.Connected());
    subscriber.Write("{\"cmd\":\"subscribe\"}\n");
    QCOMPARE(subscriber.Answer(), std::string(R"({"ok":true})"));

    // The newline that ends the command stands in an ordinary literal, because a raw string would
    // send a backslash and an n instead.
    client.Write(R"({"cmd":"set","lat":"12:34:56S","lon":"001:02:03W","heading":45,"speed-kmh":30,"altitude":100})"
                 "\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QCOMPARE(FWindow->efLatDeg->Value(), 12);
    QCOMPARE(FWindow->efLatMin->Value(), 34);
    QCOMPARE(FWindow->efLatSec->Value(), 56);
    QCOMPARE(FWindow->cmbLat->currentText(), QStringLiteral("South"));
    QCOMPARE(FWindow->efLongDeg->Value(), 1);
    QCOMPARE(FWindow->efLongMin->Value(), 2);
    QCOMPARE(FWindow->efLongSec->Value(), 3);
    QCOMPARE(FWindow->cmbLong->currentText(), QStringLiteral("West"));
    QCOMPARE(FWindow->efHeading->Value(), 45);
    QCOMPARE(FWindow->efSpeed->Value(), 30);
    QCOMPARE(FWindow->efAltitude->Value(), 100);

    // Opened before the click, so the reader is in place when the burst is written. ReadBurst runs
    // no window events, so the click itself has to set the burst on its way.
    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    FWindow->btnTransmit->click();
    const QByteArray burst = reader.ReadBurst();
    // Seconds become decimal minutes: 34 + 56 / 60 = 34.9333 behind the 12 degrees, and 2 + 3 / 60
    // = 2.0500 behind 001. The slice skips the sentence's identifier.
    QCOMPARE(SentenceFields(burst, QStringLiteral("$GPGLL")).mid(1, 4),
             QStringList({QStringLiteral("1234.9333"), QStringLiteral("S"), QStringLiteral("00102.0500"), QStringLiteral("W")}));
    const auto event = nlohmann::json::parse(subscriber.Answer());
    QCOMPARE(event["event"].get<std::string>(), std::string("burst"));
    QCOMPARE(QByteArray::fromStdString(event["text"].get<std::string>()), burst);

    client.Write("{\"cmd\":\"get\"}\n");
    const auto state = nlohmann::json::parse(client.Answer());
    QCOMPARE(state["heading"].get<double>(), 45.0);
    // One click, one burst: the set alone must not have sent anything.
    QCOMPARE(state["bursts"].get<int>(), 1);
}

void TControlTest::setReadsBackWhileARoutePlaysAsSendReadsIt()
{
    TSocketClient client(SocketPath());
    QVERIFY(client.Connected());
    // The route's line breaks are a backslash and an n in the string, so JSON turns them into
    // newlines only after the command has arrived as a single line.
    client.Write("{\"cmd\":\"route\",\"content\":\"" + kRouteCsv + "\",\"format\":\"csv\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    // Waits for a burst to leave, so the set below lands in a play that is already running.
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Player()->Snapshot().Bursts > 0, kWaitTimeoutMs);
    // The fields show the speed to the whole km/h; what the set gave stays exact, as in send.
    client.Write(R"({"cmd":"set","speed-kmh":36.5,"heading":12.25})"
                 "\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QCOMPARE(FWindow->efSpeed->Value(), 37);
    client.Write("{\"cmd\":\"get\"}\n");
    const auto state = nlohmann::json::parse(client.Answer());
    // The field was rounded to 37, so reading 36.5 back shows that get does not take its speed
    // from the field.
    QCOMPARE(state["speed-kmh"].get<double>(), 36.5);
    QCOMPARE(state["heading"].get<double>(), 12.25);
}

void TControlTest::refusedSetChangesNothing()
{
    TSocketClient client(SocketPath());
    QVERIFY(client.Connected());
    // The heading is valid and stands before the bad latitude. It must still not be applied, so
    // the whole command has to be checked before any member takes effect.
    client.Write("{\"cmd\":\"set\",\"heading\":45,\"lat\":\"91:00:00N\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":false,"error":"Latitude Degree must be between 0 and 90."})"));
    QCOMPARE(FWindow->efHeading->Value(), 0);
    // Field and simulator are checked separately, since a set writes to both and either could have
    // been changed alone.
    QCOMPARE(FWindow->NorvGPSSimulator->Heading(), 0.0);
    client.Write("{\"cmd\":\"set\",\"strict\":\"yes\"}\n");
    QVERIFY(client.Answer().find("must be true or false") != std::string::npos);
}

void TControlTest::socketIsOwnerOnlyAndGoesWithTheWindow()
{
    struct stat status {};
    // lstat does not follow links, so a symbolic link to a socket would fail the type check below.
    QCOMPARE(::lstat(SocketPath().toStdString().c_str(), &status), 0);
    QVERIFY(S_ISSOCK(status.st_mode));
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so none of those may be set either.
    QCOMPARE(status.st_mode & 07777, 0600U);
    // Only the window goes here; the directory lives on until cleanup. The missing socket is
    // therefore the window's doing and not that of the directory's removal.
    FWindow.reset();
    QCOMPARE(::lstat(SocketPath().toStdString().c_str(), &status), -1);
}

void TControlTest::routePlaysAtTheRateSent()
{
    TSocketClient subscriber(SocketPath());
    TSocketClient client(SocketPath());
    QVERIFY(subscriber.Connected() && client.Connected());
    // Two commands go out in one write, and their answers come back in the same order. Both are
    // refused: 0 lies under the lowest rate, and the content is no route.
    client.Write("{\"cmd\":\"rate\",\"rate\":0}\n{\"cmd\":\"route\",\"content\":\"nonsense\"}\n");
    QVERIFY(client.Answer().find("the rate must be between 0.01 and 10000") != std::string::npos);
    QVERIFY(client.Answer().find("\"ok\":false") != std::string::npos);
    QVERIFY(!FWindow->Player()->Loaded());

    // Subscribed before the route is sent, so the first burst heard is the route's first and the
    // count of twenty below starts at its beginning.
    subscriber.Write("{\"cmd\":\"subscribe\"}\n");
    QCOMPARE(subscriber.Answer(), std::string(R"({"ok":true})"));
    // The rate is given before the route, so the play runs at 20 from its first burst and the
    // nineteen route seconds pass in about one.
    client.Write("{\"cmd\":\"rate\",\"rate\":20}\n{\"cmd\":\"route\",\"content\":\"" + kRouteCsv + "\",\"format\":\"csv\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true,"rate":20.0})"));
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QVERIFY(FWindow->Player()->Playing());
    QCOMPARE(FWindow->Player()->Rate(), 20.0);
    QCOMPARE(FWindow->Player()->FileName(), QStringLiteral("route"));
    QCOMPARE(FWindow->Player()->Route().size(), std::size_t(2));

    QStringList gga;
    for (int burst = 0; burst < 20; ++burst)
        gga = NextGga(subscriber);
    QVERIFY(!gga.isEmpty());
    // The twentieth burst since the route's first: nineteen seconds north, 19/60 of a minute.
    QCOMPARE(gga.mid(2, 2), QStringList({QStringLiteral("1000.3167"), QStringLiteral("N")}));
    client.Write("{\"cmd\":\"get\"}\n");
    const auto state = nlohmann::json::parse(client.Answer());
    QCOMPARE(state["scenario"]["kind"].get<std::string>(), std::string("route"));
    // The length is in seconds, from the first time in the CSV to the last.
    QCOMPARE(state["scenario"]["length"].get<double>(), 60.0);
    QCOMPARE(state["rate"].get<double>(), 20.0);
}

void TControlTest::routeSentIsDrawnAheadInTheOpenView()
{
    // Opened before the route arrives, so the view has to pick the new route up while it is
    // showing.
    FWindow->OpenLiveView();
    TTrackPanel& track = *FWindow->LiveView()->Track;
    QVERIFY(track.RouteAhead().empty());
    TSocketClient client(SocketPath());
    QVERIFY(client.Connected());
    client.Write("{\"cmd\":\"route\",\"content\":\"" + kRouteCsv + "\",\"format\":\"csv\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    // The first track point shows that the view has a receiver position, from which the part still
    // ahead is worked out.
    QVERIFY(QTest::qWaitFor([&track] { return track.TrackSize() > 0; }, kWaitTimeoutMs));
    // From the receiver on the route's first leg to the route's end, a minute of latitude north.
    const std::vector<TGeoPoint> ahead = track.RouteAhead();
    QCOMPARE(ahead.size(), std::size_t(1));
    QCOMPARE(ahead.back().Latitude, 10.0166667);
    QVERIFY(track.Placeholder().isEmpty());
    const QImage image = track.grab().toImage();
    const QPointF here = track.PixelOf({10.0, 20.0});
    // Forty pixels up from the route's start is on the line only when north is up and the route is
    // drawn longer than that. The reach of 3 and tolerance of 30 allow for line width and
    // smoothing.
    QVERIFY(InkNear(image, here + QPointF(0, -40), QColor(110, 110, 110), 3, 30));

    // A stop takes the route away.
    client.Write("{\"cmd\":\"stop\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    // Checked without a wait: the view must have dropped the route by the time the answer is read.
    QVERIFY(track.RouteAhead().empty());
}

void TControlTest::pauseHoldsTheLastFixWithARunningClockAndResumeGoesOn()
{
    TSocketClient subscriber(SocketPath());
    TSocketClient client(SocketPath());
    QVERIFY(subscriber.Connected() && client.Connected());
    client.Write("{\"cmd\":\"rate\",\"rate\":10}\n{\"cmd\":\"route\",\"content\":\"" + kRouteCsv + "\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true,"rate":10.0})"));
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    // The position is in milliseconds of the route. Three seconds in, the receiver has left the
    // starting point, so a hold differs from a return to the start.
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Player()->Position() >= 3 * MillisPerSecond, kWaitTimeoutMs);

    // Subscribed once the pause is answered, so every burst heard is held.
    client.Write("{\"cmd\":\"pause\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    subscriber.Write("{\"cmd\":\"subscribe\"}\n");
    QCOMPARE(subscriber.Answer(), std::string(R"({"ok":true})"));
    const QStringList first = NextGga(subscriber);
    QVERIFY(!first.isEmpty());
    QStringList later;
    for (int burst = 0; burst < 5; ++burst)
        later = NextGga(subscriber);
    QVERIFY(!later.isEmpty());
    // Field 2 is the latitude, which must stand still, and field 1 the time, which must go on.
    // Both have a fixed width, so comparing them as text orders them as numbers would.
    QCOMPARE(later[2], first[2]);
    QVERIFY2(later[1] > first[1], qPrintable(later[1] + QStringLiteral(" after ") + first[1]));
    client.Write("{\"cmd\":\"get\"}\n");
    QCOMPARE(nlohmann::json::parse(client.Answer())["paused"].get<bool>(), true);
    // A paused play still counts as playing; only a stop or the end of the route changes that.
    QVERIFY(FWindow->Player()->Playing());

    client.Write("{\"cmd\":\"resume\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QStringList moved;
    // Several bursts are read because one sent during the pause may still be waiting in the
    // subscriber's queue; the last must lie past the held point.
    for (int burst = 0; burst < 3; ++burst)
        moved = NextGga(subscriber);
    QVERIFY(!moved.isEmpty());
    QVERIFY2(moved[2] > later[2], qPrintable(moved[2] + QStringLiteral(" after ") + later[2]));
}

void TControlTest::replaySendsTheLogByteForByte()
{
    const auto sentence = [](const std::string& body) { return body + "*" + TNorvGPSSimulator::CalcChecksum(body); };
    // Two epochs a tenth of a second apart keep the replay short. The log has no empty line
    // between them, so ReadBurst would never find an end here and the bytes are gathered with
    // TakeWaiting.
    const std::string first = sentence("$GPGGA,080000.00,4807.0,N,01131.0,E,1,8,1,5,M,0,M,,");
    const std::string second = sentence("$GPGGA,080000.10,4807.1,N,01131.0,E,1,8,1,5,M,0,M,,");
    TSocketClient client(SocketPath());
    QVERIFY(client.Connected());
    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    // dump escapes the log's CR LF pairs, so the request stays on one line whatever the content
    // holds.
    nlohmann::json request = {{"cmd", "replay"}, {"content", first + "\r\n" + second + "\r\n"}};
    client.Write(request.dump() + "\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QTRY_VERIFY_WITH_TIMEOUT(!FWindow->Player()->Playing(), kWaitTimeoutMs);
    QByteArray read;
    // The 4 counts the two CR LF pairs. Bytes may come in pieces, so each try appends to what was
    // read before.
    QTRY_VERIFY_WITH_TIMEOUT((read += reader.TakeWaiting()).size() >= qsizetype(first.size() + second.size() + 4),
                             kWaitTimeoutMs);
    QCOMPARE(read, QByteArray::fromStdString(first + "\r\n" + second + "\r\n"));
    QCOMPARE(FWindow->Player()->FileName(), QStringLiteral("replay"));
}

void TControlTest::stopHoldsThePointTheRouteHadReached()
{
    TSocketClient subscriber(SocketPath());
    TSocketClient client(SocketPath());
    QVERIFY(subscriber.Connected() && client.Connected());
    client.Write("{\"cmd\":\"rate\",\"rate\":10}\n{\"cmd\":\"route\",\"content\":\"" + kRouteCsv + "\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true,"rate":10.0})"));
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Player()->Position() >= 3 * MillisPerSecond, kWaitTimeoutMs);
    client.Write("{\"cmd\":\"stop\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    subscriber.Write("{\"cmd\":\"subscribe\"}\n");
    QCOMPARE(subscriber.Answer(), std::string(R"({"ok":true})"));
    const QStringList stopped = NextGga(subscriber);
    QStringList later;
    for (int burst = 0; burst < 3; ++burst)
        later = NextGga(subscriber);
    QVERIFY(!stopped.isEmpty() && !later.isEmpty());
    QCOMPARE(later[2], stopped[2]);
    // 1000.0000 is the latitude at the start of the route, so the held point must lie north of it:
    // stopping keeps the point reached.
    QVERIFY2(stopped[2] > QStringLiteral("1000.0000"), qPrintable(stopped[2]));
    // The fields show the point the receiver keeps sending.
    QCOMPARE(FWindow->efLatDeg->Value(), 10);
    // Pads the minutes to two digits and compares degrees and minutes alone: a field of 0 gives
    // "1000", the first four characters of a latitude such as 1000.0500.
    QCOMPARE(QStringLiteral("10%1").arg(FWindow->efLatMin->Value(), 2, 10, QLatin1Char('0')), stopped[2].left(4));
    client.Write("{\"cmd\":\"get\"}\n");
    QCOMPARE(nlohmann::json::parse(client.Answer())["scenario"]["kind"].get<std::string>(), std::string("fixed"));
    QVERIFY(FWindow->Player()->Route().empty());
}

// The route's bursts, at ten a second, before and after an outage given without a start: the
// answer gives its span, the first burst read after it has no fix (written in NMEA 2.3, since the
// simulator's own burst always reports one), and the live view says so.
void TControlTest::outageReachesTheNextPlayedBurstsAndTheView()
{
    FWindow->OpenLiveView();
    TSocketClient client(SocketPath());
    QVERIFY(client.Connected());
    TPortReader reader(FDirectory->LinkPath());
    QVERIFY(reader.IsOpen());
    client.Write("{\"cmd\":\"rate\",\"rate\":10}\n{\"cmd\":\"route\",\"content\":\"" + kRouteCsv + "\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true,"rate":10.0})"));
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    // Reads a burst from before the fault as the baseline, with fix quality 1 in field 6.
    const QByteArray before = ReadThroughRmc(reader);
    QCOMPARE(SentenceFields(before, QStringLiteral("$GPGGA")).value(6), QStringLiteral("1"));
    QVERIFY(!FWindow->Player()->ReportRendered());

    client.Write(R"({"cmd":"fault","kind":"outage","duration":30,"reacquisition":4,"fix-2d":3})"
                 "\n");
    const auto answer = nlohmann::json::parse(client.Answer());
    QVERIFY2(answer.value("ok", false), answer.dump().c_str());
    // Without a start in the request the play picks one, which must be a whole second and not
    // before the first.
    const double start = answer["start"].get<double>();
    QVERIFY2(start >= 1.0 && start == std::floor(start), answer.dump().c_str());
    // The span covers all three phases: 30 seconds of outage, 4 of reacquisition and 3 of 2D fix,
    // 37 together.
    QCOMPARE(answer["end"].get<double>() - start, 37.0);
    QCOMPARE(FWindow->Player()->Faults().Timeline().Faults().size(), std::size_t(1));
    QVERIFY(FWindow->Player()->ReportRendered());

    // What left before the answer came is put aside; the next burst is the outage's.
    reader.TakeWaiting();
    const QByteArray burst = ReadThroughRmc(reader);
    const QStringList gga = SentenceFields(burst, QStringLiteral("$GPGGA"));
    QVERIFY2(gga.size() > 6, burst.constData());
    QCOMPARE(gga[6], QStringLiteral("0"));
    // Fields 2 to 5 are latitude, N or S, longitude, and E or W; without a fix they stay in place
    // but empty.
    QCOMPARE(gga.mid(2, 4), QStringList({QString(), QString(), QString(), QString()}));
    QCOMPARE(SentenceFields(burst, QStringLiteral("$GPRMC")).value(2), QStringLiteral("V"));
    // The view follows the bursts through the event loop, so its text is retried instead of read
    // once.
    QTRY_VERIFY2_WITH_TIMEOUT(FWindow->LiveView()->FixState->text().startsWith(QStringLiteral("no fix")),
                              qPrintable(FWindow->LiveView()->FixState->text()), kWaitTimeoutMs);

    // Another route is a new play, with a timeline of its own and the simulator's own bursts.
    client.Write("{\"cmd\":\"route\",\"content\":\"" + kRouteCsv + "\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QVERIFY(FWindow->Player()->Faults().Timeline().Faults().empty());
    QVERIFY(!FWindow->Player()->ReportRendered());
    // Clears bursts of the outage that were still in the port, which would otherwise be read as
    // the new route's.
    reader.TakeWaiting();
    QCOMPARE(SentenceFields(ReadThroughRmc(reader), QStringLiteral("$GPGGA")).value(6), QStringLiteral("1"));
}

void TControlTest::badFaultIsRefusedNamingItsMember_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("error");
    // The answer is compared as raw JSON text, so the quotes around the kind keep their
    // backslashes in the expected error too.
    QTest::newRow("unknown kind") << true << R"({"cmd":"fault","kind":"blackout","duration":5})"
                                  << R"(kind: unknown kind \"blackout\"; the kinds are )";
    QTest::newRow("negative duration") << true << R"({"cmd":"fault","kind":"outage","duration":-5})" << "duration: ";
    QTest::newRow("rate over 1") << true << R"({"cmd":"fault","kind":"drop","duration":5,"rate":1.5})"
                                 << "rate: must be between 0 and 1";
    QTest::newRow("member of another kind") << true << R"({"cmd":"fault","kind":"outage","duration":5,"rate":0.5})"
                                            << "rate: is not a member of outage faults";
    // The request itself is valid, so the lack of a play is the one reason left to refuse it.
    QTest::newRow("nothing playing") << false << R"({"cmd":"fault","kind":"outage","duration":5})"
                                     << "no route, log or scenario file is playing";
}

// A refused fault answers why, naming the member, and leaves the play's timeline as it was.
void TControlTest::badFaultIsRefusedNamingItsMember()
{
    QFETCH(bool, playing);
    QFETCH(QString, request);
    QFETCH(QString, error);
    TSocketClient client(SocketPath());
    QVERIFY(client.Connected());
    if (playing) {
        client.Write("{\"cmd\":\"route\",\"content\":\"" + kRouteCsv + "\"}\n");
        QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    }
    client.Write(request.toStdString() + "\n");
    const QString answer = QString::fromStdString(client.Answer());
    // The expected text has no closing quote, so a row fixes only how the message begins;
    // "duration: " accepts whatever reason follows the member's name.
    const QString refused = QStringLiteral(R"({"ok":false,"error":")") + error;
    QVERIFY2(answer.startsWith(refused), qPrintable(answer));
    QVERIFY(FWindow->Player()->Faults().Timeline().Faults().empty());
    QVERIFY(!FWindow->Player()->ReportRendered());
}

// Each event of a replay tells the position its own burst's sentences give, not the one before.
void TControlTest::replayEventsCarryTheirOwnBurstsPosition()
{
    TSocketClient subscriber(SocketPath());
    TSocketClient client(SocketPath());
    QVERIFY(subscriber.Connected() && client.Connected());
    subscriber.Write("{\"cmd\":\"subscribe\"}\n");
    QCOMPARE(subscriber.Answer(), std::string(R"({"ok":true})"));
    // Neighbouring epochs differ in latitude, the closest pair by 0.001 minute or about 1.7e-5
    // degrees. That is far above the 1e-9 allowed below, so a position lagging one burst behind
    // would be caught. The last epoch jumps back south.
    const std::string log = LogGga("080000.00", "30.0000") + LogGga("080001.00", "30.0010") + LogGga("080002.00", "31.5000") +
                            LogGga("080003.00", "07.2500");
    // At this rate the log's three seconds pass in about 0.15.
    client.Write("{\"cmd\":\"rate\",\"rate\":20}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true,"rate":20.0})"));
    client.Write(nlohmann::json({{"cmd", "replay"}, {"content", log}}).dump() + "\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    for (const double minutes : {30.0, 30.001, 31.5, 7.25}) {
        const nlohmann::json event = NextEvent(subscriber);
        QVERIFY(!event.is_null());
        QCOMPARE(GgaLatitude(event), 48.0 + minutes / 60.0);
        QVERIFY2(std::abs(event["lat"].get<double>() - GgaLatitude(event)) < 1e-9, event.dump().c_str());
    }
}

// A get answers with the members send's get has, the sky and profile of the play among them.
void TControlTest::getShowsTheMembersSendShows()
{
    TSocketClient client(SocketPath());
    QVERIFY(client.Connected());
    client.Write("{\"cmd\":\"route\",\"content\":\"" + kRouteCsv + "\"}\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Player()->Snapshot().Bursts > 0, kWaitTimeoutMs);
    client.Write("{\"cmd\":\"get\"}\n");
    const auto state = nlohmann::json::parse(client.Answer());
    std::vector<std::string> members;
    for (const auto& [name, value] : state.items())
        members.push_back(name);
    // Sorted so that the comparison does not depend on the order of the members in the answer.
    std::sort(members.begin(), members.end());
    // The list is exact both ways: a member missing from get fails and so does an extra one. Keep
    // it in alphabetical order when adding to it.
    const std::vector<std::string> sent{"altitude", "baud", "bursts", "clients", "configuration", "declination", "dgps-age", "dgps-station", "dynamics", "ephemeris", "fix", "geo-height", "gnss", "hdop",
                                        "heading", "lat", "lon", "lost-bytes", "lost-messages", "mag-heading", "mag-variation", "mask", "nmea", "ok",
                                        "paused", "pdop", "port", "protocol", "rate", "readers", "receiver", "scenario", "sentences", "sky",
                                        "speed-kmh", "speed-knots", "strict", "time", "vdop"};
    QCOMPARE(members, sent);
    QCOMPARE(state["sky"].get<std::string>(), std::string("fixed"));
    QCOMPARE(state["nmea"].get<std::string>(), std::string());
    QCOMPARE(state["fix"].get<std::string>(), std::string("gps"));
    QCOMPARE(state["port"].get<std::string>(), std::string("COM5"));
    // 19 characters are a date and time to the second, as in 2024-05-01T00:00:00.
    QVERIFY2(state["time"].get<std::string>().size() >= 19, state.dump().c_str());
}

void TControlTest::setBaudPacesTheWindowsLineAndGetTellsIt()
{
    FWindow->OpenLiveView();
    TSocketClient client(SocketPath());
    QVERIFY(client.Connected());
    // Sends a fresh get each time, so the previous command's answer has to be read before this is
    // called.
    const auto baud = [&client] {
        client.Write("{\"cmd\":\"get\"}\n");
        return nlohmann::json::parse(client.Answer())["baud"].get<unsigned>();
    };
    // 0 stands until a receiver or a set brings a baud.
    QCOMPARE(baud(), 0U);
    // A receiver brings its own baud while the window's choice is the receiver's.
    client.Write(R"({"cmd":"set","receiver":"mtk3339"})" "\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QCOMPARE(baud(), 9600U);
    QCOMPARE(FWindow->Player()->LineBaud(), 9600U);
    // A baud set is the window's choice from then on, shown in the view, whatever receiver comes next.
    client.Write(R"({"cmd":"set","baud":4800})" "\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QCOMPARE(FWindow->LiveView()->cmbBaud->currentText(), QStringLiteral("4800"));
    // The second receiver arrives after an explicit baud, so 4800 must survive in both the answer
    // and the player's line.
    client.Write(R"({"cmd":"set","receiver":"ublox-f9p"})" "\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QCOMPARE(baud(), 4800U);
    QCOMPARE(FWindow->Player()->LineBaud(), 4800U);
}

// The window's timer keeps the player's grid: a log's epochs leave at their own gaps.
void TControlTest::replayKeepsTheLogsGapsOnTheWallClock()
{
    TSocketClient subscriber(SocketPath());
    TSocketClient client(SocketPath());
    QVERIFY(subscriber.Connected() && client.Connected());
    subscriber.Write("{\"cmd\":\"subscribe\"}\n");
    QCOMPARE(subscriber.Answer(), std::string(R"({"ok":true})"));
    // The epochs lie at 0, 0.1 and 1.1 seconds, so the gaps are a short one and then a long one.
    const std::string log = LogGga("080000.00", "07.0000") + LogGga("080000.10", "07.1000") + LogGga("080001.10", "07.2000");
    client.Write(nlohmann::json({{"cmd", "replay"}, {"content", log}}).dump() + "\n");
    QCOMPARE(client.Answer(), std::string(R"({"ok":true})"));
    QVERIFY(!NextEvent(subscriber).is_null());
    QVERIFY(!NextEvent(subscriber).is_null());
    // The clock starts when the second event has been read, which can be a little after it was
    // sent.
    QElapsedTimer gap;
    gap.start();
    const nlohmann::json last = NextEvent(subscriber);
    QVERIFY(!last.is_null());
    // Makes sure the event timed is the third epoch, at 48 + 7.2 / 60 = 48.12 degrees.
    QCOMPARE(GgaLatitude(last), 48.0 + 7.2 / 60.0);
    // A second of the log's time after the epoch before; the loop's own grid took the gap before it.
    QVERIFY2(gap.elapsed() >= 800, qPrintable(QString::number(gap.elapsed())));
}

// Supplies a main that creates the application and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TControlTest)
#include "tst_control.moc"
