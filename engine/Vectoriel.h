#pragma once

// The instruction sets the engine's hot loops are built for, and the choice
// among them. SSE2 is the baseline every x86-64 CPU runs; the wider builds
// give the same samples to the bit and are picked at preparation when the
// CPU and the system support them.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Moteur;

enum class JeuVectoriel : std::int32_t
{
    sse2 = 0,
    avx2 = 1,   // with FMA, BMI2, F16C
    avx512 = 2, // F, VL, DQ, BW
};

// The builds of the hot loops for one wider instruction set.
struct NoyauxVectoriels
{
    // Moteur::boucleStereo.
    void (*boucleStereo)(Moteur& m, float* const* audio, int n);
    // Spectral sums of the convolution: for each of the P partitions j (newest
    // first), acc[d] += fir[d][j] * spectre[j] over F complex bins, d = 0..2,
    // each bin adding the partitions in order.
    void (*accumulerSpectres)(const float* const* spectresRe, const float* const* spectresIm, int partitions,
                              const float* firRe, const float* firIm, std::ptrdiff_t tailleJeu, float* const* accRe,
                              float* const* accIm, int bins);
    // Fft::EtagesLarges.
    void (*etagesFft)(float* re, float* im, const float* facteursRe, const float* facteursIm, int taille);
};

const char* nomJeu(JeuVectoriel jeu);

// The sets this CPU and this build can run, baseline first, widest last.
// Looks at the CPU once; call it off the audio thread.
std::vector<JeuVectoriel> jeuxDisponibles();

// The builds for `jeu`, or nullptr for the baseline or for a set this CPU
// cannot run.
const NoyauxVectoriels* noyauxPour(JeuVectoriel jeu);
