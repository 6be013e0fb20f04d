/*
 * Builds UBX frames at the end of a string and recognises them at the start of a byte view.
 * TFrameWriter lays down the header and a zeroed payload, the caller fills the payload, and Finish
 * sums what is there by then, so it must come last and only once. ReadFrame checks sync, length
 * and checksum, in that order. ReadableText applies it along a mixed stream.
 */
#include "ubx/Frame.h"

#include <algorithm>
#include <cstdio>

#include "ubx/Layout.h"

namespace norvgps::ubx {

namespace {

constexpr unsigned ByteBits = 8;
constexpr std::size_t LengthAt = 4;

// Requiring a whole header, not just two bytes, is what lets the callers read the length bytes
// afterwards without a check of their own.
bool BeginsWithSync(std::string_view bytes) {
    return bytes.size() >= HeaderSize && static_cast<unsigned char>(bytes[0]) == SyncChar1 &&
           static_cast<unsigned char>(bytes[1]) == SyncChar2;
}

} // namespace

// The low byte comes first: 58 01 gives 0x58 + 0x100 = 344. The casts keep bytes above 0x7F from
// turning negative.
std::size_t PayloadLengthOf(std::string_view header) {
    return static_cast<unsigned char>(header[LengthAt]) |
           (static_cast<std::size_t>(static_cast<unsigned char>(header[LengthAt + 1])) << ByteBits);
}

TChecksum ChecksumOf(std::string_view bytes) {
    TChecksum sum;
    for (const char c : bytes) {
        sum.A = static_cast<std::uint8_t>(sum.A + static_cast<unsigned char>(c));
        // B adds up the running A, so it also notices bytes that changed places. Both sums wrap at
        // 256.
        sum.B = static_cast<std::uint8_t>(sum.B + sum.A);
    }
    return sum;
}

TFrameWriter::TFrameWriter(std::string& out, std::uint8_t messageClass, std::uint8_t id, std::size_t payloadLength)
    : FOut(out), FStart(out.size()), FLength(payloadLength) {
    out.reserve(FStart + FrameOverhead + payloadLength);
    out += static_cast<char>(SyncChar1);
    out += static_cast<char>(SyncChar2);
    out += static_cast<char>(messageClass);
    out += static_cast<char>(id);
    out += static_cast<char>(payloadLength & 0xFFU);
    out += static_cast<char>((payloadLength >> ByteBits) & 0xFFU);
    out.append(payloadLength, '\0');
}

void TFrameWriter::Finish() {
    // Skips the sync pair and covers the other four header bytes and the payload.
    const TChecksum sum = ChecksumOf(std::string_view(FOut).substr(FStart + 2, HeaderSize - 2 + FLength));
    FOut += static_cast<char>(sum.A);
    FOut += static_cast<char>(sum.B);
}

std::optional<TFrameView> ReadFrame(std::string_view bytes) {
    if (!BeginsWithSync(bytes)) {
        return std::nullopt;
    }
    const std::size_t length = PayloadLengthOf(bytes);
    // Must precede the checksum, whose two bytes are read at the claimed length.
    if (bytes.size() < FrameOverhead + length) {
        return std::nullopt;
    }
    const TChecksum sum = ChecksumOf(bytes.substr(2, HeaderSize - 2 + length));
    const TChecksum sent{static_cast<std::uint8_t>(bytes[HeaderSize + length]),
                         static_cast<std::uint8_t>(bytes[HeaderSize + length + 1])};
    if (sum != sent) {
        return std::nullopt;
    }
    return TFrameView{static_cast<std::uint8_t>(bytes[2]), static_cast<std::uint8_t>(bytes[3]),
                      bytes.substr(HeaderSize, length), FrameOverhead + length};
}

std::size_t ClaimedFrameSize(std::string_view bytes) {
    if (!BeginsWithSync(bytes)) {
        return 0;
    }
    return std::min(bytes.size(), FrameOverhead + PayloadLengthOf(bytes));
}

std::string ReadableText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::optional<TFrameView> frame = ReadFrame(bytes.substr(at));
        if (!frame) {
            // Advancing by one byte keeps text and broken frames intact and finds the next whole
            // frame.
            text += bytes[at++];
            continue;
        }
        const std::string_view name = MessageName(frame->Class, frame->Id);
        text += "UBX ";
        if (name == "UBX") {
            // A message without a name here is shown by its class and id, as u-blox's manuals list them.
            char code[16];
            std::snprintf(code, sizeof code, "0x%02X 0x%02X", frame->Class, frame->Id);
            text += code;
        } else {
            text += name;
        }
        text += ", " + std::to_string(frame->Size) + " bytes\n";
        at += frame->Size;
    }
    return text;
}

} // namespace norvgps::ubx
