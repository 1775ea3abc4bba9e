// The wide builds of the hot loops against the SSE2 baseline: every
// instruction set this CPU runs, on scenes that go through every branch of
// the loop (both modes, the cross-fade, crossover drags, solo, delta, mix,
// bypass, inputs that must be refused).

#include "Moteur.h"
#include "Vectoriel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sr = 48000.0;
constexpr int longueur = 3 * 48000 / 2;

struct Sortie
{
    std::vector<float> g, d;
    std::vector<double> mesures; // the chunk meters, chunk after chunk
};

// Pink-ish noise with a 12 dB step halfway, and a few samples the engine
// must refuse.
void signal(std::vector<float>& g, std::vector<float>& d)
{
    g.assign(longueur, 0.0f);
    d.assign(longueur, 0.0f);
    unsigned graine = 7;
    double bg = 0.0, bd = 0.0;
    for (int i = 0; i < longueur; ++i)
    {
        graine = graine * 1664525u + 1013904223u;
        const double a = static_cast<double>(graine >> 8) / 8388608.0 - 1.0;
        graine = graine * 1664525u + 1013904223u;
        const double b = static_cast<double>(graine >> 8) / 8388608.0 - 1.0;
        bg = 0.97 * bg + 0.1 * a;
        bd = 0.97 * bd + 0.1 * b;
        const double niveau = i < longueur / 2 ? 0.25 : 1.0;
        g[i] = static_cast<float>(niveau * (bg + 0.3 * a));
        d[i] = static_cast<float>(niveau * (bd + 0.3 * b));
    }
    g[1000] = std::numeric_limits<float>::quiet_NaN();
    d[2000] = 3e7f;
    g[3000] = std::numeric_limits<float>::infinity();
}

// Every band compressing hard, with make-up gain.
Instantane charge(int phase)
{
    Instantane r;
    for (ReglageBande& b : r.bandes)
        b = { -30.0f, 4.0f, b.attaque, b.relache, 2.0f, false, false };
    r.phase = phase;
    return r;
}

// A scene: the settings from sample `debut` on (a multiple of 512).
struct Scene
{
    const char* nom;
    std::function<Instantane(int debut)> reglages;
};

const std::vector<Scene>& scenes()
{
    static const std::vector<Scene> s = {
        { "ZeroLatency", [](int) { return charge(0); } },
        { "LinearPhase", [](int) { return charge(1); } },
        { "ModeSwitches", [](int t) { return charge((t / 9000) % 2); } },
        { "CrossoverDragLinear",
          [](int t) {
              Instantane r = charge(1);
              r.coupures[1] = static_cast<float>(800.0 * std::exp2(std::sin(t * 1e-4)));
              r.coupures[2] = static_cast<float>(5000.0 * std::exp2(0.5 * std::cos(t * 7e-5)));
              return r;
          } },
        { "CrossoverDragZero",
          [](int t) {
              Instantane r = charge(0);
              r.coupures[0] = static_cast<float>(120.0 * std::exp2(std::sin(t * 1e-4)));
              return r;
          } },
        { "SoloDeltaMixBypass",
          [](int t) {
              Instantane r = charge(t / 12000 % 2);
              r.bandes[1].solo = t > 20000;
              r.bandes[2].solo = t > 40000;
              r.bandes[3].bypass = t > 30000;
              r.delta = t > 50000;
              r.mix = t > 60000 ? 50.0f : 100.0f;
              r.sortie = 3.0f;
              return r;
          } },
    };
    return s;
}

// Chunk sizes cycled through: odd, tiny and the largest the processor gives.
const std::vector<int> tranchesIrregulieres = { 1, 7, 64, 333, 1024, 2, 511 };

Sortie jouer(const Scene& scene, std::function<JeuVectoriel(int chunk)> jeu, const std::vector<int>& tranches)
{
    auto m = std::make_unique<Moteur>();
    m->preparer(sr, 1024, 2);
    Sortie s;
    signal(s.g, s.d);
    std::size_t t = 0;
    for (int debut = 0; debut < longueur;)
    {
        // Settings change only on multiples of 512 samples, where every
        // chunking cuts, so that all chunkings hear the same settings.
        const int periode = debut / 512 * 512;
        const int taille = std::min({ tranches[t % tranches.size()], longueur - debut, periode + 512 - debut });
        m->choisirJeu(jeu(static_cast<int>(t)));
        ++t;
        float* canaux[2] = { s.g.data() + debut, s.d.data() + debut };
        m->traiter(canaux, 2, taille, scene.reglages(periode));
        for (int b = 0; b < 4; ++b)
        {
            s.mesures.push_back(m->creteReductionTranche[b]);
            s.mesures.push_back(m->sommeReductionTranche[b]);
            s.mesures.push_back(m->creteNiveauTranche[b]);
        }
        debut += taille;
    }
    return s;
}

double ecartMax(const std::vector<float>& a, const std::vector<float>& b)
{
    double e = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        e = std::max(e, std::fabs(static_cast<double>(a[i]) - b[i]));
    return e;
}

std::vector<JeuVectoriel> jeuxLarges()
{
    std::vector<JeuVectoriel> j = jeuxDisponibles();
    j.erase(j.begin());
    return j;
}

bool identiques(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
} // namespace

TEST(JeuxVectoriels, LaBaseEnPremierEtLeMoteurPrendLePlusLarge)
{
    const std::vector<JeuVectoriel> jeux = jeuxDisponibles();
    ASSERT_FALSE(jeux.empty());
    EXPECT_EQ(jeux.front(), JeuVectoriel::sse2);
    EXPECT_EQ(noyauxPour(JeuVectoriel::sse2), nullptr);
    Moteur m;
    m.preparer(sr, 1024, 2);
    EXPECT_EQ(m.jeuVectoriel, jeux.back());
    std::printf("instruction sets run here: ");
    for (JeuVectoriel j : jeux)
        std::printf("%s ", nomJeu(j));
    std::printf("\n");
}

// Every wide build against the baseline: the same samples up to rounding
// (1e-6 of full scale), the same meters, on every scene.
TEST(JeuxVectoriels, ChaqueJeuSuitLaBase)
{
    std::vector<double> pires(3, 0.0);
    for (const Scene& scene : scenes())
    {
        const Sortie base = jouer(scene, [](int) { return JeuVectoriel::sse2; }, { 512 });
        for (JeuVectoriel jeu : jeuxLarges())
        {
            SCOPED_TRACE(std::string(scene.nom) + " " + nomJeu(jeu));
            const Sortie large = jouer(scene, [jeu](int) { return jeu; }, { 512 });
            const double ecart = std::max(ecartMax(base.g, large.g), ecartMax(base.d, large.d));
            EXPECT_LE(ecart, 1e-6);
            auto& pire = pires[static_cast<std::size_t>(jeu)];
            pire = std::max(pire, ecart);
            ASSERT_EQ(base.mesures.size(), large.mesures.size());
            for (std::size_t i = 0; i < base.mesures.size(); ++i)
                ASSERT_NEAR(base.mesures[i], large.mesures[i], 1e-6 * std::max(1.0, std::fabs(base.mesures[i]))) << i;
        }
    }
    for (JeuVectoriel jeu : jeuxLarges())
        std::printf("%s: largest difference from the baseline %.3g of full scale\n", nomJeu(jeu),
                    pires[static_cast<std::size_t>(jeu)]);
}

// Within one build, the chunking never changes a sample.
TEST(JeuxVectoriels, DecoupageSansEffetDansChaqueJeu)
{
    for (const Scene& scene : scenes())
        for (JeuVectoriel jeu : jeuxDisponibles())
        {
            SCOPED_TRACE(std::string(scene.nom) + " " + nomJeu(jeu));
            const Sortie blocs = jouer(scene, [jeu](int) { return jeu; }, { 512 });
            const Sortie irreguliers = jouer(scene, [jeu](int) { return jeu; }, tranchesIrregulieres);
            EXPECT_TRUE(identiques(blocs.g, irreguliers.g));
            EXPECT_TRUE(identiques(blocs.d, irreguliers.d));
        }
}

// The state is shared by every build: changing the set between chunks (as a
// new preparation may) carries the filters, detectors and histories over.
TEST(JeuxVectoriels, ChangerDeJeuEntreDeuxTranchesGardeLEtat)
{
    const std::vector<JeuVectoriel> jeux = jeuxDisponibles();
    if (jeux.size() < 2)
        GTEST_SKIP() << "this CPU runs the baseline only";
    for (const Scene& scene : scenes())
    {
        SCOPED_TRACE(scene.nom);
        const Sortie base = jouer(scene, [](int) { return JeuVectoriel::sse2; }, tranchesIrregulieres);
        const Sortie alterne = jouer(
            scene, [&jeux](int t) { return jeux[static_cast<std::size_t>(t / 3) % jeux.size()]; }, tranchesIrregulieres);
        EXPECT_LE(ecartMax(base.g, alterne.g), 1e-6);
        EXPECT_LE(ecartMax(base.d, alterne.d), 1e-6);
    }
}
