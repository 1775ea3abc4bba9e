/*
 * Tests of the linear-phase path inside Moteur. They cover the Fft against a direct transform, the
 * crossover kernels built by concevoirFiltres, the fixed delay of fft.longueur samples, the
 * low-pass outputs published in lineaire.sorties, and the switch between zero-latency and
 * linear-phase modes. Each test prepares a stereo engine with a largest block of 1024 and drives
 * traiter in chunks, sometimes one sample per call. Between calls it reads state such as fondu,
 * modeActif, jeuCourant and frequencesConcues.
 */
#include "Moteur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::unique_ptr<Moteur> moteurPret(double sr = 48000.0)
{
    auto m = std::make_unique<Moteur>();
    m->preparer(sr, 1024, 2);
    return m;
}

// Default settings with the linear-phase mode selected.
Instantane lineaire()
{
    Instantane r;
    r.phase = 1;
    return r;
}

void traiter(Moteur& m, std::vector<float>& g, std::vector<float>& d, const Instantane& r, int debut, int n)
{
    float* canaux[2] = { g.data() + debut, d.data() + debut };
    m.traiter(canaux, 2, n, r);
}

void traiterTout(Moteur& m, std::vector<float>& g, std::vector<float>& d, const Instantane& r, int tranche = 512)
{
    // The chunk size is fixed, and the last chunk is cut to whatever remains.
    const int n = static_cast<int>(g.size());
    for (int debut = 0; debut < n; debut += tranche)
        traiter(m, g, d, r, debut, std::min(tranche, n - debut));
}
} // namespace

TEST(Fft, ConcordeAvecLaTransformeeDiscreteEtSInverse)
{
    Fft fft;
    fft.dimensionner(1024); // F = 128
    const int f = fft.tailleFft;
    std::vector<float> re(f), im(f);
    unsigned g = 99;
    for (int i = 0; i < f; ++i)
    {
        g = g * 1664525u + 1013904223u;
        // Uniform in [-0.5, 0.5): the top 24 bits divided by 2^24.
        re[i] = static_cast<float>(g >> 8) / 16777216.0f - 0.5f;
        g = g * 1664525u + 1013904223u;
        im[i] = static_cast<float>(g >> 8) / 16777216.0f - 0.5f;
    }
    const auto reX = re, imX = im;
    fft.transformer(re.data(), im.data());
    for (int k = 0; k < f; ++k)
    {
        std::complex<double> x = 0.0;
        for (int n = 0; n < f; ++n)
            x += std::complex<double>(reX[n], imX[n]) * std::polar(1.0, -2.0 * pi * k * n / f);
        EXPECT_NEAR(re[k], x.real(), 1e-4) << k;
        EXPECT_NEAR(im[k], x.imag(), 1e-4) << k;
    }
    // Swapping the arrays gives the inverse, scaled by F.
    fft.transformer(im.data(), re.data());
    for (int n = 0; n < f; ++n)
    {
        EXPECT_NEAR(re[n] / f, reX[n], 1e-6) << n;
        EXPECT_NEAR(im[n] / f, imX[n], 1e-6) << n;
    }
    // Bit reversal over 7 bits for F = 128: 1 = 0000001 becomes 1000000 = 64, and 6 = 0000110
    // becomes 0110000 = 48.
    EXPECT_EQ(fft.inversionBits[1], 64);
    EXPECT_EQ(fft.inversionBits[6], 48);
}

TEST(PhaseLineaire, NoyauEgaleLAutocorrelationDuButterworth)
{
    auto m = moteurPret();
    const double f[3] = { 200.0, 1000.0, 3000.0 };
    m->concevoirFiltres(1, f);
    // noyau holds the last crossover's taps before scaling.
    const double sr = 48000.0;
    // Reference filter: a second-order Butterworth low-pass at 3000 Hz by the bilinear transform
    // with k = tan(pi fc / sr), run on an impulse for 20000 samples.
    const double k = std::tan(pi * 3000.0 / sr);
    const double n = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
    const double b0 = k * k * n, b1 = 2 * b0, b2 = b0;
    const double a1 = 2 * (k * k - 1) * n, a2 = (1 - std::sqrt(2.0) * k + k * k) * n;
    std::vector<double> h(20000);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < h.size(); ++i)
    {
        const double x = i == 0 ? 1.0 : 0.0;
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        h[i] = y;
    }
    const int H = m->lineaire.fft.demiLongueur;
    const int bord = H / 4;
    for (int i : { 0, 1, 2, 5, 17, 100, 1000, H - bord })
    {
        // Autocorrelation at lag i. A kernel equal to it has the Butterworth's squared magnitude
        // with zero phase, centred on tap H and symmetric, and it is checked out to lag H - H/4.
        double rho = 0.0;
        for (std::size_t j = 0; j + i < h.size(); ++j)
            rho += h[j] * h[j + i];
        EXPECT_NEAR(m->lineaire.noyau[H + i], rho, 1e-12 + 1e-9 * std::fabs(rho)) << i;
        EXPECT_EQ(m->lineaire.noyau[H - i], m->lineaire.noyau[H + i]);
    }
    EXPECT_EQ(m->lineaire.noyau[2 * H], 0.0); // the taper reaches zero at the ends
    EXPECT_EQ(m->lineaire.frequencesConcues[1], 1000.0);

    // Unit gain at 0 Hz: bin 0 of the partitions adds up to 1.
    const int p = m->lineaire.fft.nombrePartitions, F = m->lineaire.fft.tailleFft;
    for (int d = 0; d < 3; ++d)
    {
        double dc = 0.0;
        for (int i = 0; i < p; ++i)
            dc += m->lineaire.firRe[1][static_cast<std::size_t>((d * p + i) * F)];
        EXPECT_NEAR(dc, 1.0, 1e-5) << d;
    }
}

TEST(PhaseLineaire, ImpulsionRessortNEchantillonsPlusTard)
{
    struct Cas
    {
        double sr;
        int n;
    };
    // The delay is 4096 samples at 44.1 and 48 kHz and 8192 at 96 kHz. With default settings an
    // impulse reappears exactly there and nowhere else above 1e-6.
    for (const Cas c : { Cas { 48000.0, 4096 }, Cas { 96000.0, 8192 }, Cas { 44100.0, 4096 } })
    {
        auto m = moteurPret(c.sr);
        ASSERT_EQ(m->lineaire.fft.longueur, c.n);
        std::vector<float> g(3 * c.n, 0.0f), d(3 * c.n, 0.0f);
        g[0] = 0.25f;
        d[0] = -0.25f;
        traiterTout(*m, g, d, lineaire(), 1024);
        EXPECT_EQ(g[c.n], 0.25f) << c.sr;
        EXPECT_EQ(d[c.n], -0.25f) << c.sr;
        for (int i = 0; i < 3 * c.n; ++i)
            if (i != c.n)
            {
                ASSERT_NEAR(g[i], 0.0f, 1e-6f) << c.sr << " " << i;
                ASSERT_NEAR(d[i], 0.0f, 1e-6f) << c.sr << " " << i;
            }
    }
}

TEST(PhaseLineaire, ReglagesParDefautRendentLEntreeRetardee)
{
    auto m = moteurPret();
    const int n = 4096;
    std::vector<float> g(48000), d(48000);
    unsigned s = 5;
    for (std::size_t i = 0; i < g.size(); ++i)
    {
        s = s * 1664525u + 1013904223u;
        g[i] = 0.4f * std::sin(0.01f * i) + 0.2f * (static_cast<float>(s >> 8) / 16777216.0f - 0.5f);
        d[i] = 0.3f * std::cos(0.3f * i);
    }
    const auto eg = g, ed = d;
    // Chunks of 1000 do not line up with the delay, yet the output must still be the input shifted
    // by 4096.
    traiterTout(*m, g, d, lineaire(), 1000);
    for (std::size_t i = 0; i < g.size(); ++i)
    {
        ASSERT_NEAR(g[i], i >= n ? eg[i - n] : 0.0f, 1e-6f) << i;
        ASSERT_NEAR(d[i], i >= n ? ed[i - n] : 0.0f, 1e-6f) << i;
    }
}

TEST(PhaseLineaire, PassesBasSymetriquesEtGainUnitaire)
{
    auto m = moteurPret();
    const int n = 4096, c = 256;
    // Impulse: read each partition's low-pass outputs as they are published.
    std::vector<float> g(4 * n, 0.0f), d(4 * n, 0.0f);
    g[0] = 1.0f;
    std::vector<float> lp[3];
    for (auto& v : lp)
        v.assign(4 * n + c, 0.0f);
    for (int debut = 0; debut < 4 * n; debut += c)
    {
        traiter(*m, g, d, lineaire(), debut, c);
        // Each chunk's published low-pass block is stored c samples further on. With that
        // alignment every impulse response must peak at n and be mirror-symmetric about it, as
        // linear phase requires.
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < c; ++j)
                lp[k][static_cast<std::size_t>(debut + c + j)] = m->lineaire.sorties[2 * k][static_cast<std::size_t>(j)];
    }
    for (int k = 0; k < 3; ++k)
    {
        int plusGrand = 0;
        for (int i = 0; i < 4 * n; ++i)
            if (lp[k][i] > lp[k][plusGrand])
                plusGrand = i;
        EXPECT_EQ(plusGrand, n) << k;
        for (int i = 1; i < n - c; ++i)
            ASSERT_NEAR(lp[k][n + i], lp[k][n - i], 1e-7f) << k << " " << i;
    }

    // Constant input: every low-pass settles on it, so bands 1..3 vanish.
    auto dc = moteurPret();
    std::vector<float> u(4 * n, 0.5f), v(4 * n, -0.25f);
    // Under constant input each left low-pass (even index) settles on 0.5 and each right one (odd
    // index) on -0.25.
    traiterTout(*dc, u, v, lineaire(), c);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < c; ++j)
        {
            ASSERT_NEAR(dc->lineaire.sorties[2 * k][j], 0.5f, 1e-5f);
            ASSERT_NEAR(dc->lineaire.sorties[2 * k + 1][j], -0.25f, 1e-5f);
        }
}

TEST(PhaseLineaire, BasculeDeModeEnFonduDeVingtMillisecondes)
{
    auto m = moteurPret();
    Instantane zl;
    for (auto& b : zl.bandes)
        b.ratio = 1.0f; // transparent: each mode outputs its own dry path
    Instantane lp = zl;
    lp.phase = 1;

    const int total = 8000;
    std::vector<float> g(total), d(total);
    for (int i = 0; i < total; ++i)
        g[i] = d[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * i * 0.0317));
    const auto entree = g;
    std::vector<double> fondus(total);
    for (int i = 0; i < total; ++i)
    {
        // One sample per call; linear phase is requested from sample 300.
        traiter(*m, g, d, i < 300 ? zl : lp, i, 1);
        fondus[i] = m->fondu;
    }
    // Asked at sample 300; taken at the partition boundary ending at 511.
    for (int i = 0; i < 511; ++i)
        ASSERT_EQ(fondus[i], 0.0) << i;
    EXPECT_EQ(m->modeActif, 1);
    // The fade starts at sample 511 and moves 1/960 per sample, 960 samples being 20 ms at 48 kHz,
    // so it reaches 1 at 511 + 960.
    for (int k = 1; k <= 959; ++k)
        ASSERT_NEAR(fondus[510 + k], k / 960.0, 1e-9) << k;
    EXPECT_EQ(fondus[511 + 960], 1.0);
    // During the fade the output is the blend of the dry input and the dry
    // input delayed by N.
    for (int i = 511; i < 511 + 961; ++i)
    {
        // Each output sample uses the fade value left by the previous call, and 0 for the first
        // sample of the switch.
        const double f = i == 511 ? 0.0 : fondus[i - 1];
        const double attendu = entree[i] + ((i >= 4096 ? entree[i - 4096] : 0.0) - entree[i]) * f;
        ASSERT_NEAR(g[i], attendu, 1e-6) << i;
    }

    // Back to zero latency: at once, from the start of the next chunk.
    std::vector<float> g2(2000), d2(2000);
    // Going back, modeActif changes at once while fondu falls by 1/960 per sample: 100 samples
    // leave 1 - 100/960, and after 1000 in all it is 0.
    traiter(*m, g2, d2, zl, 0, 100);
    EXPECT_EQ(m->modeActif, 0);
    EXPECT_NEAR(m->fondu, 1.0 - 100.0 / 960.0, 1e-9);
    traiter(*m, g2, d2, zl, 100, 900);
    EXPECT_EQ(m->fondu, 0.0);
}

TEST(PhaseLineaire, Sinus750HzTraverseLaBasculeSansChangerDeNiveau)
{
    // 750 Hz has a whole number of periods in 4096 samples at 48 kHz, so
    // the two modes' outputs line up and a switch must not move the level.
    for (bool versLineaire : { true, false })
    {
        auto m = moteurPret();
        Instantane depart;
        for (auto& b : depart.bandes)
            b.ratio = 1.0f;
        depart.phase = versLineaire ? 0 : 1;
        Instantane arrivee = depart;
        arrivee.phase = versLineaire ? 1 : 0;
        const int total = 48000;
        std::vector<float> g(total), d(total);
        for (int i = 0; i < total; ++i)
            g[i] = d[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * 750.0 * i / 48000.0));
        // The switch is requested at sample 20000, so the windows checked from 10000 on cover
        // before, during and after it.
        for (int debut = 0; debut < total; debut += 64)
            traiter(*m, g, d, debut < 20000 ? depart : arrivee, debut, 64);
        // 48000 / 750 = 64, so each 64-sample window holds exactly one period and its peak is the
        // 0.5 amplitude.
        for (int fenetre = 10000; fenetre + 64 <= total; fenetre += 64)
        {
            float crete = 0.0f;
            for (int i = fenetre; i < fenetre + 64; ++i)
                crete = std::max(crete, std::fabs(g[i]));
            ASSERT_NEAR(crete, 0.5f, 1e-4f) << versLineaire << " " << fenetre;
        }
    }
}

TEST(PhaseLineaire, BasculeTransmetLaReduction)
{
    auto m = moteurPret();
    Instantane r;
    for (auto& b : r.bandes)
    {
        b.seuil = -30.0f;
        b.ratio = 4.0f;
    }
    std::vector<float> g(24000), d(24000);
    for (int i = 0; i < 24000; ++i)
        g[i] = d[i] = static_cast<float>(0.8 * std::sin(2.0 * pi * 1000.0 * i / 48000.0));
    traiterTout(*m, g, d, r, 256);
    const double avant = m->etats[0][2].reduction;
    // After half a second of a 1 kHz sine at about -1.9 dBFS, under -30 dB and 4:1, the third band
    // is reducing by more than 5 dB.
    EXPECT_GT(avant, 5.0);
    // The request lands on a partition boundary at the end of this chunk.
    r.phase = 1;
    std::vector<float> g2(g.begin(), g.begin() + 256), d2(d.begin(), d.begin() + 256);
    traiter(*m, g2, d2, r, 0, 256);
    EXPECT_EQ(m->modeActif, 1);
    // The linear-phase state etats[1] takes over the zero-latency state's reduction instead of
    // starting from 0.
    EXPECT_NEAR(m->etats[1][2].reduction, m->etats[0][2].reduction, 0.1);
    EXPECT_NEAR(m->etats[1][2].reduction, avant, 0.2);
}

TEST(PhaseLineaire, GlissementDeCoupureRedessineParPartition)
{
    auto m = moteurPret();
    Instantane r = lineaire();
    std::vector<float> g(48000 * 3), d(48000 * 3);
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = d[i] = static_cast<float>(0.3 * std::sin(0.05 * i));
    // The first chunk designs the kernels at once, into set 0, at the default 800 Hz second
    // crossover.
    traiter(*m, g, d, r, 0, 1024);
    EXPECT_TRUE(m->lineaire.concus);
    EXPECT_EQ(m->lineaire.jeuCourant, 0);
    EXPECT_NEAR(m->lineaire.frequencesConcues[1], 800.0, 1e-9);

    r.coupures[1] = 1000.0f;
    int redessins = 0, redessinsApresRepos = 0;
    int jeu = m->lineaire.jeuCourant;
    // Moving the crossover to 1000 Hz makes it glide under smoothing. Each change of jeuCourant
    // counts as a redesign: many are expected during the glide, and none once smoothing has
    // stopped past two seconds.
    for (int debut = 1024; debut + 256 <= 48000 * 3; debut += 256)
    {
        traiter(*m, g, d, r, debut, 256);
        if (m->lineaire.jeuCourant != jeu)
        {
            ++redessins;
            if (!m->lissageActif && debut > 48000 * 2)
                ++redessinsApresRepos;
            jeu = m->lineaire.jeuCourant;
        }
    }
    EXPECT_GT(redessins, 20);
    EXPECT_EQ(redessinsApresRepos, 0);
    EXPECT_FALSE(m->lissageActif);
    // The final design must match 1000 Hz within 1e-4 octave.
    EXPECT_NEAR(std::log2(m->lineaire.frequencesConcues[1] / 1000.0), 0.0, 1e-4);
    for (float v : g)
        ASSERT_TRUE(std::isfinite(v));
}
