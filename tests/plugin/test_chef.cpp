// The leader side in process: members are plain test connections (or a real
// processor's member), the leader's callbacks run on this thread's loop.
#include "network/Chef.h"
#include "network/Json.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/LiaisonEssai.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ifaddrs.h>
#include <memory>

using namespace ostrale::reseau;

namespace
{
struct ChefEnEcoute : AvecJuce, ::testing::Test
{
    ChefEnEcoute()
    {
        chef = std::make_unique<Chef>();
        chef->surChangement = [this] { ++changements; };
    }

    void SetUp() override { ASSERT_TRUE(chef->beginWaitingForSocket(port)); }

    std::unique_ptr<LiaisonEssai> membre(int delaiMs = 1000)
    {
        auto m = std::make_unique<LiaisonEssai>();
        EXPECT_TRUE(m->connectToSocket("127.0.0.1", port, delaiMs));
        return m;
    }

    void dire(LiaisonEssai& m, const juce::var& message) { EXPECT_TRUE(m.sendMessage(encoderMessage(message))); }

    // The accept thread adds connections under the leader's lock.
    size_t nombreClients()
    {
        std::lock_guard<std::mutex> garde(chef->verrou);
        return chef->clients.size();
    }

    // The record whose hello carried this id, or null.
    const InfosMembre* infos(const juce::String& id) const
    {
        for (const auto& [client, i] : chef->membres)
            if (i.id == id)
                return &i;
        return nullptr;
    }

    bool attendreChangements(int n)
    {
        return pomperJusqua([this, n] { return changements >= n; });
    }

    const int port = portDeBase() + 4;
    int changements = 0;
    std::unique_ptr<Chef> chef;
};

juce::var bonjour(const char* id, const char* piste)
{
    return objetJson({ { "type", "bonjour" }, { "id", id }, { "plugin", "Quorel" }, { "role", "plugin" },
                       { "version", "1.0.0" }, { "piste", piste }, { "logiciel", "Essai" },
                       { "parametres", juce::Array<juce::var> { 1, 2 } } });
}
} // namespace

TEST_F(ChefEnEcoute, AccueilleChaqueMembre)
{
    auto m = membre();
    ASSERT_TRUE(pomperJusqua([&m] { return ! m->charges.empty(); }));
    EXPECT_EQ(m->charges[0].toString(), R"({"type": "bienvenue"})");
    EXPECT_EQ(changements, 0) << "a connection alone makes no record";
    EXPECT_TRUE(chef->membres.empty());
}

// Numbers follow the first message, not the connection; a second hello
// replaces the texts and keeps the number.
TEST_F(ChefEnEcoute, NumeroteAuPremierMessage)
{
    auto a = membre();
    auto b = membre();
    ASSERT_TRUE(pomperJusqua([&] { return nombreClients() == 2; }));
    dire(*b, objetJson({ { "type", "mesures" }, { "entree", -20.0 } }));
    ASSERT_TRUE(attendreChangements(1));
    ASSERT_EQ(chef->membres.size(), 1u);
    const auto& premier = chef->membres.begin()->second;
    EXPECT_EQ(premier.numero, 1);
    EXPECT_EQ(texteJson(premier.dernierMessage), R"({"type": "mesures", "entree": -20.0})");
    EXPECT_TRUE(premier.id.isEmpty());
    EXPECT_NE(premier.vuA, 0u);

    dire(*a, bonjour("A", "Voix"));
    ASSERT_TRUE(attendreChangements(2));
    ASSERT_NE(infos("A"), nullptr);
    EXPECT_EQ(infos("A")->numero, 2);
    EXPECT_EQ(infos("A")->piste, "Voix");
    EXPECT_EQ(infos("A")->logiciel, "Essai");
    EXPECT_EQ(texteJson(infos("A")->parametres), "[1, 2]");

    dire(*b, bonjour("B", "Basse"));
    dire(*b, objetJson({ { "type", "piste" }, { "piste", "Basse 2" } }));
    dire(*b, objetJson({ { "type", "parametres" }, { "parametres", juce::Array<juce::var> { 3 } } }));
    ASSERT_TRUE(attendreChangements(5));
    ASSERT_NE(infos("B"), nullptr);
    EXPECT_EQ(infos("B")->numero, 1);
    EXPECT_EQ(infos("B")->piste, "Basse 2");
    EXPECT_EQ(texteJson(infos("B")->parametres), "[3]");
    EXPECT_EQ(chef->prochainNumero, 3);

    // Unreadable text is kept as the last message (void), like any other type.
    const char brouillon[] = "{pas du json";
    EXPECT_TRUE(b->sendMessage(juce::MemoryBlock(brouillon, sizeof(brouillon) - 1)));
    ASSERT_TRUE(attendreChangements(6));
    EXPECT_TRUE(infos("B")->dernierMessage.isVoid());
}

// A lost member's record is gone when the owner hears of the change, its
// connection object goes afterwards, and coming back takes a new number.
TEST_F(ChefEnEcoute, UnMembrePerduEstOublieAvantLeRappel)
{
    auto a = membre();
    dire(*a, bonjour("A", ""));
    ASSERT_TRUE(attendreChangements(1));
    size_t membresAuRappel = 99;
    chef->surChangement = [&] { membresAuRappel = chef->membres.size(); ++changements; };
    a.reset();
    ASSERT_TRUE(attendreChangements(2));
    EXPECT_EQ(membresAuRappel, 0u);
    EXPECT_TRUE(pomperJusqua([this] { return nombreClients() == 0; }));

    auto deNouveau = membre();
    dire(*deNouveau, bonjour("A", ""));
    ASSERT_TRUE(attendreChangements(3));
    ASSERT_NE(infos("A"), nullptr);
    EXPECT_EQ(infos("A")->numero, 2);
}

// The leader reads frames under the same caps as the member: a claim over the
// cap closes the connection and forgets the member.
TEST_F(ChefEnEcoute, UneTrameTropLongueFermeLeMembre)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons((std::uint16_t) port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    const auto salut = encoderMessage(bonjour("A", ""));
    std::vector<std::uint8_t> octets(16 + salut.getSize());
    FauxChef::ecrireMot(octets.data(), magieTrame);
    FauxChef::ecrireMot(octets.data() + 4, (std::uint32_t) salut.getSize());
    std::memcpy(octets.data() + 8, salut.getData(), salut.getSize());
    FauxChef::ecrireMot(octets.data() + 8 + salut.getSize(), magieTrame);
    FauxChef::ecrireMot(octets.data() + 12 + salut.getSize(), 0x7FFFFFFFu);
    ASSERT_EQ(::send(s, octets.data(), octets.size(), MSG_NOSIGNAL), (ssize_t) octets.size());
    ASSERT_TRUE(attendreChangements(2));
    EXPECT_TRUE(chef->membres.empty());
    EXPECT_TRUE(pomperJusqua([this] { return nombreClients() == 0; }));
    ::close(s);
}

TEST_F(ChefEnEcoute, AuPlusSoixanteQuatreMembres)
{
    std::vector<std::unique_ptr<LiaisonEssai>> membres;
    for (int i = 0; i < Chef::clientsMax + 1; ++i)
        membres.push_back(membre());
    ASSERT_TRUE(pomperJusqua([&] { return membres.back()->aVu("perte"); }));
    EXPECT_EQ(nombreClients(), (size_t) Chef::clientsMax);
    EXPECT_FALSE(membres.front()->aVu("perte"));
}

// Peers that open with a foreign header are dropped and forgotten, so they
// cannot keep the places of the members that come after them.
TEST_F(ChefEnEcoute, UnEnteteEtrangerRendLaPlace)
{
    std::vector<int> etrangers;
    for (int i = 0; i < Chef::clientsMax; ++i)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons((std::uint16_t) port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        ASSERT_EQ(::send(s, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL), 18);
        etrangers.push_back(s);
    }
    // Each loss is a change for the owner.
    ASSERT_TRUE(attendreChangements(Chef::clientsMax));
    EXPECT_TRUE(pomperJusqua([this] { return nombreClients() == 0; }));
    EXPECT_TRUE(chef->membres.empty());

    auto bon = membre();
    ASSERT_TRUE(pomperJusqua([&bon] { return ! bon->charges.empty(); }));
    EXPECT_EQ(typeMessage(decoderMessage(bon->charges[0])), "bienvenue");
    dire(*bon, bonjour("A", "Voix"));
    ASSERT_TRUE(pomperJusqua([this] { return infos("A") != nullptr; }));
    EXPECT_FALSE(bon->aVu("perte"));
    for (const int s : etrangers)
        ::close(s);
}

// Destroyed with messages, losses and removals still queued: none of them
// reaches the dead leader.
TEST_F(ChefEnEcoute, DetruitAvecDesRappelsEnAttente)
{
    auto a = membre();
    auto b = membre();
    dire(*a, bonjour("A", ""));
    ASSERT_TRUE(attendreChangements(1));
    b.reset(); // its loss gets queued
    dire(*a, objetJson({ { "type", "mesures" } }));
    juce::Thread::sleep(200);
    // A's loss handled now, so that its removal is queued as well.
    chef->clientPerdu(*chef->membres.begin()->first);
    const int avant = changements;
    chef.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    EXPECT_EQ(changements, avant);
    // The leader's end closed A's connection.
    EXPECT_TRUE(pomperJusqua([&a] { return a->aVu("perte"); }));
}

// A real member joins: its hello fills the record, and a setting sent back
// through the connection lands on the processor's parameter.
TEST(ChefEtMembre, UnProcesseurRejointLeChef)
{
    initialiserJuce();
    Chef chef;
    ASSERT_TRUE(chef.beginWaitingForSocket(portDeBase()));
    MultibandeProcessor p;
    ASSERT_TRUE(pomperJusqua([&] { return ! chef.membres.empty() && chef.membres.begin()->second.id.isNotEmpty(); }));
    auto& [client, infos] = *chef.membres.begin();
    EXPECT_EQ(infos.numero, 1);
    EXPECT_EQ(infos.id, p.membre.id);
    EXPECT_EQ(infos.plugin, "Quorel");
    EXPECT_EQ(infos.role, "plugin");
    EXPECT_EQ(infos.version, "1.0.0");
    ASSERT_TRUE(infos.parametres.isArray());
    EXPECT_EQ(infos.parametres.size(), 35);

    ASSERT_TRUE(client->envoyer(objetJson({ { "type", "regler" }, { "parametre", "seuil3" }, { "brut", -24.0 } })));
    auto& seuil = *p.arbreParametres.getParameter("seuil3");
    EXPECT_TRUE(pomperJusqua([&seuil] { return std::abs(seuil.convertFrom0to1(seuil.getValue()) + 24.0f) < 0.01f; }));
    p.membre.definirPiste("Batterie");
    EXPECT_TRUE(pomperJusqua([&] { return chef.membres.begin()->second.piste == "Batterie"; }));
}

// The leader is reachable from this computer only: its port refuses a
// connection made to the machine's other addresses.
TEST_F(ChefEnEcoute, NEcouteQueSurLaBoucleLocale)
{
    ifaddrs* liste = nullptr;
    ASSERT_EQ(::getifaddrs(&liste), 0);
    juce::String autre;
    for (auto* i = liste; i != nullptr && autre.isEmpty(); i = i->ifa_next)
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET)
        {
            char texte[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, texte, sizeof(texte));
            if (! juce::String(texte).startsWith("127."))
                autre = texte;
        }
    ::freeifaddrs(liste);
    if (autre.isEmpty())
        GTEST_SKIP() << "no address other than the loopback on this machine";
    LiaisonEssai dehors;
    EXPECT_FALSE(dehors.connectToSocket(autre, port, 1000)) << autre;
    LiaisonEssai dedans;
    EXPECT_TRUE(dedans.connectToSocket("127.0.0.1", port, 1000));
}
