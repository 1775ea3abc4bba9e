#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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
    facteursRe.assign(static_cast<std::size_t>(f), 0.0f);
    facteursIm.assign(static_cast<std::size_t>(f), 0.0f);
    for (int len = 2; len <= f; len <<= 1)
        for (int j = 0; j < len / 2; ++j)
        {
            facteursRe[static_cast<std::size_t>(len / 2 + j)] = cosinus[static_cast<std::size_t>(f / len * j)];
            facteursIm[static_cast<std::size_t>(len / 2 + j)] = sinus[static_cast<std::size_t>(f / len * j)];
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
    const float* fr = facteursRe.data();
    const float* fi = facteursIm.data();
    for (int len = 2; len <= f; len <<= 1)
    {
        const int moitie = len / 2;
        const float* wr = fr + moitie;
        const float* wi = fi + moitie;
#if defined(__SSE2__) || defined(_M_X64)
        if (moitie >= 4)
        {
            // Four butterflies at once; each lane does exactly the scalar
            // operations below, so the result is the same to the bit.
            for (int s = 0; s < f; s += len)
            {
                float* ra = re + s;
                float* ia = im + s;
                float* rb = ra + moitie;
                float* ib = ia + moitie;
                for (int j = 0; j < moitie; j += 4)
                {
                    const __m128 cr = _mm_loadu_ps(wr + j);
                    const __m128 ci = _mm_loadu_ps(wi + j);
                    const __m128 xr = _mm_loadu_ps(rb + j);
                    const __m128 xi = _mm_loadu_ps(ib + j);
                    const __m128 tr = _mm_sub_ps(_mm_mul_ps(xr, cr), _mm_mul_ps(xi, ci));
                    const __m128 ti = _mm_add_ps(_mm_mul_ps(xr, ci), _mm_mul_ps(xi, cr));
                    const __m128 ar = _mm_loadu_ps(ra + j);
                    const __m128 ai = _mm_loadu_ps(ia + j);
                    _mm_storeu_ps(rb + j, _mm_sub_ps(ar, tr));
                    _mm_storeu_ps(ib + j, _mm_sub_ps(ai, ti));
                    _mm_storeu_ps(ra + j, _mm_add_ps(ar, tr));
                    _mm_storeu_ps(ia + j, _mm_add_ps(ai, ti));
                }
            }
            continue;
        }
#endif
        for (int s = 0; s < f; s += len)
        {
            for (int j = 0; j < moitie; ++j)
            {
                const int a = s + j;
                const int b = a + moitie;
                const float tr = re[b] * wr[j] - im[b] * wi[j];
                const float ti = re[b] * wi[j] + im[b] * wr[j];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        }
    }
}
