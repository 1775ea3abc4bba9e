// A long session in one process: 200 instances created, played and removed in
// a row while a stand-in leader on this program's own loopback ports accepts,
// closes, stalls and sends garbage at random, and the Auto and the leader's
// listening requests run now and then. Nothing may be left behind.
#include "network/Json.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/FauxChef.h"
#include "tests/commun/Juce.h"
#include "tests/commun/PairsHostiles.h"
#include "tests/commun/Signaux.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

using namespace ostrale::reseau;

namespace
{
// AddressSanitizer holds freed memory in quarantine, so the resident size does
// not come back under it; its leak checker answers the question there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoireMesurable = false;
#else
constexpr bool memoireMesurable = true;
#endif

int compterEntrees(const juce::String& dossier)
{
    return juce::File("/proc/self/" + dossier).getNumberOfChildFiles(juce::File::findFilesAndDirectories);
}

long memoireResidenteKo()
{
    std::ifstream statut("/proc/self/status");
    std::string ligne;
    while (std::getline(statut, ligne))
        if (ligne.rfind("VmRSS:", 0) == 0)
            return std::stol(ligne.substr(6));
    return -1;
}

struct Session : AvecJuce, ::testing::Test
{
    // One instance's life; returns how long its removal took, in ms.
    double unTour(int numero)
    {
        FauxChef chef { portDeBase() };
        auto p = std::make_unique<MultibandeProcessor>();
        p->prepareToPlay(48000.0, 512);
        const auto conduite = alea() % 5;
        if (conduite != 0 && chef.accepter(2000))
        {
            if (conduite == 1)
            {
                chef.attendreType("bonjour", 1000);
                chef.envoyer(objetJson({ { "type", "regler" }, { "parametre", "mix" }, { "brut", 60 } }));
                if (alea() % 3 == 0)
                    chef.envoyer(objetJson({ { "type", "ecoute-chef" }, { "n", numero } }));
            }
            else if (conduite == 2)
                chef.fermerClient();
            else if (conduite == 4)
            {
                const auto& cas = hostiles[alea() % hostiles.size()];
                chef.envoyerOctets(cas.octets.data(), cas.octets.size());
            }
            // 3: the leader stalls, never reading.
        }
        if (alea() % 6 == 0)
            p->autoReglage.appuyer(p->arbreParametres);

        juce::MidiBuffer midi;
        for (int k = 0; k < 40; ++k)
        {
            auto bloc = signaux::bruit(2, 512, 0.3f, numero * 100 + k);
            p->processBlock(bloc, midi);
            if (k % 10 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        p.reset();
        return juce::Time::getMillisecondCounterHiRes() - debut;
    }

    std::mt19937 alea { 2026 };
    const std::vector<CasHostile> hostiles = casHostiles();
};
} // namespace

TEST_F(Session, DeuxCentsInstancesFaceAUnChefCapricieux)
{
    // The framework's own threads and caches come with the first instances.
    for (int i = 0; i < 5; ++i)
        unTour(-i);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    const int fils = compterEntrees("task");
    const int descripteurs = compterEntrees("fd");
    const long memoire = memoireResidenteKo();

    double pireRetraitMs = 0.0;
    for (int i = 0; i < 200; ++i)
        pireRetraitMs = juce::jmax(pireRetraitMs, unTour(i));

    // Deferred removals and callbacks still queued get their turn first.
    pomperJusqua([&] { return compterEntrees("task") == fils && compterEntrees("fd") == descripteurs; }, 5000);
    EXPECT_EQ(compterEntrees("task"), fils) << "threads left behind";
    EXPECT_EQ(compterEntrees("fd"), descripteurs) << "file descriptors left behind";
    const long croissanceKo = memoireResidenteKo() - memoire;
    if (memoireMesurable)
    {
        EXPECT_LT(croissanceKo, 16 * 1024) << "memory not given back";
    }
    // A figure, not a limit: the run's slowest removal.
    RecordProperty("pireRetraitMs", (int) pireRetraitMs);
    std::printf("slowest removal %.1f ms, memory %+ld KiB\n", pireRetraitMs, croissanceKo);
}
