#pragma once

#include "autosettings/Auto.h"

namespace ostrale::autoreglage
{

// Listening asked for by the leader of the instance network: measures the
// track with an Auto of its own and keeps a status for the leader. Only the
// capture side is wired for now.
class EcouteChef : private juce::Timer
{
public:
    EcouteChef();
    ~EcouteChef() override;

    EcouteChef(const EcouteChef&) = delete;
    EcouteChef& operator=(const EcouteChef&) = delete;

    Resultat mesurer(const juce::AudioBuffer<float>& enregistrement, double frequence);

    std::function<juce::var(const juce::AudioBuffer<float>& enregistrement, double frequence,
                            const juce::var& requete)> mesure;
    std::mutex verrou;
    // Declared last so that it is destroyed first, joining a running
    // measurement before the members it uses go away.
    Auto autoInterne;

private:
    void timerCallback() override {}
};

} // namespace ostrale::autoreglage
