#include "autosettings/Auto.h"

namespace ostrale::autoreglage
{

Auto::Auto() = default;

Auto::~Auto()
{
    stopTimer();
    if (fil.joinable())
        fil.join();
}

void Auto::preparer(double nouvelleFrequence, int nombreCanaux)
{
    std::lock_guard<std::mutex> garde(verrou);
    const int canaux = juce::jlimit(1, 2, nombreCanaux);
    const double sr = nouvelleFrequence > 0.0 && std::isfinite(nouvelleFrequence) ? nouvelleFrequence : 0.0;
    const int capaciteVoulue = (int) std::ceil(6.0 * sr);
    enregistre = false;
    position = 0;
    capture.setSize(canaux, capaciteVoulue, false, true, false);
    frequence = sr;
    capaciteCapture = capture.getNumSamples();
}

void Auto::capturer(const juce::AudioBuffer<float>&) {}

void Auto::appuyer(juce::AudioProcessorValueTreeState& arbre)
{
    arbreParametres = &arbre;
}

juce::String Auto::statut()
{
    std::lock_guard<std::mutex> garde(verrou);
    return texteStatut;
}

} // namespace ostrale::autoreglage
