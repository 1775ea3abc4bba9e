#pragma once

// Peak detection: the 4x true-peak interpolator, the per-sample band peak and
// the sliding-window maximum that holds it. All state belongs to the caller.

#include <cstdint>
#include <vector>

#if defined(__SSE2__) && defined(__GNUC__)
#define QUOREL_MAX_SSE2 1
#include <emmintrin.h>
#else
#define QUOREL_MAX_SSE2 0
#endif

// Row p interpolates the point (p + 1)/4 of a sample after history position 7
// (position 0 being the oldest of 16). Filled once when the module loads.
extern float tableCreteVraie[3][16];
// The same taps by column (tap k: rows 0, 1, 2 and a zero), so the three
// rows can run side by side in one vector. Filled with the table.
alignas(16) extern float colonnesCreteVraie[16][4];
// Each column twice, for both channels of a stereo sample in one vector.
alignas(32) extern float colonnesCreteVraieStereo[16][8];

void initialiserTableCreteVraie();

// Modified Bessel function of the first kind, order 0 (40-term series).
double besselI0(double x);

// Monotonic queue of candidates: values strictly decreasing, time stamps
// increasing from `tete`; the first candidate is the window's maximum. It
// holds at most `capacite` candidates; the storage is rounded up to a power
// of two so that positions wrap with a mask instead of a compare.
struct MaxGlissant
{
    std::vector<float> valeurs;
    std::vector<std::int64_t> positions;
    std::int32_t tete = 0;
    std::int32_t nombre = 0;
    std::int32_t capacite = 1;
    std::int32_t masque = 0;

    void redimensionner(int taille);
    // Pushes x stamped t and returns the maximum of the values stamped
    // t - fenetre + 1 .. t.
    float ajouter(float x, std::int64_t t, int fenetre);
    void vider() { tete = 0; nombre = 0; }
};

// Detector and gain state of one band in one crossover mode.
struct EtatBande
{
    MaxGlissant maximum;
    float historique[2][16] = {};
    std::int32_t indexHistorique = 0;
    double reduction = 0.0; // dB, >= 0
    float niveau = 0.0f;    // last held level, linear
};

// Detector level of one sample over `canaux` channels (1 or 2). The plain
// peak is taken 8 samples late, at the interpolator's centre, so the true
// peak rows see the samples on both sides of it.
float niveauCrete(EtatBande& etat, const double* echantillons, int canaux, bool creteVraie);

// Inline: the engine calls it for every band on every sample.
inline float MaxGlissant::ajouter(float x, std::int64_t t, int fenetre)
{
    float* const v = valeurs.data();
    std::int64_t* const p = positions.data();
    const std::int32_t m = masque;
    std::int32_t debut = tete;
    std::int32_t n = nombre;
#if QUOREL_MAX_SSE2
    // How many of the newest candidates x pushes out depends on the signal
    // and defeats branch prediction; the eight newest slots are compared in
    // two vectors instead and the run of those x reaches, counted from the
    // newest, is popped at once. Slots older than the queue's head may be
    // in the window, hence the cap at n. The loop below then only finishes
    // a run longer than eight, or the slots a wrap of the ring left out.
    const std::int32_t bout = (debut + n) & m;
    if (bout >= 8)
    {
        const __m128 xx = _mm_set1_ps(x);
        const unsigned garde = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpnge_ps(xx, _mm_loadu_ps(v + bout - 8))))
                               | static_cast<unsigned>(_mm_movemask_ps(_mm_cmpnge_ps(xx, _mm_loadu_ps(v + bout - 4)))) << 4;
        // Leading zeros of the 8-bit mask: 8 when nothing is kept.
        const auto sortis = static_cast<std::int32_t>(__builtin_clz((garde << 24) | (1u << 23)));
        n -= sortis < n ? sortis : n;
    }
#endif
    while (n > 0 && x >= v[(debut + n - 1) & m])
        --n;
    if (n == capacite)
    {
        debut = (debut + 1) & m;
        --n;
    }
    const std::int32_t fin = (debut + n) & m;
    v[fin] = x;
    p[fin] = t;
    ++n;
    const std::int64_t limite = t - fenetre;
    while (n > 1 && p[debut] <= limite)
    {
        debut = (debut + 1) & m;
        --n;
    }
    tete = debut;
    nombre = n;
    return v[debut];
}
