// Rounding, atomic accumulation and decibel helpers.
#include "processor/Parametres.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

// The step is 1/k: 0.25 with k = 10 goes to 0.3, -0.25 goes to -0.3, and 120.5 with k = 1 goes to
// 121, so halves move away from zero whatever their sign.
TEST(ArrondirAuPas, MoitiesLoinDeZero)
{
    struct Cas { float v; double k; float attendu; };
    const Cas cas[] = {
        { 0.25f, 10, 0.3f }, { -0.05f, 10, -0.1f }, { -0.25f, 10, -0.3f }, { 120.5f, 1, 121.0f },
        { 99.5f, 1, 100.0f }, { 3.14159f, 100, 3.14f }, { -12.35f, 10, -12.4f }, { 2.0f, 100, 2.0f },
    };
    for (const auto& c : cas)
        EXPECT_EQ(arrondirAuPas(c.v, c.k), c.attendu) << c.v << " step 1/" << c.k;
}

// Zero, negatives, NaN and very small inputs all give the -150 floor (1e-9 would otherwise be -180
// dB); 0.5 gives 20·log10(0.5), about -6.0206.
TEST(VersDecibels, PlancherEtValeurs)
{
    EXPECT_EQ(versDecibels(0.0f), -150.0f);
    EXPECT_EQ(versDecibels(-1.0f), -150.0f);
    EXPECT_EQ(versDecibels(std::numeric_limits<float>::quiet_NaN()), -150.0f);
    EXPECT_EQ(versDecibels(1e-9f), -150.0f);
    EXPECT_EQ(versDecibels(1.0f), 0.0f);
    EXPECT_NEAR(versDecibels(0.5f), -6.0206f, 1e-4);
}

// maxAtomique only ever raises the stored value, and a NaN candidate is ignored even when the
// stored value is 0.
TEST(MaxAtomique, NeBaisseJamaisEtRefuseNaN)
{
    std::atomic<float> cible { 2.0f };
    maxAtomique(cible, 1.0f);
    EXPECT_EQ(cible.load(), 2.0f);
    maxAtomique(cible, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(cible.load(), 2.0f);
    maxAtomique(cible, 3.5f);
    EXPECT_EQ(cible.load(), 3.5f);

    std::atomic<float> zero { 0.0f };
    maxAtomique(zero, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(zero.load(), 0.0f);
}

// Eight threads each add 1.0 twenty thousand times and offer the values f·20000 + i, so the sum
// must be exactly 160000 and the maximum 159999; a single lost update would show.
TEST(Atomiques, AccesConcurrentsSansPerte)
{
    std::atomic<double> somme { 0.0 };
    std::atomic<float> maximum { 0.0f };
    constexpr int fils = 8, tours = 20000;
    std::vector<std::thread> t;
    for (int f = 0; f < fils; ++f)
        t.emplace_back([&, f]
                       {
                           for (int i = 0; i < tours; ++i)
                           {
                               ajouterAtomique(somme, 1.0);
                               maxAtomique(maximum, (float) (f * tours + i));
                           }
                       });
    for (auto& x : t)
        x.join();
    EXPECT_EQ(somme.load(), (double) fils * tours);
    EXPECT_EQ(maximum.load(), (float) (fils * tours - 1));
}
