#pragma once

#include "autosettings/Auto.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// The offline analysis behind the automatic setting: the recording is cut
// into the engine's four bands with the engine's own filters and detectors,
// each band's compressor is simulated at trial thresholds, and the outcome
// becomes a complete list of settings with a French summary.
namespace ostrale::autoreglage
{

struct BilanBande
{
    bool active = false;
    bool deborde = false;
    double exces = 0.0;
    double seuil = 0.0;
    double ratio = 2.0;
    double attaque = 10.0;
    double relache = 150.0;
    double gain = 0.0;
    double cretes = 0.0;
    double reductionPonderee = 0.0;
};

struct Bilan
{
    double creteEntree = -150.0;
    std::array<BilanBande, 4> bandes;
};

// Per-sample tracks of the four bands: held peak level in dBFS (floor -150)
// and the square averaged over the channels.
struct PistesBandes
{
    int longueur = 0;
    std::vector<float> niveauCrete[4];
    std::vector<float> puissance[4];
};

extern const double attaquesAuto[4];
extern const double relachesAuto[4];
extern const char* const nomsBandes[4];

// `abandon`, when given, is looked at every few thousand samples; once it is
// raised the analysis stops and gives the bilan of a recording with nothing
// in it, so that nothing of a half-done analysis can be applied.
Bilan analyser(const juce::AudioBuffer<float>& enregistrement, double frequence, const double coupures[3],
               const std::atomic<bool>* abandon = nullptr);
// Leaves the tracks empty when `abandon` rises before the end.
void separerBandes(PistesBandes& pistes, const float* const* canaux, int nombreCanaux, int nombreEchantillons,
                   double frequence, const double coupures[3], const std::atomic<bool>* abandon = nullptr);
void simulerCompresseur(const std::vector<float>& niveau, double seuil, double ratio, double attaque,
                        double relache, double frequence, std::vector<float>& reduction);
double medianeMaxFenetres(const std::vector<float>& reduction, const std::vector<float>& niveau, double frequence);
double mediane(std::vector<double> valeurs);
// The largest level of each one-second window in which the band is audible.
std::vector<double> maximaParSeconde(const std::vector<float>& niveau, double frequence);
// The threshold, -60..0 dB, at which the simulated median peak reduction
// meets `cible`, whatever the direction in which the reduction moves.
double chercherSeuil(const std::function<double(double)>& reductionPourSeuil, double cible);
double calculerReductionPonderee(const std::vector<float>& reduction, const std::vector<float>& puissance);
double arrondirAuPasReglage(double x, double pas);

Resultat construireResultat(const Bilan& bilan);
Resultat analyserEnResultat(const juce::AudioBuffer<float>& enregistrement, double frequence,
                            const double coupures[3], const std::atomic<bool>* abandon = nullptr);
juce::var analyserEnJson(const juce::AudioBuffer<float>& enregistrement, double frequence,
                         const double coupures[3], const std::atomic<bool>* abandon = nullptr);

juce::String avecArticle(const juce::String& nom);
juce::String texteIntervalle(double a, double b);
juce::String texteDecimal(double x);

} // namespace ostrale::autoreglage
