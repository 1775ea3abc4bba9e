#include "network/Membre.h"

#include "network/Json.h"

#include <cfloat>
#include <cmath>

namespace ostrale::reseau
{

Membre::Connexion::Connexion(Membre& m) : membre(m)
{
}

Membre::Connexion::~Connexion()
{
    disconnect();
}

void Membre::Connexion::connectionMade()
{
}

void Membre::Connexion::connectionLost()
{
    membre.connecte = false;
}

void Membre::Connexion::messageReceived(const juce::MemoryBlock& charge)
{
    membre.traiterMessage(decoderMessage(charge));
}

Membre::Membre(const juce::String& p, const juce::String& r, const juce::String& v)
    : juce::Thread("Reseau Ostrale"), plugin(p), role(r), version(v),
      id(juce::Uuid().toString())
{
}

Membre::~Membre()
{
    signalThreadShouldExit();
    notify();
    // Every step of a pass is bounded (connect 250 ms, a write about 1 s),
    // so this never reaches its time-out.
    stopThread(3000);
    oublierConnexion();
}

void Membre::installerRappels(std::function<juce::var()> liste,
                              std::function<void(const juce::String&, float)> valeur,
                              std::function<void(const juce::String&, float)> brut)
{
    std::lock_guard<std::mutex> garde(verrouRappels);
    listeParametres = std::move(liste);
    reglerValeur = std::move(valeur);
    reglerBrut = std::move(brut);
}

void Membre::installerSurMessage(std::function<void(const juce::var&)> rappel)
{
    std::lock_guard<std::mutex> garde(verrouRappels);
    surMessage = std::move(rappel);
}

void Membre::oublierConnexion()
{
    // Destroyed outside the lock: the teardown waits for a callback that may
    // be running on the message thread, and that callback may send.
    std::unique_ptr<Connexion> ancienne;
    {
        std::lock_guard<std::mutex> garde(verrou);
        ancienne = std::move(connexion);
    }
    ancienne.reset();
}

void Membre::run()
{
    while (! threadShouldExit())
    {
        if (connecte.load())
        {
            // A loss seen by the connection counts even if the message thread
            // has not delivered it yet (or never runs).
            {
                std::lock_guard<std::mutex> garde(verrou);
                if (connexion == nullptr || connexion->estPerdue())
                    connecte = false;
            }
            if (connecte.load())
            {
                std::function<juce::var()> liste;
                {
                    std::lock_guard<std::mutex> garde(verrouRappels);
                    liste = listeParametres;
                }
                if (liste)
                {
                    const auto parametres = liste();
                    const auto texte = texteJson(parametres);
                    if (texte != derniersParametres)
                    {
                        derniersParametres = texte;
                        envoyer(objetJson({ { "type", "parametres" }, { "parametres", parametres } }));
                    }
                }
                wait(250);
                continue;
            }
        }
        const bool trouve = chercherChef();
        wait(trouve ? 250 : 2000);
    }
}

bool Membre::chercherChef()
{
    // The previous connection goes before a new one is made, so no late
    // callback of it can clear the new connection's flag.
    oublierConnexion();
    const int base = portDeBase();
    for (int port = base; port <= base + 5 && ! threadShouldExit(); ++port)
    {
        auto essai = std::make_unique<Connexion>(*this);
        if (! essai->connectToSocket("127.0.0.1", port, 250))
            continue;
        std::lock_guard<std::mutex> garde(verrou);
        connexion = std::move(essai);
        connecte = true;
        // Read after the store: a loss already seen is never overwritten.
        if (connexion->estPerdue())
            connecte = false;
        derniersParametres.clear();
        break;
    }
    if (! connecte.load())
    {
        oublierConnexion();
        return false;
    }
    const auto bonjour = messageBonjour();
    derniersParametres = texteJson(bonjour["parametres"]);
    const auto octets = encoderMessage(bonjour);
    std::lock_guard<std::mutex> garde(verrou);
    if (connexion != nullptr)
        connexion->sendMessage(octets);
    return true;
}

juce::var Membre::messageBonjour()
{
    juce::String copiePiste;
    {
        std::lock_guard<std::mutex> garde(verrou);
        copiePiste = piste;
    }
    std::function<juce::var()> liste;
    {
        std::lock_guard<std::mutex> garde(verrouRappels);
        liste = listeParametres;
    }
    return objetJson({ { "type", "bonjour" },
                       { "id", id },
                       { "plugin", plugin },
                       { "role", role },
                       { "version", version },
                       { "piste", copiePiste },
                       { "logiciel", logiciel },
                       { "parametres", liste ? liste() : juce::var(juce::Array<juce::var>()) } });
}

void Membre::envoyer(const juce::var& message)
{
    const auto octets = encoderMessage(message);
    std::lock_guard<std::mutex> garde(verrou);
    if (connexion != nullptr && connecte.load())
        connexion->sendMessage(octets);
}

void Membre::definirPiste(const juce::String& nom)
{
    {
        std::lock_guard<std::mutex> garde(verrou);
        if (nom == piste)
            return;
        piste = nom;
    }
    envoyer(objetJson({ { "type", "piste" }, { "piste", nom } }));
}

void Membre::traiterMessage(const juce::var& message)
{
    const auto type = typeMessage(message);
    if (type == "bienvenue")
        return;
    if (type != "regler")
    {
        std::function<void(const juce::var&)> rappel;
        {
            std::lock_guard<std::mutex> garde(verrouRappels);
            rappel = surMessage;
        }
        if (rappel)
            rappel(message);
        return;
    }

    const bool parBrut = message.getDynamicObject()->hasProperty("brut");
    std::function<void(const juce::String&, float)> regler;
    {
        std::lock_guard<std::mutex> garde(verrouRappels);
        regler = parBrut ? reglerBrut : reglerValeur;
    }
    if (! regler)
        return;
    // A missing value or null reads as 0, a numeric text as its number.
    const auto valeur = static_cast<double>(message[parBrut ? "brut" : "valeur"]);
    if (std::isnan(valeur))
        return; // never lets a NaN reach a parameter
    regler(message["parametre"].toString(), (float) juce::jlimit((double) -FLT_MAX, (double) FLT_MAX, valeur));
}

} // namespace ostrale::reseau
