// TCP fan-out under a steady sending loop: many loopback clients read every burst
// while the loop sends on wall-clock deadlines. Reports how late each send finished
// (its lateness: the time SendData returned minus its deadline) and whether every
// client received every burst, byte for byte.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "port/Network.h"
#include "simulator/NetworkOutput.h"
#include "simulator/NorvGPSSimulator.h"
#include "port/NullPort.h"
#include "port/Ticker.h"

namespace {

using namespace std::chrono_literals;
using norvgps::TTicker;

constexpr int ClientCount = 100;
constexpr auto BurstInterval = 100ms;  // ten bursts a second
constexpr auto DrainLimit = 20s;       // how long the clients may take to read the last bursts
constexpr double MillisecondsPerSecond = 1000.0;

// FNV-1a over a byte stream, so that each client's stream is compared without keeping it.
struct TStreamHash {
    static constexpr std::uint64_t Offset = 14695981039346656037ULL;
    static constexpr std::uint64_t Prime = 1099511628211ULL;
    std::uint64_t Value = Offset;
    std::uint64_t Bytes = 0;

    // Works byte by byte, so the result does not depend on how the stream is cut: a burst hashed
    // whole matches the same burst received in three pieces. The unsigned cast keeps bytes from
    // 0x80 up from being sign-extended into the high bits where char is signed.
    void Add(const char* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            Value = (Value ^ static_cast<unsigned char>(data[i])) * Prime;
        Bytes += size;
    }
};

// Records the stream of every burst the simulator sends, as a client should see it.
class TSentStream final : public norvgps::TBurstOutput {
public:
    void SendBurst(std::string_view burst) noexcept override
    {
        Hash.Add(burst.data(), burst.size());
        ++Bursts;
    }
    TStreamHash Hash;
    std::int64_t Bursts = 0;
};

// Returns a connected, blocking descriptor that the caller must close, or -1 with nothing left
// open.
int ConnectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

std::unique_ptr<norvgps::TNorvGPSSimulator> MakePortlessSimulator()
{
    norvgps::TSimulatorSeams seams;
    seams.Port = norvgps::MakeNullPort();
    seams.DeviceMap = norvgps::MakeEmptySerialDeviceMap();
    auto simulator = std::make_unique<norvgps::TNorvGPSSimulator>(std::move(seams));
    simulator->SetNMEALog(false);
    simulator->SetMessageAlert(false);
    simulator->SetLatitude_Degree(48);
    simulator->SetLatitude_Minute(7);
    simulator->SetLongitude_Degree(11);
    simulator->SetLongitude_Minute(31);
    return simulator;
}

// Argument: seconds of sending.
void BM_TcpFanoutHundredClients(benchmark::State& state)
{
    const auto seconds = state.range(0);
    // The division of durations gives a plain count, 10, so 30 seconds make 300 bursts.
    const auto bursts = seconds * (1s / BurstInterval);
    // The ticker blocks SIGINT and SIGTERM, so it comes before any thread, as in the command.
    const auto ticker = norvgps::MakeSignalTicker();
    norvgps::TTcpServerOptions options;
    options.Listen = norvgps::ParseListenEndpoint("0");
    const auto server = norvgps::MakeTcpBurstServer(std::move(options));
    const auto simulator = MakePortlessSimulator();
    norvgps::TNetworkOutput output(*server);
    TSentStream sent;
    simulator->AttachOutput(&output);
    simulator->AttachOutput(&sent);

    std::vector<int> clients;
    for (int i = 0; i < ClientCount; ++i)
        clients.push_back(ConnectLoopback(server->ListenPort()));
    if (std::count(clients.begin(), clients.end(), -1) != 0) {
        state.SkipWithError("a loopback client could not connect");
        return;
    }
    // A connect can succeed while the connection still sits in the listen backlog, so wait until
    // the server counts each client; otherwise the first bursts could miss some. When the wait
    // runs out, the run goes on regardless.
    const auto acceptDeadline = std::chrono::steady_clock::now() + DrainLimit;
    while (server->ClientCount() < clients.size() && std::chrono::steady_clock::now() < acceptDeadline)
        std::this_thread::sleep_for(1ms);
    simulator->Open();

    // Sized before the thread starts and written only by it; the totals are read here after the
    // join, so they need no lock.
    std::vector<TStreamHash> received(clients.size());
    // The maximum stands for "not known yet": no client can reach it, so the reader cannot finish
    // while bursts are still being sent.
    std::atomic<std::uint64_t> expectedBytes{UINT64_MAX};
    std::thread reading([&] {
        std::vector<pollfd> fds;
        for (const int fd : clients)
            fds.push_back({fd, POLLIN, 0});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds) + DrainLimit;
        char buffer[16 * 1024];
        for (;;) {
            const bool all = std::all_of(received.begin(), received.end(),
                                         [&](const TStreamHash& hash) { return hash.Bytes >= expectedBytes; });
            if (all || std::chrono::steady_clock::now() >= deadline)
                return;
            // The 100 ms timeout brings the loop back to the checks above even when no data
            // arrives.
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            // One read per ready socket each round keeps a busy client from holding up the others;
            // what is left makes the next poll return at once. A closed socket's entry becomes -1,
            // which poll ignores, while clients keeps the descriptor for closing. A client closed
            // short keeps this thread running until its deadline.
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) == 0)
                    continue;
                const auto got = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0)
                    received[i].Add(buffer, static_cast<std::size_t>(got));
                else if (got == 0)
                    fds[i].fd = -1;  // closed by the server: the count below shows it
            }
        }
    });

    std::vector<double> lateness;
    std::vector<double> wakeLateness;
    std::vector<double> sendTimes;
    std::int64_t failures = 0;
    for (auto _ : state) {
        const TTicker::TTimePoint start = ticker->Now() + BurstInterval;
        for (std::int64_t slot = 0; slot < bursts; ++slot) {
            // Counted from start, not from the previous send, so one late burst does not shift the
            // later deadlines: slot 3 is due 300 ms after start.
            const auto deadline = start + slot * BurstInterval;
            if (!ticker->WaitUntil(deadline))
                break;
            // Splits the lateness in two: waking 0.2 ms after the deadline and finishing at 1.7 ms
            // records 1.7 late, 0.2 waking and 1.5 sending.
            const auto woke = ticker->Now();
            failures += simulator->SendData() ? 0 : 1;
            const auto done = ticker->Now();
            lateness.push_back(std::chrono::duration<double>(done - deadline).count() * MillisecondsPerSecond);
            wakeLateness.push_back(std::chrono::duration<double>(woke - deadline).count() * MillisecondsPerSecond);
            sendTimes.push_back(std::chrono::duration<double>(done - woke).count() * MillisecondsPerSecond);
        }
    }
    // Must come before the join: it gives the reader its real finishing total, also when a stop
    // request ended the loop early.
    expectedBytes = sent.Hash.Bytes;
    reading.join();
    // Both outputs are destroyed before the simulator, which was declared first, so they are
    // detached while they still exist.
    simulator->DetachOutput(&output);
    simulator->DetachOutput(&sent);

    int complete = 0;
    // The reader stops at this many bytes or more, but here the count must be equal, and the hash
    // catches changed or reordered bytes.
    for (const auto& hash : received)
        complete += (hash.Bytes == sent.Hash.Bytes && hash.Value == sent.Hash.Value) ? 1 : 0;
    for (const int fd : clients)
        ::close(fd);

    state.counters["bursts"] = static_cast<double>(sent.Bursts);
    state.counters["clients"] = static_cast<double>(clients.size());
    state.counters["clients_with_every_burst"] = complete;
    state.counters["send_failures"] = static_cast<double>(failures);
    state.counters["late_p50_ms"] = Percentile(lateness, 0.50);
    state.counters["late_p99_ms"] = Percentile(lateness, 0.99);
    state.counters["late_max_ms"] = Percentile(lateness, 1.0);
    // Where the lateness comes from: waking up late, or the send itself (rendering and fan-out).
    state.counters["wake_p99_ms"] = Percentile(wakeLateness, 0.99);
    state.counters["send_p50_ms"] = Percentile(sendTimes, 0.50);
    state.counters["send_p99_ms"] = Percentile(sendTimes, 0.99);
    state.counters["burst_bytes"] = sent.Bursts > 0 ? static_cast<double>(sent.Hash.Bytes) / static_cast<double>(sent.Bursts) : 0.0;
}

// One iteration is the whole run. A second would send for 60 seconds in all, while the reader
// gives up after 30 + 20. Real time is reported because the loop mostly sleeps.
BENCHMARK(BM_TcpFanoutHundredClients)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
