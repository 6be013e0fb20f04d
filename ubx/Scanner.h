// Finding UBX frames in bytes a reader wrote: a frame counts once its checksum matches; a sync that
// does not lead to one is given up byte by byte, so that the scan finds the next frame after garbage.
#pragma once

#include <cstddef>
#include <string_view>

#include "ubx/Frame.h"

namespace norvgps::ubx {

// No command a receiver takes carries more; a longer length is garbage, not a frame to wait for.
inline constexpr std::size_t MaxCommandPayload = 1024;

enum class TScanStep : unsigned char {
    // A whole frame with a matching checksum begins the bytes.
    Frame,
    // What is there could still become a frame: wait for more bytes.
    NeedMore,
    // The bytes do not begin a frame: give up their first byte.
    NotAFrame,
};

struct TScanResult {
    TScanStep Step = TScanStep::NotAFrame;
    // Valid for a Frame only.
    TFrameView Frame;
};

// What `bytes` begin with: a frame, the start of one, or no frame (no sync, a length over
// MaxCommandPayload, a wrong checksum).
TScanResult ScanFrame(std::string_view bytes);

} // namespace norvgps::ubx
