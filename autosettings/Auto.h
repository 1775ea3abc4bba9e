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
// audio thread, analyses it on a worker thread and applies the outcome.
// Recording and analysis are not wired yet: a press does nothing for now.
class Auto : private juce::Timer
{
public:
    Auto();
    ~Auto() override;

    Auto(const Auto&) = delete;
    Auto& operator=(const Auto&) = delete;

    // Sizes the recording for 6 s at this rate; not called during a block.
    void preparer(double frequence, int nombreCanaux);
    // Audio thread: lock-free.
    void capturer(const juce::AudioBuffer<float>& bloc);
    // Message thread.
    void appuyer(juce::AudioProcessorValueTreeState& arbre);
    juce::String statut();

    // Samples the recording can hold; readable from any thread.
    int capacite() const { return capaciteCapture.load(); }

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

private:
    void timerCallback() override {}

    std::atomic<int> capaciteCapture { 0 };
};

} // namespace ostrale::autoreglage
