// Draws from the player's one generator, in forms whose results are the same on every machine:
// std::mt19937_64 is fully specified, and the transforms below use only integer arithmetic and
// correctly rounded floating-point operations (no library distributions, whose output differs
// between standard libraries).
#pragma once

#include <cstdint>
#include <random>

namespace norvgps::faults {

using TRandom = std::mt19937_64;

// Uniform in [0, 1): the top 53 bits of one draw.
inline double UniformOf(TRandom& random) {
    constexpr unsigned DroppedBits = 11;
    constexpr double Scale = 1.0 / static_cast<double>(std::uint64_t{1} << 53);
    return static_cast<double>(random() >> DroppedBits) * Scale;
}

// Uniform in [0, count) for count >= 1: the top 32 bits of one draw scaled to the count.
inline std::uint32_t IndexOf(TRandom& random, std::uint32_t count) {
    constexpr unsigned HalfWord = 32;
    return static_cast<std::uint32_t>(((random() >> HalfWord) * count) >> HalfWord);
}

// Standard normal, approximately: the sum of twelve uniform deviates less six (mean 0, variance 1,
// tails cut at six standard deviations). Each deviate is 16 bits of a draw, so three draws make
// one value and the sum is exact.
inline double StandardNormalOf(TRandom& random) {
    constexpr unsigned PartBits = 16;
    constexpr std::uint64_t PartMask = 0xFFFF;
    constexpr int Draws = 3;
    constexpr int PartsPerDraw = 4;
    constexpr double PartScale = 65536.0;
    // Each part k stands for (k + 0.5) / 65536; twelve halves make six.
    constexpr double HalfSteps = 6.0;
    constexpr double Mean = 6.0;
    std::uint64_t sum = 0;
    for (int draw = 0; draw < Draws; ++draw) {
        const std::uint64_t word = random();
        for (int part = 0; part < PartsPerDraw; ++part) {
            sum += (word >> (PartBits * static_cast<unsigned>(part))) & PartMask;
        }
    }
    return (static_cast<double>(sum) + HalfSteps) / PartScale - Mean;
}

// e to the power -x for x >= 0 by halving and a Taylor series: the same bits on every machine,
// unlike std::exp, whose last bit may differ between math libraries.
inline double ExpOfNegative(double x) {
    constexpr double SmallEnough = 1.0 / 1024.0;
    constexpr int Terms = 8;
    int halvings = 0;
    while (x > SmallEnough) {
        x /= 2.0;
        ++halvings;
    }
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n <= Terms; ++n) {
        term *= -x / n;
        sum += term;
    }
    for (int i = 0; i < halvings; ++i) {
        sum *= sum;
    }
    return sum;
}

} // namespace norvgps::faults
