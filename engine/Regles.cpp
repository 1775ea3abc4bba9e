/*
 * Pure crossover and timing rules: each function derives its result from its arguments alone,
 * sample rate included.
 */
#include "Regles.h"

#include <algorithm>
#include <cmath>

void normaliserCoupures(double c[3], double sr)
{
    static constexpr double defauts[3] = { 120.0, 800.0, 5000.0 };
    const double srValide = sr > 0.0 ? sr : 48000.0;
    const double plafond = std::min(0.45 * srValide, 16000.0);
    for (int k = 0; k < 3; ++k)
    {
        if (std::isnan(c[k]))
            c[k] = defauts[k];
        else if (c[k] < 30.0)
            c[k] = 30.0;
        else if (c[k] > 16000.0)
            c[k] = 16000.0;
    }
    std::sort(c, c + 3);
    // A forward pass lifts each cutoff to at least 1.5 times its lower neighbour, and after the
    // cap a backward pass pulls them down. At 8000 Hz, {3000, 3500, 4000} ends as {1600, 2400,
    // 3600}.
    c[0] = std::min(plafond, c[0]);
    c[1] = std::max(1.5 * c[0], std::min(plafond, c[1]));
    c[2] = std::max(1.5 * c[1], std::min(plafond, c[2]));
    if (c[2] > plafond)
        c[2] = plafond;
    c[1] = std::min(c[2] / 1.5, c[1]);
    c[0] = std::min(c[1] / 1.5, c[0]);
}

double coefUnPole(double t, double sr)
{
    return t > 0.0 ? 1.0 - std::exp(-1.0 / (t * sr)) : 1.0;
}

int longueurFir(double sr)
{
    double x = 0.0853 * sr;
    if (!(x > 1000.0)) // also catches NaN
        x = 1000.0;
    // Rounding the log picks the nearest power of two: 48000 Hz gives 4094.4, which becomes 4096,
    // and 96000 Hz gives 8192.
    double b = std::round(std::log2(x));
    b = std::clamp(b, 9.0, 16.0);
    return 1 << static_cast<int>(b);
}

double tenueBande(int k, const double c[3])
{
    // Band 0 uses a 30 Hz edge (about 33 ms), and band k uses crossover k−1.
    const double bord = k <= 0 ? 30.0 : c[std::min(k, 3) - 1];
    return std::clamp(1.0 / std::max(1.0, bord), 0.001, 0.035);
}

bool besoinCreteVraie(int k, const double c[3], double sr)
{
    if (k > 2)
        return true;
    return c[std::max(k, 0)] > sr * 0.0625;
}
