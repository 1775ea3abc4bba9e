// Framed connections: the reading rules, the length cap, bounded writes and
// teardown, against a peer that writes raw bytes.
#include "network/Json.h"
#include "tests/commun/LiaisonEssai.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

using ostrale::reseau::magieTrame;
using ostrale::reseau::tailleMaxCharge;

namespace
{
// A peer on one of this program's own ports, with one connection made.
struct Connexion : AvecJuce, ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(pair.enEcoute());
        ASSERT_TRUE(liaison.connectToSocket("127.0.0.1", port, 250));
        ASSERT_TRUE(pair.accepter());
        ASSERT_TRUE(pomperJusqua([this] { return liaison.aVu("ouverte"); }));
    }

    void entete(std::uint32_t magie, std::uint32_t longueur)
    {
        std::uint8_t h[8];
        FauxChef::ecrireMot(h, magie);
        FauxChef::ecrireMot(h + 4, longueur);
        ASSERT_TRUE(pair.envoyerOctets(h, 8));
    }

    // Gives the message thread time to deliver what is already on its way.
    void laisserPasser(int ms = 300) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

    const int port = ostrale::reseau::portDeBase() + 5;
    FauxChef pair { port };
    LiaisonEssai liaison;
};
} // namespace

TEST_F(Connexion, LesTramesSontEcritesEnEnteteEtChargeLittleEndian)
{
    const juce::MemoryBlock charge("{}", 2);
    ASSERT_TRUE(liaison.sendMessage(charge));
    const auto octets = pair.lireOctets(10);
    const std::vector<std::uint8_t> attendu { 0x52, 0x54, 0x53, 0x4F, 2, 0, 0, 0, '{', '}' };
    EXPECT_EQ(octets, attendu);
}

TEST_F(Connexion, UneTrameVideEstSauteeEtLaSuivanteArrive)
{
    entete(magieTrame, 0);
    ASSERT_TRUE(pair.envoyerTrame("abc", 3));
    ASSERT_TRUE(pomperJusqua([this] { return ! liaison.charges.empty(); }));
    laisserPasser();
    ASSERT_EQ(liaison.charges.size(), 1u);
    EXPECT_EQ(liaison.charges[0].toString(), "abc");
}

TEST_F(Connexion, UneLongueurNegativeEstSauteeAussi)
{
    entete(magieTrame, 0xFFFFFFF0u);
    ASSERT_TRUE(pair.envoyerTrame("x", 1));
    ASSERT_TRUE(pomperJusqua([this] { return ! liaison.charges.empty(); }));
    EXPECT_EQ(liaison.charges[0].toString(), "x");
    EXPECT_FALSE(liaison.estPerdue());
}

// A foreign magic word or a cut header leaves the stream out of step for
// good: the connection ends, the loss is reported so that its owner looks for
// a new one, and what follows is never delivered.
TEST_F(Connexion, EnteteEtrangerOuCoupeFermeLaConnexion)
{
    struct Cas { const char* nom; std::vector<std::uint8_t> octets; bool fermer; };
    const Cas cas[] = {
        { "magie", { 0x52, 0x54, 0x53, 0x4E, 3, 0, 0, 0, 'a', 'b', 'c' }, false },
        { "entete coupe", { 0x52, 0x54, 0x53 }, true },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.nom);
        LiaisonEssai l;
        ASSERT_TRUE(l.connectToSocket("127.0.0.1", port, 250));
        ASSERT_TRUE(pair.accepter());
        ASSERT_TRUE(pair.envoyerOctets(c.octets.data(), c.octets.size()));
        if (c.fermer)
            pair.fermerClient();
        else
        {
            pair.envoyerTrame("{}", 2);
            // The peer sees the close.
            EXPECT_TRUE(pair.lireOctets(1, 1000).empty());
        }
        ASSERT_TRUE(pomperJusqua([&l] { return l.aVu("perte"); }));
        laisserPasser(200);
        EXPECT_TRUE(l.charges.empty());
        EXPECT_TRUE(l.estPerdue());
        const std::vector<std::string> attendu { "ouverte", "perte" };
        EXPECT_EQ(l.evenements, attendu);
    }
}

// A length over the cap closes the connection before anything is allocated
// (a 2 GiB claim would otherwise cost the host that much memory).
TEST_F(Connexion, UneLongueurTropGrandeFermeLaConnexion)
{
    for (const std::uint32_t longueur : { 0x7FFFFFFFu, (std::uint32_t) tailleMaxCharge + 1 })
    {
        SCOPED_TRACE(longueur);
        LiaisonEssai l;
        ASSERT_TRUE(l.connectToSocket("127.0.0.1", port, 250));
        ASSERT_TRUE(pair.accepter());
        std::uint8_t h[8];
        FauxChef::ecrireMot(h, magieTrame);
        FauxChef::ecrireMot(h + 4, longueur);
        ASSERT_TRUE(pair.envoyerOctets(h, 8));
        ASSERT_TRUE(pomperJusqua([&l] { return l.aVu("perte"); }));
        EXPECT_TRUE(l.charges.empty());
        // The peer sees the close.
        EXPECT_TRUE(pair.lireOctets(1, 1000).empty());
    }
}

TEST_F(Connexion, UneChargeDeLaTailleMaximaleArrive)
{
    std::vector<char> grand((size_t) tailleMaxCharge, 'a');
    ASSERT_TRUE(pair.envoyerTrame(grand.data(), grand.size()));
    ASSERT_TRUE(pomperJusqua([this] { return ! liaison.charges.empty(); }));
    EXPECT_EQ(liaison.charges[0].getSize(), (size_t) tailleMaxCharge);
    EXPECT_FALSE(liaison.estPerdue());
}

TEST_F(Connexion, UneChargeCoupeeArriveCompleteeDeZerosPuisLaPerte)
{
    entete(magieTrame, 6);
    ASSERT_TRUE(pair.envoyerOctets("{}x", 3));
    pair.fermerClient();
    ASSERT_TRUE(pomperJusqua([this] { return liaison.aVu("perte"); }));
    const std::vector<std::string> attendu { "ouverte", "message", "perte" };
    EXPECT_EQ(liaison.evenements, attendu);
    ASSERT_EQ(liaison.charges.size(), 1u);
    const juce::MemoryBlock complete("{}x\0\0\0", 6);
    EXPECT_EQ(liaison.charges[0], complete);
}

TEST_F(Connexion, LaFermetureEntreDeuxTramesEstUnePerte)
{
    ASSERT_TRUE(pair.envoyerTrame("1", 1));
    pair.fermerClient();
    ASSERT_TRUE(pomperJusqua([this] { return liaison.aVu("perte"); }));
    const std::vector<std::string> attendu { "ouverte", "message", "perte" };
    EXPECT_EQ(liaison.evenements, attendu);
    EXPECT_TRUE(liaison.estPerdue());
    // Nothing is written to a lost connection.
    EXPECT_FALSE(liaison.sendMessage(juce::MemoryBlock("{}", 2)));
}

// A write to a peer that reset the connection fails instead of raising
// SIGPIPE (which would kill the host), and the loss is reported.
TEST_F(Connexion, EcrireAUnPairPartiNeTuePasLeProcessus)
{
    linger l { 1, 0 }; // close with a reset
    ::setsockopt(pair.client, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    pair.fermerClient();
    const juce::MemoryBlock charge("{}", 2);
    bool echec = false;
    for (int i = 0; i < 20 && ! echec; ++i)
    {
        echec = ! liaison.sendMessage(charge);
        laisserPasser(20);
    }
    EXPECT_TRUE(echec);
    EXPECT_TRUE(pomperJusqua([this] { return liaison.aVu("perte"); }));
}

// A peer that accepted and never reads: each write gives up after a bounded
// time and the connection is closed, so no sender waits for ever.
TEST_F(Connexion, UnPairQuiNeLitPasFaitEchouerLEcritureEnTempsBorne)
{
    std::vector<char> bloc(256 * 1024, 'a');
    const juce::MemoryBlock charge(bloc.data(), bloc.size());
    int envois = 0;
    while (envois < 400 && liaison.sendMessage(charge))
        ++envois;
    EXPECT_LT(envois, 400);
    EXPECT_TRUE(liaison.estPerdue());
    EXPECT_TRUE(pomperJusqua([this] { return liaison.aVu("perte"); }));
}

// Callbacks already posted when the connection is torn down never run.
TEST_F(Connexion, RienNArriveApresDisconnect)
{
    ASSERT_TRUE(pair.envoyerTrame("1", 1));
    ASSERT_TRUE(pair.envoyerTrame("2", 2));
    pair.fermerClient();
    juce::Thread::sleep(200); // the reader has posted everything by now
    const auto avant = liaison.evenements;
    liaison.disconnect();
    laisserPasser();
    EXPECT_EQ(liaison.evenements, avant);
}

// Tearing down a connection whose reader is blocked on a silent peer returns
// at once: the reader is woken, not waited for.
TEST_F(Connexion, DisconnectReveilleLeLecteurBloque)
{
    const auto debut = juce::Time::getMillisecondCounter();
    liaison.disconnect();
    const auto duree = juce::Time::getMillisecondCounter() - debut;
    EXPECT_LT(duree, 5000u);
    EXPECT_FALSE(liaison.sendMessage(juce::MemoryBlock("{}", 2)));
}

// A peer that sends faster than the message thread handles: the reader stops
// taking from the socket once its read-ahead is full, so TCP makes the peer
// wait, and nothing is dropped: every frame arrives, in order, once the
// message thread catches up.
TEST_F(Connexion, UnPairTropRapideAttendQueLeFilDesMessagesSuive)
{
    constexpr int trames = 40;
    std::atomic<int> envoyees { 0 };
    std::atomic<bool> fin { false };
    const int client = pair.client;
    std::thread inonde([&] {
        std::vector<char> charge((size_t) tailleMaxCharge, 'a');
        std::vector<std::uint8_t> trame(8 + charge.size());
        for (int i = 0; i < trames && ! fin.load(); ++i)
        {
            FauxChef::ecrireMot(trame.data(), magieTrame);
            FauxChef::ecrireMot(trame.data() + 4, (std::uint32_t) charge.size());
            std::memcpy(trame.data() + 8, charge.data(), charge.size());
            std::memcpy(trame.data() + 8, &i, sizeof(i));
            if (! FauxChef::envoyerSansBloquer(client, trame.data(), trame.size(), fin))
                return;
            ++envoyees;
        }
    });

    // The message thread is busy elsewhere for a while.
    juce::Thread::sleep(1500);
    const auto enAttente = liaison.octetsEnAttente();
    const int avant = envoyees.load();
    std::cout << "[ mesure ] lu d'avance : " << enAttente / 1024 << " Ko, trames envoyées par le pair : " << avant
              << " sur " << trames << std::endl;
    EXPECT_LE(enAttente, ostrale::reseau::Liaison::attenteMax + (size_t) tailleMaxCharge);
    EXPECT_LT(avant, trames) << "the peer was never made to wait";

    const bool toutes = pomperJusqua([this] { return liaison.charges.size() == (size_t) trames; }, 20000);
    fin = true;
    inonde.join();
    ASSERT_TRUE(toutes);
    for (int i = 0; i < trames; ++i)
    {
        int numero = -1;
        std::memcpy(&numero, liaison.charges[(size_t) i].getData(), sizeof(numero));
        EXPECT_EQ(numero, i);
    }
    EXPECT_FALSE(liaison.aVu("perte"));
    EXPECT_EQ(liaison.octetsEnAttente(), 0u);
}
