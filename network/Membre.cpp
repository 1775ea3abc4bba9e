#include "network/Membre.h"

namespace ostrale::reseau
{

class Membre::Connexion : public juce::InterprocessConnection
{
public:
    explicit Connexion(Membre& m) : juce::InterprocessConnection(m.surThreadMessages, 0x4F535452), membre(m) {}
    ~Connexion() override { disconnect(); }

    void connectionMade() override {}
    void connectionLost() override { membre.connecte = false; }
    void messageReceived(const juce::MemoryBlock&) override {}

    Membre& membre;
};

Membre::Membre(const juce::String& p, const juce::String& r, const juce::String& v)
    : juce::Thread("Reseau Ostrale"), plugin(p), role(r), version(v),
      id(juce::Uuid().toString())
{
}

Membre::~Membre()
{
    stopThread(3000);
    std::lock_guard<std::mutex> garde(verrou);
    connexion.reset();
}

void Membre::run()
{
    while (! threadShouldExit())
        wait(250);
}

void Membre::envoyer(const juce::var&)
{
    // Nothing is connected yet: messages are dropped, as they are whenever
    // the leader is away.
}

void Membre::definirPiste(const juce::String& nom)
{
    std::lock_guard<std::mutex> garde(verrou);
    if (nom != piste)
        piste = nom;
}

} // namespace ostrale::reseau
