// Linear-phase crossover: zero-phase FIR low-passes with the LR4 magnitude,
// applied by uniformly partitioned overlap-save convolution, left channel in
// the real part and right channel in the imaginary part of one transform.

#include "Moteur.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double racineDeux = 1.4142135623730951;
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
        Complexe puissance(1.0, 0.0);
        for (int i = 1; i <= h; ++i)
        {
            puissance *= pole;
            noyau[h + i] = 2.0 * c0 * (a * puissance).real() + 2.0 * aa * puissance.real() / unMoinsModule
                           + 2.0 * (a2sur * puissance).real();
        }

        // Raised-cosine fade over the last quarter of each half.
        const int bord = std::max(1, h / 4);
        for (int i = h - bord + 1; i <= h; ++i)
            noyau[h + i] *= 0.5 + 0.5 * std::cos((i - (h - bord)) * pi / bord);

        double somme = 0.0;
        for (int i = 1; i <= h; ++i)
            somme += noyau[h + i];
        somme = noyau[h] + 2.0 * somme;
        const double echelle = somme == 0.0 || !std::isfinite(somme) ? 0.0 : 1.0 / somme;
        for (int i = 1; i <= h; ++i)
            noyau[h - i] = noyau[h + i];

        for (int i = 0; i < p; ++i)
        {
            std::fill(l.travailRe.begin(), l.travailRe.end(), 0.0f);
            std::fill(l.travailIm.begin(), l.travailIm.end(), 0.0f);
            for (int j = 0; j < c && i * c + j < t; ++j)
                l.travailRe[static_cast<std::size_t>(j)] = static_cast<float>(echelle * noyau[i * c + j]);
            fft.transformer(l.travailRe.data(), l.travailIm.data());
            const auto debut = static_cast<std::size_t>((d * p + i) * f);
            std::copy(l.travailRe.begin(), l.travailRe.end(), l.firRe[jeu].begin() + static_cast<std::ptrdiff_t>(debut));
            std::copy(l.travailIm.begin(), l.travailIm.end(), l.firIm[jeu].begin() + static_cast<std::ptrdiff_t>(debut));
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
    float* accRe = l.accumRe.data();
    float* accIm = l.accumIm.data();
    const float inverseF = 1.0f / static_cast<float>(f);

    for (int d = 0; d < 3; ++d)
    {
        std::fill(l.accumRe.begin(), l.accumRe.end(), 0.0f);
        std::fill(l.accumIm.begin(), l.accumIm.end(), 0.0f);
        for (int j = 0; j < p; ++j)
        {
            const int slot = (l.indexAnneau + p - j) % p;
            const float* xr = l.spectresRe.data() + static_cast<std::ptrdiff_t>(slot) * f;
            const float* xi = l.spectresIm.data() + static_cast<std::ptrdiff_t>(slot) * f;
            const float* hr = l.firRe[jeu].data() + static_cast<std::ptrdiff_t>(d * p + j) * f;
            const float* hi = l.firIm[jeu].data() + static_cast<std::ptrdiff_t>(d * p + j) * f;
            for (int k = 0; k < f; ++k)
            {
                accRe[k] += hr[k] * xr[k] - hi[k] * xi[k];
                accIm[k] += hr[k] * xi[k] + hi[k] * xr[k];
            }
        }
        fft.transformer(accIm, accRe);
        float* gauche = destination[2 * d].data();
        float* droite = destination[2 * d + 1].data();
        for (int k = 0; k < c; ++k)
        {
            const float g = inverseF * accRe[c + k];
            const float dr = inverseF * accIm[c + k];
            gauche[k] = std::fabs(g) < 1e-30f ? 0.0f : g;
            droite[k] = std::fabs(dr) < 1e-30f ? 0.0f : dr;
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
    fft.transformer(re, im);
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
