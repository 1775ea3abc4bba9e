#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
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

// The recording's length in samples, published by the audio thread. Each
// restart of the recording opens a new generation, and the audio thread
// moves the length on only within the generation it started its block in:
// a block being copied while the recording restarts is dropped instead of
// carrying the old length, and the old request's audio, into the new one.
class PositionCapture
{
public:
    // The generation and the length together, as one atomic word.
    using Jeton = std::uint64_t;

    int load() const noexcept { return longueur(mot.load()); }
    // Restarts the recording at this length (0 in practice), in a new generation.
    PositionCapture& operator=(int nouvelle) noexcept
    {
        Jeton actuel = mot.load();
        while (! mot.compare_exchange_weak(actuel, composer(generation(actuel) + 1u, nouvelle)))
        {
        }
        return *this;
    }

    // Audio thread: what a block starts from.
    Jeton lire() const noexcept { return mot.load(); }
    static int longueur(Jeton j) noexcept { return (int) (std::uint32_t) (j & 0xffffffffu); }
    // Audio thread: adds `ajout` samples to the length read in `depart`, unless
    // the recording restarted since; false when it did.
    bool avancer(Jeton depart, int ajout) noexcept
    {
        return mot.compare_exchange_strong(depart, composer(generation(depart), longueur(depart) + ajout));
    }

private:
    static std::uint32_t generation(Jeton j) noexcept { return (std::uint32_t) (j >> 32); }
    static Jeton composer(std::uint32_t g, int n) noexcept { return ((Jeton) g << 32) | (std::uint32_t) n; }

    std::atomic<Jeton> mot { 0 };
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

    // The flag is raised when nobody will read the result any more (the
    // object is being destroyed): a long analysis looks at it often and gives up.
    std::function<Resultat(const juce::AudioBuffer<float>&, double, const std::atomic<bool>& abandon)> analyse;
    std::mutex verrou;
    juce::AudioBuffer<float> capture;
    juce::AudioBuffer<float> copie;
    double frequence = 0.0;
    // Written by a preparation on the host's thread as well as by a press.
    std::atomic<double> debutMs { 0.0 };
    PositionCapture position;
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
    // Called by the audio thread between reading where a block goes and
    // publishing it, so that a test can restart the recording right there.
    std::function<void()> pendantCopie;
    // Called by the audio thread once its block is published (or dropped),
    // the last thing it does with the recording.
    std::function<void()> apresPublication;

private:
    void calculer(double frequenceCalcul);
    void appliquer(const std::vector<Reglage>& liste);
    void echouer(const juce::String& message);
    void definirStatut(const juce::String& texte);
    void finirEcoute();
    void finirCalcul();

    std::atomic<int> capaciteCapture { 0 };
    // The capture's channels, taken once per preparation: the audio thread
    // writes samples through them and the timer reads samples through them,
    // so neither touches the buffer's own bookkeeping while the other runs.
    float* canauxCapture[2] = { nullptr, nullptr };
    int nombreCanauxCapture = 0;
    std::atomic<bool> abandon { false };
};

} // namespace ostrale::autoreglage
