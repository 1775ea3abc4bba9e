// A leader's byte stream, read by the member's own connection and reader
// thread, decoded, and dispatched into a real processor ("regler" through the
// parameter callbacks, "ecoute-chef" to the leader-requested listening).
// Promises checked for every input:
// - every frame the stream carries whole is delivered once, in bounded time,
//   and a stream that ends is reported lost;
// - whatever arrives, every parameter stays finite and inside its range.
#include "network/Json.h"
#include "network/Membre.h"
#include "processor/MultibandeProcessor.h"
#include "tests/fuzz/Flux.h"

#include <cmath>
#include <memory>

using namespace ostrale::reseau;

namespace
{
struct ConnexionSuivie : Membre::Connexion
{
    using Membre::Connexion::Connexion;
    ~ConnexionSuivie() override { disconnect(); }
    void messageReceived(const juce::MemoryBlock& charge) override
    {
        Membre::Connexion::messageReceived(charge);
        ++recus;
    }
    void connectionLost() override
    {
        Membre::Connexion::connectionLost();
        perdue = true;
    }
    int recus = 0;
    bool perdue = false;
};

struct Banc
{
    Banc()
    {
        fuzz::initialiserJuce();
        processeur = std::make_unique<MultibandeProcessor>();
        processeur->getStateInformation(etatParDefaut);
        ecrireGraines();
    }

    void ecrireGraines()
    {
        const auto ecrire = fuzz::ecrireGraineFlux;
        ecrire("bienvenue", { objetJson({ { "type", "bienvenue" } }) });
        ecrire("regler-brut", { objetJson({ { "type", "regler" }, { "parametre", "seuil2" }, { "brut", -18.5 } }) });
        ecrire("regler-valeur", { objetJson({ { "type", "regler" }, { "parametre", "coupe1" }, { "valeur", 0.25 } }) });
        ecrire("ecoute-chef", { objetJson({ { "type", "ecoute-chef" }, { "n", 7 } }) });
        ecrire("suite", { objetJson({ { "type", "bienvenue" } }),
                          objetJson({ { "type", "regler" }, { "parametre", "phase" }, { "valeur", 1 } }),
                          objetJson({ { "type", "regler" }, { "parametre", "mix" }, { "brut", 40 } }),
                          objetJson({ { "type", "ecoute-chef" }, { "n", 1 } }) });
    }

    void verifierParametres()
    {
        for (auto* p : processeur->getParameters())
        {
            auto* param = dynamic_cast<juce::RangedAudioParameter*>(p);
            const float brut = processeur->arbreParametres.getRawParameterValue(param->getParameterID())->load();
            const auto& plage = param->getNormalisableRange();
            fuzz::exiger(std::isfinite(brut), "every parameter is finite");
            fuzz::exiger(brut >= plage.start && brut <= plage.end, "every parameter is inside its range");
        }
    }

    std::unique_ptr<MultibandeProcessor> processeur;
    juce::MemoryBlock etatParDefaut;
};

Banc* banc = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    banc = new Banc();
    fuzz::arreterALaSortie([] { banc->processeur.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    if (taille > 65536)
        return -1; // stays within one socket buffer
    auto& b = *banc;
    b.processeur->setStateInformation(b.etatParDefaut.getData(), (int) b.etatParDefaut.getSize());

    const auto attente = fuzz::attendre(donnees, taille);
    {
        fuzz::Paire paire;
        ConnexionSuivie connexion(b.processeur->membre);
        fuzz::exiger(connexion.attacher(paire.donner()), "the connection takes the socket");
        paire.ecrire(donnees, taille);
        fuzz::pomper([&] { return connexion.recus >= attente.livraisons && connexion.perdue; },
                     "every whole frame is delivered, and the end of the stream reported");
        fuzz::exiger(connexion.recus == attente.livraisons, "no frame is delivered twice or made up");
    }
    b.verifierParametres();
    return 0;
}
