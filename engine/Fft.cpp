/*
 * Sizes a complex radix-2 transform of tailleFft points and runs it in place on split real and
 * imaginary float arrays. dimensionner must run first. It derives the partition sizes from the
 * length, then precomputes the per-stage twiddles and the bit-reversal swap pairs. transformer
 * reads both tables: it reorders the input by the swap pairs, then runs butterfly stages of length
 * 2 up to tailleFft, with a forward sign and no scaling.
 */
#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// n = 4096 gives partition 256, demiLongueur 3840, prises 7681, nombrePartitions 31 and a
// 512-point transform. Any n below 1040 keeps partition at 64 and a 128-point transform.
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
    // Stage len's twiddles e^(-2 pi i j/len) sit contiguously at len/2 + j, taken as every
    // (f/len)-th entry of the full table. The stages fill indices 1 to f - 1 without overlap, and
    // index 0 stays unused. For f = 8, stage 4 uses indices 2 and 3, from entries 0 and 2.
    for (int len = 2; len <= f; len <<= 1)
        for (int j = 0; j < len / 2; ++j)
        {
            facteursRe[static_cast<std::size_t>(len / 2 + j)] = cosinus[static_cast<std::size_t>(f / len * j)];
            facteursIm[static_cast<std::size_t>(len / 2 + j)] = sinus[static_cast<std::size_t>(f / len * j)];
        }
    // bits is at least 1. The bits above the reversed ones are copied through, and for a
    // power-of-two f they are zero.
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
    // Only pairs whose first index is below its reversal are kept, so each swap happens once and
    // fixed points are skipped.
    echanges.clear();
    echanges.reserve(static_cast<std::size_t>(f));
    for (int i = 0; i < f; ++i)
        if (i < inversionBits[static_cast<std::size_t>(i)])
        {
            echanges.push_back(i);
            echanges.push_back(inversionBits[static_cast<std::size_t>(i)]);
        }
}

// The SSE branch returns on its own. The scalar loop therefore runs only for sizes under 8 or
// builds without SSE2, and then it does every stage and never calls etagesLarges.
void Fft::transformer(float* re, float* im, EtagesLarges etagesLarges) const
{
    const int f = tailleFft;
    const std::int32_t* paires = echanges.data();
    for (std::size_t n = 0; n < echanges.size(); n += 2)
    {
        const int i = paires[n];
        const int j = paires[n + 1];
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
    }
    const float* fr = facteursRe.data();
    const float* fi = facteursIm.data();
    int len = 2;
#if defined(__SSE2__) || defined(_M_X64)
    // Every lane below does exactly the scalar butterfly's operations, so
    // the result is the same to the bit; only the data movement differs.
    if (f >= 8)
    {
        // Length 2: four butterflies from eight neighbours.
        const __m128 wr2 = _mm_set1_ps(fr[1]);
        const __m128 wi2 = _mm_set1_ps(fi[1]);
        // The shuffles split eight values into the four even (a) and four odd (b) inputs of the
        // length-2 butterflies. The unpacks interleave the results back.
        for (int s = 0; s < f; s += 8)
        {
            const __m128 r0 = _mm_loadu_ps(re + s), r1 = _mm_loadu_ps(re + s + 4);
            const __m128 i0 = _mm_loadu_ps(im + s), i1 = _mm_loadu_ps(im + s + 4);
            const __m128 ar = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 br = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 ai = _mm_shuffle_ps(i0, i1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 bi = _mm_shuffle_ps(i0, i1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 tr = _mm_sub_ps(_mm_mul_ps(br, wr2), _mm_mul_ps(bi, wi2));
            const __m128 ti = _mm_add_ps(_mm_mul_ps(br, wi2), _mm_mul_ps(bi, wr2));
            const __m128 nar = _mm_add_ps(ar, tr), nbr = _mm_sub_ps(ar, tr);
            const __m128 nai = _mm_add_ps(ai, ti), nbi = _mm_sub_ps(ai, ti);
            _mm_storeu_ps(re + s, _mm_unpacklo_ps(nar, nbr));
            _mm_storeu_ps(re + s + 4, _mm_unpackhi_ps(nar, nbr));
            _mm_storeu_ps(im + s, _mm_unpacklo_ps(nai, nbi));
            _mm_storeu_ps(im + s + 4, _mm_unpackhi_ps(nai, nbi));
        }
        // Length 4: two blocks of two butterflies.
        const __m128 wr4 = _mm_setr_ps(fr[2], fr[3], fr[2], fr[3]);
        const __m128 wi4 = _mm_setr_ps(fi[2], fi[3], fi[2], fi[3]);
        // movelh and movehl split eight values into the first and second halves of two four-point
        // blocks, then put them back after the butterflies.
        for (int s = 0; s < f; s += 8)
        {
            const __m128 r0 = _mm_loadu_ps(re + s), r1 = _mm_loadu_ps(re + s + 4);
            const __m128 i0 = _mm_loadu_ps(im + s), i1 = _mm_loadu_ps(im + s + 4);
            const __m128 ar = _mm_movelh_ps(r0, r1), br = _mm_movehl_ps(r1, r0);
            const __m128 ai = _mm_movelh_ps(i0, i1), bi = _mm_movehl_ps(i1, i0);
            const __m128 tr = _mm_sub_ps(_mm_mul_ps(br, wr4), _mm_mul_ps(bi, wi4));
            const __m128 ti = _mm_add_ps(_mm_mul_ps(br, wi4), _mm_mul_ps(bi, wr4));
            const __m128 nar = _mm_add_ps(ar, tr), nbr = _mm_sub_ps(ar, tr);
            const __m128 nai = _mm_add_ps(ai, ti), nbi = _mm_sub_ps(ai, ti);
            _mm_storeu_ps(re + s, _mm_movelh_ps(nar, nbr));
            _mm_storeu_ps(re + s + 4, _mm_movehl_ps(nbr, nar));
            _mm_storeu_ps(im + s, _mm_movelh_ps(nai, nbi));
            _mm_storeu_ps(im + s + 4, _mm_movehl_ps(nbi, nai));
        }
        // Length 8 and up: four butterflies of one block at once.
        const int dernier = etagesLarges != nullptr ? std::min(f, 8) : f;
        // With etagesLarges given, this loop stops after length 8, and the callback does lengths
        // 16 to f. The step of 4 in j needs moitie to be a multiple of 4, which holds from length
        // 8 on.
        for (len = 8; len <= dernier; len <<= 1)
        {
            const int moitie = len / 2;
            const float* wr = fr + moitie;
            const float* wi = fi + moitie;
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
        }
        // For f = 8 with a callback, length 8 is already the last stage, so the callback is
        // skipped.
        if (etagesLarges != nullptr && f >= 16)
            etagesLarges(re, im, fr, fi, f);
        return;
    }
#endif
    for (; len <= f; len <<= 1)
    {
        const int moitie = len / 2;
        const float* wr = fr + moitie;
        const float* wi = fi + moitie;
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
