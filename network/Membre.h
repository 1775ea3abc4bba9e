#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace ostrale::reseau
{

// The instance's side of the local network led by the analyser plug-in. The
// thread runs for the processor's whole life; finding and talking to the
// leader comes later, so for now it only idles and keeps the track name.
class Membre : public juce::Thread
{
public:
    class Connexion;

    Membre(const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre() override;

    void run() override;

    void envoyer(const juce::var& message);
    void definirPiste(const juce::String& nom);

    std::function<juce::var()> listeParametres;
    std::function<void(const juce::String&, float)> reglerValeur;
    std::function<void(const juce::String&, float)> reglerBrut;
    std::function<void(const juce::var&)> surMessage;
    juce::String logiciel;
    juce::String plugin;
    juce::String role;
    juce::String version;
    const bool surThreadMessages = true;
    juce::String id;
    std::unique_ptr<Connexion> connexion;
    std::mutex verrou;
    juce::String piste;
    juce::String derniersParametres;
    std::atomic<bool> connecte { false };
};

} // namespace ostrale::reseau
