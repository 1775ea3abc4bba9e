// A member's byte stream, read by the leader's own client connection and
// reader thread, decoded and recorded by a real leader. Promises checked for
// every input:
// - every frame the stream carries whole is delivered once, in bounded time;
// - a lost member is forgotten: no record and no connection are left behind,
//   whether the stream ended or went silent and a later write found it gone.
#include "network/Chef.h"
#include "network/Json.h"
#include "network/Membre.h"
#include "tests/fuzz/Flux.h"

#include <memory>

using namespace ostrale::reseau;

namespace
{
// Counts outside the client: the leader destroys a lost client on its own.
struct ClientSuivi : Chef::Client
{
    ClientSuivi(Chef& c, int& r) : Chef::Client(c), recus(r) {}
    ~ClientSuivi() override { disconnect(); }
    void messageReceived(const juce::MemoryBlock& charge) override
    {
        Chef::Client::messageReceived(charge);
        ++recus;
    }
    int& recus;
};

struct Banc
{
    Banc()
    {
        fuzz::initialiserJuce();
        chef = std::make_unique<Chef>();
        ecrireGraines();
    }

    static void ecrireGraines()
    {
        Membre membre("Quorel", "plugin", "1.0.0");
        const auto parametre = objetJson({ { "id", "seuil1" }, { "nom", "Low Threshold" }, { "valeur", 1.0 },
                                           { "brut", 0.0 }, { "texte", "0.0" }, { "pas", 0.1 } });
        const auto liste = juce::var(juce::Array<juce::var> { parametre });
        const auto bande = objetJson({ { "nom", "Low" }, { "reduction", 1.5 }, { "reductionCrete", 3.0 }, { "niveau", -12.0 } });
        const auto ecrire = fuzz::ecrireGraineFlux;
        ecrire("bonjour", { membre.messageBonjour() });
        ecrire("parametres", { objetJson({ { "type", "parametres" }, { "parametres", liste } }) });
        ecrire("piste", { objetJson({ { "type", "piste" }, { "piste", juce::String::fromUTF8("Basse \xc3\xa9lectrique") } }) });
        ecrire("mesures", { objetJson({ { "type", "mesures" }, { "entree", -6.0 }, { "reduction", 2.0 }, { "reductionCrete", 4.0 },
                                        { "bandes", juce::var(juce::Array<juce::var> { bande }) } }) });
        ecrire("ecoute-chef", { objetJson({ { "type", "ecoute-chef" }, { "ecouteChef", objetJson({ { "n", 7 }, { "etat", "ecoute" } }) } }) });
        ecrire("suite", { membre.messageBonjour(), objetJson({ { "type", "piste" }, { "piste", "Voix" } }),
                          objetJson({ { "type", "parametres" }, { "parametres", liste } }) });
    }

    std::unique_ptr<Chef> chef;
};

Banc* banc = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    banc = new Banc();
    fuzz::arreterALaSortie([] { banc->chef.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    if (taille > 65536)
        return -1; // stays within one socket buffer
    auto& chef = *banc->chef;
    const auto attente = fuzz::attendre(donnees, taille);

    fuzz::Paire paire;
    int recus = 0;
    ClientSuivi* client = nullptr;
    {
        auto nouveau = std::make_unique<ClientSuivi>(chef, recus);
        client = nouveau.get();
        std::lock_guard<std::mutex> garde(chef.verrou);
        chef.clients.push_back(std::move(nouveau));
    }
    fuzz::exiger(client->attacher(paire.donner()), "the connection takes the socket");
    paire.ecrire(donnees, taille);
    fuzz::pomper([&] { return recus >= attente.livraisons; }, "every whole frame is delivered");
    fuzz::exiger(recus == attente.livraisons, "no frame is delivered twice or made up");

    // Every stream ends in a loss, after which the member is removed.
    paire.fermerPair();
    const auto sansClient = [&] {
        std::lock_guard<std::mutex> garde(chef.verrou);
        return chef.clients.empty();
    };
    fuzz::pomper(sansClient, "a lost member's connection is removed");
    fuzz::exiger(chef.membres.empty(), "a lost member's record is forgotten");
    return 0;
}
