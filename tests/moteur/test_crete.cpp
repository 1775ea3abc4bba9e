/*
 * Unit tests for the peak-level detector and the sliding maximum. niveauCrete is fed one frame per
 * call through an EtatBande, with or without the 16-tap, three-row true-peak table.
 * MaxGlissant.ajouter is fed one value per time step and is checked against a brute-force window
 * maximum. Detector state carries over between calls, so each test keeps one EtatBande for a whole
 * signal.
 */
#include "Crete.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Starts from a fresh EtatBande and returns the level after each mono sample, so index n is the
// level once n+1 samples have gone in.
std::vector<float> niveaux(const std::vector<double>& signal, bool creteVraie)
{
    EtatBande e;
    std::vector<float> r;
    for (double x : signal)
        r.push_back(niveauCrete(e, &x, 1, creteVraie));
    return r;
}
} // namespace

TEST(TableCreteVraie, PrisesConnuesEtSymetries)
{
    // Filled by the module's static initialisation, before any test runs.
    EXPECT_NEAR(tableCreteVraie[1][7], 0.6343876f, 1e-6f);
    EXPECT_NEAR(tableCreteVraie[1][8], 0.6343876f, 1e-6f);
    EXPECT_NEAR(tableCreteVraie[1][6], -0.2002643f, 1e-6f);
    EXPECT_NEAR(tableCreteVraie[1][9], -0.2002643f, 1e-6f);
    EXPECT_NEAR(tableCreteVraie[1][0], -0.0058255f, 1e-6f);
    EXPECT_NEAR(tableCreteVraie[1][15], -0.0058255f, 1e-6f);
    EXPECT_NEAR(tableCreteVraie[0][7], 0.9009046f, 1e-6f);
    EXPECT_NEAR(tableCreteVraie[0][8], 0.2962689f, 1e-6f);
    EXPECT_NEAR(tableCreteVraie[2][7], 0.2962689f, 1e-6f);
    EXPECT_NEAR(tableCreteVraie[2][8], 0.9009046f, 1e-6f);
    // Row p read end to end equals row 2-p, so the middle row is symmetric about taps 7 and 8.
    // Each row sums to 1, so a constant input keeps its level.
    for (int p = 0; p < 3; ++p)
    {
        double somme = 0.0;
        for (int k = 0; k < 16; ++k)
        {
            somme += tableCreteVraie[p][k];
            EXPECT_FLOAT_EQ(tableCreteVraie[p][k], tableCreteVraie[2 - p][15 - k]) << p << " " << k;
        }
        EXPECT_NEAR(somme, 1.0, 1e-6);
    }
}

TEST(TableCreteVraie, BesselI0)
{
    EXPECT_DOUBLE_EQ(besselI0(0.0), 1.0);
    EXPECT_NEAR(besselI0(1.0), 1.2660658777520082, 1e-15);
    EXPECT_NEAR(besselI0(4.0), 11.301921952136330, 1e-12);
}

TEST(NiveauCrete, ImpulsionSansEtAvecCreteVraie)
{
    std::vector<double> impulsion(24, 0.0);
    impulsion[0] = 1.0;
    const auto simple = niveaux(impulsion, false);
    // Without true peak the impulse comes out unchanged eight calls later, so the detector delays
    // by eight samples.
    for (int n = 0; n < 24; ++n)
        EXPECT_EQ(simple[n], n == 8 ? 1.0f : 0.0f) << n;

    const auto vraie = niveaux(impulsion, true);
    // Index 0 matches the magnitude of the middle row's first tap and index 7 matches the first
    // row's largest tap. Levels are therefore magnitudes, spread over the 16 taps around the
    // delayed sample, which reads exactly 1 at index 8.
    EXPECT_NEAR(vraie[0], 0.0058255f, 1e-6f);
    EXPECT_NEAR(vraie[7], 0.9009046f, 1e-6f);
    EXPECT_EQ(vraie[8], 1.0f);
    for (int n = 0; n < 16; ++n)
        EXPECT_GT(vraie[n], 0.0f) << n;
    for (int n = 16; n < 24; ++n)
        EXPECT_EQ(vraie[n], 0.0f) << n;
}

TEST(NiveauCrete, NyquistEtQuartDeFrequence)
{
    std::vector<double> nyquist, quart;
    for (int n = 0; n < 64; ++n)
    {
        nyquist.push_back(n % 2 ? -1.0 : 1.0);
        // A quarter-rate sine sampled at 45 degrees gives pairs of +0.7071 then -0.7071, whose
        // sample peak reads below the true peak of 1.
        quart.push_back((n / 2) % 2 ? -0.70710678 : 0.70710678);
    }
    for (bool vraie : { false, true })
    {
        const auto a = niveaux(nyquist, vraie);
        for (int n = 24; n < 64; ++n)
            EXPECT_NEAR(a[n], 1.0f, 1e-6f) << vraie << " " << n;
    }
    const auto b = niveaux(quart, false);
    for (int n = 24; n < 64; ++n)
        EXPECT_NEAR(b[n], 0.7071068f, 1e-6f) << n;
    const auto c = niveaux(quart, true);
    int cretes = 0;
    for (int n = 24; n < 64; ++n)
    {
        // With true peak the level alternates between about 0.9994, when the interpolation falls
        // between two equal samples, and 0.7071 otherwise. The 40 checked calls therefore give 20
        // raised readings.
        const bool entreDeuxEgaux = std::fabs(c[n] - 0.9994f) < 2e-4f;
        EXPECT_TRUE(entreDeuxEgaux || std::fabs(c[n] - 0.7071068f) < 1e-5f) << n << " " << c[n];
        EXPECT_NE(entreDeuxEgaux, std::fabs(c[n - 1] - 0.9994f) < 2e-4f) << n; // every second call
        cretes += entreDeuxEgaux;
    }
    EXPECT_EQ(cretes, 20);
}

TEST(NiveauCrete, StereoPrendLePlusFortEtAssainit)
{
    EtatBande e;
    for (int n = 0; n < 40; ++n)
    {
        // Only frame 3 and the oversized or NaN right samples at frames 5 and 6 are non-zero.
        const double x[2] = { n == 3 ? 0.25 : 0.0, n == 3 ? -0.75 : (n == 5 ? 2e6 : (n == 6 ? std::nan("") : 0.0)) };
        const float v = niveauCrete(e, x, 2, false);
        // The louder channel's magnitude, 0.75, shows at 3 + 8. Frames 13 and 14 read 0, so the
        // 2e6 and NaN inputs count as zero.
        EXPECT_EQ(v, n == 11 ? 0.75f : 0.0f) << n;
    }
    EXPECT_GE(e.indexHistorique, 0);
    EXPECT_LT(e.indexHistorique, 16);
}

TEST(MaxGlissant, ExempleEtRenouvellement)
{
    MaxGlissant m;
    m.redimensionner(8);
    const float valeurs[] = { 5, 1, 2, 0, 0 };
    const float attendus[] = { 5, 5, 5, 2, 2 };
    // With window 3, at t=4 the 5 from t=1 has left the window t=2..4, leaving max(1,2,0) = 2,
    // which still holds at t=5.
    for (int t = 1; t <= 5; ++t)
        EXPECT_EQ(m.ajouter(valeurs[t - 1], t, 3), attendus[t - 1]) << t;

    // An equal value renews the maximum's time stamp.
    MaxGlissant r;
    r.redimensionner(8);
    const float suite[] = { 4, 1, 4, 0, 0, 0 };
    const float attendusSuite[] = { 4, 4, 4, 4, 4, 0 };
    // Had the 4 kept its t=1 stamp, t=4 would read 1. Renewed to t=3, it lasts through t=5 and
    // leaves at t=6.
    for (int t = 1; t <= 6; ++t)
        EXPECT_EQ(r.ajouter(suite[t - 1], t, 3), attendusSuite[t - 1]) << t;
}

// Signals chosen for how many candidates each push removes: none (falling
// ramps), runs longer than a vector of eight (rising ramps), ties, and
// random values; windows small and large against the ring, so the newest
// candidates also straddle the ring's wrap.
TEST(MaxGlissant, ContreUneRecherchNaive)
{
    struct Cas
    {
        const char* nom;
        int fenetre;
        float (*valeur)(int t, unsigned& g);
    };
    const Cas cas[] = {
        { "hasard", 50, [](int, unsigned& g) { g = g * 1103515245u + 12345u; return static_cast<float>((g >> 16) % 100); } },
        { "rampes montantes", 50, [](int t, unsigned&) { return static_cast<float>(t % 37); } },
        { "rampes descendantes", 50, [](int t, unsigned&) { return static_cast<float>(40 - t % 41); } },
        { "dents de scie courtes", 7, [](int t, unsigned&) { return static_cast<float>(t % 11); } },
        { "paliers egaux", 20, [](int t, unsigned&) { return static_cast<float>((t / 13) % 3); } },
        { "hasard large", 1600, [](int, unsigned& g) { g = g * 1103515245u + 12345u; return static_cast<float>(g >> 8); } },
    };
    for (const Cas& c : cas)
    {
        MaxGlissant m;
        // The ring is sized fenetre + 2, and every step must equal the naive maximum exactly.
        m.redimensionner(c.fenetre + 2);
        std::vector<float> x;
        unsigned g = 7;
        for (int t = 0; t < 20000; ++t)
        {
            x.push_back(c.valeur(t, g));
            const float obtenu = m.ajouter(x.back(), t, c.fenetre);
            float attendu = 0.0f;
            // All generated values are non-negative, so starting the naive maximum at 0 does not
            // change it.
            for (int k = std::max(0, t - c.fenetre + 1); k <= t; ++k)
                attendu = std::max(attendu, x[k]);
            ASSERT_EQ(obtenu, attendu) << c.nom << " " << t;
        }
    }
}

TEST(MaxGlissant, Taille)
{
    MaxGlissant m;
    EXPECT_EQ(m.capacite, 1);
    m.redimensionner(1);
    // Asking for 1 gives a capacity of 2, and both arrays are sized to it.
    EXPECT_EQ(m.capacite, 2);
    EXPECT_EQ(m.valeurs.size(), 2u);
    EXPECT_EQ(m.positions.size(), 2u);
    // A full ring drops its oldest candidate instead of growing.
    m.ajouter(3.0f, 1, 100);
    m.ajouter(2.0f, 2, 100);
    // A falling sequence keeps every value as a candidate. The third push finds the ring full and
    // drops the 3, so the result is 2 although 3 is still inside the 100-step window.
    EXPECT_EQ(m.ajouter(1.0f, 3, 100), 2.0f);
    EXPECT_EQ(m.nombre, 2);
}
