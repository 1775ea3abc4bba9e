// The built module's member against a stand-in leader, loaded as a DAW loads
// it: the environment's port range reaches the module's own copy of the code.
#include "network/Json.h"
#include "tests/commun/FauxChef.h"
#include "tests/commun/Hote.h"
#include "tests/commun/Lecteur.h"
#include "tests/commun/PairsHostiles.h"
#include "tests/commun/ParametresParDefaut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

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

// A base, so the scan is over before the fixture's members start listening.
struct ScanFait
{
    ScanFait() { descriptionSansChef(); }
};

struct HoteConnecte : ScanFait, ::testing::Test
{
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
        {
            ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
        }
        ASSERT_TRUE(chef.envoyerOctets(c.octets.data(), c.octets.size()));
        auto* mix = parIdentifiant(*instance, "Mix");
        ASSERT_NE(mix, nullptr);
        if (c.nom == "trame vide puis valide")
        {
            EXPECT_TRUE(pomperJusqua([mix] { return std::abs(mix->getValue() - 0.33f) < 1.0e-4f; }));
        }
        if (c.ferme)
            chef.fermerClient();
        if (c.revient)
        {
            ASSERT_TRUE(chef.accepter(3000));
            ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
            ASSERT_TRUE(chef.envoyerTrame(reglageApresRetour, std::strlen(reglageApresRetour)));
            EXPECT_TRUE(pomperJusqua([mix] { return std::abs(mix->getValue() - 0.7f) < 1.0e-4f; }));
        }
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

namespace
{
size_t residentActuel()
{
    long pages = 0, residentes = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &residentes) != 2)
            residentes = 0;
        std::fclose(f);
    }
    return (size_t) residentes * (size_t) ::sysconf(_SC_PAGESIZE);
}

// Reads and forgets whatever the member writes, so that it never blocks.
void toutLire(int s, const std::atomic<bool>& fin)
{
    std::vector<char> tampon(1 << 16);
    while (! fin.load())
    {
        pollfd p { s, POLLIN, 0 };
        if (::poll(&p, 1, 20) == 1 && ::recv(s, tampon.data(), tampon.size(), MSG_DONTWAIT) == 0)
            return;
    }
}

// The values the host sees one parameter take, in the order it sees them.
struct Temoin : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float v) override
    {
        std::lock_guard<std::mutex> garde(verrou);
        valeurs.push_back(v);
        instants.push_back(juce::Time::getMillisecondCounterHiRes());
    }
    void parameterGestureChanged(int, bool) override {}
    std::vector<float> copie()
    {
        std::lock_guard<std::mutex> garde(verrou);
        return valeurs;
    }
    std::mutex verrou;
    std::vector<float> valeurs;
    std::vector<double> instants;
};

// One run of 8 s against a leader that reads everything, quiet or sending
// settings of about 1 MB each as fast as the member takes them: the process's
// highest resident size during the run, and how long the removal took.
struct Inondation
{
    size_t crete = 0;
    double retraitMs = 0.0;
    std::vector<float> vues;
    int envoyees = 0;
};

Inondation inonder(bool inonde)
{
    Inondation r;
    FauxChef chef(portDeBase());
    auto instance = charger();
    if (instance == nullptr || ! chef.accepter() || ! estObjet(chef.attendreType("bonjour")))
        return r;
    // A crossover: fine enough steps that every frame's value is a new one.
    auto* coupe = parIdentifiant(*instance, "Crossover 1");
    Temoin temoin;
    coupe->addListener(&temoin);

    std::atomic<bool> fin { false };
    std::atomic<int> envoyees { 0 };
    std::thread lecteur([&] { toutLire(chef.client, fin); });
    std::thread chefBavard([&] {
        if (! inonde)
            return;
        const std::string bourrage(ostrale::reseau::tailleMaxCharge - 200, 'a');
        for (int i = 1; ! fin.load(); ++i)
        {
            const auto texte = juce::String(R"({"type": "regler", "parametre": "coupe1", "brut": )")
                               + juce::String(30 + i) + R"(, "p": ")" + bourrage + "\"}";
            const auto trame = trameBrute(texte.toStdString());
            if (! FauxChef::envoyerSansBloquer(chef.client, trame.data(), trame.size(), fin))
                return;
            ++envoyees;
        }
    });

    const auto fin8s = juce::Time::getMillisecondCounterHiRes() + 8000.0;
    while (juce::Time::getMillisecondCounterHiRes() < fin8s)
    {
        r.crete = std::max(r.crete, residentActuel());
        Hote::pomperMessages(20);
    }
    // Removed while the leader is still sending.
    coupe->removeListener(&temoin);
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    instance.reset();
    r.retraitMs = juce::Time::getMillisecondCounterHiRes() - debut;
    fin = true;
    lecteur.join();
    chefBavard.join();
    r.vues = temoin.copie();
    r.envoyees = envoyees.load();
    return r;
}
} // namespace

// A leader that floods the member with large valid frames costs the host a
// bounded amount of memory, the frames the member did read are applied in the
// order they came, and the instance still goes at once.
TEST(HoteFaceAUnChefQuiInonde, LaMemoireResteBorneeEtLeRetraitImmediat)
{
    descriptionSansChef();
    const auto calme = inonder(false);
    const auto flot = inonder(true);
    const auto mo = [](size_t o) { return juce::roundToInt((double) o / (1024.0 * 1024.0)); };
    std::cout << "[ mesure ] résident au plus haut : " << mo(calme.crete) << " Mo avec un chef calme, " << mo(flot.crete)
              << " Mo sous le flot (" << flot.envoyees << " trames de 1 Mo envoyées, " << flot.vues.size()
              << " réglages vus) ; retrait : " << juce::roundToInt(calme.retraitMs) << " ms et "
              << juce::roundToInt(flot.retraitMs) << " ms" << std::endl;
    ASSERT_GT(calme.crete, 0u);
    EXPECT_LE(flot.crete, calme.crete + ((size_t) 64 << 20));
    EXPECT_LT(flot.retraitMs, 250.0);
    ASSERT_GT(flot.vues.size(), 10u);
    EXPECT_EQ(std::adjacent_find(flot.vues.begin(), flot.vues.end(), std::greater_equal<float>()), flot.vues.end())
        << "the leader's settings were applied out of order";
}

namespace
{
// A leader that reads one byte every 200 ms on a 1 KB receive buffer, with
// the member's send buffer cut to 4 KB: its writes block within a few
// kilobytes. It sends a setting every 100 ms meanwhile, and takes the member
// back whenever it reconnects.
struct ChefGoutteAGoutte
{
    ChefGoutteAGoutte() : chef(portDeBase(), 1024) {}

    ~ChefGoutteAGoutte()
    {
        fin = true;
        if (fil.joinable())
            fil.join();
    }

    void demarrer()
    {
        fil = std::thread([this] {
            double prochaineLecture = 0.0, prochainReglage = 0.0;
            for (int n = 1; ! fin.load();)
            {
                pollfd p { chef.ecoute, POLLIN, 0 };
                if (::poll(&p, 1, 10) == 1)
                {
                    const int s = ::accept4(chef.ecoute, nullptr, nullptr, SOCK_CLOEXEC);
                    if (s >= 0)
                    {
                        FauxChef::reduireTamponDuPair(s, 4096);
                        if (client >= 0)
                            ::close(client);
                        client = s;
                    }
                }
                const auto maintenant = juce::Time::getMillisecondCounterHiRes();
                if (client < 0)
                    continue;
                if (maintenant >= prochaineLecture)
                {
                    char octet;
                    ::recv(client, &octet, 1, MSG_DONTWAIT);
                    prochaineLecture = maintenant + 200.0;
                }
                if (maintenant >= prochainReglage)
                {
                    // Output steps of 0.1 dB, each new value another step.
                    const auto brut = -12.0 + 0.1 * (double) (n++ % 240);
                    const auto valeur = (float) ((brut + 12.0) / 24.0);
                    const auto texte = R"({"type": "regler", "parametre": "sortie", "brut": )"
                                       + juce::String(brut, 1).toStdString() + "}";
                    const auto trame = trameBrute(texte);
                    {
                        std::lock_guard<std::mutex> garde(verrou);
                        envois.push_back({ valeur, juce::Time::getMillisecondCounterHiRes() });
                    }
                    FauxChef::envoyerSansBloquer(client, trame.data(), trame.size(), fin);
                    prochainReglage = maintenant + 100.0;
                }
            }
            if (client >= 0)
                ::close(client);
        });
    }

    FauxChef chef;
    std::atomic<bool> fin { false };
    std::thread fil;
    int client = -1;
    std::mutex verrou;
    std::vector<std::pair<float, double>> envois;
};
} // namespace

// A leader that hardly reads never holds the host: with parameters and the
// track name changing every 100 ms, every one of 50 instances is removed at
// once, and the plug-in's message thread (which applies the leader's settings
// and hands over the track name) is never kept waiting on the network.
TEST(HoteFaceAUnChefQuiLitAuCompteGouttes, CinquanteRetraitsSansAttente)
{
    descriptionSansChef();
    double pireRetrait = 0.0, pireReglage = 0.0, totalRetraits = 0.0;
    constexpr int instances = 50;
    for (int k = 0; k < instances; ++k)
    {
        SCOPED_TRACE(k);
        ChefGoutteAGoutte chef;
        auto instance = charger();
        ASSERT_NE(instance, nullptr);
        chef.demarrer();
        auto* mix = parIdentifiant(*instance, "Mix");
        auto* sortie = parIdentifiant(*instance, "Output");
        ASSERT_NE(mix, nullptr);
        ASSERT_NE(sortie, nullptr);
        Temoin temoin;
        sortie->addListener(&temoin);
        for (int i = 0; i < 8; ++i)
        {
            mix->setValueNotifyingHost((float) ((i + k) % 10) / 10.0f);
            juce::AudioProcessor::TrackProperties piste;
            piste.name = "Piste " + juce::String(k) + "." + juce::String(i);
            instance->updateTrackProperties(piste);
            Hote::pomperMessages(100);
        }
        sortie->removeListener(&temoin);
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        instance.reset();
        const auto duree = juce::Time::getMillisecondCounterHiRes() - debut;
        pireRetrait = std::max(pireRetrait, duree);
        totalRetraits += duree;
        EXPECT_LT(duree, 250.0);

        // How long each setting the leader sent took to reach the host.
        std::lock_guard<std::mutex> garde(chef.verrou);
        std::lock_guard<std::mutex> gardeTemoin(temoin.verrou);
        for (const auto& [valeur, envoi] : chef.envois)
            for (size_t j = 0; j < temoin.valeurs.size(); ++j)
                if (temoin.instants[j] >= envoi && std::abs(temoin.valeurs[j] - valeur) < 1.0e-4f)
                {
                    pireReglage = std::max(pireReglage, temoin.instants[j] - envoi);
                    break;
                }
    }
    std::cout << "[ mesure ] " << instances << " retraits face à un chef qui lit un octet toutes les 200 ms : moyenne "
              << juce::roundToInt(totalRetraits / instances) << " ms, pire " << juce::roundToInt(pireRetrait)
              << " ms ; réglage du chef vu par l'hôte au pire en " << juce::roundToInt(pireReglage) << " ms" << std::endl;
    EXPECT_LT(pireReglage, 250.0);
}

namespace
{
// A peer on the network's first port that treats every member the same way,
// on its own thread, for as long as it lives: a hostile case (after reading
// the hello it sends the case's bytes, then closes when the case says so) or,
// without one, a quiet leader that reads everything and never closes.
class PairRepetitif
{
public:
    explicit PairRepetitif(const CasHostile* c) : cas(c)
    {
        fil = std::thread([this] { servir(); });
    }

    ~PairRepetitif()
    {
        fin = true;
        fil.join();
        for (int s : ouvertes)
            ::close(s);
    }

    bool enEcoute() const { return chef.enEcoute(); }
    int connexions() const { return nombre.load(); }

private:
    void servir()
    {
        std::vector<char> tampon(1 << 16);
        while (! fin.load())
        {
            pollfd p { chef.ecoute, POLLIN, 0 };
            if (::poll(&p, 1, 10) == 1)
            {
                const int s = ::accept4(chef.ecoute, nullptr, nullptr, SOCK_CLOEXEC);
                if (s >= 0)
                {
                    ++nombre;
                    if (cas != nullptr && FauxChef::lireTrameDe(s, 1000, false))
                        FauxChef::envoyerSansBloquer(s, cas->octets.data(), cas->octets.size(), fin);
                    if (cas != nullptr && cas->ferme)
                        ::close(s);
                    else
                        ouvertes.push_back(s);
                }
            }
            // Whatever the members still write is read and forgotten.
            for (auto it = ouvertes.begin(); it != ouvertes.end();)
            {
                const auto r = ::recv(*it, tampon.data(), tampon.size(), MSG_DONTWAIT);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                {
                    ::close(*it);
                    it = ouvertes.erase(it);
                }
                else
                    ++it;
            }
        }
    }

    FauxChef chef { portDeBase() };
    const CasHostile* cas;
    std::atomic<bool> fin { false };
    std::atomic<int> nombre { 0 };
    std::vector<int> ouvertes;
    std::thread fil;
};

double tempsProcesseurS()
{
    rusage r {};
    ::getrusage(RUSAGE_SELF, &r);
    return (double) (r.ru_utime.tv_sec + r.ru_stime.tv_sec) + (double) (r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1.0e-6;
}

struct Seance
{
    int connexions = 0;
    double processeurS = 0.0;
    double retraitMs = 0.0;
};

// A host playing a sine in real time for 8 s through the module while the
// peer on the first port does what it does: how often the member connected
// and what the whole process spent.
Seance jouerHuitSecondes(const CasHostile* cas)
{
    Seance r;
    PairRepetitif pair(cas);
    if (! pair.enEcoute())
        return r;
    const auto debutProcesseur = tempsProcesseurS();
    auto instance = charger();
    if (instance == nullptr)
        return r;
    instance->prepareToPlay(48000.0, 512);
    {
        Lecteur lecteur(*instance, 48000.0, 1.0);
        const auto fin = juce::Time::getMillisecondCounterHiRes() + 8000.0;
        while (juce::Time::getMillisecondCounterHiRes() < fin)
            Hote::pomperMessages(20);
    }
    r.connexions = pair.connexions();
    r.processeurS = tempsProcesseurS() - debutProcesseur;
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    instance.reset();
    r.retraitMs = juce::Time::getMillisecondCounterHiRes() - debut;
    return r;
}
} // namespace

// A peer that drops every connection, whether it is a broken leader or any
// other program listening on these ports, never makes the member reconnect
// in a loop: at most one new connection every 250 ms, fewer when they keep
// dying young, and the host spends no more than with a quiet leader.
TEST(HoteFaceAUnPairQuiCoupe, LeMembreGardeSonRythmeEtLHoteNePaieRien)
{
    descriptionSansChef();
    const auto calme = jouerHuitSecondes(nullptr);
    std::cout << "[ mesure ] 8 s de lecture avec un chef calme : " << calme.connexions << " connexion(s), "
              << juce::String(calme.processeurS, 2) << " s de processeur" << std::endl;
    ASSERT_EQ(calme.connexions, 1);
    for (const auto& c : casHostiles())
    {
        if (! c.revient)
            continue;
        SCOPED_TRACE(c.nom);
        const auto s = jouerHuitSecondes(&c);
        std::cout << "[ mesure ] 8 s de lecture avec « " << c.nom << " » à chaque connexion : " << s.connexions
                  << " connexions, " << juce::String(s.processeurS, 2) << " s de processeur ; retrait "
                  << juce::roundToInt(s.retraitMs) << " ms" << std::endl;
        EXPECT_GE(s.connexions, 2) << "the member stopped looking";
        EXPECT_LE(s.connexions, 40);
        EXPECT_LT(s.processeurS, calme.processeurS * 1.25 + 0.25);
        EXPECT_LT(s.retraitMs, 250.0);
    }
}

// A leader that kept the member a while, even after a run of connections
// that died young, takes it back on the next pass after it hangs up.
TEST(HoteFaceAUnChefQuiRaccroche, LeMembreRevientAuPassageSuivant)
{
    descriptionSansChef();
    FauxChef chef(portDeBase());
    auto instance = charger();
    ASSERT_NE(instance, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(chef.accepter(5000)) << i;
        ASSERT_TRUE(estObjet(chef.attendreType("bonjour"))) << i;
        chef.fermerClient();
    }
    ASSERT_TRUE(chef.accepter(5000));
    ASSERT_TRUE(estObjet(chef.attendreType("bonjour")));
    const auto garde = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (juce::Time::getMillisecondCounterHiRes() < garde)
        chef.lireTrame((int) juce::jmax(1.0, garde - juce::Time::getMillisecondCounterHiRes()));
    chef.fermerClient();
    const auto fermeture = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(chef.accepter(3000));
    const auto retour = juce::Time::getMillisecondCounterHiRes() - fermeture;
    std::cout << "[ mesure ] retour du membre après une connexion gardée 5 s : " << juce::roundToInt(retour) << " ms"
              << std::endl;
    EXPECT_LT(retour, 600.0);
    EXPECT_TRUE(estObjet(chef.attendreType("bonjour")));
}
