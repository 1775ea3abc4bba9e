#include "autosettings/EcouteChef.h"

namespace ostrale::autoreglage
{

EcouteChef::EcouteChef()
{
    autoInterne.analyse = [this](const juce::AudioBuffer<float>& enregistrement, double frequence)
    { return mesurer(enregistrement, frequence); };
}

EcouteChef::~EcouteChef()
{
    stopTimer();
}

Resultat EcouteChef::mesurer(const juce::AudioBuffer<float>&, double)
{
    return {};
}

} // namespace ostrale::autoreglage
