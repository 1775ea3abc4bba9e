/*
 * Checks the rule helpers that Moteur relies on, and Moteur::preparer itself. Most tests are
 * tables of cases run in a loop, so each failure prints the input that caused it. The helpers take
 * cutoffs and a sample rate and give back cutoffs, FIR sizes, hold times, smoothing coefficients
 * and knee gain reduction. preparer is called several times on one engine, so the sizes checked
 * after each call must follow that call alone.
 */
#include "Fft.h"
#include "Moteur.h"
#include "Regles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

TEST(NormaliserCoupures, Exemples)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Cas
    {
        double sr;
        double entree[3];
        double attendu[3];
    };
    // Cutoffs come back sorted and at least 1.5 apart, capped at 16000 Hz or 0.45 × rate,
    // whichever is lower (22050 gives 9922.5). {15000, 15500, 16000} keeps 16000 and pushes the
    // others down: 16000/1.5 = 10666.67, then /1.5 = 7111.11. {10, 20, 20000} raises 10 to 30 and
    // spreads up to 45, and {1000, 1100, 1200} spreads up to 1500 and 2250. NaN cutoffs give 120,
    // 800, 5000, and a NaN rate uses the 16000 cap.
    const Cas cas[] = {
        { 48000, { 120, 800, 5000 }, { 120, 800, 5000 } },
        { 48000, { 5000, 800, 120 }, { 120, 800, 5000 } },
        { 48000, { 1000, 1100, 1200 }, { 1000, 1500, 2250 } },
        { 48000, { 100, 140, 180 }, { 100, 150, 225 } },
        { 48000, { 15000, 15500, 16000 }, { 7111.11, 10666.67, 16000 } },
        { 48000, { 10, 20, 20000 }, { 30, 45, 16000 } },
        { 48000, { nan, nan, nan }, { 120, 800, 5000 } },
        { 22050, { 120, 800, 12000 }, { 120, 800, 9922.5 } },
        { nan, { 120, 800, 30000 }, { 120, 800, 16000 } },
    };
    for (const auto& c : cas)
    {
        double v[3] = { c.entree[0], c.entree[1], c.entree[2] };
        normaliserCoupures(v, c.sr);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v[k], c.attendu[k], 0.01) << c.entree[0] << " " << c.entree[1] << " " << c.entree[2] << " k=" << k;
        // The ratio is checked on every case, not only the listed values; the 1e-12 slack allows
        // for rounding of exact 1.5 ratios.
        EXPECT_GE(v[1] / v[0], 1.5 - 1e-12);
        EXPECT_GE(v[2] / v[1], 1.5 - 1e-12);
    }
}

TEST(LongueurFir, GeometrieParFrequence)
{
    struct Cas
    {
        double sr;
        int n, c, h, t, f;
    };
    // At 48000 the length is 4096 and the partition 4096/16 = 256. The half length is 15 × 256 =
    // 3840, the taps 2 × 3840 + 1 = 7681, and the FFT is twice the partition, 512. 31 partitions
    // of 256 cover the 7681 taps.
    const Cas cas[] = {
        { 8000, 1024, 64, 960, 1921, 128 },      { 22050, 2048, 128, 1920, 3841, 256 },
        { 32000, 2048, 128, 1920, 3841, 256 },   { 44100, 4096, 256, 3840, 7681, 512 },
        { 48000, 4096, 256, 3840, 7681, 512 },   { 88200, 8192, 512, 7680, 15361, 1024 },
        { 96000, 8192, 512, 7680, 15361, 1024 }, { 176400, 16384, 1024, 15360, 30721, 2048 },
        { 192000, 16384, 1024, 15360, 30721, 2048 },
    };
    for (const auto& c : cas)
    {
        EXPECT_EQ(longueurFir(c.sr), c.n) << c.sr;
        Fft fft;
        fft.dimensionner(longueurFir(c.sr));
        EXPECT_EQ(fft.partition, c.c) << c.sr;
        EXPECT_EQ(fft.demiLongueur, c.h) << c.sr;
        EXPECT_EQ(fft.prises, c.t) << c.sr;
        EXPECT_EQ(fft.tailleFft, c.f) << c.sr;
        EXPECT_EQ(fft.nombrePartitions, 31) << c.sr;
    }
    // 1 Hz and NaN give the 1024 floor; 1e9 Hz gives the 65536 ceiling.
    EXPECT_EQ(longueurFir(1.0), 1024);
    EXPECT_EQ(longueurFir(std::nan("")), 1024);
    EXPECT_EQ(longueurFir(1e9), 65536);
}

TEST(Preparer, FrequencesInvalidesEtCanaux)
{
    struct Cas
    {
        double sr;
        int canaux;
        double frequence;
        int n;
        int canauxRetenus;
        int capacite;
    };
    // Zero, negative, NaN and infinite rates fall back to 48000; channel counts land between 1 and
    // 2 (0 becomes 1, 6 becomes 2).
    const Cas cas[] = {
        { 0.0, 2, 48000, 4096, 2, 1682 },
        { -44100.0, 0, 48000, 4096, 1, 1682 },
        { std::nan(""), 6, 48000, 4096, 2, 1682 },
        { HUGE_VAL, 1, 48000, 4096, 1, 1682 },
        { 44100.0, 2, 44100, 4096, 2, 1546 },
        { 96000.0, 2, 96000, 8192, 2, 3362 },
    };
    auto m = std::make_unique<Moteur>();
    for (const auto& c : cas)
    {
        m->preparer(c.sr, 512, c.canaux);
        EXPECT_EQ(m->frequence, c.frequence) << c.sr;
        EXPECT_EQ(m->lineaire.fft.longueur, c.n) << c.sr;
        EXPECT_EQ(m->canaux, c.canauxRetenus) << c.sr;
        EXPECT_EQ(m->lineaire.retardSec[0].size(), static_cast<std::size_t>(c.n));
        // The spectrum buffer holds three sets of 31 partitions, each one FFT long: at 4096 taps
        // that is 3 × 31 × 512.
        EXPECT_EQ(m->lineaire.firRe[1].size(), static_cast<std::size_t>(3 * 31 * 2 * c.n / 16));
        for (auto& mode : m->etats)
            for (auto& e : mode)
                EXPECT_EQ(e.maximum.capacite, c.capacite) << c.sr;
        EXPECT_TRUE(m->pret);
        EXPECT_TRUE(m->premierBloc);
        // The fade step spans 20 ms: 1/(0.02 × 48000) = 1/960 per sample.
        EXPECT_DOUBLE_EQ(m->pasFondu, 1.0 / (0.02 * c.frequence));
    }
}

TEST(Preparer, ValeursDeConstructionEtLissage)
{
    // Before preparer the engine is not ready, but it already carries the 48 kHz geometry (length
    // 4096, 7681 taps) with no spectra allocated.
    auto m = std::make_unique<Moteur>();
    EXPECT_FALSE(m->pret);
    EXPECT_EQ(m->lineaire.fft.longueur, 4096);
    EXPECT_EQ(m->lineaire.fft.prises, 7681);
    EXPECT_TRUE(m->lineaire.spectresRe.empty());
    EXPECT_EQ(m->coefsCoupures[2].a1, 1.0);
    m->preparer(48000.0, 512, 2);
    EXPECT_NEAR(m->coefLissage, 0.0041580, 1e-7);
    EXPECT_NEAR(m->coefCoupures, 0.0010411, 1e-7);

    auto sansLissage = std::make_unique<Moteur>();
    // A NaN smoothing time is replaced by 0, and a zero time gives coefficients of 1, so values
    // jump straight to their targets.
    sansLissage->tempsLissage = std::nan("");
    sansLissage->preparer(48000.0, 512, 2);
    EXPECT_EQ(sansLissage->tempsLissage, 0.0);
    EXPECT_EQ(sansLissage->coefLissage, 1.0);
    EXPECT_EQ(sansLissage->coefCoupures, 1.0);
}

TEST(TenueBande, BordsEtPlafonds)
{
    const double defauts[3] = { 120, 800, 5000 };
    // Hold times in samples at 48 kHz: band 0 holds 1/30 s (1600). Bands 1 and 2 hold one period
    // of the cutoff below them (48000/120 = 400, 48000/800 = 60). Band 3 would get 48000/5000 =
    // 9.6 and is raised to the 1 ms floor of 48.
    const double tenues[4] = { 1600, 400, 60, 48 };
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(std::max(1.0, std::round(tenueBande(b, defauts) * 48000.0)), tenues[b]) << b;
    const double basses[3] = { 20, 2000, 9000 };
    // A 20 Hz cutoff would give 0.05 s and is capped at 0.035 s; 2000 Hz would give 0.0005 s and
    // is raised to 0.001 s. Band 0 ignores the cutoffs, and indexes outside 0..3 clamp to the
    // nearest band.
    EXPECT_DOUBLE_EQ(tenueBande(1, basses), 0.035);
    EXPECT_DOUBLE_EQ(tenueBande(2, basses), 0.001);
    EXPECT_DOUBLE_EQ(tenueBande(0, basses), 1.0 / 30.0);
    EXPECT_DOUBLE_EQ(tenueBande(-2, basses), 1.0 / 30.0);
    EXPECT_DOUBLE_EQ(tenueBande(9, basses), tenueBande(3, basses));
}

TEST(BesoinCreteVraie, SeizièmeDeLaFrequence)
{
    // Here rate/16 is 3000 Hz, and a band needs true-peak detection when its upper cutoff is above
    // that. Band 0 ends at exactly 3000 (false), band 1 at 3000.5 (true) and band 2 at 100
    // (false); band 3 has no upper cutoff and is true.
    const double a[3] = { 3000.0, 3000.5, 100.0 };
    EXPECT_FALSE(besoinCreteVraie(0, a, 48000.0));
    EXPECT_TRUE(besoinCreteVraie(1, a, 48000.0));
    EXPECT_FALSE(besoinCreteVraie(2, a, 48000.0));
    EXPECT_TRUE(besoinCreteVraie(3, a, 48000.0));
}

TEST(CoefUnPole, Valeurs)
{
    // 0.025 s at 48 kHz gives about 1/1200, and ten times the time gives a tenth of that; zero or
    // negative times give 1, an instant follow.
    EXPECT_NEAR(coefUnPole(0.025, 48000.0), 0.000833, 1e-6);
    EXPECT_NEAR(coefUnPole(0.25, 48000.0), 0.0000833, 1e-7);
    EXPECT_EQ(coefUnPole(0.0, 48000.0), 1.0);
    EXPECT_EQ(coefUnPole(-1.0, 48000.0), 1.0);
}

TEST(ReductionGenou, GenouDeSixDecibels)
{
    const double p = 0.75;
    struct Cas
    {
        double o, attendu;
    };
    // With slope p, the reduction is nothing below -3 and straight o × p above +3. Inside the 6 dB
    // knee it is (o + 3)² × p / 12, which meets both sides: at 0 it is 9p/12 = 0.75p, at 3 it is
    // 36p/12 = 3p.
    const Cas cas[] = { { -10, 0 }, { -3, 0 }, { 0, 0.75 * p }, { 3, 3 * p }, { 20, 15 }, { 1.5, 4.5 * 4.5 * p / 12 } };
    for (const auto& c : cas)
        EXPECT_DOUBLE_EQ(reductionGenou(c.o, p), c.attendu) << c.o;
}
