// End-to-end latency of a burst on a virtual port: from the call that sends it
// to the moment a reader thread on the slave has read its last byte.
// Reports the median and the 99th percentile in microseconds as counters.
#include <benchmark/benchmark.h>

#include "simulator/NorvGPSSimulator.h"
#include "port/SerialDeviceMap.h"
#include "TempDir.h"
#include "port/VSPortLib_TLB.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using norvgps::testing::TTempDir;
// A fraction of the sorted samples, not a percentage; ReportLatencies multiplies it by the last
// index.
constexpr double kPercentile99 = 0.99;
constexpr std::size_t kReadChunk = 4096;

// Holding the time still keeps the clock from changing the length of a burst. That matters because
// TReaderThread cuts the byte stream by one fixed size, measured from a single rendering before
// the run.
class TFixedClock final : public norvgps::TClock {
public:
    norvgps::TDateTime Now() const override { return {2026, 12, 15, 10, 20, 30, 400}; }
    norvgps::TDateTime NowUtc() const override { return {2026, 12, 15, 9, 20, 30, 400}; }
};

// A reader on the slave that announces when the bytes of each burst have all arrived.
class TReaderThread {
public:
    // `burstSize` must be above zero and must be the exact length of what is sent: Run finds the
    // end of a burst by counting bytes, not by looking at them.
    TReaderThread(const std::string& link, std::size_t burstSize)
        : FFd(::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)), FBurstSize(burstSize) {
        if (FFd < 0 || ::pipe2(FStop, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot open " + link);
        }
        // Started last, once both descriptors are open and the counters are initialised, because
        // Run uses them at once.
        FThread = std::thread([this] { Run(); });
    }
    // The order matters: the join comes before the other two descriptors are closed, so the thread
    // never polls or reads a descriptor that is already gone.
    ~TReaderThread() {
        ::close(FStop[1]);  // wakes the reader, which then ends
        FThread.join();
        ::close(FStop[0]);
        ::close(FFd);
    }

    // Waits until `bursts` whole bursts have been read; returns when the last byte arrived.
    Clock::time_point WaitForBursts(std::uint64_t bursts) {
        std::uint64_t seen = FBursts.load();
        while (seen < bursts) {
            // Returns only once the counter differs from `seen`, so a burst counted between the
            // load and this call is not missed.
            FBursts.wait(seen);
            seen = FBursts.load();
        }
        return Clock::time_point(Clock::duration(FLastByte.load()));
    }

private:
    void Run() {
        std::vector<char> buffer(kReadChunk);
        std::size_t inBurst = 0;
        for (;;) {
            pollfd waits[] = {{FFd, POLLIN, 0}, {FStop[0], POLLIN, 0}};
            // The stop pipe carries no data; closing its write end raises a hang-up in `revents`,
            // which poll reports without being asked for it.
            if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0) {
                return;
            }
            const ssize_t count = ::read(FFd, buffer.data(), buffer.size());
            if (count <= 0) {
                return;
            }
            inBurst += static_cast<std::size_t>(count);
            // A read need not match a burst. With bursts of 500 bytes, a read of 700 completes one
            // and leaves 200 counted towards the next.
            while (inBurst >= FBurstSize) {
                inBurst -= FBurstSize;
                // Stored before the count goes up, so a waiter that sees the new count also sees
                // the time that belongs to it.
                FLastByte = Clock::now().time_since_epoch().count();
                FBursts.fetch_add(1);
                FBursts.notify_one();
            }
        }
    }

    int FFd;
    std::size_t FBurstSize;
    int FStop[2] = {-1, -1};
    std::atomic<std::uint64_t> FBursts{0};
    std::atomic<Clock::rep> FLastByte{0};
    std::thread FThread;
};

void ReportLatencies(benchmark::State& state, std::vector<double>& microseconds) {
    // Without samples the last index, `size() - 1`, would wrap around and `back()` would have no
    // element.
    if (microseconds.empty()) {
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        // Rounds down to a real sample instead of interpolating: of 20,000 samples, 0.5 picks
        // index 9999 and 0.99 picks index 19799.
        return microseconds[static_cast<std::size_t>(fraction * static_cast<double>(microseconds.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(kPercentile99);
    state.counters["max_us"] = microseconds.back();
}

// Times `send` for each iteration until the reader has the whole burst; stops when `send` fails.
void MeasureBursts(benchmark::State& state, TReaderThread& reader, const std::function<bool()>& send) {
    std::vector<double> microseconds;
    std::uint64_t sent = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        // Google Benchmark lets a loop be left early only after SkipWithError, so a `send` that
        // returns false must have called it first.
        if (!send()) {
            break;
        }
        // `sent` counts from the reader's creation, so the reader must be new and see nothing but
        // these bursts.
        const Clock::time_point end = reader.WaitForBursts(++sent);
        const std::chrono::duration<double, std::micro> elapsed = end - start;
        // The library takes seconds: 250 microseconds become 0.00025.
        state.SetIterationTime(elapsed.count() / 1e6);
        microseconds.push_back(elapsed.count());
    }
    ReportLatencies(state, microseconds);
}

void BM_WriteDataToReader(benchmark::State& state) {
    TTempDir temp;
    auto port = norvgps::MakePtyPort({temp.Path().string() + "/vserial", 0600});
    if (!port->CreatePort("COM5")) {
        state.SkipWithError(port->FailureReason().c_str());
        return;
    }
    norvgps::TSimulatorSeams seams;
    seams.Clock = std::make_unique<TFixedClock>();
    norvgps::TNorvGPSSimulator renderer(std::move(seams));
    // Rendered once, outside the timed loop, so the figure covers the write and the read alone.
    const std::string burst = renderer.RenderBurst();
    TReaderThread reader(port->LinkPath(), burst.size());
    MeasureBursts(state, reader, [&] {
        port->WriteData(burst.data(), static_cast<std::int32_t>(burst.size()));
        return true;
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * burst.size()));
}

void BM_SendDataToReader(benchmark::State& state) {
    TTempDir temp;
    const std::string directory = temp.Path().string() + "/vserial";
    norvgps::TSimulatorSeams seams;
    seams.Port = norvgps::MakePtyPort({directory, 0600});
    seams.DeviceMap = norvgps::MakeSerialDeviceMap(directory, temp.Path().string() + "/no-tty");
    seams.Clock = std::make_unique<TFixedClock>();
    norvgps::TNorvGPSSimulator simulator(std::move(seams));
    simulator.Open();
    // Open returns nothing that is examined here, so its success is read from the state; the
    // reader also needs a link to open.
    if (!simulator.Active() || simulator.PortControl().LinkPath().empty()) {
        state.SkipWithError("the simulator did not open its port");
        return;
    }
    // Declared after the simulator and so destroyed before it: the thread has ended and the slave
    // is closed when the port goes away.
    TReaderThread reader(simulator.PortControl().LinkPath(), simulator.RenderBurst().size());
    MeasureBursts(state, reader, [&] {
        if (!simulator.SendData()) {
            state.SkipWithError(simulator.LastFailure().c_str());
            return false;
        }
        return true;
    });
}

// Manual time makes the library use SetIterationTime. The iteration count is fixed so that about
// 200 samples lie above the 99th percentile.
BENCHMARK(BM_WriteDataToReader)->UseManualTime()->Iterations(20'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendDataToReader)->UseManualTime()->Iterations(20'000)->Unit(benchmark::kMicrosecond);

} // namespace
