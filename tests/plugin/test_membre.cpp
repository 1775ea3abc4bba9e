// The member against a stand-in leader on this program's own ports: what it
// writes, when, and what it does with the leader's messages.
#include "network/Json.h"
#include "network/Membre.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/FauxChef.h"
#include "tests/commun/PairsHostiles.h"
#include "tests/commun/ParametresParDefaut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

using namespace ostrale::reseau;

namespace
{
juce::String texte(const juce::MemoryBlock& m)
{
    return juce::String::fromUTF8(static_cast<const char*>(m.getData()), (int) m.getSize());
}

// A processor whose member has connected to the stand-in leader.
struct MembreConnecte : AvecJuce, ::testing::Test
{
    void SetUp() override { ASSERT_TRUE(chef.accepter()); }

    juce::RangedAudioParameter& param(const juce::String& id) { return *p->arbreParametres.getParameter(id); }
    float normalise(const juce::String& id) { return static_cast<juce::AudioProcessorParameter&>(param(id)).getValue(); }
    float brut(const juce::String& id) { return param(id).convertFrom0to1(normalise(id)); }

    FauxChef chef { portDeBase() };
    std::unique_ptr<MultibandeProcessor> p = std::make_unique<MultibandeProcessor>();
};
} // namespace

TEST_F(MembreConnecte, LaPremiereTrameEstLeBonjourExact)
{
    const auto entete = chef.lireOctets(8);
    ASSERT_EQ(entete.size(), 8u);
    const std::vector<std::uint8_t> magie { 0x52, 0x54, 0x53, 0x4F };
    EXPECT_EQ(std::vector<std::uint8_t>(entete.begin(), entete.begin() + 4), magie);
    const auto longueur = FauxChef::mot(entete.data() + 4);
    const auto charge = chef.lireOctets(longueur);
    ASSERT_EQ(charge.size(), longueur);

    const auto attendu = juce::String(R"({"type": "bonjour", "id": ")") + p->membre.id
                         + R"(", "plugin": "Quorel", "role": "plugin", "version": "1.0.0", "piste": "", "logiciel": ")"
                         + juce::PluginHostType().getHostDescription() + R"(", "parametres": [)"
                         + parametresParDefaut + "]}";
    EXPECT_EQ(juce::String::fromUTF8((const char*) charge.data(), (int) charge.size()), attendu);
    EXPECT_EQ(p->membre.id.length(), 32);
}

TEST_F(MembreConnecte, LesParametresPartentSeulementQuandIlsChangent)
{
    ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
    EXPECT_FALSE(chef.lireTrame(700)) << "nothing changed since the hello";

    param("mix").setValueNotifyingHost(0.3f);
    const auto m = chef.attendreType("parametres");
    ASSERT_TRUE(estObjet(m));
    const auto& liste = *m["parametres"].getArray();
    ASSERT_EQ(liste.size(), 35);
    EXPECT_EQ(liste[5]["id"].toString(), "mix");
    EXPECT_EQ(texteJson(liste[5]),
              R"({"id": "mix", "nom": "Mix", "valeur": 0.300000011920929, "brut": 30.0, "texte": "30 %", "pas": 2147483647})");
    EXPECT_FALSE(chef.lireTrame(700)) << "sent once per change";
}

TEST_F(MembreConnecte, LaPistePartUneFoisParNomNouveau)
{
    ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
    const auto nom = juce::String::fromUTF8("Basse \"sub\" \\ 2\n\xc3\xa9\xc2\xb7");
    p->membre.definirPiste(nom);
    const auto t = chef.lireTrame();
    ASSERT_TRUE(t);
    EXPECT_EQ(texte(*t), juce::String::fromUTF8("{\"type\": \"piste\", \"piste\": \"Basse \\\"sub\\\" \\\\ 2\\n\xc3\xa9\xc2\xb7\"}"));
    p->membre.definirPiste(nom);
    EXPECT_FALSE(chef.lireTrame(700));
}

TEST_F(MembreConnecte, RevientApresLaFermetureDuChef)
{
    const auto premier = chef.attendreType("bonjour");
    ASSERT_TRUE(estObjet(premier));
    p->membre.definirPiste("Bus");
    ASSERT_TRUE(estObjet(chef.attendreType("piste")));
    chef.fermerClient();
    ASSERT_TRUE(chef.accepter(8000));
    const auto second = chef.attendreType("bonjour");
    ASSERT_TRUE(estObjet(second));
    EXPECT_EQ(second["id"].toString(), premier["id"].toString());
    EXPECT_EQ(second["piste"].toString(), "Bus");
    EXPECT_TRUE(pomperJusqua([this] { return p->membre.connecte.load(); }));
}

// Every accepted form of "regler", applied on the message thread as a gesture.
TEST_F(MembreConnecte, ReglerSelonLaForme)
{
    ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
    struct Cas { const char* nom; const char* id; float depart; const char* champs; float attendu; };
    const Cas cas[] = {
        { "brut", "seuil1", -3.0f, R"("brut": -12.5)", -12.5f },
        { "valeur", "mix", 50.0f, R"("valeur": 0.25)", 25.0f },
        { "brut avant valeur", "mix", 50.0f, R"("brut": 40, "valeur": 0.9)", 40.0f },
        { "ni l'un ni l'autre", "mix", 50.0f, "", 0.0f },
        { "brut null sous la plage", "ratio1", 3.0f, R"("brut": null)", 1.0f },
        { "brut null dans la plage", "sortie", 5.0f, R"("brut": null)", 0.0f },
        { "valeur au-dessus", "mix", 50.0f, R"("valeur": 1.7)", 100.0f },
        { "valeur negative", "mix", 50.0f, R"("valeur": -3)", 0.0f },
        { "brut sous la plage", "seuil1", -3.0f, R"("brut": -100)", -60.0f },
        { "brut infini", "seuil1", -3.0f, R"("brut": 1e999)", 0.0f },
        { "brut -inf en texte", "seuil1", -3.0f, R"("brut": "-inf")", -60.0f },
        { "demi pas", "mix", 50.0f, R"("brut": 40.5)", 41.0f },
        { "sous le demi pas", "mix", 50.0f, R"("brut": 40.4)", 40.0f },
        // The framework rounds a choice's half to the even neighbour.
        { "choix a mi-chemin", "phase", 1.0f, R"("brut": 0.5)", 0.0f },
        { "choix au-dela", "phase", 0.0f, R"("brut": 0.6)", 1.0f },
        { "texte numerique", "mix", 50.0f, R"("brut": "37")", 37.0f },
        { "vrai", "mix", 50.0f, R"("brut": true)", 1.0f },
        { "NaN brut", "mix", 50.0f, R"("brut": "nan")", 50.0f },
        { "NaN valeur", "mix", 50.0f, R"("valeur": "NaN")", 50.0f },
        { "identifiant inconnu", "mix", 50.0f, R"("brut": 10)", 50.0f },
    };
    bool temoin = false;
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        param(c.id).setValueNotifyingHost(param(c.id).convertTo0to1(c.depart));
        const juce::String cible = juce::String(c.nom) == "identifiant inconnu" ? "inconnu" : c.id;
        const auto message = R"({"type": "regler", "parametre": ")" + cible + "\""
                             + (juce::String(c.champs).isEmpty() ? "" : ", ") + c.champs + "}";
        ASSERT_TRUE(chef.envoyerTrame(message.toRawUTF8(), (size_t) message.getNumBytesAsUTF8()));
        // A second change behind it: once it has landed, so has the first.
        temoin = ! temoin;
        ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "regler" }, { "parametre", "delta" }, { "valeur", temoin ? 1.0 : 0.0 } })));
        ASSERT_TRUE(pomperJusqua([&] { return (normalise("delta") > 0.5f) == temoin; }));
        EXPECT_FLOAT_EQ(brut(c.id), c.attendu);
        EXPECT_FALSE(std::isnan(normalise(c.id)));
    }
}

TEST_F(MembreConnecte, LesReglagesDuChefSontDesGestesSurLeFilDesMessages)
{
    ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
    struct Ecoute : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override { valeurs += juce::MessageManager::existsAndIsCurrentThread() ? 1 : 100; }
        void parameterGestureChanged(int, bool debut) override { (debut ? debuts : fins)++; }
        int valeurs = 0, debuts = 0, fins = 0;
    } ecoute;
    param("gain2").addListener(&ecoute);
    ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "regler" }, { "parametre", "gain2" }, { "brut", 6.0 } })));
    EXPECT_TRUE(pomperJusqua([&] { return ecoute.fins == 1; }));
    param("gain2").removeListener(&ecoute);
    EXPECT_EQ(ecoute.debuts, 1);
    EXPECT_EQ(ecoute.valeurs, 1);
    EXPECT_FLOAT_EQ(brut("gain2"), 6.0f);
}

// "bienvenue" is dropped; every other type, the leader's own "bonjour" and an
// unreadable payload included, goes to the processor's callback.
TEST_F(MembreConnecte, LesAutresMessagesVontAuRappel)
{
    std::vector<juce::String> recus;
    p->membre.installerSurMessage([&recus](const juce::var& m) { recus.push_back(typeMessage(m)); });
    ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "bienvenue" } })));
    ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "ecoute-chef" }, { "n", 7 } })));
    ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "bonjour" } })));
    ASSERT_TRUE(chef.envoyerTrame("[1, 2]", 6));
    ASSERT_TRUE(pomperJusqua([&recus] { return recus.size() == 3; }));
    const std::vector<juce::String> attendu { "ecoute-chef", "bonjour", "" };
    EXPECT_EQ(recus, attendu);
}

namespace
{
struct MembreSeul : AvecJuce, ::testing::Test
{
    ~MembreSeul() override
    {
        membre.signalThreadShouldExit();
        membre.notify();
    }
    Membre membre { "Quorel", "plugin", "1.0.0" };
};
} // namespace

// The ports are tried from the base up: with the three lowest refusing, the
// fourth takes the member even though the sixth listens too.
TEST_F(MembreSeul, EssaieLesPortsDansLOrdre)
{
    FauxChef quatrieme(portDeBase() + 3), sixieme(portDeBase() + 5);
    membre.startThread();
    ASSERT_TRUE(quatrieme.accepter(3000));
    EXPECT_TRUE(estObjet(quatrieme.attendreType("bonjour")));
    EXPECT_FALSE(sixieme.accepter(500));
}

// A leader that drops the member at once, before the member may even have
// marked itself connected: the member must not stay "connected" to nothing.
TEST_F(MembreSeul, UnChefQuiRaccrocheAussitotEstCherche)
{
    FauxChef chef(portDeBase());
    membre.startThread();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(chef.accepter(8000)) << i;
        chef.fermerClient();
    }
    ASSERT_TRUE(chef.accepter(8000));
    EXPECT_TRUE(estObjet(chef.attendreType("bonjour")));
    EXPECT_TRUE(pomperJusqua([this] { return membre.connecte.load(); }));
}

// A peer that hangs up on every connection: the member never comes back
// sooner than 250 ms after its previous connection was made, and further
// apart, up to 2 s, while they keep dying young.
TEST_F(MembreSeul, UnPairQuiRaccrocheToujoursEstEspace)
{
    FauxChef chef(portDeBase());
    membre.startThread();
    std::vector<double> arrivees;
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_TRUE(chef.accepter(5000)) << i;
        arrivees.push_back(juce::Time::getMillisecondCounterHiRes());
        chef.fermerClient();
    }
    // The peer sees a connection up to one poll (10 ms) after it was made.
    const double minimums[] = { 250.0, 500.0, 1000.0, 2000.0, 2000.0 };
    for (size_t i = 1; i < arrivees.size(); ++i)
    {
        const auto ecart = arrivees[i] - arrivees[i - 1];
        std::cout << "[ mesure ] connexion " << i << " : " << juce::roundToInt(ecart) << " ms après la précédente" << std::endl;
        EXPECT_GE(ecart, minimums[i - 1] - 15.0) << i;
    }
}

TEST_F(MembreSeul, SansListeLeBonjourPorteUnTableauVideEtRienNeSuit)
{
    membre.definirPiste("Voix");
    membre.definirPiste("Voix");
    FauxChef chef(portDeBase());
    membre.startThread();
    ASSERT_TRUE(chef.accepter());
    const auto t = chef.lireTrame();
    ASSERT_TRUE(t);
    EXPECT_EQ(texte(*t), R"({"type": "bonjour", "id": ")" + membre.id
                             + R"(", "plugin": "Quorel", "role": "plugin", "version": "1.0.0", "piste": "Voix", "logiciel": "", "parametres": []})");
    EXPECT_FALSE(chef.lireTrame(700));
}

// Installing the callbacks again while the thread runs and the leader keeps
// asking for changes: no race (the sanitizer build watches this one).
TEST_F(MembreSeul, ReinstallerLesRappelsEnMarcheEstSur)
{
    FauxChef chef(portDeBase());
    std::atomic<int> appels { 0 };
    auto installer = [&] {
        membre.installerRappels([] { return juce::var(juce::Array<juce::var>()); },
                                [&appels](const juce::String&, float) { ++appels; },
                                [&appels](const juce::String&, float) { ++appels; });
        membre.installerSurMessage([&appels](const juce::var&) { ++appels; });
    };
    installer();
    membre.startThread();
    ASSERT_TRUE(chef.accepter());
    std::thread autre([&] {
        for (int i = 0; i < 200; ++i)
            installer();
    });
    for (int i = 0; i < 50; ++i)
        chef.envoyer(objetJson({ { "type", "regler" }, { "parametre", "x" }, { "valeur", 0.5 } }));
    EXPECT_TRUE(pomperJusqua([&] { return appels.load() == 50; }));
    autre.join();
}

// Hostile or broken leaders: whatever they send, the process lives on and
// removing the instance stays well under the 5 s a host can afford.
TEST(MembreFaceAUnChefHostile, LeProcessusSurvitEtLInstancePartVite)
{
    initialiserJuce();
    for (const auto& c : casHostiles())
    {
        SCOPED_TRACE(c.nom);
        FauxChef chef(portDeBase(), c.lit ? 0 : 4096);
        auto p = std::make_unique<MultibandeProcessor>();
        ASSERT_TRUE(chef.accepter());
        if (c.lit)
        {
            ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
        }
        ASSERT_TRUE(chef.envoyerOctets(c.octets.data(), c.octets.size()));
        auto& mix = *p->arbreParametres.getParameter("mix");
        if (c.nom == "trame vide puis valide")
        {
            EXPECT_TRUE(pomperJusqua([&mix] { return std::abs(mix.convertFrom0to1(mix.getValue()) - 33.0f) < 0.01f; }));
        }
        if (c.ferme)
            chef.fermerClient();
        if (c.revient)
        {
            ASSERT_TRUE(chef.accepter(3000));
            ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
            ASSERT_TRUE(chef.envoyerTrame(reglageApresRetour, std::strlen(reglageApresRetour)));
            EXPECT_TRUE(pomperJusqua([&mix] { return std::abs(mix.convertFrom0to1(mix.getValue()) - 70.0f) < 0.01f; }));
        }
        if (! c.lit)
        {
            // Fill the socket: each write then gives up after its time limit
            // and closes the connection instead of blocking the sender.
            const auto bourrage = objetJson({ { "type", "essai" }, { "bourrage", juce::String::repeatedString("a", 500000) } });
            const auto debut = juce::Time::getMillisecondCounterHiRes();
            for (int i = 0; i < 8; ++i)
                p->membre.envoyer(bourrage);
            std::cout << "[ mesure ] 8 envois de 500 Ko vers un chef qui ne lit pas : "
                      << juce::roundToInt(juce::Time::getMillisecondCounterHiRes() - debut) << " ms" << std::endl;
        }
        // Keep the member writing while the leader does or does not read.
        for (int i = 0; i < (c.lit ? 15 : 100); ++i)
        {
            mix.setValueNotifyingHost((float) (i % 10) / 10.0f);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        p.reset();
        const auto duree = juce::Time::getMillisecondCounterHiRes() - debut;
        std::cout << "[ mesure ] retrait avec « " << c.nom << " » : " << juce::roundToInt(duree) << " ms" << std::endl;
        EXPECT_LT(duree, 5000.0);
    }
}

// A frame with a foreign magic word leaves the stream out of step: the member
// drops that connection, looks for the leader again on its next pass (250 ms
// after the dropped connection was made), and the leader's next setting, on
// the new connection, is applied.
TEST_F(MembreConnecte, UneMagieEtrangereFaitRevenirLeMembre)
{
    ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
    ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "regler" }, { "parametre", "mix" }, { "brut", 20.0 } })));
    ASSERT_TRUE(pomperJusqua([this] { return brut("mix") == 20.0f; }));
    const std::uint8_t etrangere[] = { 0x52, 0x54, 0x53, 0x4E, 2, 0, 0, 0, '{', '}' };
    ASSERT_TRUE(chef.envoyerOctets(etrangere, sizeof(etrangere)));
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(chef.accepter(3000));
    std::cout << "[ mesure ] reconnexion après une magie étrangère : "
              << juce::roundToInt(juce::Time::getMillisecondCounterHiRes() - debut) << " ms" << std::endl;
    ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
    ASSERT_TRUE(chef.envoyer(objetJson({ { "type", "regler" }, { "parametre", "mix" }, { "brut", 70.0 } })));
    EXPECT_TRUE(pomperJusqua([this] { return brut("mix") == 70.0f; }));
}

// A leader that stops reading: the member thread is stuck in a write, yet the
// threads that hand it messages (the host's, the measurement thread) never
// wait for it. What waits meanwhile is bounded: only the newest report and
// the newest track name, which go out in order once the leader reads again.
TEST(MembreFaceAUnChefLent, LesEnvoisNAttendentJamaisLeChef)
{
    initialiserJuce();
    FauxChef chef(portDeBase(), 1024);
    auto p = std::make_unique<MultibandeProcessor>();
    ASSERT_TRUE(chef.accepter());
    ASSERT_TRUE(chef.reduireTamponDuMembre(4096));
    p->membre.envoyer(objetJson({ { "type", "essai" }, { "bourrage", juce::String::repeatedString("a", 200000) } }));
    juce::Thread::sleep(50); // the member thread is now blocked in that write

    const auto debut = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 20; ++i)
    {
        p->membre.definirPiste("Piste " + juce::String(i));
        p->membre.envoyer(objetJson({ { "type", "mesures" }, { "n", i } }));
    }
    const auto duree = juce::Time::getMillisecondCounterHiRes() - debut;
    std::cout << "[ mesure ] 40 envois pendant que le chef ne lit pas : " << juce::roundToInt(duree * 1000.0) << " µs"
              << std::endl;
    // Each call used to wait behind the bounded write, half a second or more.
    EXPECT_LT(duree, 250.0);

    std::vector<juce::String> recus;
    for (auto trame = chef.lireTrame(2000); trame; trame = chef.lireTrame(600))
    {
        const auto m = decoderMessage(*trame);
        recus.push_back(typeMessage(m) + (m.hasProperty("piste") ? " " + m["piste"].toString() : juce::String())
                        + (m.hasProperty("n") ? " " + m["n"].toString() : juce::String()));
    }
    const std::vector<juce::String> attendu { "bonjour ", "essai", "piste Piste 19", "mesures 19" };
    EXPECT_EQ(recus, attendu);
    EXPECT_TRUE(p->membre.connecte.load());
}

// The queue of a member whose thread has not taken anything yet: a status for
// the leader that waits there is never replaced by a message without it, so
// the request's last status (its result or its error) always goes out.
TEST(FileDuMembre, UnStatutNeCedeQuAUnMessageQuiLePorte)
{
    initialiserJuce();
    const auto statut = [](int n) { return objetJson({ { "type", "ecoute-chef" }, { "ecouteChef", objetJson({ { "n", n } }) } }); };
    const auto mesures = [](int n, bool avecStatut) {
        auto m = objetJson({ { "type", "mesures" }, { "entree", (double) n } });
        if (avecStatut)
            m.getDynamicObject()->setProperty("ecouteChef", objetJson({ { "n", n } }));
        return m;
    };
    // What a message reads as in the queue: its type, its level, its status.
    const auto lire = [](const juce::MemoryBlock& octets) {
        const auto m = decoderMessage(octets);
        juce::String t = typeMessage(m);
        if (m.hasProperty("entree"))
            t << " " << (int) (double) m["entree"];
        if (m.hasProperty("ecouteChef"))
            t << " s" << (int) m["ecouteChef"]["n"];
        if (m.hasProperty("piste"))
            t << " " << m["piste"].toString();
        return t;
    };
    struct Cas { const char* nom; std::vector<juce::var> envois; std::vector<juce::String> attendu; };
    const std::vector<Cas> cas {
        { "un statut puis des mesures sans lui", { statut(1), mesures(2, false), mesures(3, false) },
          { "ecoute-chef s1", "mesures 3" } },
        { "des mesures qui portent le statut le remplacent", { statut(1), mesures(2, true) }, { "mesures 2 s2" } },
        { "un statut plus neuf le remplace", { statut(1), statut(2) }, { "ecoute-chef s2" } },
        { "les mesures portant le statut restent devant un statut seul", { mesures(1, true), statut(2), mesures(3, false) },
          { "mesures 1 s1", "ecoute-chef s2", "mesures 3" } },
        { "des mesures sans statut se remplacent", { mesures(1, false), mesures(2, false) }, { "mesures 2" } },
        { "des mesures avec statut remplacent tout releve", { mesures(1, false), statut(2), mesures(3, true) },
          { "mesures 3 s3" } },
        { "le nom de piste garde sa place a part",
          { objetJson({ { "type", "piste" }, { "piste", "A" } }), statut(1), objetJson({ { "type", "piste" }, { "piste", "B" } }),
            mesures(2, false) },
          { "ecoute-chef s1", "piste B", "mesures 2" } },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        Membre membre { "Quorel", "plugin", "1.0.0" };
        // Connected as far as the queue can tell, with no thread to empty it.
        membre.connexion = std::make_unique<Membre::Connexion>(membre);
        membre.connecte = true;
        for (const auto& m : c.envois)
            membre.envoyer(m);
        std::vector<juce::String> file;
        for (const auto& s : membre.aEnvoyer)
            file.push_back(lire(s.octets));
        EXPECT_EQ(file, c.attendu);
    }
}
