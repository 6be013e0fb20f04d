// Seeded mutation of valid inputs, and a run of one reader over a bounded number of them that
// tells a clean parse and a refusal apart from anything else (another exception, a crash, a hang).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <vector>

#include "model/InputError.h"

namespace norvgps::fuzz {

// The test data directory of the source tree.
inline std::filesystem::path DataDir() { return NORVGPS_TEST_DATA; }

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file directly in `dir` (sorted, so that the cases repeat), whose name ends in one of `suffixes`.
inline std::vector<std::string> FilesIn(const std::filesystem::path& dir, const std::vector<std::string>& suffixes) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        for (const std::string& suffix : suffixes) {
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                paths.push_back(entry.path());
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> texts;
    for (const auto& path : paths) {
        texts.push_back(FileText(path));
    }
    return texts;
}

// Each line of a file that is neither empty nor a "#" comment.
inline std::vector<std::string> LinesOf(const std::filesystem::path& path) {
    std::istringstream in(FileText(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

// Byte-level and token-level changes, chosen by a seeded generator whose sequence the standard fixes
// (std::mt19937_64), so that case N is the same input on every machine.
class TMutator {
public:
    explicit TMutator(std::uint64_t seed) : FRandom(seed) {}

    std::string Mutate(const std::vector<std::string>& corpus) {
        std::string text = corpus[Below(corpus.size())];
        const std::size_t bound = 4 * text.size() + 4096;
        const std::size_t changes = 1 + Below(8);
        for (std::size_t k = 0; k < changes; ++k) {
            Change(text, corpus);
            if (text.size() > bound) {
                text.resize(bound);
            }
        }
        return text;
    }

private:
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(FRandom() % n); }

    std::size_t Length(const std::string& text) {
        // Mostly short spans, now and then a long one.
        const std::size_t most = Below(4) == 0 ? text.size() : 16;
        return 1 + Below(std::max<std::size_t>(most, 1));
    }

    void Change(std::string& text, const std::vector<std::string>& corpus) {
        static const char Bytes[] = {'\0', '\n', '\r', ',', '*', '$', '<', '>', '/', '"', '{', '}', '[', ']', '-',
                                     '.', 'e', '9', '0', ' ', '\t', ':', '&', '\\', '\x1b', '\x7f', '\x80', '\xff'};
        static const std::string_view Tokens[] = {
            "1e400", "-1e400", "1e308", "-1e-320", "NaN", "nan", "inf", "-Infinity", "99999999999999999999",
            "-0", "0x1F", "+", "-", "4294967296", "9.3e15", "0.0001", "59.99999", "60", "90.0000001", "-180.5",
            "24:00:00", "23:59:60", "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z", "2024-02-30T12:00:00Z",
            "\xc3\x28", "\xef\xbb\xbf", "<a>", "</a>", "<![CDATA[x]]>", "&amp;", "&#0;", "&#x110000;", "<!--", "]]>",
            "null", "true", "{}", "[]", "[[[[[[[[", "{\"a\":{\"a\":{\"a\":", ",,,,,,", "*00", "*ZZ", "\r\n",
            "$GPGGA,", "$GNRMC,,V,,,,,,,,,,N*4D", "\\u0000", "\\ud800", "D+99", "E-99", "0.0D+00"};
        if (text.empty()) {
            text = std::string(Tokens[Below(std::size(Tokens))]);
            return;
        }
        const std::size_t at = Below(text.size() + 1);
        switch (Below(10)) {
        case 0:  // one bit flipped
            if (at < text.size()) {
                text[at] = static_cast<char>(text[at] ^ (1 << Below(8)));
            }
            break;
        case 1:  // one byte replaced by one that means something to some reader
            if (at < text.size()) {
                text[at] = Bytes[Below(std::size(Bytes))];
            }
            break;
        case 2:  // a span deleted
            text.erase(at, Length(text));
            break;
        case 3: {  // a span copied somewhere else, growing repeated structure
            const std::size_t from = Below(text.size());
            const std::string piece = text.substr(from, Length(text));
            text.insert(Below(text.size() + 1), piece);
            break;
        }
        case 4:  // a token inserted
            text.insert(at, Tokens[Below(std::size(Tokens))]);
            break;
        case 5: {  // a number replaced by a token
            const std::size_t digit = text.find_first_of("0123456789", at);
            if (digit != std::string::npos) {
                const std::size_t end = text.find_first_not_of("0123456789.eE+-", digit);
                text.replace(digit, (end == std::string::npos ? text.size() : end) - digit, Tokens[Below(std::size(Tokens))]);
            }
            break;
        }
        case 6:  // cut short
            text.resize(at);
            break;
        case 7: {  // a span of another input spliced in
            const std::string& other = corpus[Below(corpus.size())];
            if (!other.empty()) {
                const std::size_t from = Below(other.size());
                text.insert(at, other.substr(from, Length(other)));
            }
            break;
        }
        case 8: {  // a whole line repeated
            const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
            const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
            const std::size_t copies = 1 + Below(3) * Below(20);
            for (std::size_t k = 0; k < copies; ++k) {
                text.insert(start, line);
            }
            break;
        }
        default:  // two bytes swapped
            if (text.size() >= 2) {
                std::swap(text[Below(text.size())], text[Below(text.size())]);
            }
            break;
        }
    }

    std::mt19937_64 FRandom;
};

// How one reader fared.
struct TFuzzCounts {
    std::uint64_t Cases = 0;
    std::uint64_t Parsed = 0;
    std::uint64_t Refused = 0;
};

// The reader takes one input and returns when it reads it cleanly; it throws TInputError (or a type
// derived from it) with a message when it refuses it.
using TReader = std::function<void(const std::string& input)>;

// Aborts the test program, naming the case, when one case runs longer than a hang would take to tell.
class TWatchdog {
public:
    explicit TWatchdog(std::string reader) : FReader(std::move(reader)), FThread([this] { Watch(); }) {}
    ~TWatchdog() {
        {
            std::lock_guard lock(FMutex);
            FDone = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    void Started(std::uint64_t index) {
        std::lock_guard lock(FMutex);
        FIndex = index;
        FSince = std::chrono::steady_clock::now();
    }

private:
    // Far beyond what any case takes even in the sanitizer build; only a reader that never returns gets here.
    static constexpr std::chrono::seconds HangAfter{60};

    void Watch() {
        std::unique_lock lock(FMutex);
        while (!FDone) {
            FWake.wait_for(lock, std::chrono::seconds(1));
            if (!FDone && std::chrono::steady_clock::now() - FSince > HangAfter) {
                std::fprintf(stderr, "fuzz %s: case %llu hangs; rerun with NORVGPS_FUZZ_CASE=%llu to see it\n",
                             FReader.c_str(), static_cast<unsigned long long>(FIndex), static_cast<unsigned long long>(FIndex));
                std::abort();
            }
        }
    }

    std::string FReader;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FDone = false;
    std::uint64_t FIndex = 0;
    std::chrono::steady_clock::time_point FSince = std::chrono::steady_clock::now();
    std::thread FThread;
};

// What a case's input looks like in a failure message: escaped, and cut at 400 bytes.
inline std::string Shown(const std::string& input) {
    std::string shown;
    for (const char c : input.substr(0, 400)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return input.size() > 400 ? shown + "...(" + std::to_string(input.size()) + " bytes)" : shown;
}

// Runs `reader` over every input of `corpus` unchanged (each must be read cleanly) and then over
// `cases` mutations of it made from `seed`. NORVGPS_FUZZ_CASE=N runs case N alone and prints its
// input, to see a case that crashed or hung.
inline TFuzzCounts Fuzz(const std::string& name, const std::vector<std::string>& corpus, std::uint64_t cases,
                        std::uint64_t seed, const TReader& reader) {
    TFuzzCounts counts;
    if (corpus.empty()) {
        ADD_FAILURE() << name << ": the corpus is empty";
        return counts;
    }
    for (std::size_t k = 0; k < corpus.size(); ++k) {
        try {
            reader(corpus[k]);
        } catch (const std::exception& error) {
            ADD_FAILURE() << name << ": corpus input " << k << " is refused: " << error.what();
        }
    }
    const char* only = std::getenv("NORVGPS_FUZZ_CASE");
    const std::uint64_t single = only != nullptr ? std::strtoull(only, nullptr, 10) : cases;
    TMutator mutator(seed);
    TWatchdog watchdog(name);
    int failures = 0;
    for (std::uint64_t index = 0; index < cases && failures < 5; ++index) {
        const std::string input = mutator.Mutate(corpus);
        if (only != nullptr && index != single) {
            continue;
        }
        if (only != nullptr) {
            std::fprintf(stderr, "fuzz %s: case %llu: %s\n", name.c_str(), static_cast<unsigned long long>(index), Shown(input).c_str());
        }
        watchdog.Started(index);
        ++counts.Cases;
        try {
            reader(input);
            ++counts.Parsed;
        } catch (const TInputError& error) {
            ++counts.Refused;
            if (std::string_view(error.what()).empty()) {
                ++failures;
                ADD_FAILURE() << name << " case " << index << ": refused without a message\ninput: " << Shown(input);
            }
        } catch (const std::exception& error) {
            ++failures;
            ADD_FAILURE() << name << " case " << index << ": " << typeid(error).name() << " escapes the reader: " << error.what()
                          << "\ninput: " << Shown(input);
        } catch (...) {
            ++failures;
            ADD_FAILURE() << name << " case " << index << ": an unknown exception escapes the reader\ninput: " << Shown(input);
        }
    }
    std::printf("fuzz %s: %llu cases, %llu read, %llu refused\n", name.c_str(), static_cast<unsigned long long>(counts.Cases),
                static_cast<unsigned long long>(counts.Parsed), static_cast<unsigned long long>(counts.Refused));
    ::testing::Test::RecordProperty("cases", std::to_string(counts.Cases));
    ::testing::Test::RecordProperty("refused", std::to_string(counts.Refused));
    return counts;
}

} // namespace norvgps::fuzz
