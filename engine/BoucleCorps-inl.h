// The body of the per-sample loop, shared by every instruction set: input
// hygiene, dry delay, both crossovers, the band dynamics of the mode(s) being
// heard, the mode blend and the meters. No include guard: each includer pulls
// it into its own namespace, once per instruction set it compiles for, after
// declaring the stereo detector `niveauDetecteur` and `gainsLineaires`, which
// turns the four bands' gains in dB into linear gains. The tree type is a
// parameter of `boucle`. Every lane of every vector does exactly the scalar
// operations in the scalar order; only the exponential of the wide builds
// may differ from the library's, by one unit in the last place.

#ifndef QUOREL_EN_LIGNE
#if defined(__GNUC__)
#define QUOREL_EN_LIGNE inline __attribute__((always_inline))
#else
#define QUOREL_EN_LIGNE inline
#endif
#endif

constexpr double kDb = 0.11512925464970229;
constexpr double kLn = 8.685889638065037;

inline float assainir(float x)
{
    return std::fabs(x) <= 1e6f ? x : 0.0f; // NaN fails the test too
}

inline float sortieAudio(double y, double gain)
{
    const float v = static_cast<float>(y * gain);
    return std::fabs(v) >= 1e-30f ? v : 0.0f; // NaN fails the test too
}

inline double melange(double a, double b, double f)
{
    return f == 0.0 ? a : f == 1.0 ? b : a + (b - a) * f;
}

inline float niveauDetecteur(EtatBande& e, float (*)[2][4], const double* ech, bool creteVraie,
                             std::integral_constant<int, 1>)
{
    return niveauCrete(e, ech, 1, creteVraie);
}

// Rebuilds the spread copy of every band history.
inline void etalerHistoriques(Moteur& m)
{
    for (int mode = 0; mode < 2; ++mode)
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 32; ++k)
                for (int c = 0; c < 2; ++c)
                    std::fill_n(m.historiqueEtale[mode][b][k][c], 4, m.etats[mode][b].historique[c][k & 15]);
}

// Three passes over the bands, so that the library calls of the second pass
// come one after another with little live state to save around them; each
// band's arithmetic is the same as in one pass.
template <int K>
QUOREL_EN_LIGNE void dynamique(Moteur& m, int mode, const double (*bandes)[K], const double* sec,
                      double* sortie, double* reductions, float* niveaux)
{
    const Cibles& v = m.courantes;
    const auto t = static_cast<std::int64_t>(m.compteur);
    double ecarts[4];
    for (int b = 0; b < 4; ++b)
    {
        EtatBande& e = m.etats[mode][b];
        const float niveau = niveauDetecteur(e, m.historiqueEtale[mode][b], bandes[b], m.creteVraie[b],
                                             std::integral_constant<int, K> {});
        const float tenu = e.maximum.ajouter(niveau, t, m.tenue[b]);
        e.niveau = tenu;
        MemoBande& memo = m.memos[mode][b];

        // Below the knee start the logarithm is not needed.
        double cible = 0.0;
        if (tenu > m.debutGenou[b] && v.pentes[b] > 0.0)
        {
            if (!(tenu == memo.tenu && v.seuils[b] == memo.seuil && v.pentes[b] == memo.pente))
            {
                memo.tenu = tenu;
                memo.seuil = v.seuils[b];
                memo.pente = v.pentes[b];
                memo.cible = reductionGenou(std::log(static_cast<double>(tenu)) * kLn - v.seuils[b], v.pentes[b]);
            }
            cible = memo.cible;
        }
        const double prec = e.reduction;
        const double k = cible > prec ? m.coefAttaque[b] : m.coefRelache[b];
        double r = (cible - prec) * k + prec;
        if (std::fabs(cible - r) < 1e-6)
            r = cible;
        e.reduction = r;
        reductions[b] = r;
        niveaux[b] = tenu;
        ecarts[b] = v.gains[b] - r;
    }

    gainsLineaires(m.memos[mode], ecarts);

    const double mix = v.mix;
    const double delta = v.delta;
    double g[4];
    for (int b = 0; b < 4; ++b)
    {
        const double lineaire = m.memos[mode][b].gain;
        const double u = 1.0 - v.contournement[b];
        const double ecoute = v.ecoute[b];
        double gain = ((((lineaire - 1.0) * u + 1.0) - 1.0) * mix + 1.0) * ecoute;
        if (delta > 0.0)
        {
            // Share of the band that the compression removes.
            const double r = reductions[b];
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
        double s = g[0] * bandes[0][c] + g[1] * bandes[1][c] + g[2] * bandes[2][c] + g[3] * bandes[3][c];
        if (tr != 0.0)
            s = s + (sec[c] - s) * tr;
        sortie[c] = s;
    }
}

template <int K, typename Arbres>
void boucle(Moteur& m, float* const* audio, int n)
{
    PhaseLineaire& l = m.lineaire;
    const int longueur = l.fft.longueur;
    const int partition = l.fft.partition;
    float* fenetres[2] = { l.fenetreGauche.data(), l.fenetreDroite.data() };
    float* retards[2] = { l.retardSec[0].data(), l.retardSec[1].data() };
    const float* sorties[6];
    for (int k = 0; k < 6; ++k)
        sorties[k] = l.sorties[k].data();
    Arbres arbres(m);
    if (K == 2 && !m.etaleAJour)
    {
        etalerHistoriques(m);
        m.etaleAJour = true;
    }
    if (K == 1)
        m.etaleAJour = false;

    for (int i = 0; i < n; ++i)
    {
        if (m.lissageActif)
        {
            m.lissageActif = !m.lisser();
            arbres.rafraichir();
        }

        float x[K], sec[K];
        for (int c = 0; c < K; ++c)
        {
            x[c] = assainir(audio[c][i]);
            float& retard = retards[c][l.posRetard];
            sec[c] = retard;
            retard = x[c];
        }
        if (++l.posRetard == longueur)
            l.posRetard = 0;

        alignas(16) double z[4][K];
        arbres.separer(x, z);

        // The blend position of this sample: the partition step below may
        // switch the mode on but never moves the fade itself.
        const double f = m.fondu;

        // Linear-phase bands: differences of the low-passes of the last
        // partition; the top band is the delayed dry minus the highest. Only
        // needed while that mode is heard.
        const auto j = static_cast<std::size_t>(l.posPartition);
        alignas(16) double lin[4][K];
        for (int c = 0; c < K && f > 0.0; ++c)
        {
            const double lp1 = sorties[0 + c][j];
            const double lp2 = sorties[2 + c][j];
            const double lp3 = sorties[4 + c][j];
            lin[0][c] = lp1;
            lin[1][c] = lp2 - lp1;
            lin[2][c] = lp3 - lp2;
            lin[3][c] = static_cast<double>(sec[c]) - lp3;
        }
        fenetres[0][static_cast<std::size_t>(partition) + j] = x[0];
        fenetres[1][static_cast<std::size_t>(partition) + j] = K == 2 ? x[K - 1] : 0.0f;
        if (++l.posPartition == partition)
        {
            m.blocPhaseLineaire();
            l.posPartition = 0;
        }

        ++m.compteur;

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
