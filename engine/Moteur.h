#pragma once

// The four-band compressor engine: both crossover kinds, per-band peak
// detectors with soft-knee gain computers, parameter smoothing, the mode
// cross-fade and the per-chunk meters. One thread at a time; preparer()
// reserves every buffer, traiter() and everything under it never allocate.

#include "Crete.h"
#include "Fft.h"
#include "Instantane.h"
#include "Regles.h"
#include "Separateur.h"
#include "Vectoriel.h"

#include <cstdint>
#include <limits>
#include <vector>

// Parameter values as the engine uses them. All double so that the switches
// can glide between 0 and 1 like any other value.
struct Cibles
{
    double logCoupures[3] = {};   // log2 Hz
    double seuils[4] = {};        // dB
    double pentes[4] = {};        // 1 - 1/ratio
    double gains[4] = {};         // dB
    double ecoute[4] = {};        // 1 when heard under the solo rule
    double contournement[4] = {}; // 1 when bypassed
    double mix = 1.0;             // wet share 0..1
    double sortie = 0.0;          // dB
    double delta = 0.0;
    double transparent = 0.0;     // 1 when the output is the dry signal
};

struct PhaseLineaire
{
    Fft fft;
    std::vector<float> fenetreGauche, fenetreDroite;   // F
    std::vector<float> spectresRe, spectresIm;         // P * F
    std::int32_t indexAnneau = 0;
    std::vector<float> firRe[2], firIm[2];             // 3 * P * F per set
    std::int32_t jeuCourant = 0;
    bool concus = false;
    double frequencesConcues[3] = {};
    std::vector<float> accumRe, accumIm;               // F
    std::vector<float> accumHautRe, accumHautIm;       // 2F: crossovers 2 and 3 while convolving
    std::vector<float> travailRe, travailIm;           // F
    std::vector<float> sorties[6];                     // C: LP1 L, LP1 R, LP2 L, LP2 R, LP3 L, LP3 R
    std::vector<float> sortiesNouvelles[6];            // C
    std::vector<float> retardSec[2];                   // N
    std::int32_t posRetard = 0;
    std::int32_t posPartition = 0;
    std::vector<double> noyau;                         // T
    // Raised-cosine factors of the taper, entry i for tap H - b + i
    // (i = 1..b); they depend only on the geometry.
    std::vector<double> attenuation;                   // b + 1
};

// Last inputs and results of the two transcendental steps of one band's
// dynamics. The held level stays put for long stretches and the reduction
// settles, so most samples can reuse the previous logarithm or exponential;
// the keys are the exact inputs, so the result is the same to the bit.
struct MemoBande
{
    float tenu = std::numeric_limits<float>::quiet_NaN();
    double seuil = 0.0;
    double pente = 0.0;
    double cible = 0.0;
    double ecart = std::numeric_limits<double>::quiet_NaN();
    double gain = 1.0;
};

// Static gain reduction (dB) of a 6 dB soft knee centred on the threshold;
// o is the level minus the threshold in dB, p = 1 - 1/ratio.
double reductionGenou(double o, double p);

struct Moteur
{
    double frequence = 48000.0;
    double tempsLissage = 0.005;
    double coefLissage = 1.0;
    double coefCoupures = 1.0;
    double pasFondu = 1.0;
    std::int32_t canaux = 2;
    bool pret = false;
    bool premierBloc = true;
    bool lissageActif = false;
    Cibles courantes;
    Cibles cibles;
    double coefAttaque[4] = {};
    double coefRelache[4] = {};
    double attaqueMs[4] = {};
    double relacheMs[4] = {};
    double debutGenou[4] = {};
    std::int32_t tenue[4] = {};
    bool creteVraie[4] = {};
    double gainSortie = 1.0;
    CoefsSvf coefsCoupures[3];
    ArbreLR4 arbres[2];
    EtatBande etats[2][4];
    std::uint64_t compteur = 0;
    std::int32_t modeVoulu = 0;
    std::int32_t modeActif = 0;
    double fondu = 0.0;
    PhaseLineaire lineaire;
    float creteReductionTranche[4] = {};
    double sommeReductionTranche[4] = {};
    float creteNiveauTranche[4] = {};
    std::int32_t echantillonsTranche = 0;
    MemoBande memos[2][4];
    // Stereo true peak: each band history sample already spread over four
    // lanes, written twice (at i and i + 16) so a window is contiguous; both
    // channels of one sample side by side, so a wide vector takes the row
    // of both. Kept in step with `historique` by the stereo loop; rebuilt
    // from it only after something else wrote the history (reset, mono
    // chunks, a change of instruction set).
    alignas(16) float historiqueEtale[2][4][32][2][4] = {};
    bool etaleAJour = false;
    // The instruction set of the hot loops; nullptr builds are the baseline.
    JeuVectoriel jeuVectoriel = JeuVectoriel::sse2;
    const NoyauxVectoriels* noyaux = nullptr;

    Moteur() = default;
    Moteur(const Moteur&) = delete;
    Moteur& operator=(const Moteur&) = delete;

    // Also picks the widest instruction set the CPU runs.
    void preparer(double frequenceEchantillonnage, int tailleBlocMax, int nombreCanaux);

    // Runs the hot loops on `voulu` from the next chunk on, or on the
    // baseline when the CPU cannot. Not on the audio thread while it runs.
    void choisirJeu(JeuVectoriel voulu);

    // Processes one chunk in place (the caller gives at most 1024 samples),
    // then leaves the chunk's meters in the *Tranche fields.
    void traiter(float* const* audio, int nombreCanaux, int nombreEchantillons, const Instantane& instantane);

    Cibles calculerCibles(const Instantane& instantane) const;
    bool lisser();
    void majFiltres();
    void reinitialiser();
    void transfererEtat(int source, int destination);

    void boucleStereo(float* const* audio, int n);
    void boucleMono(float* const* audio, int n);
    void dynamiqueStereo(int mode, const double bandes[2][4], const double sec[2],
                         double sortie[2], double reductions[4], float niveaux[4]);
    void dynamiqueMono(int mode, const double bandes[4], double sec,
                       double& sortie, double reductions[4], float niveaux[4]);

    void blocPhaseLineaire();
    Fft::EtagesLarges etagesFft() const { return noyaux != nullptr ? noyaux->etagesFft : nullptr; }
    void concevoirFiltres(int jeu, const double frequences[3]);
    void convoluer(int jeu, std::vector<float>* destination);
};
