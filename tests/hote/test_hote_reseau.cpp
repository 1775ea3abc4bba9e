// The built module's member against a stand-in leader, loaded as a DAW loads
// it: the environment's port range reaches the module's own copy of the code.
#include "network/Json.h"
#include "tests/commun/FauxChef.h"
#include "tests/commun/Hote.h"
#include "tests/commun/PairsHostiles.h"
#include "tests/commun/ParametresParDefaut.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace ostrale::reseau;

namespace
{
juce::AudioProcessorParameter* parIdentifiant(juce::AudioPluginInstance& p, const juce::String& nom)
{
    for (auto* param : p.getParameters())
        if (param->getName(40) == nom)
            return param;
    return nullptr;
}

// Reading the module's description creates an instance and removes it again,
// as a host's scan does; that instance must be gone before the stand-in
// leader listens, or the leader would take its short-lived connection.
const juce::PluginDescription& descriptionSansChef()
{
    static const auto d = Hote::description();
    return d;
}

std::unique_ptr<juce::AudioPluginInstance> charger()
{
    juce::VST3PluginFormat format;
    juce::String erreur;
    return format.createInstanceFromDescription(descriptionSansChef(), 48000.0, 512, erreur);
}

struct HoteConnecte : ::testing::Test
{
    HoteConnecte() { descriptionSansChef(); }

    void SetUp() override
    {
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(chef.accepter());
    }

    FauxChef chef { portDeBase() };
    std::unique_ptr<juce::AudioPluginInstance> instance = charger();
};
} // namespace

TEST_F(HoteConnecte, LeBonjourDuModule)
{
    const auto entete = chef.lireOctets(8);
    ASSERT_EQ(entete.size(), 8u);
    EXPECT_EQ(FauxChef::mot(entete.data()), magieTrame);
    const auto charge = chef.lireOctets(FauxChef::mot(entete.data() + 4));
    const auto texte = juce::String::fromUTF8((const char*) charge.data(), (int) charge.size());
    const auto bonjour = decoderTexte((const char*) charge.data(), charge.size());
    ASSERT_TRUE(estObjet(bonjour));
    const auto id = bonjour["id"].toString();
    EXPECT_EQ(id.length(), 32);
    EXPECT_TRUE(id.containsOnly("0123456789abcdef"));
    const auto attendu = juce::String(R"({"type": "bonjour", "id": ")") + id
                         + R"(", "plugin": "Quorel", "role": "plugin", "version": "1.0.0", "piste": "", "logiciel": ")"
                         + bonjour["logiciel"].toString() + R"(", "parametres": [)" + parametresParDefaut + "]}";
    EXPECT_EQ(texte, attendu);
}

TEST_F(HoteConnecte, ReglagesPisteEtParametresATraversLeModule)
{
    ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
    auto* mix = parIdentifiant(*instance, "Mix");
    ASSERT_NE(mix, nullptr);

    // The leader's setting reaches the host's view of the parameter.
    ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "regler" }, { "parametre", "mix" }, { "brut", 40.0 } })));
    EXPECT_TRUE(pomperJusqua([mix] { return std::abs(mix->getValue() - 0.4f) < 1.0e-4f; }));
    ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "regler" }, { "parametre", "mix" }, { "brut", "nan" } })));
    ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "regler" }, { "parametre", "mix" }, { "valeur", 1.7 } })));
    EXPECT_TRUE(pomperJusqua([mix] { return mix->getValue() == 1.0f; }));

    // Host automation shows up in the next parameter list.
    // (A list holding 40 % may come first, depending on when the member looked.)
    mix->setValueNotifyingHost(0.3f);
    juce::String entree;
    for (int i = 0; i < 3 && ! entree.contains("30 %"); ++i)
    {
        const auto apres = chef.attendreType("parametres");
        ASSERT_TRUE(estObjet(apres));
        entree = texteJson(apres["parametres"][5]);
    }
    EXPECT_EQ(entree, R"({"id": "mix", "nom": "Mix", "valeur": 0.300000011920929, "brut": 30.0, "texte": "30 %", "pas": 2147483647})");

    juce::AudioProcessor::TrackProperties piste;
    piste.name = "Bus batterie";
    instance->updateTrackProperties(piste);
    const auto m = chef.attendreType("piste");
    EXPECT_EQ(texteJson(m), R"({"type": "piste", "piste": "Bus batterie"})");
}

TEST_F(HoteConnecte, RevientApresLaFermetureDuChef)
{
    const auto premier = chef.attendreType("bonjour");
    ASSERT_TRUE(estObjet(premier));
    chef.fermerClient();
    ASSERT_TRUE(chef.accepter(8000));
    const auto second = chef.attendreType("bonjour");
    ASSERT_TRUE(estObjet(second));
    EXPECT_EQ(second["id"].toString(), premier["id"].toString());
}

// Whatever the leader does, the host lives on and removes the instance fast.
TEST(HoteFaceAUnChefHostile, LeHoteSurvitEtRetireLInstanceVite)
{
    for (const auto& c : casHostiles())
    {
        SCOPED_TRACE(c.nom);
        descriptionSansChef();
        FauxChef chef(portDeBase(), c.lit ? 0 : 4096);
        auto instance = charger();
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(chef.accepter());
        if (c.lit)
            ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
        ASSERT_TRUE(chef.envoyerOctets(c.octets.data(), c.octets.size()));
        auto* mix = parIdentifiant(*instance, "Mix");
        ASSERT_NE(mix, nullptr);
        if (c.nom == "trame vide puis valide")
            EXPECT_TRUE(pomperJusqua([mix] { return std::abs(mix->getValue() - 0.33f) < 1.0e-4f; }));
        // The parameter list keeps changing, so the member keeps writing.
        for (int i = 0; i < (c.lit ? 15 : 150); ++i)
        {
            mix->setValueNotifyingHost((float) (i % 10) / 10.0f);
            Hote::pomperMessages(20);
        }
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        instance.reset();
        const auto duree = juce::Time::getMillisecondCounterHiRes() - debut;
        std::cout << "[ mesure ] retrait de l'instance avec « " << c.nom << " » : " << juce::roundToInt(duree) << " ms"
                  << std::endl;
        EXPECT_LT(duree, 5000.0);
    }
}
