/*
 * Checks the state-variable filter pieces: CoefsSvf turns a cutoff and rate into three
 * coefficients, SeparateurLR4 splits a sample into low and high, and ArbreLR4 combines splitters
 * into four bands. Coefficients are computed once, then passed with a state object into the static
 * separer calls sample by sample, so each stream needs its own state. Gains are measured, not
 * computed: a sine is run through and the output projected. The last tests check how the state
 * recovers from overflow and settles in silence.
 */
#include "Separateur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct CasCoefs
{
    double frequence;
    double a1, a2, a3;
};

// Complex gain of a steady sine through f, by projection over whole periods.
template <typename Filtre>
std::complex<double> gainMesure(Filtre&& filtre, double frequence, double sr, int regime, int fenetre)
{
    std::complex<double> acc = 0.0;
    for (int n = 0; n < regime + fenetre; ++n)
    {
        const double phase = 2.0 * pi * frequence * n / sr;
        const double y = filtre(std::cos(phase));
        // Samples before regime are dropped so the start-up transient stays out of the sum.
        if (n >= regime)
            acc += y * std::complex<double>(std::cos(phase), -std::sin(phase));
    }
    // A cosine input puts half its amplitude at +f, so the mean of y·e^(-jφ) is half the complex
    // gain; 2/fenetre restores it.
    return acc * (2.0 / fenetre);
}
} // namespace

TEST(CoefsSvf, ValeursConnuesA48k)
{
    // 1 kHz, 120 Hz, and 30 kHz at 48 kHz, all checked to 1e-10.
    const CasCoefs cas[] = {
        { 1000.0, 0.9115866680, 0.0597485469, 0.0039161267 },
        { 120.0, 0.9889542481, 0.0077673882, 0.0000610062 },
        { 30000.0, 0.0200833656, 0.1268013798, 0.8005924035 }, // capped at 21600 Hz
    };
    for (const auto& c : cas)
    {
        const CoefsSvf k = CoefsSvf::pour(c.frequence, 48000.0);
        EXPECT_NEAR(k.a1, c.a1, 1e-10) << c.frequence;
        EXPECT_NEAR(k.a2, c.a2, 1e-10) << c.frequence;
        EXPECT_NEAR(k.a3, c.a3, 1e-10) << c.frequence;
    }
}

TEST(CoefsSvf, AuDelaDuPlafondCommeLePlafond)
{
    // Every cutoff at or over the cap, even 1e9 Hz, gives coefficients bit-identical to those for
    // 0.45 × rate.
    for (double f : { 21600.0, 23000.0, 1e9 })
    {
        const CoefsSvf k = CoefsSvf::pour(f, 48000.0);
        const CoefsSvf ref = CoefsSvf::pour(0.45 * 48000.0, 48000.0);
        EXPECT_EQ(k.a1, ref.a1);
        EXPECT_EQ(k.a2, ref.a2);
        EXPECT_EQ(k.a3, ref.a3);
    }
    // A default CoefsSvf holds a1 = 1, a2 = a3 = 0.
    const CoefsSvf defaut;
    EXPECT_EQ(defaut.a1, 1.0);
    EXPECT_EQ(defaut.a2, 0.0);
    EXPECT_EQ(defaut.a3, 0.0);
}

TEST(SeparateurLR4, ReponseImpulsionnelleA1kHz)
{
    SeparateurLR4 s;
    const CoefsSvf c = CoefsSvf::pour(1000.0, 48000.0);
    // First three impulse samples at 1 kHz. The low output starts tiny and rising, so it is
    // checked to 1e-4 relative; the high output is checked to 1e-6 absolute.
    const double bas[3] = { 1.5336e-5, 1.1702e-4, 4.4087e-4 };
    const double haut[3] = { 0.8309903, -0.3068995, -0.2479260 };
    for (int n = 0; n < 3; ++n)
    {
        const DeuxBandes b = SeparateurLR4::separer(s, c, n == 0 ? 1.0 : 0.0);
        EXPECT_NEAR(b.bas, bas[n], 1e-4 * std::fabs(bas[n])) << n;
        EXPECT_NEAR(b.haut, haut[n], 1e-6) << n;
    }
}

TEST(SeparateurLR4, BasPlusHautEgaleLeDephaseur)
{
    SeparateurLR4 s;
    EtatSvf ap;
    const CoefsSvf c = CoefsSvf::pour(700.0, 44100.0);
    unsigned graine = 1;
    for (int n = 0; n < 5000; ++n)
    {
        // Linear congruential step modulo 2^32; the top 24 bits scaled by 2^-24, minus 0.5, give a
        // sample in [-0.5, 0.5).
        graine = graine * 1664525u + 1013904223u;
        const double x = (graine >> 8) / double(1 << 24) - 0.5;
        const DeuxBandes b = SeparateurLR4::separer(s, c, x);
        // Low plus high matches an all-pass run on a separate state to within 1e-12, so the split
        // changes only phase.
        EXPECT_NEAR(b.bas + b.haut, dephaseur(ap, c, x), 1e-12);
    }
}

TEST(ArbreLR4, ContinuVaToutEntierDansLaBandeBasse)
{
    ArbreLR4 a;
    const CoefsSvf c[3] = { CoefsSvf::pour(120.0, 48000.0), CoefsSvf::pour(800.0, 48000.0),
                            CoefsSvf::pour(5000.0, 48000.0) };
    QuatreBandes q {};
    // One second of a constant 0.5 settles entirely into band 0, with nothing left in the other
    // three.
    for (int n = 0; n < 48000; ++n)
        q = ArbreLR4::separer(a, c, 0.5);
    EXPECT_NEAR(q.b[0], 0.5, 1e-9);
    EXPECT_NEAR(q.b[1], 0.0, 1e-9);
    EXPECT_NEAR(q.b[2], 0.0, 1e-9);
    EXPECT_NEAR(q.b[3], 0.0, 1e-9);
}

TEST(ArbreLR4, SommeDesBandesPasseToutEtSuitLesProduitsDuSeparateur)
{
    const double sr = 48000.0;
    const CoefsSvf c[3] = { CoefsSvf::pour(120.0, sr), CoefsSvf::pour(800.0, sr), CoefsSvf::pour(5000.0, sr) };
    for (double f : { 40.0, 120.0, 500.0, 800.0, 3000.0, 5000.0, 15000.0 })
    {
        ArbreLR4 a;
        // The four bands together have unit gain at every frequency here, the cutoffs included, so
        // the tree only shifts phase.
        const auto g = gainMesure(
            [&](double x) {
                const QuatreBandes q = ArbreLR4::separer(a, c, x);
                return q.b[0] + q.b[1] + q.b[2] + q.b[3];
            },
            f, sr, 48000, 48000);
        EXPECT_NEAR(std::abs(g), 1.0, 1e-6) << f;
    }
}

TEST(EtapeSvf, EtatExploseRepartDuRepos)
{
    const CoefsSvf c = CoefsSvf::pour(1000.0, 48000.0);
    // Huge, NaN and infinite inputs are each fed once after 50 samples of a sine; the ASSERT_EQ
    // below then demands bitwise equality with a fresh splitter.
    for (double mauvais : { 1e300, -1e300, std::nan(""), HUGE_VAL })
    {
        SeparateurLR4 s;
        for (int n = 0; n < 50; ++n)
            SeparateurLR4::separer(s, c, std::sin(0.3 * n));
        SeparateurLR4::separer(s, c, mauvais);
        // Every section overflowed and restarted from rest on that sample, so
        // what follows is exactly what a fresh splitter gives.
        SeparateurLR4 neuf;
        for (int n = 0; n < 200; ++n)
        {
            const double x = std::sin(0.1 * n);
            const DeuxBandes a = SeparateurLR4::separer(s, c, x);
            const DeuxBandes b = SeparateurLR4::separer(neuf, c, x);
            ASSERT_EQ(a.bas, b.bas) << mauvais << " " << n;
            ASSERT_EQ(a.haut, b.haut) << mauvais << " " << n;
        }
    }
}

TEST(EtapeSvf, SilenceFinitAZeroExactSansDenormaux)
{
    ArbreLR4 a;
    const CoefsSvf c[3] = { CoefsSvf::pour(30.0, 48000.0), CoefsSvf::pour(800.0, 48000.0),
                            CoefsSvf::pour(16000.0, 48000.0) };
    // After 1000 sine samples, 20 seconds of exact zeros must leave both variables of all eleven
    // listed states at exactly 0.0, not at tiny decaying denormal values.
    for (int n = 0; n < 1000; ++n)
        ArbreLR4::separer(a, c, std::sin(0.05 * n));
    for (int n = 0; n < 48000 * 20; ++n)
        ArbreLR4::separer(a, c, 0.0);
    const EtatSvf* etats[] = { &a.separateurMilieu.premier, &a.separateurMilieu.bas, &a.separateurMilieu.haut,
                               &a.separateurBas.premier,    &a.separateurBas.bas,    &a.separateurBas.haut,
                               &a.separateurHaut.premier,   &a.separateurHaut.bas,   &a.separateurHaut.haut,
                               &a.compensationBas,          &a.compensationHaut };
    for (const EtatSvf* e : etats)
    {
        EXPECT_EQ(e->s1, 0.0);
        EXPECT_EQ(e->s2, 0.0);
    }
}
