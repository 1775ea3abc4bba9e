// Linear-phase crossover: zero-phase FIR low-passes with the LR4 magnitude,
// applied by uniformly partitioned overlap-save convolution, left channel in
// the real part and right channel in the imaginary part of one transform.

#include "Moteur.h"

#include <algorithm>
#include <cmath>
#include <complex>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double racineDeux = 1.4142135623730951;

// Baseline of NoyauxVectoriels::accumulerSpectres: partition by partition
// over contiguous bins (streams that the prefetcher follows), each input
// spectrum read once for the three crossovers.
void accumulerSpectresBase(const float* const* spectresRe, const float* const* spectresIm, int p, const float* firRe,
                           const float* firIm, std::ptrdiff_t tailleJeu, float* const* accRe, float* const* accIm, int f)
{
    for (int j = 0; j < p; ++j)
    {
        const float* xr = spectresRe[j];
        const float* xi = spectresIm[j];
        const float* hr0 = firRe + static_cast<std::ptrdiff_t>(j) * f;
        const float* hi0 = firIm + static_cast<std::ptrdiff_t>(j) * f;
        const float* hr1 = hr0 + tailleJeu;
        const float* hi1 = hi0 + tailleJeu;
        const float* hr2 = hr1 + tailleJeu;
        const float* hi2 = hi1 + tailleJeu;
        float* ar0 = accRe[0];
        float* ai0 = accIm[0];
        float* ar1 = accRe[1];
        float* ai1 = accIm[1];
        float* ar2 = accRe[2];
        float* ai2 = accIm[2];
        int k = 0;
#if defined(__SSE2__) || defined(_M_X64)
        for (; k + 4 <= f; k += 4)
        {
            const __m128 vr = _mm_loadu_ps(xr + k);
            const __m128 vi = _mm_loadu_ps(xi + k);
            __m128 a = _mm_loadu_ps(hr0 + k), b = _mm_loadu_ps(hi0 + k);
            _mm_storeu_ps(ar0 + k, _mm_add_ps(_mm_loadu_ps(ar0 + k), _mm_sub_ps(_mm_mul_ps(a, vr), _mm_mul_ps(b, vi))));
            _mm_storeu_ps(ai0 + k, _mm_add_ps(_mm_loadu_ps(ai0 + k), _mm_add_ps(_mm_mul_ps(a, vi), _mm_mul_ps(b, vr))));
            a = _mm_loadu_ps(hr1 + k);
            b = _mm_loadu_ps(hi1 + k);
            _mm_storeu_ps(ar1 + k, _mm_add_ps(_mm_loadu_ps(ar1 + k), _mm_sub_ps(_mm_mul_ps(a, vr), _mm_mul_ps(b, vi))));
            _mm_storeu_ps(ai1 + k, _mm_add_ps(_mm_loadu_ps(ai1 + k), _mm_add_ps(_mm_mul_ps(a, vi), _mm_mul_ps(b, vr))));
            a = _mm_loadu_ps(hr2 + k);
            b = _mm_loadu_ps(hi2 + k);
            _mm_storeu_ps(ar2 + k, _mm_add_ps(_mm_loadu_ps(ar2 + k), _mm_sub_ps(_mm_mul_ps(a, vr), _mm_mul_ps(b, vi))));
            _mm_storeu_ps(ai2 + k, _mm_add_ps(_mm_loadu_ps(ai2 + k), _mm_add_ps(_mm_mul_ps(a, vi), _mm_mul_ps(b, vr))));
        }
#endif
        for (; k < f; ++k)
        {
            ar0[k] += hr0[k] * xr[k] - hi0[k] * xi[k];
            ai0[k] += hr0[k] * xi[k] + hi0[k] * xr[k];
            ar1[k] += hr1[k] * xr[k] - hi1[k] * xi[k];
            ai1[k] += hr1[k] * xi[k] + hi1[k] * xr[k];
            ar2[k] += hr2[k] * xr[k] - hi2[k] * xi[k];
            ai2[k] += hr2[k] * xi[k] + hi2[k] * xr[k];
        }
    }
}
} // namespace

void Moteur::concevoirFiltres(int jeu, const double frequences[3])
{
    using Complexe = std::complex<double>;
    PhaseLineaire& l = lineaire;
    const Fft& fft = l.fft;
    const int h = fft.demiLongueur;
    const int c = fft.partition;
    const int p = fft.nombrePartitions;
    const int f = fft.tailleFft;
    const int t = fft.prises;
    double* noyau = l.noyau.data();

    for (int d = 0; d < 3; ++d)
    {
        const auto debutJeu = static_cast<std::ptrdiff_t>(d * p) * f;
        const auto tailleJeu = static_cast<std::ptrdiff_t>(p) * f;
        if (l.concus && frequences[d] == l.frequencesConcues[d])
        {
            // Same frequency as in the set in use: the design would give the
            // same spectra to the bit, so take them from there. A drag moves
            // one crossover at a time, so this saves two designs out of three.
            if (jeu != l.jeuCourant)
            {
                std::copy_n(l.firRe[l.jeuCourant].data() + debutJeu, tailleJeu, l.firRe[jeu].data() + debutJeu);
                std::copy_n(l.firIm[l.jeuCourant].data() + debutJeu, tailleJeu, l.firIm[jeu].data() + debutJeu);
            }
            continue;
        }

        // Butterworth low-pass by the bilinear transform; the FIR is the
        // autocorrelation of its impulse response, i.e. |H|^2 = the LR4
        // magnitude with zero phase, computed in closed form from the pole.
        const double phi = std::min(0.45 * frequence, frequences[d]);
        const double k = std::tan(pi * phi / frequence);
        const double n = 1.0 / (1.0 + racineDeux * k + k * k);
        const double b0 = k * k * n;
        const double b1 = 2.0 * b0;
        const double b2 = b0;
        const double a1 = 2.0 * (k * k - 1.0) * n;
        const double a2 = (1.0 - racineDeux * k + k * k) * n;

        const Complexe pole = (-a1 + std::sqrt(Complexe(a1 * a1 - 4.0 * a2, 0.0))) / 2.0;
        const double c0 = b2 / a2;
        const Complexe a = ((b0 - c0) + (b1 - c0 * a1) / pole) / (1.0 - std::conj(pole) / pole);
        const double unMoinsModule = 1.0 - std::norm(pole);
        const double aa = std::norm(a);
        const Complexe a2sur = a * a / (1.0 - pole * pole);

        noyau[h] = c0 * c0 + 4.0 * c0 * a.real() + 2.0 * aa / unMoinsModule + 2.0 * a2sur.real();
        // P^i advanced one multiplication per tap. Written out as the
        // complex product computes it, minus the NaN recovery it never needs
        // here, and keeping only the real parts that the taps use.
        const double pr = pole.real(), pim = pole.imag();
        const double ar = a.real(), ai = a.imag();
        const double br = a2sur.real(), bi = a2sur.imag();
        double xr = 1.0, xi = 0.0;
        for (int i = 1; i <= h; ++i)
        {
            const double nr = xr * pr - xi * pim;
            const double ni = xr * pim + xi * pr;
            xr = nr;
            xi = ni;
            noyau[h + i] = 2.0 * c0 * (ar * xr - ai * xi) + 2.0 * aa * xr / unMoinsModule + 2.0 * (br * xr - bi * xi);
        }

        // Raised-cosine fade over the last quarter of each half.
        const int bord = std::max(1, h / 4);
        const double* attenuation = l.attenuation.data();
        for (int i = h - bord + 1; i <= h; ++i)
            noyau[h + i] *= attenuation[i - (h - bord)];

        double somme = 0.0;
        for (int i = 1; i <= h; ++i)
            somme += noyau[h + i];
        somme = noyau[h] + 2.0 * somme;
        const double echelle = somme == 0.0 || !std::isfinite(somme) ? 0.0 : 1.0 / somme;
        for (int i = 1; i <= h; ++i)
            noyau[h - i] = noyau[h + i];

        float* travailRe = l.travailRe.data();
        float* travailIm = l.travailIm.data();
        for (int i = 0; i < p; ++i)
        {
            std::fill_n(travailRe, f, 0.0f);
            std::fill_n(travailIm, f, 0.0f);
            for (int j = 0; j < c && i * c + j < t; ++j)
                travailRe[j] = static_cast<float>(echelle * noyau[i * c + j]);
            fft.transformer(travailRe, travailIm, etagesFft());
            const auto debut = static_cast<std::ptrdiff_t>(d * p + i) * f;
            std::copy_n(travailRe, f, l.firRe[jeu].data() + debut);
            std::copy_n(travailIm, f, l.firIm[jeu].data() + debut);
        }
        l.frequencesConcues[d] = frequences[d];
    }
}

void Moteur::convoluer(int jeu, std::vector<float>* destination)
{
    PhaseLineaire& l = lineaire;
    const Fft& fft = l.fft;
    const int c = fft.partition;
    const int p = fft.nombrePartitions;
    const int f = fft.tailleFft;
    const float inverseF = 1.0f / static_cast<float>(f);
    // Spectral sums of the three low-passes.
    float* accRe[3] = { l.accumRe.data(), l.accumHautRe.data(), l.accumHautRe.data() + f };
    float* accIm[3] = { l.accumIm.data(), l.accumHautIm.data(), l.accumHautIm.data() + f };

    // Ring slots from the newest spectrum (j = 0) back. P is 31 for every
    // FIR length the geometry rule allows.
    const float* spectresRe[64];
    const float* spectresIm[64];
    for (int j = 0; j < p; ++j)
    {
        const int slot = (l.indexAnneau + p - j) % p;
        spectresRe[j] = l.spectresRe.data() + static_cast<std::ptrdiff_t>(slot) * f;
        spectresIm[j] = l.spectresIm.data() + static_cast<std::ptrdiff_t>(slot) * f;
    }
    const auto tailleJeu = static_cast<std::ptrdiff_t>(p) * f;
    const float* firRe = l.firRe[jeu].data();
    const float* firIm = l.firIm[jeu].data();

    // Every bin adds the partitions in the same order whatever the build.
    for (int d = 0; d < 3; ++d)
    {
        std::fill_n(accRe[d], f, 0.0f);
        std::fill_n(accIm[d], f, 0.0f);
    }
    const auto accumuler = noyaux != nullptr ? noyaux->accumulerSpectres : accumulerSpectresBase;
    accumuler(spectresRe, spectresIm, p, firRe, firIm, tailleJeu, accRe, accIm, f);

    for (int d = 0; d < 3; ++d)
    {
        fft.transformer(accIm[d], accRe[d], etagesFft());
        float* gauche = destination[2 * d].data();
        float* droite = destination[2 * d + 1].data();
        for (int n = 0; n < c; ++n)
        {
            const float g = inverseF * accRe[d][c + n];
            const float dr = inverseF * accIm[d][c + n];
            gauche[n] = std::fabs(g) < 1e-30f ? 0.0f : g;
            droite[n] = std::fabs(dr) < 1e-30f ? 0.0f : dr;
        }
    }
}

void Moteur::blocPhaseLineaire()
{
    PhaseLineaire& l = lineaire;
    const Fft& fft = l.fft;
    const int c = fft.partition;
    const int p = fft.nombrePartitions;
    const int f = fft.tailleFft;

    // Every partition, in either mode, so the ring is full when linear phase
    // is chosen.
    float* re = l.spectresRe.data() + static_cast<std::ptrdiff_t>(l.indexAnneau) * f;
    float* im = l.spectresIm.data() + static_cast<std::ptrdiff_t>(l.indexAnneau) * f;
    std::copy(l.fenetreGauche.begin(), l.fenetreGauche.end(), re);
    std::copy(l.fenetreDroite.begin(), l.fenetreDroite.end(), im);
    fft.transformer(re, im, etagesFft());
    std::copy(l.fenetreGauche.begin() + c, l.fenetreGauche.end(), l.fenetreGauche.begin());
    std::copy(l.fenetreDroite.begin() + c, l.fenetreDroite.end(), l.fenetreDroite.begin());

    if (modeVoulu == 1 && modeActif != 1)
    {
        modeActif = 1;
        transfererEtat(0, 1);
    }

    if (modeActif == 1 || fondu > 0.0)
    {
        double voulues[3];
        for (int k = 0; k < 3; ++k)
            voulues[k] = std::min(0.45 * frequence, std::exp2(courantes.logCoupures[k]));
        bool due = !l.concus;
        for (int k = 0; k < 3 && !due; ++k)
            due = std::fabs(std::log2(voulues[k] / l.frequencesConcues[k])) > 1e-4;

        if (due && l.concus && fondu != 0.0)
        {
            // Heard: run the old and the new filters on this partition and
            // fade the new ones in across it, so a drag does not click.
            convoluer(l.jeuCourant, l.sorties);
            concevoirFiltres(1 - l.jeuCourant, voulues);
            convoluer(1 - l.jeuCourant, l.sortiesNouvelles);
            const float pasFondu = 1.0f / static_cast<float>(c);
            for (int v = 0; v < 6; ++v)
            {
                float* s = l.sorties[v].data();
                const float* nv = l.sortiesNouvelles[v].data();
                for (int k = 0; k < c; ++k)
                    s[k] = s[k] + (nv[k] - s[k]) * (static_cast<float>(k + 1) * pasFondu);
            }
            l.jeuCourant = 1 - l.jeuCourant;
        }
        else
        {
            if (due)
            {
                concevoirFiltres(l.jeuCourant, voulues);
                l.concus = true;
            }
            convoluer(l.jeuCourant, l.sorties);
        }
    }

    l.indexAnneau = (l.indexAnneau + 1) % p;
}
