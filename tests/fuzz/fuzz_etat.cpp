// The host's state block, fed to a real processor. Promises checked for every
// input:
// - a refused block changes nothing: the next save gives the same bytes;
// - an accepted block leaves every parameter finite and inside its range, and
//   the next save holds, for every parameter, the value it now has;
// - restoring that save again gives the same bytes back.
#include "processor/Etat.h"
#include "processor/MultibandeProcessor.h"
#include "tests/fuzz/Cadre.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace
{
struct Banc
{
    Banc()
    {
        fuzz::initialiserJuce();
        processeur = std::make_unique<MultibandeProcessor>();
        processeur->getStateInformation(etatParDefaut);
        fuzz::ecrireGraine("defaut", etatParDefaut.getData(), etatParDefaut.getSize());
        ecrireGraineReglee();
    }

    // A save with every kind of parameter moved off its default.
    void ecrireGraineReglee()
    {
        for (auto* p : processeur->getParameters())
            p->setValueNotifyingHost(0.75f);
        const auto regle = sauver();
        fuzz::ecrireGraine("regle", regle.getData(), regle.getSize());
        processeur->setStateInformation(etatParDefaut.getData(), (int) etatParDefaut.getSize());
    }

    juce::MemoryBlock sauver()
    {
        juce::MemoryBlock bloc;
        processeur->getStateInformation(bloc);
        return bloc;
    }

    void verifierParametres(const juce::MemoryBlock& sauve)
    {
        auto xml = lireEtat(sauve.getData(), (int) sauve.getSize(), "QUOREL");
        fuzz::exiger(xml != nullptr, "a save reads back as a state");
        for (auto* p : processeur->getParameters())
        {
            auto* param = dynamic_cast<juce::RangedAudioParameter*>(p);
            const auto& id = param->getParameterID();
            const float brut = processeur->arbreParametres.getRawParameterValue(id)->load();
            const auto& plage = param->getNormalisableRange();
            if (std::getenv("QUOREL_DETAILS") != nullptr)
                std::fprintf(stderr, "%s = %g\n%s\n", id.toRawUTF8(), (double) brut,
                             juce::String::fromUTF8((const char*) sauve.getData() + 8, (int) sauve.getSize() - 9).toRawUTF8());
            fuzz::exiger(std::isfinite(brut), "every parameter is finite");
            fuzz::exiger(brut >= plage.start && brut <= plage.end, "every parameter is inside its range");

            // The framework follows the last entry that names a parameter.
            const juce::XmlElement* element = nullptr;
            for (auto* enfant : xml->getChildIterator())
                if (enfant->getStringAttribute("id") == id)
                    element = enfant;
            fuzz::exiger(element != nullptr, "the save holds every parameter");
            fuzz::exiger((float) element->getDoubleAttribute("value") == brut, "the save holds each value in force");
        }
    }

    std::unique_ptr<MultibandeProcessor> processeur;
    juce::MemoryBlock etatParDefaut;
};

Banc& banc()
{
    static Banc* b = nullptr;
    if (b == nullptr)
    {
        b = new Banc();
        fuzz::arreterALaSortie([] { b->processeur.reset(); });
    }
    return *b;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    banc();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    if (taille > (1u << 20))
        return -1;
    auto& b = banc();
    // Each input starts from the same state, so that a finding replays alone.
    b.processeur->setStateInformation(b.etatParDefaut.getData(), (int) b.etatParDefaut.getSize());
    const auto avant = b.sauver();

    b.processeur->setStateInformation(donnees, (int) taille);
    const auto apres = b.sauver();
    if (lireEtat(donnees, (int) taille, "QUOREL") == nullptr)
        fuzz::exiger(apres == avant, "a refused block changes nothing");
    else
        b.verifierParametres(apres);

    b.processeur->setStateInformation(apres.getData(), (int) apres.getSize());
    fuzz::exiger(b.sauver() == apres, "restoring a save gives the same save");
    return 0;
}
