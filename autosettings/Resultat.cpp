#include "autosettings/Analyse.h"

namespace ostrale::autoreglage
{

// Placeholder until the analysis lands: every run reports a failure.
Resultat analyserEnResultat(const juce::AudioBuffer<float>&, double, const double[3])
{
    Resultat r;
    r.erreur = juce::String::fromUTF8("le calcul a échoué");
    return r;
}

juce::var analyserEnJson(const juce::AudioBuffer<float>&, double, const double[3])
{
    return {};
}

} // namespace ostrale::autoreglage
