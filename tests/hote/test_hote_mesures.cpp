// Reports to the leader through the built module: levels every 300 ms while
// the track plays, and a listening request measured and answered without a
// parameter moving.
#include "network/Json.h"
#include "tests/commun/FauxChef.h"
#include "tests/commun/Hote.h"
#include "tests/commun/Lecteur.h"
#include "tests/commun/Signaux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using ostrale::reseau::objetJson;
using ostrale::reseau::typeMessage;

namespace
{
// Reads each parameter's normalised value in the order getParameters lists them, so two snapshots
// of the same instance compare element by element with vector equality.
std::vector<float> valeurs(juce::AudioPluginInstance& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

// Collects the property names in the order the object holds them, so the joined string also checks
// their order; anything that is not an object gives an empty list.
juce::StringArray cles(const juce::var& objet)
{
    juce::StringArray noms;
    if (auto* o = objet.getDynamicObject())
        for (const auto& p : o->getProperties())
            noms.add(p.name.toString());
    return noms;
}

// Every message the member sends during the given time, decoded.
std::vector<juce::var> messagesPendant(FauxChef& chef, int dureeMs)
{
    std::vector<juce::var> messages;
    // Deadline for the collection; each read below is given only the time left, so a slow frame
    // cannot carry the loop past it.
    const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) dureeMs;
    while (juce::Time::getMillisecondCounter() < fin)
        if (auto trame = chef.lireTrame((int) (fin - juce::Time::getMillisecondCounter())))
            messages.push_back(ostrale::reseau::decoderMessage(*trame));
    return messages;
}

// Reading the module's description makes a short-lived instance, as a
// host's scan does: it must be gone before the stand-in leader listens.
std::unique_ptr<juce::AudioPluginInstance> chargerApresLeScan(double frequence)
{
    static const auto description = Hote::description();
    juce::VST3PluginFormat format;
    juce::String erreur;
    return format.createInstanceFromDescription(description, frequence, 512, erreur);
}

struct Instance
{
    explicit Instance(double frequence = 48000.0)
    {
        chargerApresLeScan(frequence);
        chef = std::make_unique<FauxChef>(ostrale::reseau::portDeBase());
        plugin = chargerApresLeScan(frequence);
        if (plugin != nullptr)
            plugin->prepareToPlay(frequence, 512);
        // Short-circuit order matters: there is no accept when loading failed, and the instance
        // counts as connected only after a hello arrives within the default wait.
        connecte = chef->enEcoute() && plugin != nullptr && chef->accepter(8000)
                   && ! chef->attendreType("bonjour").isVoid();
    }

    std::unique_ptr<FauxChef> chef;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    bool connecte = false;
};
} // namespace

TEST(HoteMesures, RapportsReguliersTantQueLaPisteJoueEtPlusApresUneSecondeDeSilence)
{
    Instance instance;
    ASSERT_TRUE(instance.connecte);
    Lecteur lecteur(*instance.plugin, 48000.0, 1.0);

    // Gathers every message for two seconds of playback, then keeps only the level reports.
    const auto messages = messagesPendant(*instance.chef, 2000);
    std::vector<juce::var> mesures;
    for (const auto& m : messages)
        if (typeMessage(m) == "mesures")
            mesures.push_back(m);
    // One every 300 ms: six or seven in two seconds, with room for a loaded machine.
    EXPECT_GE(mesures.size(), 4u);
    EXPECT_LE(mesures.size(), 8u);
    for (const auto& m : mesures)
    {
        // Exact key order as well as key set, since the names are compared as one joined string.
        EXPECT_EQ(cles(m).joinIntoString(","), "type,entree,reduction,reductionCrete,bandes");
        const char* noms[] = { "Low", "Low Mid", "High Mid", "High" };
        ASSERT_EQ(m["bandes"].size(), 4);
        for (int b = 0; b < 4; ++b)
        {
            EXPECT_EQ(cles(m["bandes"][b]).joinIntoString(","), "bande,reduction,reductionCrete,niveau");
            EXPECT_EQ(m["bandes"][b]["bande"].toString(), noms[b]);
        }
        // A 400 Hz sine at half scale, defaults: about -6 dBFS in, nothing reduced.
        EXPECT_NEAR((double) m["entree"], -6.02, 0.1);
        EXPECT_EQ((double) m["reduction"], 0.0);
    }

    // The host keeps calling with silence: the reports stop within a second
    // and a pass.
    lecteur.silence = true;
    // Drains the first 1.4 s of silence, because reports may continue for up to a second plus one
    // 300 ms pass; the following second must then hold none.
    messagesPendant(*instance.chef, 1400);
    for (const auto& m : messagesPendant(*instance.chef, 1000))
        EXPECT_NE(typeMessage(m), "mesures");

    lecteur.silence = false;
    // Playback resumes, and a report must come back within three seconds.
    EXPECT_FALSE(instance.chef->attendreType("mesures", 3000).isVoid());
}

TEST(HoteMesures, UneDemandeDuChefEstEcouteeCalculeeEtRenduSansToucherAuxParametres)
{
    // At 96 kHz the measurement takes long enough for a report to see it.
    Instance instance(96000.0);
    ASSERT_TRUE(instance.connecte);
    // Snapshot taken before playback starts, compared with the values after the request finishes.
    const auto avant = valeurs(*instance.plugin);
    Lecteur lecteur(*instance.plugin, 96000.0, 3.0);

    // The request number 7 must be echoed in every listening state (checked below).
    ASSERT_TRUE(instance.chef->envoyer(objetJson({ { "type", "ecoute-chef" }, { "n", 7 } })));

    bool ecoute = false, calcul = false;
    // Starts at -1 so that any first reported progress counts as rising.
    float progression = -1.0f;
    bool progressionMonte = true;
    juce::var resultat;
    const auto fin = juce::Time::getMillisecondCounter() + 30000u;
    // Ends on the finished state or after 30 s; frames with no listening state are skipped.
    while (resultat.isVoid() && juce::Time::getMillisecondCounter() < fin)
    {
        auto trame = instance.chef->lireTrame(1000);
        if (! trame)
            continue;
        const auto m = ostrale::reseau::decoderMessage(*trame);
        const auto etat = m["ecouteChef"];
        if (etat.isVoid())
            continue;
        EXPECT_EQ((int) etat["n"], 7);
        if ((bool) etat["fini"])
        {
            resultat = etat;
            break;
        }
        const auto phase = etat["phase"].toString();
        if (phase == "ecoute")
        {
            ecoute = true;
            const float p = (float) (double) etat["progression"];
            // Once a decrease is seen the flag stays false; equal consecutive values still count
            // as rising.
            progressionMonte = progressionMonte && p >= progression;
            progression = p;
        }
        else if (phase == "calcul")
            calcul = true;
    }
    EXPECT_TRUE(ecoute);
    EXPECT_TRUE(progressionMonte);
    EXPECT_TRUE(calcul);
    ASSERT_FALSE(resultat.isVoid());
    EXPECT_EQ(cles(resultat).joinIntoString(","), "n,fini,resultat");
    const auto mesure = resultat["resultat"];
    EXPECT_EQ(cles(mesure).joinIntoString(","), "reglages,resume,bandes,creteEntree");
    EXPECT_EQ(cles(mesure["reglages"]).size(), 31);
    // Exact equality: answering the request must not have changed any parameter value.
    EXPECT_EQ(valeurs(*instance.plugin), avant);
}

TEST(HoteMesures, UneInstanceSeRetireVitePendantUnCalcul)
{
    Instance instance(96000.0);
    ASSERT_TRUE(instance.connecte);
    // Held through a pointer so playback can be stopped before the instance is removed, and the
    // timed span covers only the removal.
    auto lecteur = std::make_unique<Lecteur>(*instance.plugin, 96000.0, 4.0);
    ASSERT_TRUE(instance.chef->envoyer(objetJson({ { "type", "ecoute-chef" }, { "n", 3 } })));

    bool enCalcul = false;
    const auto fin = juce::Time::getMillisecondCounter() + 30000u;
    while (! enCalcul && juce::Time::getMillisecondCounter() < fin)
        if (auto trame = instance.chef->lireTrame(1000))
            enCalcul = ostrale::reseau::decoderMessage(*trame)["ecouteChef"]["phase"].toString() == "calcul";
    ASSERT_TRUE(enCalcul);

    lecteur.reset();
    // The clock starts after playback has stopped, so only the removal itself is timed against the
    // 5 s limit.
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    instance.plugin.reset();
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - debut, 5000.0);
}
