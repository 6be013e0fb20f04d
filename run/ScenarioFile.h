// A scenario file: one JSON document holding what a front end can be told (the receiver's state,
// its sentences and profile, a route or a log to replay, the simulated time, the sky, the outputs)
// and a timeline of faults, read into the run description the command line fills too; the file's
// schema is docs/scenario.schema.json.
//
//   {"state": {"lat": "48:07:02N", "lon": 11.5167, "speed-kmh": 80, "strict": true},
//    "move": true, "time": {"every": 1, "count": 60}, "seed": 7,
//    "faults": [{"kind": "outage", "start": 20, "duration": 15}]}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "port/InputFile.h"
#include "run/RunDescription.h"
#include "scenario/InputError.h"

namespace norvgps {

// The largest scenario file read; routes and logs of any size belong in files of their own.
inline constexpr std::uint64_t MaximumScenarioFileBytes = 4ULL * 1024 * 1024;

// A member of a scenario file that cannot be used: what() is "FILE: /json/pointer: reason" (the
// pointer left out when the reason concerns the whole document).
class TScenarioFileError : public TInputError {
public:
    TScenarioFileError(const std::string& file, std::string pointer, std::string reason);
    std::string Pointer;
    std::string Reason;
};

// Reads the scenario document `text`; `path` names the file in messages and is where relative
// file names start from. Throws TScenarioFileError naming the JSON pointer of the first bad member.
TRunDescription ParseScenarioFile(std::string_view text, const std::string& path);

// The JSON pointer of a run's field ("nmea", "replay") in a scenario document, under the name
// `document` gives it ("/profile" for a file that uses the old name), else under its own name.
std::string MemberPointer(const nlohmann::json& document, std::string_view field);

// Reads the scenario file at `path` (at most MaximumScenarioFileBytes); throws TInputError when it
// cannot be read, TScenarioFileError when a member is bad.
TRunDescription ReadScenarioFile(const TInputFileOpener& opener, const std::string& path);

} // namespace norvgps
