/*
 * Checks reponseBande, the complex response of one of four bands at a given frequency for three
 * cutoffs and a rate, in two modes. Mode 0's bands are checked to sum to an all-pass (magnitude 1,
 * phase free) and to match a measured ArbreLR4. Mode 1 gives purely real values that sum to 1.
 * Out-of-range bands, modes, cutoffs and frequencies are checked to map onto in-range ones.
 */
#include "ReponseBande.h"
#include "Separateur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;
const double defauts[3] = { 120.0, 800.0, 5000.0 };
} // namespace

TEST(ReponseBande, AFrequenceNulle)
{
    // At 0 Hz band 0 takes everything (1 + 0i) and the others nothing, and -50 Hz reads the same
    // as 0 Hz.
    for (int mode : { 0, 1 })
        for (int b = 0; b < 4; ++b)
        {
            const auto r = reponseBande(b, 0.0, defauts, 48000.0, mode);
            EXPECT_NEAR(r.real(), b == 0 ? 1.0 : 0.0, 1e-15) << mode << b;
            EXPECT_NEAR(r.imag(), 0.0, 1e-15) << mode << b;
            EXPECT_EQ(reponseBande(b, -50.0, defauts, 48000.0, mode), r);
        }
}

TEST(ReponseBande, MoinsSixDecibelsAuxCoupures)
{
    // Each crossover splits at -6 dB; the neighbouring crossovers are far enough
    // apart that the bands on either side read about 0.5.
    const double ecartes[3] = { 100.0, 1000.0, 10000.0 };
    for (int k = 0; k < 3; ++k)
        for (int mode : { 0, 1 })
        {
            EXPECT_NEAR(std::abs(reponseBande(k, ecartes[k], ecartes, 48000.0, mode)), 0.5, 0.01) << k << mode;
            EXPECT_NEAR(std::abs(reponseBande(k + 1, ecartes[k], ecartes, 48000.0, mode)), 0.5, 0.01) << k << mode;
        }
    // In mode 1 this sum comes out exactly 1, to the last bit, not merely within a tolerance.
    EXPECT_DOUBLE_EQ(reponseBande(0, 100.0, ecartes, 48000.0, 1).real()
                         + reponseBande(1, 100.0, ecartes, 48000.0, 1).real()
                         + reponseBande(2, 100.0, ecartes, 48000.0, 1).real()
                         + reponseBande(3, 100.0, ecartes, 48000.0, 1).real(),
                     1.0);
}

TEST(ReponseBande, SommesPasseToutEtUnite)
{
    // Sweeps from 5 Hz by steps of ×1.37 up to the 24 kHz Nyquist limit. Mode 0's complex sum
    // stays on the unit circle, while every mode 1 value stays real and the sum stays at 1.
    for (double f = 5.0; f < 24000.0; f *= 1.37)
    {
        std::complex<double> zl = 0.0;
        double lp = 0.0;
        for (int b = 0; b < 4; ++b)
        {
            zl += reponseBande(b, f, defauts, 48000.0, 0);
            lp += reponseBande(b, f, defauts, 48000.0, 1).real();
            EXPECT_EQ(reponseBande(b, f, defauts, 48000.0, 1).imag(), 0.0);
        }
        EXPECT_NEAR(std::abs(zl), 1.0, 1e-12) << f;
        EXPECT_NEAR(lp, 1.0, 1e-15) << f;
    }
}

TEST(ReponseBande, PlafondsEtBandeInconnue)
{
    // A 30000 Hz cutoff acts as 21600 = 0.45 × 48000, and a frequency above Nyquist as 0.49999 ×
    // rate. Band indexes 7 and -1 both read as band 3, and an unknown mode reads as mode 0.
    const double hautes[3] = { 120.0, 800.0, 30000.0 };
    const double plafonnees[3] = { 120.0, 800.0, 21600.0 };
    for (int mode : { 0, 1 })
    {
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(reponseBande(b, 9000.0, hautes, 48000.0, mode), reponseBande(b, 9000.0, plafonnees, 48000.0, mode));
        EXPECT_EQ(reponseBande(2, 30000.0, defauts, 48000.0, mode), reponseBande(2, 0.49999 * 48000.0, defauts, 48000.0, mode));
        EXPECT_EQ(reponseBande(7, 3000.0, defauts, 48000.0, mode), reponseBande(3, 3000.0, defauts, 48000.0, mode));
        EXPECT_EQ(reponseBande(-1, 3000.0, defauts, 48000.0, mode), reponseBande(3, 3000.0, defauts, 48000.0, mode));
    }
    EXPECT_EQ(reponseBande(2, 1000.0, defauts, 48000.0, 5), reponseBande(2, 1000.0, defauts, 48000.0, 0));
    // A NaN frequency is not replaced: the result carries NaN.
    EXPECT_TRUE(std::isnan(std::abs(reponseBande(1, std::nan(""), defauts, 48000.0, 0))));
}

TEST(ReponseBande, ConcordeAvecLArbreMesure)
{
    // The displayed zero-latency response is the tree's actual response,
    // phase included.
    const double sr = 48000.0;
    const CoefsSvf c[3] = { CoefsSvf::pour(defauts[0], sr), CoefsSvf::pour(defauts[1], sr), CoefsSvf::pour(defauts[2], sr) };
    for (double f : { 60.0, 120.0, 400.0, 800.0, 2000.0, 5000.0, 12000.0 })
    {
        ArbreLR4 a;
        std::complex<double> acc[4] = {};
        // One second lets the tree settle, then one second of whole periods (the frequencies are
        // whole hertz) is projected onto e^(-jφ). The factor 2/fenetre turns that average into the
        // complex gain, since a cosine puts half its amplitude at +f.
        const int regime = 48000, fenetre = 48000;
        for (int n = 0; n < regime + fenetre; ++n)
        {
            const double phase = 2.0 * pi * f * n / sr;
            const QuatreBandes q = ArbreLR4::separer(a, c, std::cos(phase));
            if (n >= regime)
                for (int b = 0; b < 4; ++b)
                    acc[b] += q.b[b] * std::complex<double>(std::cos(phase), -std::sin(phase));
        }
        for (int b = 0; b < 4; ++b)
        {
            const auto mesure = acc[b] * (2.0 / fenetre);
            const auto attendu = reponseBande(b, f, defauts, sr, 0);
            EXPECT_NEAR(std::abs(mesure - attendu), 0.0, 1e-6) << f << " bande " << b;
        }
    }
}
