/*
 * Tests the sync, header, length and checksum in turn, so garbage is refused as early as its bytes
 * allow.
 */
#include "ubx/Scanner.h"

namespace norvgps::ubx {

TScanResult ScanFrame(std::string_view bytes) {
    if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != SyncChar1) {
        return {};
    }
    // A lone first sync byte passes, as the second may still come.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[1]) != SyncChar2) {
        return {};
    }
    if (bytes.size() < HeaderSize) {
        return {TScanStep::NeedMore, {}};
    }
    const std::size_t length = PayloadLengthOf(bytes);
    if (length > MaxCommandPayload) {
        return {};
    }
    if (bytes.size() < FrameOverhead + length) {
        return {TScanStep::NeedMore, {}};
    }
    if (const std::optional<TFrameView> frame = ReadFrame(bytes)) {
        return {TScanStep::Frame, *frame};
    }
    // The whole length was there, so waiting cannot mend it.
    return {};
}

} // namespace norvgps::ubx
