// UBX framing: sync 0xB5 0x62, class, id, little-endian payload length, payload, and the 8-bit
// Fletcher checksum over class, id, length and payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvgps::ubx {

inline constexpr unsigned char SyncChar1 = 0xB5;
inline constexpr unsigned char SyncChar2 = 0x62;
// Sync, class, id and length before the payload; the checksum after it.
inline constexpr std::size_t HeaderSize = 6;
inline constexpr std::size_t ChecksumSize = 2;
inline constexpr std::size_t FrameOverhead = HeaderSize + ChecksumSize;

struct TChecksum {
    std::uint8_t A = 0;
    std::uint8_t B = 0;
    bool operator==(const TChecksum&) const = default;
};

// The Fletcher checksum of `bytes` (class through payload).
TChecksum ChecksumOf(std::string_view bytes);

// A frame being appended to a string: the header is written at once, the payload zeroed; Finish
// writes the checksum. The string must not be touched in between except through the frame.
class TFrameWriter {
public:
    TFrameWriter(std::string& out, std::uint8_t messageClass, std::uint8_t id, std::size_t payloadLength);
    // The payload's bytes, valid until Finish.
    unsigned char* Payload() { return reinterpret_cast<unsigned char*>(FOut.data() + FStart + HeaderSize); }
    std::size_t PayloadLength() const { return FLength; }
    void Finish();

private:
    std::string& FOut;
    std::size_t FStart;
    std::size_t FLength;
};

// One complete frame at the start of some bytes.
struct TFrameView {
    std::uint8_t Class = 0;
    std::uint8_t Id = 0;
    std::string_view Payload;
    // Sync to checksum.
    std::size_t Size = 0;
};

// The payload length a header of at least HeaderSize bytes claims.
std::size_t PayloadLengthOf(std::string_view header);

// The frame that `bytes` begin with; nothing when they begin otherwise, stop short of the whole
// frame or its checksum is wrong.
std::optional<TFrameView> ReadFrame(std::string_view bytes);

// How many bytes the frame that `bytes` begin with claims (sync to checksum, as its header says,
// at most what is there); 0 when `bytes` do not begin with a UBX header.
std::size_t ClaimedFrameSize(std::string_view bytes);

// `bytes` for a person to read: each whole UBX frame becomes a line naming its message and size
// ("UBX NAV-PVT, 100 bytes"), every other byte stays as it is.
std::string ReadableText(std::string_view bytes);

} // namespace norvgps::ubx
