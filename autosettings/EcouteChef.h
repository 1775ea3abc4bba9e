#pragma once

#include "autosettings/Auto.h"

namespace ostrale::autoreglage
{

// Listening asked for by the leader of the instance network: measures the
// track with an Auto of its own, applies nothing, and keeps a status of the
// last request for the measurement thread to report.
class EcouteChef : private juce::Timer
{
public:
    EcouteChef();
    ~EcouteChef() override;

    EcouteChef(const EcouteChef&) = delete;
    EcouteChef& operator=(const EcouteChef&) = delete;

    // Message thread: true when the message was a listening request.
    bool recevoir(const juce::var& message, juce::AudioProcessorValueTreeState& arbre);
    // Message thread: starts or restarts the listening for the stored request.
    void lancer();
    // Message thread, every 100 ms while a restart waits for a computation.
    void timerCallback() override;
    using juce::Timer::isTimerRunning;

    // Worker thread of the internal Auto; `abandon` rises when the result
    // will never be read.
    Resultat mesurer(const juce::AudioBuffer<float>& enregistrement, double frequence,
                     const std::atomic<bool>& abandon);

    // Measurement thread.
    bool demandeRecente();
    juce::var etatPourChef();

    std::function<juce::var(const juce::AudioBuffer<float>& enregistrement, double frequence,
                            const juce::var& requete, const std::atomic<bool>& abandon)> mesure;
    std::mutex verrou;
    juce::var requete;
    juce::var derniereMesure;
    int numero = 0;
    int numeroRepondu = 0;
    double instantRequeteMs = 0.0;
    std::atomic<bool> relanceEnAttente { false };
    juce::AudioProcessorValueTreeState* arbreParametres = nullptr;

    // Milliseconds of a steady clock; the tests move it instead of waiting.
    std::function<double()> horloge = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    // Counts accepted requests; a capture remembers the request it was
    // started for, so that its measurement answers that request only, even
    // when the leader reuses a number or a request arrives just as the
    // measurement starts. Both under verrou.
    juce::uint64 demandes = 0;
    juce::uint64 demandeCapturee = 0;

public:
    // Declared last so that it is destroyed first, stopping a running
    // measurement before the members it uses go away.
    Auto autoInterne;
};

// The request number as the leader sent it: a finite number within the int
// range, truncated; anything else (absent, text, NaN, too large) is 0.
int numeroDeRequete(const juce::var& n);

} // namespace ostrale::autoreglage
