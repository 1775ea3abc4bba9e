#pragma once

#include "network/Liaison.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ostrale::reseau
{

// The instance's side of the local network led by the analyser plug-in: a
// thread that finds the leader on this machine, introduces the instance,
// keeps its parameter list up to date on the leader's side and applies the
// leader's "regler" messages on the message thread.
class Membre : public juce::Thread
{
public:
    class Connexion;

    Membre(const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre() override;

    void run() override;

    // Tells the thread to end and shuts the connection down, waiting for
    // nothing: a write or a read blocked on the leader returns at once. Any
    // thread; the owner calls it before it stops any thread of its own.
    void couper();

    // Stops the thread and drops the connection, waiting for a callback that
    // is running on the message thread: afterwards no message of the leader
    // reaches the owner. Cuts the connection first, so it never waits on the
    // leader; the destructor does it too.
    void arreter();

    juce::var messageBonjour();
    // Hands the message to the member thread, which does every write; the
    // caller never waits on the leader. Dropped when not connected. While
    // the queue waits on a slow leader, a newer report takes the place of one
    // not yet written when it carries everything that one did (a "mesures"
    // without the request's status never replaces a status), and a newer
    // "piste" of an older one (the leader keeps only the last name); the rest
    // keeps its order.
    void envoyer(const juce::var& message);
    void definirPiste(const juce::String& nom);
    void traiterMessage(const juce::var& message);

    // The callbacks may be installed again while the thread and the message
    // thread use them: these take a lock, and the users work on copies.
    // Assigning the fields directly is only safe before the thread starts.
    void installerRappels(std::function<juce::var()> liste,
                          std::function<void(const juce::String&, float)> valeur,
                          std::function<void(const juce::String&, float)> brut);
    // A message that arrives before its callback is installed is dropped, so
    // the owner installs this one before starting the thread.
    void installerSurMessage(std::function<void(const juce::var&)> rappel);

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

    // Messages waiting for the member thread, oldest first; under verrou.
    struct Sortant
    {
        juce::MemoryBlock octets;
        int genre = 0;
    };
    std::deque<Sortant> aEnvoyer;

    // Unknown kinds of message beyond this many waiting are dropped; the
    // plug-in itself queues at most one of each kind it sends.
    static constexpr size_t sortantsMax = 64;

private:
    void attendreJusqua(double instantMs);
    // One pass over the ports. `faiteA` is when a connection was made
    // (negative when none was), even one lost before it could be kept.
    bool chercherChef(double& faiteA);
    void oublierConnexion();
    void viderFile();
    void ecrire(const juce::MemoryBlock& octets);

    std::mutex verrouRappels;
};

class Membre::Connexion : public Liaison
{
public:
    explicit Connexion(Membre& m);
    ~Connexion() override;

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived(const juce::MemoryBlock& charge) override;

    Membre& membre;
};

} // namespace ostrale::reseau
