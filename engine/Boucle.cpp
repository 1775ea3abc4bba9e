// The per-sample loop: input hygiene, dry delay, both crossovers, the band
// dynamics of the mode(s) being heard, the mode blend and the meters. Stereo
// and mono share one body, instantiated for each channel count.

#include "Moteur.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kDb = 0.11512925464970229;
constexpr double kLn = 8.685889638065037;

inline float assainir(float x)
{
    return std::fabs(x) <= 1e6f ? x : 0.0f; // NaN fails the test too
}

inline float sortieAudio(double y, double gain)
{
    const float v = static_cast<float>(y * gain);
    return std::fabs(v) < 1e-30f || std::isnan(v) ? 0.0f : v;
}

inline double melange(double a, double b, double f)
{
    return f == 0.0 ? a : f == 1.0 ? b : a + (b - a) * f;
}

template <int K>
void dynamique(Moteur& m, int mode, const double bandes[][4], const double* sec,
               double* sortie, double* reductions, float* niveaux)
{
    const Cibles& v = m.courantes;
    const double mix = v.mix;
    const double delta = v.delta;
    const auto t = static_cast<std::int64_t>(m.compteur);
    double g[4];
    for (int b = 0; b < 4; ++b)
    {
        EtatBande& e = m.etats[mode][b];
        double ech[K];
        for (int c = 0; c < K; ++c)
            ech[c] = bandes[c][b];
        const float tenu = e.maximum.ajouter(niveauCrete(e, ech, K, m.creteVraie[b]), t, m.tenue[b]);
        e.niveau = tenu;

        // Below the knee start the logarithm is not needed.
        double cible = 0.0;
        if (tenu > m.debutGenou[b] && v.pentes[b] > 0.0)
            cible = reductionGenou(std::log(static_cast<double>(tenu)) * kLn - v.seuils[b], v.pentes[b]);
        const double prec = e.reduction;
        const double k = cible > prec ? m.coefAttaque[b] : m.coefRelache[b];
        double r = (cible - prec) * k + prec;
        if (std::fabs(cible - r) < 1e-6)
            r = cible;
        e.reduction = r;
        reductions[b] = r;
        niveaux[b] = tenu;

        const double ecart = v.gains[b] - r;
        const double lineaire = ecart == 0.0 ? 1.0 : std::exp(ecart * kDb);
        const double u = 1.0 - v.contournement[b];
        const double ecoute = v.ecoute[b];
        double gain = ((((lineaire - 1.0) * u + 1.0) - 1.0) * mix + 1.0) * ecoute;
        if (delta > 0.0)
        {
            // Share of the band that the compression removes.
            const double w = r > 0.0 ? 1.0 - std::exp(-r * kDb) : 0.0;
            gain = gain + (ecoute * mix * w * u - gain) * delta;
        }
        g[b] = gain;
    }

    const double tr = v.transparent;
    for (int c = 0; c < K; ++c)
    {
        if (tr == 1.0)
        {
            sortie[c] = sec[c];
            continue;
        }
        double s = g[0] * bandes[c][0] + g[1] * bandes[c][1] + g[2] * bandes[c][2] + g[3] * bandes[c][3];
        if (tr != 0.0)
            s = s + (sec[c] - s) * tr;
        sortie[c] = s;
    }
}

template <int K>
void boucle(Moteur& m, float* const* audio, int n)
{
    PhaseLineaire& l = m.lineaire;
    const int longueur = l.fft.longueur;
    const int partition = l.fft.partition;
    float* fenetres[2] = { l.fenetreGauche.data(), l.fenetreDroite.data() };

    for (int i = 0; i < n; ++i)
    {
        if (m.lissageActif)
            m.lissageActif = !m.lisser();

        float x[K], sec[K];
        for (int c = 0; c < K; ++c)
        {
            x[c] = assainir(audio[c][i]);
            float& retard = l.retardSec[c][static_cast<std::size_t>(l.posRetard)];
            sec[c] = retard;
            retard = x[c];
        }
        if (++l.posRetard == longueur)
            l.posRetard = 0;

        double z[K][4];
        for (int c = 0; c < K; ++c)
        {
            const QuatreBandes q = ArbreLR4::separer(m.arbres[c], m.coefsCoupures, x[c]);
            for (int b = 0; b < 4; ++b)
                z[c][b] = q.b[b];
        }

        // Linear-phase bands: differences of the low-passes of the last
        // partition; the top band is the delayed dry minus the highest.
        const auto j = static_cast<std::size_t>(l.posPartition);
        double lin[K][4];
        for (int c = 0; c < K; ++c)
        {
            const double lp1 = l.sorties[0 + c][j];
            const double lp2 = l.sorties[2 + c][j];
            const double lp3 = l.sorties[4 + c][j];
            lin[c][0] = lp1;
            lin[c][1] = lp2 - lp1;
            lin[c][2] = lp3 - lp2;
            lin[c][3] = static_cast<double>(sec[c]) - lp3;
        }
        fenetres[0][static_cast<std::size_t>(partition) + j] = x[0];
        fenetres[1][static_cast<std::size_t>(partition) + j] = K == 2 ? x[K - 1] : 0.0f;
        if (++l.posPartition == partition)
        {
            m.blocPhaseLineaire();
            l.posPartition = 0;
        }

        ++m.compteur;

        const double f = m.fondu;
        double sortie0[K] = {}, sortie1[K] = {}, red0[4] = {}, red1[4] = {};
        float niv0[4] = {}, niv1[4] = {};
        if (f < 1.0)
        {
            double secZ[K];
            for (int c = 0; c < K; ++c)
                secZ[c] = x[c];
            dynamique<K>(m, 0, z, secZ, sortie0, red0, niv0);
        }
        if (f > 0.0)
        {
            double secL[K];
            for (int c = 0; c < K; ++c)
                secL[c] = sec[c];
            dynamique<K>(m, 1, lin, secL, sortie1, red1, niv1);
        }

        for (int c = 0; c < K; ++c)
            audio[c][i] = sortieAudio(melange(sortie0[c], sortie1[c], f), m.gainSortie);

        if (m.fondu != static_cast<double>(m.modeActif))
            m.fondu = m.modeActif == 1 ? std::min(m.fondu + m.pasFondu, 1.0) : std::max(m.fondu - m.pasFondu, 0.0);

        // A bypassed band and a transparent output show no reduction.
        const double opaque = 1.0 - m.courantes.transparent;
        for (int b = 0; b < 4; ++b)
        {
            const double r = (1.0 - m.courantes.contournement[b]) * melange(red0[b], red1[b], f) * opaque;
            m.creteReductionTranche[b] = std::max(m.creteReductionTranche[b], static_cast<float>(r));
            m.sommeReductionTranche[b] += r;
            m.creteNiveauTranche[b] = std::max(m.creteNiveauTranche[b], f >= 0.5 ? niv1[b] : niv0[b]);
        }
    }
}
} // namespace

void Moteur::dynamiqueStereo(int mode, const double bandes[2][4], const double sec[2],
                             double sortie[2], double reductions[4], float niveaux[4])
{
    dynamique<2>(*this, mode, bandes, sec, sortie, reductions, niveaux);
}

void Moteur::dynamiqueMono(int mode, const double bandes[4], double sec,
                           double& sortie, double reductions[4], float niveaux[4])
{
    const double b[1][4] = { { bandes[0], bandes[1], bandes[2], bandes[3] } };
    dynamique<1>(*this, mode, b, &sec, &sortie, reductions, niveaux);
}

void Moteur::boucleStereo(float* const* audio, int n)
{
    boucle<2>(*this, audio, n);
}

void Moteur::boucleMono(float* const* audio, int n)
{
    boucle<1>(*this, audio, n);
}
