// The hot loops built again for the wider vector units, with Highway's
// per-target compilation; the SSE2 builds in Boucle.cpp and PhaseLineaire.cpp
// stay the baseline. Each lane does the scalar operations in the scalar order
// and nothing is contracted into fused multiply-adds (this file is compiled
// with -ffp-contract=off), so the wider builds give the baseline's samples,
// only more of them per instruction; the one exception is the bands' gain
// exponential, four at once with Highway's, within one unit in the last
// place of the library's.
//
// Stereo crossover tree: the eleven sections run in five steps, the sections
// of one step being independent (the two halves of a split, the two
// compensations, the two lower splits), both channels in each:
//   A  split 2, first section                      2 lanes
//   B  split 2, low and high sections              4 lanes
//   C  allpass at 3 on the low, at 1 on the high   4 lanes
//   D  splits 1 and 3, first sections              4 lanes
//   E  splits 1 and 3, low and high sections       8 lanes (two steps on AVX2)

#include "Moteur.h"
#include "Vectoriel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

// Only the wide sets: the baseline is the hand-written SSE2.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "Vectoriel.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

HWY_BEFORE_NAMESPACE();
namespace quorel_vectoriel
{
namespace HWY_NAMESPACE
{
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
namespace hn = hwy::HWY_NAMESPACE;

using D2 = hn::Full128<double>;
using D4 = hn::Full256<double>;
using V2 = hn::Vec128<double>;
using V4 = hn::Vec256<double>;

// etapeSvf on every lane, hygiene included: a lane whose new states are not
// both below 1e15 in magnitude (or NaN) restarts from zero, and a state
// below 1e-25 is flushed.
template <class D, class V>
HWY_INLINE void etape(D d, V& e1, V& e2, const V* c, V x, V& bp, V& lp)
{
    const V v = hn::Sub(x, e2);
    bp = hn::Add(hn::Mul(e1, c[0]), hn::Mul(c[1], v));
    lp = hn::Add(hn::Add(hn::Mul(e1, c[1]), e2), hn::Mul(v, c[2]));
    const V deux = hn::Set(d, 2.0);
    const V n1 = hn::Sub(hn::Mul(deux, bp), e1);
    const V n2 = hn::Sub(hn::Mul(deux, lp), e2);
    const V m1 = hn::Abs(n1);
    const V m2 = hn::Abs(n2);
    const V haut = hn::Set(d, 1e15);
    const V bas = hn::Set(d, 1e-25);
    const auto sains = hn::And(hn::Lt(m1, haut), hn::Lt(m2, haut)); // NaN fails
    e1 = hn::IfThenElseZero(hn::And(sains, hn::Ge(m1, bas)), n1);
    e2 = hn::IfThenElseZero(hn::And(sains, hn::Ge(m2, bas)), n2);
}

// High output of an LR4 split from its input and its high section.
template <class D, class V>
HWY_INLINE V passeHaut(D d, V x, V bp, V lp)
{
    return hn::Sub(hn::Sub(x, hn::Mul(hn::Set(d, 1.4142135623730951), bp)), lp);
}

struct ArbresLarges
{
    // Lanes of the packed states, in the order of the steps; each entry is
    // (section, channel). 22 lanes: A 2, B 4, C 4, D 4, E 8.
    static EtatSvf* etat(ArbreLR4 (&a)[2], int lane)
    {
        const int section = lane < 2 ? 0 : lane < 6 ? 1 + (lane - 2) / 2 : lane < 10 ? 3 + (lane - 6) / 2
                          : lane < 14 ? 5 + (lane - 10) / 2 : 7 + (lane - 14) / 2;
        const int c = lane & 1;
        ArbreLR4& t = a[c];
        EtatSvf* sections[11] = { &t.separateurMilieu.premier, &t.separateurMilieu.bas,  &t.separateurMilieu.haut,
                                  &t.compensationBas,          &t.compensationHaut,      &t.separateurBas.premier,
                                  &t.separateurHaut.premier,   &t.separateurBas.bas,     &t.separateurBas.haut,
                                  &t.separateurHaut.bas,       &t.separateurHaut.haut };
        return sections[section];
    }

    Moteur& m;
    alignas(64) double s1[22];
    alignas(64) double s2[22];
    V2 sA1, sA2;
    V4 sB1, sB2, sC1, sC2, sD1, sD2, sE01, sE02, sE11, sE12;
    V2 coefsA[3];
    V4 coefsB[3], coefsC[3], coefsD[3], coefsE0[3], coefsE1[3];

    void rafraichir()
    {
        const CoefsSvf* k = m.coefsCoupures;
        // Per pair of lanes: the crossover whose coefficients the section uses.
        auto remplir = [](V4* sortie, const CoefsSvf& basse, const CoefsSvf& haute) {
            alignas(32) const double t[3][4] = { { basse.a1, basse.a1, haute.a1, haute.a1 },
                                                 { basse.a2, basse.a2, haute.a2, haute.a2 },
                                                 { basse.a3, basse.a3, haute.a3, haute.a3 } };
            for (int n = 0; n < 3; ++n)
                sortie[n] = hn::Load(D4(), t[n]);
        };
        coefsA[0] = hn::Set(D2(), k[1].a1);
        coefsA[1] = hn::Set(D2(), k[1].a2);
        coefsA[2] = hn::Set(D2(), k[1].a3);
        remplir(coefsB, k[1], k[1]);
        remplir(coefsC, k[2], k[0]);
        remplir(coefsD, k[0], k[2]);
        remplir(coefsE0, k[0], k[0]);
        remplir(coefsE1, k[2], k[2]);
    }

    explicit ArbresLarges(Moteur& moteur) : m(moteur)
    {
        for (int lane = 0; lane < 22; ++lane)
        {
            const EtatSvf* e = etat(m.arbres, lane);
            s1[lane] = e->s1;
            s2[lane] = e->s2;
        }
        sA1 = hn::Load(D2(), s1);
        sA2 = hn::Load(D2(), s2);
        sB1 = hn::LoadU(D4(), s1 + 2);
        sB2 = hn::LoadU(D4(), s2 + 2);
        sC1 = hn::LoadU(D4(), s1 + 6);
        sC2 = hn::LoadU(D4(), s2 + 6);
        sD1 = hn::LoadU(D4(), s1 + 10);
        sD2 = hn::LoadU(D4(), s2 + 10);
        sE01 = hn::LoadU(D4(), s1 + 14);
        sE02 = hn::LoadU(D4(), s2 + 14);
        sE11 = hn::LoadU(D4(), s1 + 18);
        sE12 = hn::LoadU(D4(), s2 + 18);
        rafraichir();
    }
    ~ArbresLarges()
    {
        hn::Store(sA1, D2(), s1);
        hn::Store(sA2, D2(), s2);
        hn::StoreU(sB1, D4(), s1 + 2);
        hn::StoreU(sB2, D4(), s2 + 2);
        hn::StoreU(sC1, D4(), s1 + 6);
        hn::StoreU(sC2, D4(), s2 + 6);
        hn::StoreU(sD1, D4(), s1 + 10);
        hn::StoreU(sD2, D4(), s2 + 10);
        hn::StoreU(sE01, D4(), s1 + 14);
        hn::StoreU(sE02, D4(), s2 + 14);
        hn::StoreU(sE11, D4(), s1 + 18);
        hn::StoreU(sE12, D4(), s2 + 18);
        for (int lane = 0; lane < 22; ++lane)
        {
            EtatSvf* e = etat(m.arbres, lane);
            e->s1 = s1[lane];
            e->s2 = s2[lane];
        }
    }
    ArbresLarges(const ArbresLarges&) = delete;
    ArbresLarges& operator=(const ArbresLarges&) = delete;

    // z is band-major: each band's (left, right) pair, bands lowest first.
    HWY_INLINE void separer(const float* x, double (*z)[2])
    {
        const D2 d2;
        const D4 d4;
        alignas(16) const double entree[2] = { x[0], x[1] };
        const V2 xa = hn::Load(d2, entree);

        // A: split 2, first section.
        V2 bpA, lpA;
        etape(d2, sA1, sA2, coefsA, xa, bpA, lpA);
        const V2 hautA = passeHaut(d2, xa, bpA, lpA);

        // B: its low section on the low-pass, its high section on the rest.
        const V4 xb = hn::Combine(d4, hautA, lpA);
        V4 bpB, lpB;
        etape(d4, sB1, sB2, coefsB, xb, bpB, lpB);
        const V4 sortieB = hn::ConcatUpperLower(d4, passeHaut(d4, xb, bpB, lpB), lpB);

        // C: the allpass compensations, low branch then high branch.
        V4 bpC, lpC;
        etape(d4, sC1, sC2, coefsC, sortieB, bpC, lpC);
        const V4 sortieC = hn::Sub(sortieB, hn::Mul(hn::Set(d4, 2.8284271247461903), bpC));

        // D: splits 1 and 3, first sections.
        V4 bpD, lpD;
        etape(d4, sD1, sD2, coefsD, sortieC, bpD, lpD);
        const V4 hautD = passeHaut(d4, sortieC, bpD, lpD);

        // E: split 1 on the low branch's halves, split 3 on the high one's.
        const V4 x0 = hn::ConcatLowerLower(d4, hautD, lpD);
        const V4 x1 = hn::ConcatUpperUpper(d4, hautD, lpD);
#if HWY_TARGET == HWY_AVX3
        const hn::Full512<double> d8;
        auto e1 = hn::Combine(d8, sE11, sE01);
        auto e2 = hn::Combine(d8, sE12, sE02);
        const hn::Vec512<double> coefsE[3] = { hn::Combine(d8, coefsE1[0], coefsE0[0]),
                                               hn::Combine(d8, coefsE1[1], coefsE0[1]),
                                               hn::Combine(d8, coefsE1[2], coefsE0[2]) };
        const auto xe = hn::Combine(d8, x1, x0);
        hn::Vec512<double> bpE, lpE;
        etape(d8, e1, e2, coefsE, xe, bpE, lpE);
        const auto hautE = passeHaut(d8, xe, bpE, lpE);
        sE01 = hn::LowerHalf(d4, e1);
        sE11 = hn::UpperHalf(d4, e1);
        sE02 = hn::LowerHalf(d4, e2);
        sE12 = hn::UpperHalf(d4, e2);
        const V4 lp0 = hn::LowerHalf(d4, lpE), lp1 = hn::UpperHalf(d4, lpE);
        const V4 h0 = hn::LowerHalf(d4, hautE), h1 = hn::UpperHalf(d4, hautE);
#else
        V4 bp0, lp0, bp1, lp1;
        etape(d4, sE01, sE02, coefsE0, x0, bp0, lp0);
        etape(d4, sE11, sE12, coefsE1, x1, bp1, lp1);
        const V4 h0 = passeHaut(d4, x0, bp0, lp0);
        const V4 h1 = passeHaut(d4, x1, bp1, lp1);
#endif
        hn::Store(hn::ConcatUpperLower(d4, h0, lp0), d4, z[0]);
        hn::Store(hn::ConcatUpperLower(d4, h1, lp1), d4, z[2]);
    }
};

// niveauCrete over two channels: the three interpolator rows of both
// channels in the lanes of one 8-lane vector, each lane summing its taps in
// the same order as the scalar detector.
HWY_INLINE float niveauDetecteur(EtatBande& e, float (*etale)[2][4], const double* ech, bool creteVraie,
                                 std::integral_constant<int, 2>)
{
    const int i = (e.indexHistorique + 1) & 15;
    e.indexHistorique = i;
    float propres[2];
    for (int c = 0; c < 2; ++c)
    {
        const float v = static_cast<float>(ech[c]);
        propres[c] = std::fabs(v) <= 1e6f ? v : 0.0f;
        e.historique[c][i] = propres[c];
    }
    const hn::Full256<float> d8;
    const hn::Full128<float> d4;
    const auto large = hn::Combine(d8, hn::Set(d4, propres[1]), hn::Set(d4, propres[0]));
    hn::StoreU(large, d8, &etale[i][0][0]);
    hn::StoreU(large, d8, &etale[i + 16][0][0]);
    float crete[2] = { std::fabs(e.historique[0][(i - 8) & 15]), std::fabs(e.historique[1][(i - 8) & 15]) };
    if (creteVraie)
    {
        const float (*fenetre)[2][4] = etale + i + 1;
        auto acc = hn::Zero(d8);
        for (int k = 0; k < 16; ++k)
            acc = hn::Add(acc, hn::Mul(hn::LoadU(d8, &fenetre[k][0][0]), hn::Load(d8, colonnesCreteVraieStereo[k])));
        // The history is finite and the fourth lane of each channel is a
        // zero, so the largest magnitude does not depend on the order.
        const auto a = hn::Abs(acc);
        crete[0] = std::max(crete[0], hn::GetLane(hn::MaxOfLanes(d4, hn::LowerHalf(d4, a))));
        crete[1] = std::max(crete[1], hn::GetLane(hn::MaxOfLanes(d4, hn::UpperHalf(d4, a))));
    }
    return std::max(std::max(0.0f, crete[0]), crete[1]);
}

// The bands' linear gains, 10^(dB/20), the four exponentials in one vector
// whenever one of them moved (during compression, on most samples); a gain
// that did not move keeps its value.
HWY_INLINE void gainsLineaires(MemoBande* memos, const double* ecarts)
{
    bool bouge = false;
    for (int b = 0; b < 4; ++b)
        bouge = bouge || !(ecarts[b] == memos[b].ecart);
    if (!bouge)
        return;
    const D4 d4;
    alignas(32) double gains[4];
    hn::Store(hn::Exp(d4, hn::Mul(hn::LoadU(d4, ecarts), hn::Set(d4, 0.11512925464970229))), d4, gains);
    for (int b = 0; b < 4; ++b)
        if (!(ecarts[b] == memos[b].ecart))
        {
            memos[b].ecart = ecarts[b];
            memos[b].gain = ecarts[b] == 0.0 ? 1.0 : gains[b];
        }
}

#include "BoucleCorps-inl.h"

void boucleStereo(Moteur& m, float* const* audio, int n)
{
    boucle<2, ArbresLarges>(m, audio, n);
}

// Partition by partition over contiguous bins (streams that the prefetcher
// follows), each input spectrum read once for the three crossovers; each
// bin adds the partitions in order, newest first.
void accumulerSpectres(const float* const* spectresRe, const float* const* spectresIm, int p, const float* firRe,
                       const float* firIm, std::ptrdiff_t tailleJeu, float* const* accRe, float* const* accIm, int f)
{
    const hn::ScalableTag<float> d;
    const int l = static_cast<int>(hn::Lanes(d));
    for (int j = 0; j < p; ++j)
    {
        const float* xr = spectresRe[j];
        const float* xi = spectresIm[j];
        const float* hr = firRe + static_cast<std::ptrdiff_t>(j) * f;
        const float* hi = firIm + static_cast<std::ptrdiff_t>(j) * f;
        for (int n = 0; n < 3; ++n, hr += tailleJeu, hi += tailleJeu)
        {
            float* ar = accRe[n];
            float* ai = accIm[n];
            int k = 0;
            for (; k + l <= f; k += l)
            {
                const auto vr = hn::LoadU(d, xr + k);
                const auto vi = hn::LoadU(d, xi + k);
                const auto a = hn::LoadU(d, hr + k);
                const auto b = hn::LoadU(d, hi + k);
                hn::StoreU(hn::Add(hn::LoadU(d, ar + k), hn::Sub(hn::Mul(a, vr), hn::Mul(b, vi))), d, ar + k);
                hn::StoreU(hn::Add(hn::LoadU(d, ai + k), hn::Add(hn::Mul(a, vi), hn::Mul(b, vr))), d, ai + k);
            }
            for (; k < f; ++k)
            {
                ar[k] += hr[k] * xr[k] - hi[k] * xi[k];
                ai[k] += hr[k] * xi[k] + hi[k] * xr[k];
            }
        }
    }
}

// One radix-2 stage of blocks of length `len`, as many butterflies of a
// block at once as D has lanes (at most half a block).
template <class D>
HWY_INLINE void etageFft(D d, float* re, float* im, const float* fr, const float* fi, int f, int len)
{
    const int l = static_cast<int>(hn::Lanes(d));
    const int moitie = len / 2;
    const float* wr = fr + moitie;
    const float* wi = fi + moitie;
    for (int s = 0; s < f; s += len)
    {
        float* ra = re + s;
        float* ia = im + s;
        float* rb = ra + moitie;
        float* ib = ia + moitie;
        for (int j = 0; j < moitie; j += l)
        {
            const auto cr = hn::LoadU(d, wr + j);
            const auto ci = hn::LoadU(d, wi + j);
            const auto xr = hn::LoadU(d, rb + j);
            const auto xi = hn::LoadU(d, ib + j);
            const auto tr = hn::Sub(hn::Mul(xr, cr), hn::Mul(xi, ci));
            const auto ti = hn::Add(hn::Mul(xr, ci), hn::Mul(xi, cr));
            const auto ar = hn::LoadU(d, ra + j);
            const auto ai = hn::LoadU(d, ia + j);
            hn::StoreU(hn::Sub(ar, tr), d, rb + j);
            hn::StoreU(hn::Sub(ai, ti), d, ib + j);
            hn::StoreU(hn::Add(ar, tr), d, ra + j);
            hn::StoreU(hn::Add(ai, ti), d, ia + j);
        }
    }
}

void etagesFft(float* re, float* im, const float* fr, const float* fi, int f)
{
    const hn::ScalableTag<float> d;
    const hn::Full256<float> d8;
    const int l = static_cast<int>(hn::Lanes(d));
    for (int len = 16; len <= f; len <<= 1)
    {
        if (len / 2 >= l)
            etageFft(d, re, im, fr, fi, f, len);
        else
            etageFft(d8, re, im, fr, fi, f, len);
    }
}

extern const NoyauxVectoriels noyaux { &boucleStereo, &accumulerSpectres, &etagesFft };
#endif
} // namespace HWY_NAMESPACE
} // namespace quorel_vectoriel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace
{
// What each wide build needs beyond x86-64, as the compiler was told for
// it; libgcc's check also asks the system whether it saves the wide
// registers.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Half-float conversions: not a feature name every compiler's builtin knows,
// so asked of the processor directly.
bool f16c()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0;
}
#endif

bool processeurPeut(JeuVectoriel jeu)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx")
                      && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi")
                      && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("sse4.2")
                      && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3")
                      && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes")
                      && f16c();
    if (jeu == JeuVectoriel::avx2)
        return avx2;
    if (jeu == JeuVectoriel::avx512)
        return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
               && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    return true;
#else
    return jeu == JeuVectoriel::sse2;
#endif
}

const NoyauxVectoriels* construits(JeuVectoriel jeu)
{
    switch (jeu)
    {
#if HWY_TARGETS & HWY_AVX2
    case JeuVectoriel::avx2:
        return &quorel_vectoriel::N_AVX2::noyaux;
#endif
#if HWY_TARGETS & HWY_AVX3
    case JeuVectoriel::avx512:
        return &quorel_vectoriel::N_AVX3::noyaux;
#endif
    default:
        return nullptr;
    }
}
} // namespace

const char* nomJeu(JeuVectoriel jeu)
{
    switch (jeu)
    {
    case JeuVectoriel::avx2:
        return "AVX2";
    case JeuVectoriel::avx512:
        return "AVX-512";
    default:
        return "SSE2";
    }
}

std::vector<JeuVectoriel> jeuxDisponibles()
{
    std::vector<JeuVectoriel> jeux { JeuVectoriel::sse2 };
    for (JeuVectoriel j : { JeuVectoriel::avx2, JeuVectoriel::avx512 })
        if (noyauxPour(j) != nullptr)
            jeux.push_back(j);
    return jeux;
}

const NoyauxVectoriels* noyauxPour(JeuVectoriel jeu)
{
    return processeurPeut(jeu) ? construits(jeu) : nullptr;
}
#endif
