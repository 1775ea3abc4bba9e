/*
 * Runs the zero-latency crossover sample by sample on state-variable sections. Coefficients from
 * pour drive etapeSvf, and three sections make one LR4 split. The tree splits at crossover 2,
 * phase-aligns each branch with an allpass, then splits at crossovers 1 and 3. All state sits in
 * caller-owned records that are updated in place.
 */
#include "Separateur.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double racineDeux = 1.4142135623730951;
constexpr double deuxRacineDeux = 2.8284271247461903;
constexpr double pi = 3.14159265358979323846;
}

CoefsSvf CoefsSvf::pour(double frequence, double sr)
{
    // At 48000 Hz, a 1000 Hz crossover gives g = tan(π/48) ≈ 0.0655.
    const double g = std::tan(pi * std::min(frequence, 0.45 * sr) / sr);
    CoefsSvf c;
    c.a1 = 1.0 / ((g + racineDeux) * g + 1.0);
    c.a2 = c.a1 * g;
    c.a3 = c.a2 * g;
    return c;
}

SortiesSvf etapeSvf(EtatSvf& e, const CoefsSvf& c, double x)
{
    const double v = x - e.s2;
    const double bp = e.s1 * c.a1 + c.a2 * v;
    const double lp = e.s1 * c.a2 + e.s2 + v * c.a3;
    double s1 = 2.0 * bp - e.s1;
    double s2 = 2.0 * lp - e.s2;
    // The comparisons are negated so that a NaN state also resets.
    if (!(std::fabs(s1) < 1e15) || !(std::fabs(s2) < 1e15))
    {
        s1 = 0.0;
        s2 = 0.0;
    }
    if (std::fabs(s1) < 1e-25)
        s1 = 0.0;
    if (std::fabs(s2) < 1e-25)
        s2 = 0.0;
    e.s1 = s1;
    e.s2 = s2;
    return { bp, lp };
}

DeuxBandes SeparateurLR4::separer(SeparateurLR4& e, const CoefsSvf& c, double x)
{
    const SortiesSvf p = etapeSvf(e.premier, c, x);
    // The high-pass is what the first section's low- and band-pass leave of the input. Each half
    // then passes through its own second section to reach fourth order.
    const double passeHaut = x - racineDeux * p.bp - p.lp;
    const SortiesSvf b = etapeSvf(e.bas, c, p.lp);
    const SortiesSvf h = etapeSvf(e.haut, c, passeHaut);
    return { b.lp, passeHaut - racineDeux * h.bp - h.lp };
}

double dephaseur(EtatSvf& e, const CoefsSvf& c, double x)
{
    return x - deuxRacineDeux * etapeSvf(e, c, x).bp;
}

QuatreBandes ArbreLR4::separer(ArbreLR4& a, const CoefsSvf coefs[3], double x)
{
    const DeuxBandes milieu = SeparateurLR4::separer(a.separateurMilieu, coefs[1], x);
    const double bas = dephaseur(a.compensationBas, coefs[2], milieu.bas);
    const DeuxBandes b = SeparateurLR4::separer(a.separateurBas, coefs[0], bas);
    const double haut = dephaseur(a.compensationHaut, coefs[0], milieu.haut);
    const DeuxBandes h = SeparateurLR4::separer(a.separateurHaut, coefs[2], haut);
    return { { b.bas, b.haut, h.bas, h.haut } };
}
