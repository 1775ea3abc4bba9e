/*
 * Predicts the complex gain of one of four bands at one frequency. Frequency and crossovers become
 * ratios of bilinear-warped tangents. Mode 1 then gives real LR4 magnitudes, and any other mode
 * gives products of LR4 sections arranged like the zero-latency tree.
 */
#include "ReponseBande.h"

#include <algorithm>
#include <cmath>

std::complex<double> reponseBande(int bande, double f, const double coupures[3], double sr, int mode)
{
    using C = std::complex<double>;
    constexpr double pi = 3.14159265358979323846;
    constexpr double racineDeux = 1.4142135623730951;

    if (f < 0.0)
        f = 0.0;
    // Caps written so that a NaN passes through: a NaN in gives NaN out.
    const double plafondF = 0.49999 * sr;
    const double w = std::tan(pi * (f > plafondF ? plafondF : f) / sr);
    const double plafondC = 0.45 * sr;
    double r[3];
    for (int k = 0; k < 3; ++k)
        r[k] = w / std::tan(pi * (coupures[k] > plafondC ? plafondC : coupures[k]) / sr);

    if (bande < 0 || bande > 2)
        bande = 3;

    if (mode == 1)
    {
        // Each band is a difference of LR4 low-pass magnitudes, so the four values telescope to a
        // sum of 1.
        auto m = [](double x) { return 1.0 / (x * x * x * x + 1.0); };
        switch (bande)
        {
            case 0: return { m(r[0]), 0.0 };
            case 1: return { m(r[1]) - m(r[0]), 0.0 };
            case 2: return { m(r[2]) - m(r[1]), 0.0 };
            default: return { 1.0 - m(r[2]), 0.0 };
        }
    }

    C lp[3], hp[3], ap[3];
    for (int k = 0; k < 3; ++k)
    {
        const double r2 = r[k] * r[k];
        // d is the Butterworth denominator at s = jr. 1/d² and r⁴/d² are the LR4 low- and
        // high-pass, and conj(d)/d is the matching allpass.
        const C d(1.0 - r2, racineDeux * r[k]);
        const C d2 = d * d;
        lp[k] = 1.0 / d2;
        hp[k] = (r2 * r2) / d2;
        ap[k] = C(1.0 - r2, -racineDeux * r[k]) / d;
    }
    switch (bande)
    {
        case 0: return lp[0] * ap[2] * lp[1];
        case 1: return hp[0] * ap[2] * lp[1];
        case 2: return lp[2] * ap[0] * hp[1];
        default: return hp[2] * ap[0] * hp[1];
    }
}
