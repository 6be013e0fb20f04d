// Runs live side by side in one process: each writes into its own virtual port exactly the bytes
// the same run writes alone, in a process of its own.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "port_fixture.h"
#include "run/Run.h"

namespace norvgps {
namespace {

using porttest::TReader;
using testing::TTempDir;

// What `norvgps ARGUMENTS` writes to standard output, run as a process of its own.
std::string AloneOutput(const std::vector<std::string>& arguments) {
    std::string command = NORVGPS_CLI;
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    command += " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        ADD_FAILURE() << "cannot start " << command;
        return {};
    }
    std::string output;
    std::array<char, 4096> block{};
    while (const std::size_t read = std::fread(block.data(), 1, block.size(), pipe.get())) {
        output.append(block.data(), read);
    }
    return output;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Whatever arrived at `reader`, in blocks of 4096 bytes, until `port` has handed over all it holds
// (a paced port gives its bytes at the line's speed) and the reader stayed quiet for a moment.
std::string Drain(const TReader& reader, const TVSPort& port) {
    std::string received;
    std::array<char, 4096> block{};
    for (;;) {
        pollfd status{reader.Fd(), POLLIN, 0};
        if (::poll(&status, 1, 200) <= 0) {
            if (port.Unsent() > 0) {
                continue;
            }
            return received;
        }
        const ssize_t count = ::read(reader.Fd(), block.data(), block.size());
        if (count <= 0) {
            return received;
        }
        received.append(block.data(), static_cast<std::size_t>(count));
    }
}

struct TRunCase {
    std::string Port;
    std::vector<std::string> Arguments;
};

TEST(RunsInOneProcess, EachWritesTheBytesItWritesAlone) {
    TTempDir directory;
    const std::filesystem::path east = directory.Path() / "east.csv";
    const std::filesystem::path north = directory.Path() / "north.csv";
    WriteFile(east, "lat,lon\n48.1172,11.5167\n48.1175,11.5300\n48.1200,11.5400\n");
    WriteFile(north, "lat,lon,alt\n59.3300,18.0600,20\n59.3400,18.0600,25\n");
    // Different receivers, routes, speeds, seeds, faults and ports; each receiver paces its line
    // at its own baud.
    const std::vector<TRunCase> cases{
        {"COM6",
         {"--receiver", "ublox-f9p", "--route", east.string(), "--speed-kmh", "60", "--seed", "11", "--fault",
          "noise,duration=30,preset=urban", "--start", "2024-05-01T12:00:00Z", "--every", "1", "--count", "12"}},
        {"COM7",
         {"--receiver", "teseo-liv4f", "--route", north.string(), "--speed-kmh", "25", "--dynamics", "car", "--seed",
          "5", "--fault", "garble,duration=30,rate=0.2", "--start", "2024-06-01T00:00:00Z", "--every", "0.5",
          "--count", "18"}},
    };

    std::vector<std::unique_ptr<TRun>> runs;
    std::vector<std::unique_ptr<TReader>> readers;
    for (const TRunCase& given : cases) {
        std::vector<std::string> arguments{"send", "--port", given.Port};
        arguments.insert(arguments.end(), given.Arguments.begin(), given.Arguments.end());
        const cli::TCommandLine line = cli::ParseCommandLine(arguments);
        TRunSetup setup;
        setup.Seams.Port = MakePtyPort({directory.Path().string(), 0600});
        runs.push_back(BuildRun(line.Run, TRunServices{}, std::move(setup)));
        TNorvGPSSimulator& simulator = runs.back()->Simulator();
        simulator.Open();
        ASSERT_TRUE(simulator.Active()) << given.Port;
        readers.push_back(std::make_unique<TReader>(simulator.PortControl().LinkPath()));
        ASSERT_TRUE(readers.back()->IsOpen()) << simulator.PortControl().LinkPath();
    }
    // Their bursts interleave, a burst of each in turn, as one loop plays them.
    std::vector<std::string> received(runs.size());
    for (bool going = true; going;) {
        going = false;
        for (std::size_t index = 0; index < runs.size(); ++index) {
            going = runs[index]->Player().Step() || going;
            received[index] += Drain(*readers[index], runs[index]->Simulator().PortControl());
        }
    }
    for (std::size_t index = 0; index < runs.size(); ++index) {
        std::vector<std::string> alone{"render"};
        alone.insert(alone.end(), cases[index].Arguments.begin(), cases[index].Arguments.end());
        const std::string expected = AloneOutput(alone);
        ASSERT_FALSE(expected.empty()) << cases[index].Port;
        EXPECT_EQ(received[index], expected) << cases[index].Port;
        EXPECT_EQ(runs[index]->Player().Bursts(), runs[index]->Options().Count) << cases[index].Port;
    }
    EXPECT_NE(received[0], received[1]);
}

} // namespace
} // namespace norvgps
