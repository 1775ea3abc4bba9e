/*
 * Sets the engine up, resets it, turns a settings snapshot into engine targets and glides the live
 * values toward them. preparer() sizes every buffer from the sample rate, picks the instruction
 * set and ends with reinitialiser(). Each traiter() call refreshes attack and release
 * coefficients, then does one of two things. On the first chunk it snaps the live values to the
 * targets and designs the filters. Otherwise it records new targets for lisser(). After that it
 * handles the return to zero latency, clears the chunk meters and hands the audio to the stereo or
 * mono loop.
 */
#include "Moteur.h"

#include <algorithm>
#include <cmath>

namespace
{
// 10^(dB/20) = exp(dB * kDb) and 20 log10(x) = ln(x) * kLn.
constexpr double kDb = 0.11512925464970229;

// Fallbacks when an attack or release setting is NaN; they match the per-band defaults of
// Instantane.
constexpr float attaquesParDefaut[4] = { 25.0f, 15.0f, 8.0f, 4.0f };
constexpr float relachesParDefaut[4] = { 250.0f, 180.0f, 120.0f, 80.0f };

double versLineaire(double db)
{
    // 0 dB returns exactly 1, so unity gain is not disturbed by the rounding of exp.
    return db == 0.0 ? 1.0 : std::exp(db * kDb);
}

bool ciblesDifferentes(const Cibles& a, const Cibles& b)
{
    // Exact comparison on purpose: a NaN counts as a change.
    for (int k = 0; k < 3; ++k)
        if (a.logCoupures[k] != b.logCoupures[k])
            return true;
    for (int k = 0; k < 4; ++k)
        if (a.seuils[k] != b.seuils[k] || a.pentes[k] != b.pentes[k] || a.gains[k] != b.gains[k]
            || a.ecoute[k] != b.ecoute[k] || a.contournement[k] != b.contournement[k])
            return true;
    return a.mix != b.mix || a.sortie != b.sortie || a.delta != b.delta || a.transparent != b.transparent;
}

template <typename T>
void remplirZeros(std::vector<T>& v)
{
    std::fill(v.begin(), v.end(), T {});
}
} // namespace

// Soft knee from o = -3 to +3 dB, continuous at both ends. With p = 0.5: o = 0 gives 9 * 0.5 / 12
// = 0.375 dB, and o = 3 gives 1.5, which equals 3 * 0.5.
double reductionGenou(double o, double p)
{
    if (2.0 * o <= -6.0)
        return 0.0;
    if (2.0 * o >= 6.0)
        return o * p;
    return (o + 3.0) * p * (o + 3.0) / 12.0;
}

void Moteur::preparer(double sr, int, int nombreCanaux)
{
    // A zero, negative, NaN or infinite rate falls back to 48 kHz.
    if (!(sr > 0.0) || !std::isfinite(sr))
        sr = 48000.0;
    frequence = sr;
    canaux = nombreCanaux < 2 ? 1 : 2;

    PhaseLineaire& l = lineaire;
    l.fft.dimensionner(longueurFir(sr));
    const auto n = static_cast<std::size_t>(l.fft.longueur);
    const auto c = static_cast<std::size_t>(l.fft.partition);
    const auto f = static_cast<std::size_t>(l.fft.tailleFft);
    const auto p = static_cast<std::size_t>(l.fft.nombrePartitions);
    const auto t = static_cast<std::size_t>(l.fft.prises);

    l.fenetreGauche.assign(f, 0.0f);
    l.fenetreDroite.assign(f, 0.0f);
    l.spectresRe.assign(p * f, 0.0f);
    l.spectresIm.assign(p * f, 0.0f);
    for (int j = 0; j < 2; ++j)
    {
        // Each set holds three crossovers times P partitions times F bins. Two sets exist so one
        // can be redesigned while the other is still heard.
        l.firRe[j].assign(3 * p * f, 0.0f);
        l.firIm[j].assign(3 * p * f, 0.0f);
    }
    l.accumRe.assign(f, 0.0f);
    l.accumIm.assign(f, 0.0f);
    l.accumHautRe.assign(2 * f, 0.0f);
    l.accumHautIm.assign(2 * f, 0.0f);
    l.travailRe.assign(f, 0.0f);
    l.travailIm.assign(f, 0.0f);
    for (int k = 0; k < 6; ++k)
    {
        l.sorties[k].assign(c, 0.0f);
        l.sortiesNouvelles[k].assign(c, 0.0f);
    }
    l.retardSec[0].assign(n, 0.0f);
    l.retardSec[1].assign(n, 0.0f);
    l.noyau.assign(t, 0.0);
    {
        constexpr double pi = 3.14159265358979323846;
        // Entries run from just under 1 down to 0 at i = bord; entry 0 stays 0 and is never read.
        // With H = 3840, bord is 960.
        const int bord = std::max(1, l.fft.demiLongueur / 4);
        l.attenuation.assign(static_cast<std::size_t>(bord) + 1, 0.0);
        for (int i = 1; i <= bord; ++i)
            l.attenuation[static_cast<std::size_t>(i)] = 0.5 + 0.5 * std::cos(i * pi / bord);
    }
    // Forces a fresh filter design the next time linear phase needs one, since the geometry may
    // have changed.
    l.concus = false;
    l.jeuCourant = 0;

    // Peak-holder capacity of 35 ms plus 2; at 48 kHz that is 1680 + 2 = 1682.
    const int capacite = std::max(1, static_cast<int>(std::round(0.035 * sr))) + 2;
    for (auto& mode : etats)
        for (auto& e : mode)
            e.maximum.redimensionner(capacite);

    // A full mode fade from 0 to 1 spans 20 ms; at 48 kHz each sample steps 1/960.
    pasFondu = 1.0 / (0.02 * sr);
    for (int b = 0; b < 4; ++b)
    {
        // -1 never equals a clamped time, so the first traiter() recomputes every coefficient.
        attaqueMs[b] = -1.0;
        relacheMs[b] = -1.0;
    }

    if (!(tempsLissage > 0.0) || !std::isfinite(tempsLissage))
        tempsLissage = 0.0;
    coefLissage = coefUnPole(tempsLissage, sr);
    // With smoothing off, k = 1 makes each step land on the target at once.
    coefCoupures = tempsLissage > 0.0 ? coefUnPole(0.02, sr) : 1.0;

    const std::vector<JeuVectoriel> jeux = jeuxDisponibles();
    // Takes the last set listed as available; choisirJeu() falls back to SSE2 if no kernels exist
    // for it.
    choisirJeu(jeux.back());

    pret = true;
    reinitialiser();
}

void Moteur::choisirJeu(JeuVectoriel voulu)
{
    noyaux = noyauxPour(voulu);
    jeuVectoriel = noyaux != nullptr ? voulu : JeuVectoriel::sse2;
    // The spread history is laid out for the old set and must be rebuilt.
    etaleAJour = false;
}

void Moteur::reinitialiser()
{
    arbres[0] = ArbreLR4 {};
    arbres[1] = ArbreLR4 {};
    for (auto& mode : etats)
        for (auto& e : mode)
        {
            e.maximum.vider();
            std::fill(&e.historique[0][0], &e.historique[0][0] + 32, 0.0f);
            e.indexHistorique = 0;
            e.reduction = 0.0;
            e.niveau = 0.0f;
        }

    PhaseLineaire& l = lineaire;
    remplirZeros(l.fenetreGauche);
    remplirZeros(l.fenetreDroite);
    remplirZeros(l.spectresRe);
    remplirZeros(l.spectresIm);
    for (int k = 0; k < 6; ++k)
    {
        remplirZeros(l.sorties[k]);
        remplirZeros(l.sortiesNouvelles[k]);
    }
    remplirZeros(l.retardSec[0]);
    remplirZeros(l.retardSec[1]);
    l.posRetard = 0;
    l.posPartition = 0;
    l.indexAnneau = 0;
    compteur = 0;

    // Makes the next traiter() snap the live values instead of gliding toward the targets.
    premierBloc = true;
    lissageActif = false;
    etaleAJour = false;
    for (int b = 0; b < 4; ++b)
    {
        creteReductionTranche[b] = 0.0f;
        sommeReductionTranche[b] = 0.0;
        creteNiveauTranche[b] = 0.0f;
    }
    echantillonsTranche = 0;
}

// Carries reduction and level across a mode switch so the gain does not jump. The peak holder
// restarts holding the current level for tenue[b] samples from now, and the histories restart at
// zero.
void Moteur::transfererEtat(int source, int destination)
{
    const auto t = static_cast<std::int64_t>(compteur);
    for (int b = 0; b < 4; ++b)
    {
        const EtatBande& s = etats[source][b];
        EtatBande& d = etats[destination][b];
        d.reduction = s.reduction;
        d.niveau = s.niveau;
        d.maximum.vider();
        if (d.niveau > 0.0f)
            d.maximum.ajouter(d.niveau, t, tenue[b]);
        std::fill(&d.historique[0][0], &d.historique[0][0] + 32, 0.0f);
        std::fill(&historiqueEtale[destination][b][0][0][0], &historiqueEtale[destination][b][0][0][0] + 2 * 32 * 4, 0.0f);
        d.indexHistorique = 0;
    }
}

Cibles Moteur::calculerCibles(const Instantane& s) const
{
    Cibles t;
    // Cutoffs are kept as log2 so that smoothing glides evenly in octaves.
    double c[3] = { s.coupures[0], s.coupures[1], s.coupures[2] };
    normaliserCoupures(c, frequence);
    for (int k = 0; k < 3; ++k)
        t.logCoupures[k] = std::log2(c[k]);

    bool solo = false;
    for (const auto& b : s.bandes)
        solo = solo || b.solo;

    bool tousNeutres = true;
    for (int b = 0; b < 4; ++b)
    {
        const ReglageBande& r = s.bandes[b];
        const float seuil = std::isnan(r.seuil) ? 0.0f : std::clamp(r.seuil, -60.0f, 0.0f);
        const float ratio = std::isnan(r.ratio) ? 2.0f : std::clamp(r.ratio, 1.0f, 20.0f);
        const float gain = std::isnan(r.gain) ? 0.0f : std::clamp(r.gain, -12.0f, 12.0f);
        t.seuils[b] = seuil;
        // Ratio 2 gives 0.5 and ratio 1 gives 0, meaning no compression.
        t.pentes[b] = 1.0 - 1.0 / static_cast<double>(ratio);
        t.gains[b] = gain;
        // Once any band is soloed, every band that is not soloed gets 0.
        t.ecoute[b] = solo && !r.solo ? 0.0 : 1.0;
        t.contournement[b] = r.bypass ? 1.0 : 0.0;
        // A band with ratio 1 and 0 dB gain changes nothing, whatever its threshold.
        const bool neutre = r.bypass || (t.pentes[b] <= 0.0 && t.gains[b] == 0.0);
        tousNeutres = tousNeutres && neutre;
    }

    const float mix = std::isnan(s.mix) ? 100.0f : std::clamp(s.mix, 0.0f, 100.0f);
    t.mix = static_cast<double>(mix) / 100.0;
    const float sortie = std::isnan(s.sortie) ? 0.0f : std::clamp(s.sortie, -12.0f, 12.0f);
    t.sortie = sortie;
    t.delta = s.delta ? 1.0 : 0.0;
    // The output is marked transparent, unless delta is on, when mix is 0 or when nothing is
    // soloed and every band is neutral.
    t.transparent = !s.delta && (t.mix <= 0.0 || (!solo && tousNeutres)) ? 1.0 : 0.0;
    return t;
}

bool Moteur::lisser()
{
    bool fini = true;
    // One-pole step toward y that snaps onto y within eps and otherwise leaves fini false. It
    // returns whether x moved, so derived values are recomputed only then. For example, x = 0, y =
    // 1, k = 0.5 gives 0.5.
    auto pas = [&fini](double& x, double y, double k, double eps) {
        const double avant = x;
        double v = x + (y - x) * k;
        if (std::fabs(y - v) < eps)
            v = y;
        else
            fini = false;
        x = v;
        return v != avant;
    };

    bool coupuresBougent = false;
    for (int k = 0; k < 3; ++k)
        coupuresBougent |= pas(courantes.logCoupures[k], cibles.logCoupures[k], coefCoupures, 1e-7);
    for (int b = 0; b < 4; ++b)
    {
        if (pas(courantes.seuils[b], cibles.seuils[b], coefLissage, 1e-5))
            debutGenou[b] = std::exp((courantes.seuils[b] - 3.0) * kDb);
        pas(courantes.pentes[b], cibles.pentes[b], coefLissage, 1e-7);
        pas(courantes.gains[b], cibles.gains[b], coefLissage, 1e-5);
        pas(courantes.ecoute[b], cibles.ecoute[b], coefLissage, 1e-7);
        pas(courantes.contournement[b], cibles.contournement[b], coefLissage, 1e-7);
    }
    pas(courantes.mix, cibles.mix, coefLissage, 1e-7);
    pas(courantes.delta, cibles.delta, coefLissage, 1e-7);
    pas(courantes.transparent, cibles.transparent, coefLissage, 1e-7);
    if (pas(courantes.sortie, cibles.sortie, coefLissage, 1e-5))
        gainSortie = versLineaire(courantes.sortie);
    if (coupuresBougent)
        majFiltres();
    return fini;
}

void Moteur::majFiltres()
{
    double f[3];
    for (int k = 0; k < 3; ++k)
    {
        f[k] = std::exp2(courantes.logCoupures[k]);
        coefsCoupures[k] = CoefsSvf::pour(f[k], frequence);
    }
    // Band 0 holds for 1/30 s, which is 1600 samples at 48 kHz.
    tenue[0] = std::max(1, static_cast<int>(std::round(frequence / 30.0)));
    for (int b = 1; b < 4; ++b)
        tenue[b] = std::max(1, static_cast<int>(std::round(tenueBande(b, f) * frequence)));
    for (int b = 0; b < 4; ++b)
        creteVraie[b] = besoinCreteVraie(b, f, frequence);
}

void Moteur::traiter(float* const* audio, int nombreCanaux, int n, const Instantane& instantane)
{
    // Unprepared engines, null buffers and empty chunks are ignored without touching any state.
    if (!pret || audio == nullptr || nombreCanaux <= 0 || n <= 0)
        return;
    const int utiles = std::min(nombreCanaux, 2);
    for (int c = 0; c < utiles; ++c)
        if (audio[c] == nullptr)
            return;

    const Cibles t = calculerCibles(instantane);

    for (int b = 0; b < 4; ++b)
    {
        const float a = instantane.bandes[b].attaque;
        // Attack is clamped to 0.1..300 ms and release to 10..3000 ms; a coefficient is recomputed
        // only when its time changes.
        const double attaque = std::isnan(a) ? attaquesParDefaut[b] : a < 0.1f ? 0.1 : std::min(a, 300.0f);
        if (!(attaque == attaqueMs[b]))
        {
            attaqueMs[b] = attaque;
            coefAttaque[b] = coefUnPole(attaque / 1000.0, frequence);
        }
        const float r = instantane.bandes[b].relache;
        const double relache = std::isnan(r) ? relachesParDefaut[b] : r < 10.0f ? 10.0 : std::min(r, 3000.0f);
        if (!(relache == relacheMs[b]))
        {
            relacheMs[b] = relache;
            coefRelache[b] = coefUnPole(relache / 1000.0, frequence);
        }
    }

    // Any phase value other than 1 means zero latency.
    modeVoulu = instantane.phase == 1 ? 1 : 0;

    if (premierBloc)
    {
        cibles = t;
        courantes = t;
        majFiltres();
        for (int b = 0; b < 4; ++b)
            debutGenou[b] = std::exp((courantes.seuils[b] - 3.0) * kDb);
        gainSortie = versLineaire(courantes.sortie);
        premierBloc = false;
        lissageActif = false;
        modeActif = modeVoulu;
        if (modeActif == 1)
        {
            fondu = 1.0;
            double f[3];
            for (int k = 0; k < 3; ++k)
                f[k] = std::min(0.45 * frequence, std::exp2(courantes.logCoupures[k]));
            concevoirFiltres(lineaire.jeuCourant, f);
            lineaire.concus = true;
        }
        else
        {
            fondu = 0.0;
        }
    }
    else if (ciblesDifferentes(t, cibles))
    {
        cibles = t;
        lissageActif = true;
    }

    // Going back to zero latency happens here, at a chunk start. The switch to linear phase waits
    // for a partition boundary in blocPhaseLineaire().
    if (modeVoulu == 0 && modeActif == 1)
    {
        modeActif = 0;
        transfererEtat(1, 0);
    }

    for (int b = 0; b < 4; ++b)
    {
        creteReductionTranche[b] = 0.0f;
        sommeReductionTranche[b] = 0.0;
        creteNiveauTranche[b] = 0.0f;
    }
    // Only the first two channels are processed.
    echantillonsTranche = n;

    if (utiles == 2)
        boucleStereo(audio, n);
    else
        boucleMono(audio, n);
}
