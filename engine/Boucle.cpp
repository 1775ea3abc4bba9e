// The per-sample loop as every x86-64 CPU runs it: in stereo the crossover
// tree and the true-peak rows run both channels side by side in SSE2 lanes,
// each lane doing exactly the scalar operations. Wider vector units get
// their own builds of the same body (Vectoriel.cpp), chosen by the engine at
// preparation.

#include "Moteur.h"
#include "Vectoriel.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#define QUOREL_SSE2 1
#include <emmintrin.h>
#else
#define QUOREL_SSE2 0
#endif

namespace
{
// ---- Zero-latency tree ---------------------------------------------------

// The free-standing tree, channel by channel (mono, or stereo without SSE2).
template <int K>
struct ArbresScalaires
{
    Moteur& m;
    explicit ArbresScalaires(Moteur& moteur) : m(moteur) {}
    void rafraichir() {}
    void separer(const float* x, double (*z)[K])
    {
        for (int c = 0; c < K; ++c)
        {
            const QuatreBandes q = ArbreLR4::separer(m.arbres[c], m.coefsCoupures, x[c]);
            for (int b = 0; b < 4; ++b)
                z[b][c] = q.b[b];
        }
    }
};

#if QUOREL_SSE2
// Stereo: the two channels' section states packed as (left, right) pairs for
// the length of the chunk, written back at its end.
struct Arbres2
{
    struct Coefs
    {
        __m128d a1, a2, a3;
        Coefs() = default;
        explicit Coefs(const CoefsSvf& c) : a1(_mm_set1_pd(c.a1)), a2(_mm_set1_pd(c.a2)), a3(_mm_set1_pd(c.a3)) {}
    };

    Moteur& m;
    __m128d s1[11], s2[11];
    Coefs coefs[3]; // broadcast once, again only when smoothing may have moved them

    void rafraichir()
    {
        for (int k = 0; k < 3; ++k)
            coefs[k] = Coefs(m.coefsCoupures[k]);
    }

    static EtatSvf* etats(ArbreLR4& a, int k)
    {
        EtatSvf* tous[11] = { &a.separateurMilieu.premier, &a.separateurMilieu.bas, &a.separateurMilieu.haut,
                              &a.compensationBas,          &a.separateurBas.premier, &a.separateurBas.bas,
                              &a.separateurBas.haut,       &a.compensationHaut,      &a.separateurHaut.premier,
                              &a.separateurHaut.bas,       &a.separateurHaut.haut };
        return tous[k];
    }

    explicit Arbres2(Moteur& moteur) : m(moteur)
    {
        for (int k = 0; k < 11; ++k)
        {
            const EtatSvf* g = etats(m.arbres[0], k);
            const EtatSvf* d = etats(m.arbres[1], k);
            s1[k] = _mm_set_pd(d->s1, g->s1);
            s2[k] = _mm_set_pd(d->s2, g->s2);
        }
        rafraichir();
    }
    ~Arbres2()
    {
        for (int k = 0; k < 11; ++k)
        {
            EtatSvf* g = etats(m.arbres[0], k);
            EtatSvf* d = etats(m.arbres[1], k);
            _mm_storel_pd(&g->s1, s1[k]);
            _mm_storeh_pd(&d->s1, s1[k]);
            _mm_storel_pd(&g->s2, s2[k]);
            _mm_storeh_pd(&d->s2, s2[k]);
        }
    }
    Arbres2(const Arbres2&) = delete;
    Arbres2& operator=(const Arbres2&) = delete;

    // etapeSvf on both lanes, hygiene included.
    static inline void etape(__m128d& e1, __m128d& e2, const Coefs& c, __m128d x, __m128d& bp, __m128d& lp)
    {
        const __m128d signe = _mm_set1_pd(-0.0);
        const __m128d v = _mm_sub_pd(x, e2);
        bp = _mm_add_pd(_mm_mul_pd(e1, c.a1), _mm_mul_pd(c.a2, v));
        lp = _mm_add_pd(_mm_add_pd(_mm_mul_pd(e1, c.a2), e2), _mm_mul_pd(v, c.a3));
        const __m128d deux = _mm_set1_pd(2.0);
        const __m128d n1 = _mm_sub_pd(_mm_mul_pd(deux, bp), e1);
        const __m128d n2 = _mm_sub_pd(_mm_mul_pd(deux, lp), e2);
        // Hygiene on the magnitudes taken once: a lane that is not below
        // 1e15 (or is NaN) zeroes both states, and a state below 1e-25 is
        // zeroed; when the first rule applies the second cannot bring back
        // anything, so both masks can be applied together.
        const __m128d m1 = _mm_andnot_pd(signe, n1);
        const __m128d m2 = _mm_andnot_pd(signe, n2);
        const __m128d haut = _mm_set1_pd(1e15);
        const __m128d bas = _mm_set1_pd(1e-25);
        const __m128d sains = _mm_and_pd(_mm_cmplt_pd(m1, haut), _mm_cmplt_pd(m2, haut)); // NaN fails
        e1 = _mm_and_pd(_mm_and_pd(n1, sains), _mm_cmpnlt_pd(m1, bas));
        e2 = _mm_and_pd(_mm_and_pd(n2, sains), _mm_cmpnlt_pd(m2, bas));
    }

    inline void separerLR4(int k, const Coefs& c, __m128d x, __m128d& basOut, __m128d& hautOut)
    {
        const __m128d r2 = _mm_set1_pd(1.4142135623730951);
        __m128d bp, lp;
        etape(s1[k], s2[k], c, x, bp, lp);
        const __m128d passeHaut = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(r2, bp)), lp);
        __m128d bpB, lpB;
        etape(s1[k + 1], s2[k + 1], c, lp, bpB, lpB);
        __m128d bpH, lpH;
        etape(s1[k + 2], s2[k + 2], c, passeHaut, bpH, lpH);
        basOut = lpB;
        hautOut = _mm_sub_pd(_mm_sub_pd(passeHaut, _mm_mul_pd(r2, bpH)), lpH);
    }

    inline __m128d dephaser(int k, const Coefs& c, __m128d x)
    {
        __m128d bp, lp;
        etape(s1[k], s2[k], c, x, bp, lp);
        return _mm_sub_pd(x, _mm_mul_pd(_mm_set1_pd(2.8284271247461903), bp));
    }

    // Same order of sections as ArbreLR4::separer.
    // z is band-major and aligned: each band's (left, right) pair is one vector.
    void separer(const float* x, double (*z)[2])
    {
        const Coefs& c0 = coefs[0];
        const Coefs& c1 = coefs[1];
        const Coefs& c2 = coefs[2];
        const __m128d entree = _mm_set_pd(x[1], x[0]);
        __m128d bas, haut;
        separerLR4(0, c1, entree, bas, haut);
        bas = dephaser(3, c2, bas);
        __m128d b0, b1;
        separerLR4(4, c0, bas, b0, b1);
        haut = dephaser(7, c0, haut);
        __m128d b2, b3;
        separerLR4(8, c2, haut, b2, b3);
        _mm_store_pd(z[0], b0);
        _mm_store_pd(z[1], b1);
        _mm_store_pd(z[2], b2);
        _mm_store_pd(z[3], b3);
    }
};

#endif

template <int K>
struct ArbresPour
{
    using Type = ArbresScalaires<K>;
};
#if QUOREL_SSE2
template <>
struct ArbresPour<2>
{
    using Type = Arbres2;
};
#endif

// ---- Detector --------------------------------------------------------------

#if QUOREL_SSE2
// niveauCrete over two channels, the three interpolator rows of a channel
// in three lanes of one vector (each lane sums its taps in the same order),
// reading the spread copy of the history.
inline float niveauDetecteur(EtatBande& e, float (*etale)[2][4], const double* ech, bool creteVraie,
                             std::integral_constant<int, 2>)
{
    const int i = (e.indexHistorique + 1) & 15;
    e.indexHistorique = i;
    // Both channels rounded to float and sanitised in one vector: the same
    // conversion and test as per channel, a rejected value becoming +0.
    const __m128 v = _mm_cvtpd_ps(_mm_load_pd(ech));
    const __m128 propres = _mm_and_ps(v, _mm_cmple_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(1e6f)));
    const __m128 larges[2] = { _mm_shuffle_ps(propres, propres, 0x00), _mm_shuffle_ps(propres, propres, 0x55) };
    float niveau = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        float* h = e.historique[c];
        const __m128 large = larges[c];
        h[i] = _mm_cvtss_f32(large);
        _mm_store_ps(etale[i][c], large);
        _mm_store_ps(etale[i + 16][c], large);
        float crete = std::fabs(h[(i - 8) & 15]);
        if (creteVraie)
        {
            // Oldest of the 16 is at i + 1 (mod 16), i.e. i + 1 in the doubled
            // ring. Both operands are whole aligned rows.
            const float (*fenetre)[2][4] = etale + i + 1;
            __m128 acc = _mm_setzero_ps();
            for (int k = 0; k < 16; ++k)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(fenetre[k][c]), _mm_load_ps(colonnesCreteVraie[k])));
            // The history is finite and the fourth lane is a zero, so the
            // largest magnitude does not depend on the order of the maxima.
            const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), acc);
            const __m128 m2 = _mm_max_ps(a, _mm_movehl_ps(a, a));
            const __m128 m1 = _mm_max_ss(m2, _mm_shuffle_ps(m2, m2, 1));
            crete = std::max(crete, _mm_cvtss_f32(m1));
        }
        niveau = std::max(niveau, crete);
    }
    return niveau;
}
#else
inline float niveauDetecteur(EtatBande& e, float (*)[2][4], const double* ech, bool creteVraie,
                             std::integral_constant<int, 2>)
{
    return niveauCrete(e, ech, 2, creteVraie);
}
#endif

// The bands' linear gains, 10^(dB/20), through the memo of each band: a
// gain that did not move keeps its exponential.
inline void gainsLineaires(MemoBande* memos, const double* ecarts)
{
    constexpr double kDecibels = 0.11512925464970229;
    for (int b = 0; b < 4; ++b)
    {
        MemoBande& memo = memos[b];
        const double ecart = ecarts[b];
        if (!(ecart == memo.ecart))
        {
            memo.ecart = ecart;
            memo.gain = ecart == 0.0 ? 1.0 : std::exp(ecart * kDecibels);
        }
    }
}

#include "BoucleCorps-inl.h"
} // namespace

void Moteur::dynamiqueStereo(int mode, const double bandes[2][4], const double sec[2],
                             double sortie[2], double reductions[4], float niveaux[4])
{
    alignas(16) double b[4][2];
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c)
            b[k][c] = bandes[c][k];
    dynamique<2>(*this, mode, b, sec, sortie, reductions, niveaux);
}

void Moteur::dynamiqueMono(int mode, const double bandes[4], double sec,
                           double& sortie, double reductions[4], float niveaux[4])
{
    etaleAJour = false;
    const double b[4][1] = { { bandes[0] }, { bandes[1] }, { bandes[2] }, { bandes[3] } };
    dynamique<1>(*this, mode, b, &sec, &sortie, reductions, niveaux);
}

void Moteur::boucleStereo(float* const* audio, int n)
{
    if (noyaux != nullptr)
        noyaux->boucleStereo(*this, audio, n);
    else
        boucle<2, ArbresPour<2>::Type>(*this, audio, n);
}

void Moteur::boucleMono(float* const* audio, int n)
{
    boucle<1, ArbresScalaires<1>>(*this, audio, n);
}
