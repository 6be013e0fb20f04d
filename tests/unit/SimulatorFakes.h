// Small fakes for the simulator's seams. Each fake keeps what it records in a shared
// state object, so a test can still read it after the simulator has taken the fake
// (and after the simulator is gone).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "simulator/NorvGPSSimulator.h"
#include "port/Platform.h"
#include "TempDir.h"
#include "port/VSPortLib_TLB.h"

namespace norvgps::testing {

// What a TRecordingPort was asked to do, and how it answers.
struct TPortScript {
    std::vector<std::string> Calls;    // "DeletePort", "CreatePort(COM5)", "WriteData(12)", ...
    std::vector<std::string> Written;  // the bytes of each WriteData
    bool IsPortOpenResult = false;
    bool CreatePortResult = true;
    bool OpenPortResult = true;
    std::string FailureText = "the port directory is full";
    // When set, WriteData throws std::system_error with this errno value.
    int WriteErrno = 0;
    // What WriteData answers when it does not throw; callers must not examine it.
    std::int32_t WriteResult = -1;
    // What readers wrote, handed out by ReadData oldest first.
    std::string Input;
    // What LastFate tells after a WriteData.
    TBurstFate Fate = TBurstFate::Delivered;
    // How many looks ReaderAttached answers true before a reader has closed the port.
    int AttachedLooks = 0;
    int ReaderLooks = 0;
    // When set, DeletePort throws (to check that the owner's destructor swallows it).
    bool DeletePortThrows = false;
    // Calls other than SetDeleteOnExit and WriteData, for checking activation orders.
    std::vector<std::string> ControlCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string& call : Calls) {
            if (!call.starts_with("SetDeleteOnExit") && !call.starts_with("WriteData")) {
                calls.push_back(call);
            }
        }
        return calls;
    }
};

class TRecordingPort final : public TVSPort {
public:
    explicit TRecordingPort(std::shared_ptr<TPortScript> script) : FScript(std::move(script)) {}
    ~TRecordingPort() override { FScript->Calls.push_back("~TVSPort"); }

    bool CreatePort(const std::string& name) override
    {
        FScript->Calls.push_back("CreatePort(" + name + ")");
        return FScript->CreatePortResult;
    }
    std::int32_t WriteData(const char* data, std::int32_t length) override
    {
        FScript->Calls.push_back("WriteData(" + std::to_string(length) + ")");
        if (FScript->WriteErrno != 0) {
            throw std::system_error(FScript->WriteErrno, std::generic_category(), "write to the port");
        }
        FScript->Written.emplace_back(data, static_cast<std::size_t>(length));
        return FScript->WriteResult;
    }
    std::int32_t ReadData(char* buffer, std::int32_t capacity) override
    {
        const std::size_t count = std::min(FScript->Input.size(), static_cast<std::size_t>(capacity));
        FScript->Input.copy(buffer, count);
        FScript->Input.erase(0, count);
        return static_cast<std::int32_t>(count);
    }
    bool IsPortOpen() override
    {
        FScript->Calls.push_back("IsPortOpen");
        return FScript->IsPortOpenResult;
    }
    bool ClosePort() override
    {
        FScript->Calls.push_back("ClosePort");
        return true;
    }
    bool DeletePort() override
    {
        FScript->Calls.push_back("DeletePort");
        if (FScript->DeletePortThrows) {
            throw std::runtime_error("the port cannot be deleted");
        }
        return true;
    }
    bool OpenPort(const std::string& name) override
    {
        FScript->Calls.push_back("OpenPort(" + name + ")");
        return FScript->OpenPortResult;
    }
    void SetDeleteOnExit(bool value) override
    {
        FScript->Calls.push_back(std::string("SetDeleteOnExit(") + (value ? "true" : "false") + ")");
    }
    TBurstFate LastFate() const override { return FScript->Fate; }
    bool ReaderAttached() const override { return FScript->ReaderLooks++ < FScript->AttachedLooks; }
    std::string FailureReason() const override { return FScript->FailureText; }
    std::string LinkPath() const override { return {}; }
    std::string DevicePath() const override { return {}; }

private:
    std::shared_ptr<TPortScript> FScript;
};

struct TDeviceMapScript {
    std::vector<TSerialDeviceEntry> Entries;
    int Reads = 0;
    // When set, reading throws std::runtime_error with this text (an entry that is not text).
    std::string ReadFailure;
};

class TFakeDeviceMap final : public TSerialDeviceMap {
public:
    explicit TFakeDeviceMap(std::shared_ptr<TDeviceMapScript> script) : FScript(std::move(script)) {}
    std::vector<TSerialDeviceEntry> ReadEntries() const override
    {
        ++FScript->Reads;
        if (!FScript->ReadFailure.empty()) {
            throw std::runtime_error(FScript->ReadFailure);
        }
        return FScript->Entries;
    }

private:
    std::shared_ptr<TDeviceMapScript> FScript;
};

// Hands out its readings in order and repeats the last one; logs "local" or "utc" per reading.
struct TClockScript {
    std::vector<TDateTime> Readings{TDateTime{}};
    std::vector<std::string> Log;
    std::size_t Next = 0;
    // When set, every reading throws std::system_error.
    bool Fails = false;
};

class TSequencedClock final : public TClock {
public:
    explicit TSequencedClock(std::shared_ptr<TClockScript> script) : FScript(std::move(script)) {}
    TDateTime Now() const override { return Take("local"); }
    TDateTime NowUtc() const override { return Take("utc"); }

private:
    TDateTime Take(const char* kind) const
    {
        FScript->Log.emplace_back(kind);
        if (FScript->Fails) {
            throw std::system_error(EINVAL, std::generic_category(), "clock_gettime");
        }
        const std::size_t index = std::min(FScript->Next, FScript->Readings.size() - 1);
        ++FScript->Next;
        return FScript->Readings[index];
    }
    std::shared_ptr<TClockScript> FScript;
};

// Regional settings with a chosen separator; the date and time show which reading they came from.
class TFakeRegionalSettings final : public TRegionalSettings {
public:
    explicit TFakeRegionalSettings(std::string separator = ".") : FSeparator(std::move(separator)) {}
    std::string DecimalSeparator() const override { return FSeparator; }
    std::string ShortDate(const TDateTime& when) const override
    {
        return std::to_string(when.Day) + "/" + std::to_string(when.Month) + "/" + std::to_string(when.Year);
    }
    std::string LongTime(const TDateTime& when) const override
    {
        return std::to_string(when.Hour) + "h" + std::to_string(when.Minute) + "m" + std::to_string(when.Second) +
               "s";
    }

private:
    std::string FSeparator;
};

class TRecordingErrorReport final : public TErrorReport {
public:
    explicit TRecordingErrorReport(std::shared_ptr<std::vector<std::string>> shown) : FShown(std::move(shown)) {}
    void ShowError(const std::string& text) override { FShown->push_back(text); }

private:
    std::shared_ptr<std::vector<std::string>> FShown;
};

// Keeps every burst it is given; also notes "SendBurst(n)" in a port's call list when
// given one, so a test sees where the output came in the order of calls.
class TRecordingOutput final : public TBurstOutput {
public:
    explicit TRecordingOutput(std::shared_ptr<TPortScript> calls = {}) : FCalls(std::move(calls)) {}
    void SendBurst(std::string_view burst) noexcept override
    {
        Bursts.emplace_back(burst);
        if (FCalls) {
            FCalls->Calls.push_back("SendBurst(" + std::to_string(burst.size()) + ")");
        }
    }
    std::vector<std::string> Bursts;

private:
    std::shared_ptr<TPortScript> FCalls;
};

// The real file system, with the executable placed at a chosen path.
class TRelocatedFileSystem final : public TFileSystem {
public:
    explicit TRelocatedFileSystem(std::string executablePath)
        : FExecutablePath(std::move(executablePath)), FReal(MakePosixFileSystem())
    {
    }
    std::string ExecutablePath() const override { return FExecutablePath; }
    void AppendToFile(const std::string& path, std::string_view data) override { FReal->AppendToFile(path, data); }

private:
    std::string FExecutablePath;
    std::unique_ptr<TFileSystem> FReal;
};

// Everything a simulator under test is given, with the fakes' states at hand.
struct TSimulatorRig {
    std::shared_ptr<TPortScript> Port = std::make_shared<TPortScript>();
    std::shared_ptr<TDeviceMapScript> Map = std::make_shared<TDeviceMapScript>();
    std::shared_ptr<TClockScript> Clock = std::make_shared<TClockScript>();
    std::shared_ptr<std::vector<std::string>> Shown = std::make_shared<std::vector<std::string>>();
    std::string DecimalSeparator = ".";
    // Where the simulator believes its executable is; the log goes beside it.
    std::string ExecutablePath = "/nonexistent/norvgps-test/bin/NorvGPSDemo";

    std::unique_ptr<TNorvGPSSimulator> Make() const
    {
        TSimulatorSeams seams;
        seams.Port = std::make_unique<TRecordingPort>(Port);
        seams.DeviceMap = std::make_unique<TFakeDeviceMap>(Map);
        seams.Clock = std::make_unique<TSequencedClock>(Clock);
        seams.Regional = std::make_unique<TFakeRegionalSettings>(DecimalSeparator);
        seams.ErrorReport = std::make_unique<TRecordingErrorReport>(Shown);
        seams.FileSystem = std::make_unique<TRelocatedFileSystem>(ExecutablePath);
        return std::make_unique<TNorvGPSSimulator>(std::move(seams));
    }
};

} // namespace norvgps::testing
