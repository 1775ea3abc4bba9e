/*
 * Splits a recording into four bands, each with a per-sample held-peak level track and a power
 * track, then derives compressor settings for each audible band. `analyser` drives the work in
 * order: it gates on the input peak, calls `separerBandes`, and picks a ratio, attack and target
 * from how far each band's loudest second stands above its median second. It then steps one
 * `RechercheSeuil` per band in lockstep through `simulerBandes`, which packs up to four compressor
 * lanes into `simuler`, and ends with one simulation per band that yields the makeup gain. The
 * `abandon` flag is polled every `pasAbandon` samples, and any cancellation makes `analyser`
 * return an empty `Bilan`.
 */
#include "autosettings/Analyse.h"

#include "Crete.h"
#include "Moteur.h"
#include "Regles.h"
#include "Separateur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ostrale::autoreglage
{

// Default attack per band in milliseconds, from low (index 0) to high (index 3); `compresseur`
// divides it by 1000 to get seconds.
const double attaquesAuto[4] = { 30.0, 25.0, 15.0, 8.0 };
// Default release per band in milliseconds, indexed like the attacks.
const double relachesAuto[4] = { 300.0, 220.0, 180.0, 120.0 };
// UTF-8 band names; the literals are split after each hex escape because a following letter that
// is a hex digit would otherwise be absorbed into the escape.
const char* const nomsBandes[4] = { "grave", "bas-m\xc3\xa9" "dium", "haut-m\xc3\xa9" "dium", "aigu" };

namespace
{
// Below this held peak a band, or a stretch of it, counts as not playing.
constexpr double seuilAudible = -70.0;
// dB value stored for a held level of zero or less, and the lower bound for every other one.
constexpr double plancherDb = -150.0;

// The same rule as the engine's detector: a sample it would refuse counts as 0.
inline bool echantillonValide(double x)
{
    // A NaN fails this comparison, so it is treated as invalid too.
    return std::fabs(x) <= 1e6;
}

// Calls f(debut, fin) for the windows of `largeur` samples that start at 0,
// largeur, 2 largeur, ... over n samples; a window exists only while more
// than half of a full window's length lies before n, and the last one may be
// short.
template <typename F>
void pourChaqueFenetre(std::int64_t n, std::int64_t largeur, F&& f)
{
    // Example: largeur 10, n 25 gives windows [0,10), [10,20), [20,25). With n 24 the third window
    // is skipped, because 20 + 5 < 24 is false, and samples 20..23 are never looked at.
    const std::int64_t moitie = largeur / 2;
    for (std::int64_t debut = 0; debut + moitie < n; debut += largeur)
        f(debut, std::min(debut + largeur, n));
}

// How often a long loop looks at the cancel flag: about 1 ms of work at most.
constexpr std::size_t pasAbandon = 4096;

// A null pointer means the work can never be cancelled.
bool abandonne(const std::atomic<bool>* abandon)
{
    return abandon != nullptr && abandon->load(std::memory_order_relaxed);
}

std::int64_t echantillonsPour(double secondes, double frequence)
{
    // Never less than one sample; 0.3 s at 48000 Hz gives 14400.
    return std::max<std::int64_t>(1, std::lround(secondes * frequence));
}

// Linear peak of the first `canaux` channels, skipping samples above 1e6 and NaN (both comparisons
// fail for NaN); 0 for silence.
double crete(const juce::AudioBuffer<float>& enregistrement, int canaux)
{
    double c = 0.0;
    for (int k = 0; k < canaux; ++k)
    {
        const float* x = enregistrement.getReadPointer(k);
        for (int i = 0, n = enregistrement.getNumSamples(); i < n; ++i)
        {
            const double v = std::fabs((double) x[i]);
            if (v <= 1e6 && v > c)
                c = v;
        }
    }
    return c;
}

// One compressor simulation: a level track in, a reduction track out.
struct Voie
{
    const float* niveau = nullptr;
    float* reduction = nullptr;
    double seuil = 0.0;
    // 1 - 1/ratio as computed by `compresseur`; 0 means ratio 1 and no reduction.
    double pente = 0.0;
    // One-pole coefficients: `ca` is used while the reduction rises, `cr` while it falls.
    double ca = 1.0;
    double cr = 1.0;
};

// Runs N independent simulations side by side over n samples. Each lane
// does exactly the arithmetic of a lone simulation; running several at once
// only lets their smoothing recurrences overlap in the processor. False when
// `abandon` stopped it before the end.
template <int N>
bool simulerVoies(const Voie* voies, std::size_t n, const std::atomic<bool>* abandon)
{
    constexpr std::size_t L = (std::size_t) N;
    const float* niveau[L];
    float* reduction[L];
    double seuil[L], pente[L], ca[L], cr[L], r[L], t[L];
    // A held level stays put for whole hold windows: its target is computed
    // again only when it changes.
    float dernier[L];
    for (std::size_t k = 0; k < L; ++k)
    {
        niveau[k] = voies[k].niveau;
        reduction[k] = voies[k].reduction;
        seuil[k] = voies[k].seuil;
        pente[k] = voies[k].pente;
        ca[k] = voies[k].ca;
        cr[k] = voies[k].cr;
        r[k] = 0.0;
        t[k] = 0.0;
        // NaN never equals anything, so the target is computed on the first sample.
        dernier[k] = std::numeric_limits<float>::quiet_NaN();
    }
    // Works in chunks of `pasAbandon` samples so that cancellation is checked once per chunk
    // rather than once per sample.
    for (std::size_t tranche = 0; tranche < n; tranche += pasAbandon)
    {
        if (abandonne(abandon))
            return false;
        for (std::size_t i = tranche, fin = std::min(n, tranche + pasAbandon); i < fin; ++i)
            for (std::size_t k = 0; k < L; ++k)
            {
                const float x = niveau[k][i];
                // Written as a negated equality so that a NaN level also forces a new target.
                if (!(x == dernier[k]))
                {
                    dernier[k] = x;
                    // A zero slope keeps the target at 0 without calling `reductionGenou`.
                    t[k] = pente[k] > 0.0 ? reductionGenou((double) x - seuil[k], pente[k]) : 0.0;
                }
                // One-pole smoothing toward the target, using the attack coefficient when more
                // reduction is wanted and the release coefficient otherwise.
                r[k] += (t[k] - r[k]) * (t[k] > r[k] ? ca[k] : cr[k]);
                // Snapping when within 1e-6 lets a steady target be reached exactly instead of
                // approached without end.
                if (std::fabs(t[k] - r[k]) < 1e-6)
                    r[k] = t[k];
                reduction[k][i] = (float) r[k];
            }
    }
    return true;
}

// Up to four simulations at once, all over the same length; false when
// `abandon` stopped them.
bool simuler(const Voie* voies, int nombre, std::size_t n, const std::atomic<bool>* abandon = nullptr)
{
    switch (nombre)
    {
        case 1: return simulerVoies<1>(voies, n, abandon);
        case 2: return simulerVoies<2>(voies, n, abandon);
        case 3: return simulerVoies<3>(voies, n, abandon);
        case 4: return simulerVoies<4>(voies, n, abandon);
        // A count of zero (no band to simulate) or above four simulates nothing and reports
        // completion.
        default: return true;
    }
}

struct Compresseur
{
    double pente;
    double ca;
    double cr;
};

// The simulation's own limits and defaults for the settings.
Compresseur compresseur(double ratio, double attaque, double relache, double frequence)
{
    ratio = std::isnan(ratio) ? 2.0 : std::clamp(ratio, 1.0, 20.0);
    attaque = std::isnan(attaque) ? 10.0 : std::clamp(attaque, 0.1, 300.0);
    relache = std::isnan(relache) ? 150.0 : std::clamp(relache, 10.0, 3000.0);
    // Example: ratio 2 gives a slope of 0.5, and ratio 4 gives 0.75.
    return { 1.0 - 1.0 / ratio, coefUnPole(attaque / 1000.0, frequence), coefUnPole(relache / 1000.0, frequence) };
}

// The threshold search as a sequence of trials, so that the bands' searches
// can advance together: ask `essai`, simulate it, hand the median peak
// reduction to `recevoir`, until `finie`.
struct RechercheSeuil
{
    double cible = 0.0;
    int recus = 0;
    // Median reduction measured at the -60 dB trial.
    double aMoinsSoixante = 0.0;
    // True when the reduction at 0 dB is not below the reduction at -60 dB, which decides which
    // bracket end each later trial moves.
    bool montante = false;
    double bas = -60.0;
    double haut = 0.0;
    bool finie = false;
    double seuil = 0.0;

    // Trials come in a fixed order: -60, then 0, then the midpoint of the bracket.
    double essai() const
    {
        if (recus == 0)
            return -60.0;
        if (recus == 1)
            return 0.0;
        return (bas + haut) * 0.5;
    }

    void recevoir(double reduction)
    {
        // Read before `recus` changes, because `essai` depends on it.
        const double t = essai();
        ++recus;
        if (recus == 1)
        {
            aMoinsSoixante = reduction;
            return;
        }
        if (recus == 2)
        {
            const double w = aMoinsSoixante;
            const double p = reduction;
            montante = p >= w;
            // The search stops at an end when the target lies beyond it. Example, not rising: w
            // 10, cible 12 gives -60 (even the lowest threshold falls short), while p 0, cible 2.3
            // with w 10 goes on to bisection.
            if (montante ? w >= cible : cible >= w)
                terminer(-60.0);
            else if (montante ? cible >= p : p >= cible)
                terminer(0.0);
            return;
        }
        // Example, not rising: a reduction below the target moves `haut` down to t, because a
        // lower threshold is needed to compress more.
        if ((cible > reduction) == montante)
            bas = t;
        else
            haut = t;
        // Two end trials plus 16 halvings shrink the 60 dB bracket to under 0.001 dB before it is
        // rounded to 0.1.
        if (recus == 2 + 16)
            terminer(arrondirAuPasReglage((bas + haut) * 0.5, 0.1));
    }

    void terminer(double s)
    {
        seuil = s;
        finie = true;
    }
};
} // namespace

double arrondirAuPasReglage(double x, double pas)
{
    // Example: -23.46 with step 0.1 gives round(-234.6) = -235, so -23.5.
    return std::round(x / pas) * pas;
}

double mediane(std::vector<double> valeurs)
{
    if (valeurs.empty())
        return 0.0;
    std::sort(valeurs.begin(), valeurs.end());
    const std::size_t n = valeurs.size();
    if (n % 2 == 1)
        return valeurs[n / 2];
    // Example: {1,3,2,4} sorts to 1,2,3,4 and gives (2 + 3) / 2 = 2.5.
    return (valeurs[n / 2 - 1] + valeurs[n / 2]) * 0.5;
}

std::vector<double> maximaParSeconde(const std::vector<float>& niveau, double frequence)
{
    std::vector<double> retenus;
    pourChaqueFenetre((std::int64_t) niveau.size(), echantillonsPour(1.0, frequence),
                      [&](std::int64_t debut, std::int64_t fin)
                      {
                          // Starts below the -150 floor, so a window whose levels all stay at or
                          // below -70 is left out.
                          double e = -1000.0;
                          for (std::int64_t i = debut; i < fin; ++i)
                              e = std::max(e, (double) niveau[(std::size_t) i]);
                          if (e > seuilAudible)
                              retenus.push_back(e);
                      });
    return retenus;
}

double medianeMaxFenetres(const std::vector<float>& reduction, const std::vector<float>& niveau, double frequence)
{
    // Only the common length of the two tracks is scanned.
    const auto n = (std::int64_t) std::min(reduction.size(), niveau.size());
    std::vector<double> retenus;
    pourChaqueFenetre(n, echantillonsPour(0.3, frequence),
                      [&](std::int64_t debut, std::int64_t fin)
                      {
                          double e = -1000.0;
                          // Starts at 0, so negative reductions count as no reduction.
                          double q = 0.0;
                          for (std::int64_t i = debut; i < fin; ++i)
                          {
                              e = std::max(e, (double) niveau[(std::size_t) i]);
                              q = std::max(q, (double) reduction[(std::size_t) i]);
                          }
                          if (e > seuilAudible)
                              retenus.push_back(q);
                      });
    return mediane(std::move(retenus));
}

void simulerCompresseur(const std::vector<float>& niveau, double seuil, double ratio, double attaque,
                        double relache, double frequence, std::vector<float>& reduction)
{
    const Compresseur c = compresseur(ratio, attaque, relache, frequence);
    reduction.resize(niveau.size());
    const Voie voie { niveau.data(), reduction.data(), seuil, c.pente, c.ca, c.cr };
    // No cancel flag is passed, so the whole track is always filled.
    simuler(&voie, 1, niveau.size());
}

double calculerReductionPonderee(const std::vector<float>& reduction, const std::vector<float>& puissance)
{
    const std::size_t n = std::min(reduction.size(), puissance.size());
    double s = 0.0;
    double w = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double p = puissance[i];
        const double r = reduction[i];
        s += p;
        // 0.2302585... is ln(10)/10, so the exponential equals 10^(-r/10), the power gain of r dB
        // of reduction.
        w += p * (r > 0.0 ? std::exp(-0.23025850929940458 * r) : 1.0);
    }
    // Result in dB of the power-weighted reduction. Example: half the power unreduced and half cut
    // by 10 dB gives -10·log10(0.55) ≈ 2.6. Silence gives 0.
    return s > 0.0 && w > 0.0 ? -10.0 * std::log10(w / s) : 0.0;
}

double chercherSeuil(const std::function<double(double)>& reductionPourSeuil, double cible)
{
    RechercheSeuil r;
    r.cible = cible;
    // At most 18 calls to `reductionPourSeuil`.
    while (!r.finie)
        r.recevoir(reductionPourSeuil(r.essai()));
    return r.seuil;
}

void separerBandes(PistesBandes& pistes, const float* const* canaux, int nombreCanaux, int nombreEchantillons,
                   double frequence, const double coupures[3], const std::atomic<bool>* abandon)
{
    // Cleared first so that every early return leaves empty tracks and a zero length.
    pistes.longueur = 0;
    for (int b = 0; b < 4; ++b)
    {
        pistes.niveauCrete[b].clear();
        pistes.puissance[b].clear();
    }
    if (canaux == nullptr || canaux[0] == nullptr || nombreCanaux <= 0 || nombreEchantillons <= 0
        || !(frequence > 0.0))
        return;

    // The second pointer may be null: the recording is then mono.
    const int ch = std::min(nombreCanaux, 2) == 2 && canaux[1] != nullptr ? 2 : 1;
    // `normaliserCoupures` takes a writable array and `coupures` is const, so it works on a copy.
    double f[3] = { coupures[0], coupures[1], coupures[2] };
    normaliserCoupures(f, frequence);
    const CoefsSvf coefs[3] = { CoefsSvf::pour(f[0], frequence), CoefsSvf::pour(f[1], frequence),
                                CoefsSvf::pour(f[2], frequence) };

    // One zero-initialised filter tree per channel.
    ArbreLR4 arbres[2] {};
    // Only the detector history and the sliding maximum of these are used.
    EtatBande detecteurs[4];
    int tenue[4];
    bool creteVraie[4];
    const int capacite = (int) echantillonsPour(0.035, frequence) + 2;
    for (int b = 0; b < 4; ++b)
    {
        detecteurs[b].maximum.redimensionner(capacite);
        tenue[b] = (int) echantillonsPour(tenueBande(b, f), frequence);
        creteVraie[b] = besoinCreteVraie(b, f, frequence);
        // Prefilled with the floor and with zero power for every sample.
        pistes.niveauCrete[b].assign((std::size_t) nombreEchantillons, (float) plancherDb);
        pistes.puissance[b].assign((std::size_t) nombreEchantillons, 0.0f);
    }
    pistes.longueur = nombreEchantillons;

    float tenuPrecedent[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    float dbPrecedent[4] = { (float) plancherDb, (float) plancherDb, (float) plancherDb, (float) plancherDb };
    for (int j = 0; j < nombreEchantillons; ++j)
    {
        if ((std::size_t) j % pasAbandon == 0 && abandonne(abandon))
        {
            // Resetting to a default object empties every track and sets the length back to 0.
            pistes = PistesBandes {};
            return;
        }
        // Zeroed so that a mono recording leaves the second channel at 0.
        double bandes[4][2] = {};
        for (int c = 0; c < ch; ++c)
        {
            double x = canaux[c][j];
            // Invalid samples become 0 before filtering so that they never enter the filter state.
            if (!echantillonValide(x))
                x = 0.0;
            const QuatreBandes q = ArbreLR4::separer(arbres[c], coefs, x);
            for (int b = 0; b < 4; ++b)
                bandes[b][c] = q.b[b];
        }
        for (int b = 0; b < 4; ++b)
        {
            double somme = 0.0;
            for (int c = 0; c < ch; ++c)
                somme += bandes[b][c] * bandes[b][c];
            // Mean square over the channels actually used.
            pistes.puissance[b][(std::size_t) j] = (float) (somme / ch);

            const float pk = niveauCrete(detecteurs[b], bandes[b], ch, creteVraie[b]);
            const float tenu = detecteurs[b].maximum.ajouter(pk, j, tenue[b]);
            // The held level repeats for whole hold windows: reuse its dB value.
            if (tenu != tenuPrecedent[b])
            {
                tenuPrecedent[b] = tenu;
                // Example: a held level of 0.5 gives about -6.02 dB.
                dbPrecedent[b] = tenu > 0.0f ? (float) std::max(20.0 * std::log10((double) tenu), plancherDb)
                                             : (float) plancherDb;
            }
            pistes.niveauCrete[b][(std::size_t) j] = dbPrecedent[b];
        }
    }
}

Bilan analyser(const juce::AudioBuffer<float>& enregistrement, double frequence, const double coupures[3],
               const std::atomic<bool>* abandon)
{
    Bilan bilan;
    const int n = enregistrement.getNumSamples();
    // The default `Bilan` has an input peak of -150 and every band inactive.
    if (n <= 0 || enregistrement.getNumChannels() <= 0 || !(frequence > 0.0))
        return bilan;

    const int ch = std::min(enregistrement.getNumChannels(), 2);
    const double c = crete(enregistrement, ch);
    bilan.creteEntree = c > 0.0 ? 20.0 * std::log10(c) : plancherDb;
    // Inputs peaking below -50 dBFS keep their measured peak but no active band.
    if (bilan.creteEntree < -50.0)
        return bilan;

    double f[3] = { coupures[0], coupures[1], coupures[2] };
    normaliserCoupures(f, frequence);
    // A null second pointer is how `separerBandes` recognises mono.
    const float* canaux[2] = { enregistrement.getReadPointer(0), ch == 2 ? enregistrement.getReadPointer(1) : nullptr };
    PistesBandes pistes;
    separerBandes(pistes, canaux, ch, n, frequence, f, abandon);
    // A cancelled separation leaves empty tracks, and `max_element` below must not be dereferenced
    // on them.
    if (abandonne(abandon))
        return {};

    double moyennes[4];
    double plusForte = 0.0;
    for (int b = 0; b < 4; ++b)
    {
        double somme = 0.0;
        for (float p : pistes.puissance[b])
            somme += p;
        // Mean power over the full length, used to compare the bands.
        moyennes[b] = somme / n;
        plusForte = std::max(plusForte, moyennes[b]);
    }

    RechercheSeuil recherches[4];
    for (int b = 0; b < 4; ++b)
    {
        BilanBande& bande = bilan.bandes[(std::size_t) b];
        bande.attaque = attaquesAuto[b];
        bande.relache = relachesAuto[b];

        const std::vector<float>& niveau = pistes.niveauCrete[b];
        const double plusHaut = *std::max_element(niveau.begin(), niveau.end());
        // Audible means a held peak above -70 dB, positive mean power, and mean power within 50 dB
        // of the strongest band; `plusForte` is then positive.
        const bool audible = plusHaut > seuilAudible && moyennes[b] > 0.0
                             && 10.0 * std::log10(moyennes[b] / plusForte) > -50.0;
        if (!audible)
        {
            bande.seuil = 0.0;
            bande.ratio = 2.0;
            bande.gain = 0.0;
            continue;
        }
        bande.active = true;

        const std::vector<double> maxima = maximaParSeconde(niveau, frequence);
        // With fewer than two seconds, `exces` stays 0 and so does `u`.
        if (maxima.size() >= 2)
            bande.exces = *std::max_element(maxima.begin(), maxima.end()) - mediane(maxima);
        // Example: an excess of 5 gives u 0.5, ratio 2.3 and target 2.35. An excess of 3 or less
        // gives ratio 1.6 and target 2.0, and 7 or more gives ratio 3.0 and target 2.7.
        const double u = std::clamp((bande.exces - 3.0) * 0.25, 0.0, 1.0);
        bande.deborde = u > 0.0;
        bande.ratio = arrondirAuPasReglage(1.6 + 1.4 * u, 0.1);
        // Bands that overflow override the default attack: 20 ms for the low band, 2 ms for the
        // high band.
        if (bande.deborde && b == 0)
            bande.attaque = 20.0;
        if (bande.deborde && b == 3)
            bande.attaque = 2.0;

        recherches[b].cible = 2.0 + 0.7 * u;
    }

    // The threshold searches of the active bands advance together, one
    // trial per band and pass, then one final simulation per band; each band
    // keeps one reduction track for all of its trials.
    std::vector<float> reductions[4];
    // `seuilDe` gives a band's threshold and whether it takes part. Returns false when cancelled
    // or when no band took part, which ends the trial loop.
    auto simulerBandes = [&](auto&& seuilDe, auto&& recevoir)
    {
        Voie voies[4];
        int quelles[4];
        int nombre = 0;
        for (int b = 0; b < 4; ++b)
        {
            const BilanBande& bande = bilan.bandes[(std::size_t) b];
            double seuil = 0.0;
            if (!bande.active || !seuilDe(b, seuil))
                continue;
            const Compresseur reglage = compresseur(bande.ratio, bande.attaque, bande.relache, frequence);
            // Resizing to the same length reuses the band's buffer across trials.
            reductions[b].resize((std::size_t) n);
            voies[nombre] = { pistes.niveauCrete[b].data(), reductions[b].data(), seuil, reglage.pente, reglage.ca,
                              reglage.cr };
            quelles[nombre++] = b;
        }
        if (!simuler(voies, nombre, (std::size_t) n, abandon))
            return false;
        for (int k = 0; k < nombre; ++k)
            recevoir(quelles[k], reductions[quelles[k]]);
        return nombre > 0;
    };
    // Runs one trial per unfinished band on each pass, so at most 18 passes.
    while (simulerBandes(
        [&](int b, double& seuil)
        {
            seuil = recherches[b].essai();
            return !recherches[b].finie;
        },
        [&](int b, const std::vector<float>& r)
        { recherches[b].recevoir(medianeMaxFenetres(r, pistes.niveauCrete[b], frequence)); }))
    {
    }
    // The loop also ends on cancellation, which must not reach the final simulation.
    if (abandonne(abandon))
        return {};
    simulerBandes(
        [&](int b, double& seuil)
        {
            // The found threshold goes both into the result and into the lane.
            seuil = bilan.bandes[(std::size_t) b].seuil = recherches[b].seuil;
            return true;
        },
        [&](int b, const std::vector<float>& r)
        {
            BilanBande& bande = bilan.bandes[(std::size_t) b];
            bande.cretes = medianeMaxFenetres(r, pistes.niveauCrete[b], frequence);
            bande.reductionPonderee = calculerReductionPonderee(r, pistes.puissance[b]);
            // The gain is rounded to the setting step and kept within 0..12 dB.
            bande.gain = std::clamp(arrondirAuPasReglage(bande.reductionPonderee, 0.1), 0.0, 12.0);
        });
    // A cancel during the final simulation leaves partial fields, so an empty result is returned
    // instead.
    if (abandonne(abandon))
        return {};
    return bilan;
}

} // namespace ostrale::autoreglage
