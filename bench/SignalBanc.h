#pragma once

// The signal and the busy settings every benchmark runs: deterministic stereo pink noise at 48 kHz
// with a level step, so the detectors attack and release as on music and the
// engines are compared on the same samples.

#include "Instantane.h"

#include <cstddef>
#include <vector>

namespace banc
{
constexpr double frequence = 48000.0;
constexpr int secondes = 4;
constexpr int echantillons = static_cast<int>(frequence) * secondes;

// White noise from an LCG through Kellett's economy filter, about -18 dBFS
// RMS, 12 dB quieter for the first second.
inline std::vector<float> bruitRose(unsigned graine)
{
    std::vector<float> v(echantillons);
    double b0 = 0, b1 = 0, b2 = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        graine = graine * 1664525u + 1013904223u;
        const double blanc = static_cast<double>(graine >> 8) / 8388608.0 - 1.0;
        b0 = 0.99765 * b0 + blanc * 0.0990460;
        b1 = 0.96300 * b1 + blanc * 0.2965164;
        b2 = 0.57000 * b2 + blanc * 1.0526913;
        const double niveau = i < static_cast<std::size_t>(frequence) ? 0.12 * 0.25118864315095796 : 0.12;
        v[i] = static_cast<float>(niveau * (b0 + b1 + b2 + blanc * 0.1848));
    }
    return v;
}

inline const std::vector<float>& source(int canal)
{
    static const std::vector<float> g = bruitRose(11);
    static const std::vector<float> d = bruitRose(29);
    return canal == 0 ? g : d;
}

// Busy: every band compressing (threshold -30 dB, ratio 4) with +2 dB gain.
inline Instantane reglagesCharges(int phase)
{
    Instantane r;
    for (auto& b : r.bandes)
    {
        b.seuil = -30.0f;
        b.ratio = 4.0f;
        b.gain = 2.0f;
    }
    r.phase = phase;
    return r;
}
} // namespace banc
