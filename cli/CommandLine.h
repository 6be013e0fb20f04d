// The command line of norvgps: what it can say, how it is read, and the help that documents it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "port/Network.h"
#include "simulator/NorvGPSSimulator.h"
#include "port/Platform.h"
#include "run/DescriptionCheck.h"
#include "run/RunDescription.h"
#include "run/ScenarioFile.h"
#include "run/StateFields.h"
#include "scenario/StateOptions.h"
#include "scenario/Values.h"

namespace norvgps::cli {

// The state the command line fills is the front-end-neutral one, under its old names here too.
using norvgps::ApplyState;
using norvgps::SentenceNames;
using norvgps::TLatitudeOption;
using norvgps::TLongitudeOption;
using norvgps::TStateOptions;

// Exit statuses of norvgps.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitBadInput = 2;

using norvgps::MaximumTcpClients;

// --every's default with --route or --replay, and its bounds, as a scenario file has them.
using norvgps::DefaultScenarioEverySeconds;
using norvgps::MaximumEverySeconds;
using norvgps::MinimumEverySeconds;

// A command line that cannot be carried out as written; what() names the option and says why.
using norvgps::TUsageError;

enum class TCommand { Help, Version, Render, Send, Ports, Receivers, Ctl, ManPage, BashCompletion };

using norvgps::MaximumSpeedKmh;
using norvgps::MaximumEchoLength;

// ctl: one request to the control channel of a running receiver.
struct TCtlRequest {
    // Where the receiver listens: its port's Unix socket (default COM5), or a TCP address.
    std::optional<TCommPort> Port;
    std::optional<TEndpoint> Tcp;
    // get, set, pause, resume, rate, route, replay, stop or subscribe.
    std::string Command;
    // set: each state option's name without its dashes, and its text ("true" for a flag).
    std::vector<std::pair<std::string, std::string>> Fields;
    std::optional<double> Rate;
    // route and replay: the file, which ctl reads and sends inline.
    std::string File;
    std::string Format;
    bool Loop = false;
    bool Restamp = false;
    // subscribe: how many bursts to print before ending (none: until stopped).
    std::optional<std::int64_t> Count;
    // fault: the fault in the text form of --fault.
    std::string Fault;
};

struct TCommandLine {
    TCommand Command = TCommand::Help;
    // render and send: the run, as a scenario file would describe it; options given here replace
    // the scenario file's members.
    TRunDescription Run;
    TCtlRequest Ctl;
    // render and send: the scenario file whose members the options given here replace.
    std::optional<std::string> Scenario;
    // render and send: the options typed, by name ("--nmea"), in their order.
    std::vector<std::string> Given;
    // render and send: what the run goes on without (CheckDescription), for standard error.
    std::vector<std::string> Warnings;
};

// Reads the arguments that follow the program name; throws TUsageError. A line that names a
// scenario file is checked as a whole only once the file is applied (ApplyScenarioFile); the
// whole is checked by CheckDescription too, whose warnings the line keeps.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Gives `line` every member of the scenario file that its own options leave out (a route, a log
// or --move replaces all three; --fault replaces the file's faults), then checks the whole line,
// naming what came from the file by its member; throws TUsageError. render takes no outputs but
// the fault log.
void ApplyScenarioFile(TCommandLine& line, const TRunDescription& file);

// The text of --help, documenting every command and option.
std::string HelpText();

// "norvgps <version>", the version set once in the build.
std::string VersionText();

// The manual page norvgps(1) in roff, made from the same tables as HelpText.
std::string ManPageText();

// A bash completion script for norvgps, made from the same tables as HelpText.
std::string BashCompletionText();

// How refused values are shown, and the state options by name, as set reads them too.
using norvgps::Echo;
using norvgps::Escaped;
using norvgps::ReadStateOptions;
using norvgps::StateOptionNames;

} // namespace norvgps::cli
