#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <utility>

void Fft::dimensionner(int n)
{
    longueur = n;
    partition = std::max(64, n / 16);
    demiLongueur = longueur - partition;
    prises = 2 * demiLongueur + 1;
    nombrePartitions = (partition + 2 * demiLongueur) / partition;
    tailleFft = 2 * partition;

    const int f = tailleFft;
    constexpr double pi = 3.14159265358979323846;
    cosinus.assign(static_cast<std::size_t>(f / 2), 0.0f);
    sinus.assign(static_cast<std::size_t>(f / 2), 0.0f);
    for (int i = 0; i < f / 2; ++i)
    {
        const double a = -2.0 * pi * i / f;
        cosinus[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(a));
        sinus[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(a));
    }
    int bits = 1;
    while ((1 << bits) < f)
        ++bits;
    inversionBits.assign(static_cast<std::size_t>(f), 0);
    for (int j = 0; j < f; ++j)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (j & (1 << b))
                r |= 1 << (bits - 1 - b);
        inversionBits[static_cast<std::size_t>(j)] = r | (j & ~((1 << bits) - 1));
    }
}

void Fft::transformer(float* re, float* im) const
{
    const int f = tailleFft;
    const std::int32_t* inv = inversionBits.data();
    for (int i = 0; i < f; ++i)
    {
        const int j = inv[i];
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const float* cs = cosinus.data();
    const float* sn = sinus.data();
    for (int len = 2; len <= f; len <<= 1)
    {
        const int moitie = len / 2;
        const int pas = f / len;
        for (int s = 0; s < f; s += len)
        {
            for (int j = 0; j < moitie; ++j)
            {
                const float wr = cs[pas * j];
                const float wi = sn[pas * j];
                const int a = s + j;
                const int b = a + moitie;
                const float tr = re[b] * wr - im[b] * wi;
                const float ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        }
    }
}
