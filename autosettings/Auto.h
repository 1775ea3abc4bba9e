#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrale::autoreglage
{

enum EtatAuto : int
{
    repos = 0,
    ecoute = 1,
    calcul = 2,
    applique = 3,
    erreur = 4
};

struct Reglage
{
    juce::String id;
    float valeur = 0.0f;
};

struct Resultat
{
    std::vector<Reglage> reglages;
    juce::String resume;
    juce::String erreur;
};

// The engine behind the "AUTO" button: records the track's input from the
// audio thread, analyses it on a worker thread and applies the outcome on the
// message thread, keeping what it replaced so that the next press undoes it.
class Auto : private juce::Timer
{
public:
    Auto();
    ~Auto() override;

    Auto(const Auto&) = delete;
    Auto& operator=(const Auto&) = delete;

    // Sizes the recording for 6 s at this rate; not called during a block.
    void preparer(double frequence, int nombreCanaux);
    // Audio thread: lock-free, no allocation.
    void capturer(const juce::AudioBuffer<float>& bloc);
    // Message thread.
    void appuyer(juce::AudioProcessorValueTreeState& arbre);
    juce::String statut();

    // Samples the recording can hold; readable from any thread.
    int capacite() const { return capaciteCapture.load(); }

    // Message thread, every 100 ms while listening or computing.
    void timerCallback() override;
    using juce::Timer::isTimerRunning;

    std::function<Resultat(const juce::AudioBuffer<float>&, double)> analyse;
    std::mutex verrou;
    juce::AudioBuffer<float> capture;
    juce::AudioBuffer<float> copie;
    double frequence = 0.0;
    double debutMs = 0.0;
    std::atomic<int> position { 0 };
    std::atomic<bool> enregistre { false };
    std::atomic<bool> calculTermine { false };
    std::atomic<int> etat { repos };
    juce::AudioProcessorValueTreeState* arbreParametres = nullptr;
    std::thread fil;
    Resultat resultat;
    std::vector<Reglage> anciennesValeurs;
    juce::String texteStatut;

    // Milliseconds of a steady clock; the tests move it instead of waiting.
    std::function<double()> horloge = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // Starts the worker; the tests make it fail as a system out of threads would.
    std::function<std::thread(std::function<void()>)> creerFil = [](std::function<void()> corps)
    { return std::thread(std::move(corps)); };

private:
    void calculer(double frequenceCalcul);
    void appliquer(const std::vector<Reglage>& liste);
    void echouer(const juce::String& message);
    void definirStatut(const juce::String& texte);
    void finirEcoute();
    void finirCalcul();

    std::atomic<int> capaciteCapture { 0 };
};

} // namespace ostrale::autoreglage
