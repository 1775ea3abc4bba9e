#pragma once

// The linear-phase section's geometry and its own radix-2 transform.

#include <cstdint>
#include <vector>

struct Fft
{
    std::int32_t longueur = 4096;        // N: FIR length and latency
    std::int32_t partition = 256;        // C
    std::int32_t demiLongueur = 3840;    // H = N - C
    std::int32_t nombrePartitions = 31;  // P
    std::int32_t tailleFft = 512;        // F = 2C
    std::int32_t prises = 7681;          // T = 2H + 1
    std::vector<float> cosinus;          // F/2
    std::vector<float> sinus;            // F/2
    std::vector<std::int32_t> inversionBits; // F
    // The same twiddles laid out stage by stage (stage of length L at
    // [L/2, L)), so each stage reads them contiguously. Same float values.
    std::vector<float> facteursRe;          // F
    std::vector<float> facteursIm;          // F
    // The pairs (i, j), i < j, that the bit reversal swaps, in order.
    std::vector<std::int32_t> echanges;

    // A wider build of the stages of length 16 and up, doing the same
    // operations per butterfly.
    using EtagesLarges = void (*)(float* re, float* im, const float* facteursRe, const float* facteursIm, int taille);

    // Geometry and tables for FIR length n (a power of two).
    void dimensionner(int n);

    // In-place forward transform of F complex values, unscaled, single
    // precision. Called as transformer(im, re) it is the inverse transform
    // scaled by F.
    // `etagesLarges` (nullptr: the SSE2 stages) runs the longer stages.
    void transformer(float* re, float* im, EtagesLarges etagesLarges = nullptr) const;
};
