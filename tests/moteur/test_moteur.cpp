/*
 * End-to-end tests of Moteur. Each engine is prepared with a rate, a largest block of 1024 and a
 * channel count, then fed whole signals through traiter with an Instantane of settings, in
 * zero-latency (phase 0) or linear-phase (phase 1) mode. Results are read from the samples written
 * back in place, from single-bin amplitudes over the last second, and from public state: targets
 * from calculerCibles, smoothed values in courantes, per-band detector states and per-chunk
 * meters. Many tests repeat in both modes and with uneven chunk patterns, since output must not
 * depend on how the signal is cut.
 */
#include "Moteur.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Stereo
{
    std::vector<float> g, d;
};

// Two draws per frame from a linear congruential generator. The top 24 bits divided by 2^23 give
// [0, 2), so each channel is uniform in [-amplitude, amplitude), and the same seed always gives
// the same noise.
Stereo bruit(int n, float amplitude, unsigned graine = 12345)
{
    Stereo s { std::vector<float>(n), std::vector<float>(n) };
    for (int i = 0; i < n; ++i)
    {
        graine = graine * 1664525u + 1013904223u;
        s.g[i] = amplitude * (static_cast<float>(graine >> 8) / 8388608.0f - 1.0f);
        graine = graine * 1664525u + 1013904223u;
        s.d[i] = amplitude * (static_cast<float>(graine >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

// Runs a whole signal through the engine in chunks given by `tranches`
// (cycled), as the processor's chunk driver does.
void traiterTout(Moteur& m, Stereo& s, const Instantane& reglages, std::vector<int> tranches = { 512 })
{
    const int n = static_cast<int>(s.g.size());
    std::size_t t = 0;
    for (int debut = 0; debut < n;)
    {
        // The pattern restarts when exhausted, and the last chunk is cut to whatever remains.
        const int taille = std::min(tranches[t++ % tranches.size()], n - debut);
        float* canaux[2] = { s.g.data() + debut, s.d.data() + debut };
        m.traiter(canaux, 2, taille, reglages);
        debut += taille;
    }
}

// Prepared with 1024 as the largest block, which every chunk pattern in these tests stays within.
std::unique_ptr<Moteur> moteurPret(double sr = 48000.0, int canaux = 2)
{
    auto m = std::make_unique<Moteur>();
    m->preparer(sr, 1024, canaux);
    return m;
}

// Settings under which every band compresses the test noise: -30 dB threshold, 4:1 and +2 dB
// make-up.
Instantane charge()
{
    Instantane r;
    for (auto& b : r.bandes)
    {
        b.seuil = -30.0f;
        b.ratio = 4.0f;
        b.gain = 2.0f;
    }
    return r;
}

// Amplitude of a sine of whole-number frequency over the last second.
double amplitude(const std::vector<float>& y, double f, double sr)
{
    const int n = static_cast<int>(y.size());
    const int w = static_cast<int>(sr);
    // Correlates the last sr samples (one second) with a complex exponential. A whole-number
    // frequency fits exactly, so a sine of peak a gives |acc| = a * w / 2, and the result is a.
    std::complex<double> acc = 0.0;
    for (int i = n - w; i < n; ++i)
        acc += static_cast<double>(y[i]) * std::polar(1.0, -2.0 * pi * f * i / sr);
    return std::abs(acc) * 2.0 / w;
}

Stereo sinus(int n, double f, double a, double sr = 48000.0)
{
    Stereo s { std::vector<float>(n), std::vector<float>(n) };
    for (int i = 0; i < n; ++i)
        s.g[i] = s.d[i] = static_cast<float>(a * std::sin(2.0 * pi * f * i / sr));
    return s;
}

// Crossovers 30, 45 and 16000 Hz leave a 1 kHz sine alone in the third band,
// compressed from -20 dB at 4:1.
Instantane bandeTroisSeule()
{
    Instantane r;
    r.coupures[0] = 30.0f;
    r.coupures[1] = 45.0f;
    r.coupures[2] = 16000.0f;
    r.bandes[2].seuil = -20.0f;
    r.bandes[2].ratio = 4.0f;
    return r;
}

double db(double x)
{
    return 20.0 * std::log10(x);
}
} // namespace

// An unprepared engine must leave the buffer and its meters alone. A prepared one must do the same
// for a null channel pointer, a null pointer array or a zero sample count.
TEST(Moteur, NonPrepareNeToucheRien)
{
    Moteur m;
    Stereo s = bruit(256, 0.5f);
    const Stereo avant = s;
    traiterTout(m, s, Instantane {});
    EXPECT_EQ(s.g, avant.g);
    EXPECT_EQ(m.echantillonsTranche, 0);

    auto p = moteurPret();
    float* nuls[2] = { s.g.data(), nullptr };
    p->traiter(nuls, 2, 256, charge());
    p->traiter(nullptr, 2, 256, charge());
    p->traiter(nuls, 2, 0, charge());
    EXPECT_EQ(s.g, avant.g);
    EXPECT_EQ(p->echantillonsTranche, 0);
}

// Mix 0, and ratio 1 in every band, must each give the input back bit for bit. In linear-phase
// mode it comes back delayed by fft.longueur with zeros in front, for any chunking, including
// one-sample and full 1024-sample chunks.
TEST(Moteur, MixNulEtReglagesNeutresRendentLEntreeAuBitPres)
{
    Instantane mixNul = charge();
    mixNul.mix = 0.0f;
    Instantane neutre;
    for (auto& b : neutre.bandes)
        b.ratio = 1.0f;
    for (int phase : { 0, 1 })
        for (const Instantane* r : { &mixNul, &neutre })
            for (const std::vector<int>& tranches : std::vector<std::vector<int>> { { 64 }, { 1000 }, { 1, 1024, 17, 333 } })
            {
                Instantane reglages = *r;
                reglages.phase = phase;
                auto m = moteurPret();
                Stereo s = bruit(20000, 0.9f);
                const Stereo entree = s;
                traiterTout(*m, s, reglages, tranches);
                // The linear-phase delay is read from the engine, so the check follows whatever
                // length preparer chose.
                const int n = phase == 1 ? m->lineaire.fft.longueur : 0;
                for (int i = 0; i < 20000; ++i)
                {
                    const float g = i >= n ? entree.g[i - n] : 0.0f;
                    const float d = i >= n ? entree.d[i - n] : 0.0f;
                    ASSERT_EQ(s.g[i], g) << "phase " << phase << " i " << i;
                    ASSERT_EQ(s.d[i], d) << "phase " << phase << " i " << i;
                }
            }
}

// Delta outputs only what compression removes. With default settings and noise below the knee
// nothing is removed, and the test expects exact zeros rather than merely small values.
TEST(Moteur, DeltaSansCompressionDonneLeSilence)
{
    Instantane r;
    r.delta = true;
    for (int phase : { 0, 1 })
    {
        r.phase = phase;
        auto m = moteurPret();
        Stereo s = bruit(10000, 0.3f); // well below the 0 dB thresholds' knee
        traiterTout(*m, s, r, { 64 });
        for (int i = 0; i < 10000; ++i)
        {
            ASSERT_EQ(s.g[i], 0.0f) << i;
            ASSERT_EQ(s.d[i], 0.0f) << i;
        }
    }
}

TEST(Moteur, ReglagesParDefautSousLeGenouSontPlats)
{
    // Sines at -12 dBFS from 30 Hz to 20 kHz must pass the default settings within 0.001 dB, so
    // the band split recombines flat.
    for (double f : { 30.0, 50.0, 120.0, 300.0, 800.0, 1000.0, 2500.0, 5000.0, 8000.0, 12000.0, 16000.0, 20000.0 })
    {
        auto m = moteurPret();
        Stereo s = sinus(96000, f, 0.25);
        traiterTout(*m, s, reglagesParDefaut);
        EXPECT_NEAR(db(amplitude(s.g, f, 48000.0) / 0.25), 0.0, 0.001) << f;
        EXPECT_NEAR(db(amplitude(s.d, f, 48000.0) / 0.25), 0.0, 0.001) << f;
    }
}

TEST(Moteur, CourbeStatique)
{
    Instantane r = bandeTroisSeule();
    const double entrees[] = { -30, -23, -20, -17, -10, 0 };
    // These levels fit a 6 dB soft knee from -23 to -17 around the -20 threshold. At -20 the
    // output is -20 - 0.75 * 3^2 / 12 = -20.5625. Above the knee it is -20 + (in + 20) / 4, so 0
    // gives -15.
    const double sorties[] = { -30, -23, -20.5625, -19.25, -17.5, -15 };
    for (int k = 0; k < 6; ++k)
    {
        auto m = moteurPret();
        Stereo s = sinus(96000, 1000.0, std::pow(10.0, entrees[k] / 20.0));
        traiterTout(*m, s, r);
        EXPECT_NEAR(db(amplitude(s.g, 1000.0, 48000.0)), sorties[k], 0.03) << entrees[k];
    }
}

TEST(Moteur, SoloMoinsSixDecibelsAuxCoupures)
{
    struct Cas
    {
        int bande;
        double frequence;
        double attenduDb;
        double tolerance;
    };
    // Soloed at one of its own crossovers, a band passes the sine at half amplitude, -6.02 dB. Two
    // octaves outside the band (30 Hz against 120, 200 against 800, 480 against 120) it falls
    // about 48 dB, about 24 dB per octave.
    const Cas cas[] = {
        { 1, 120.0, -6.02, 0.2 }, { 1, 800.0, -6.02, 0.2 },  { 2, 800.0, -6.02, 0.2 },
        { 2, 5000.0, -6.02, 0.2 }, { 1, 30.0, -48.0, 2.0 },   { 2, 200.0, -48.0, 2.0 },
        { 0, 480.0, -48.0, 2.0 },
    };
    for (const auto& c : cas)
    {
        Instantane r;
        r.bandes[c.bande].solo = true;
        auto m = moteurPret();
        Stereo s = sinus(96000, c.frequence, 0.25);
        traiterTout(*m, s, r);
        EXPECT_NEAR(db(amplitude(s.g, c.frequence, 48000.0) / 0.25), c.attenduDb, c.tolerance)
            << "bande " << c.bande << " f " << c.frequence;
        // The soloed band's listen weight is 1 and the following band's is 0.
        EXPECT_EQ(m->courantes.ecoute[c.bande], 1.0);
        EXPECT_EQ(m->courantes.ecoute[(c.bande + 1) % 4], 0.0);
    }
}

// A run in 1024-sample chunks is the reference. The same noise cut into 64, 1000 or mixed chunks,
// each on a fresh engine, must match it bit for bit.
TEST(Moteur, DecoupageSansEffetSurLaSortie)
{
    for (int phase : { 0, 1 })
    {
        Instantane r = charge();
        r.phase = phase;
        Stereo reference = bruit(30000, 0.8f);
        auto m = moteurPret();
        traiterTout(*m, reference, r, { 1024 });
        for (const std::vector<int>& tranches : std::vector<std::vector<int>> { { 64 }, { 1000 }, { 64, 1000, 1, 511 } })
        {
            Stereo s = bruit(30000, 0.8f);
            auto autre = moteurPret();
            traiterTout(*autre, s, r, tranches);
            EXPECT_EQ(s.g, reference.g) << phase;
            EXPECT_EQ(s.d, reference.d) << phase;
        }
    }
}

TEST(Moteur, EntreesInvalidesDeviennentZero)
{
    const float mauvais[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e7f, -2e6f };
    for (int phase : { 0, 1 })
    {
        Instantane r = charge();
        r.phase = phase;
        Stereo sale = bruit(20000, 0.9f);
        Stereo propre = sale;
        for (int k = 0; k < 5; ++k)
        {
            // Five bad values sit 997 samples apart from 3000: on the left at i, and on the right
            // five samples later in reverse order. The clean copy has zeros at those places.
            const int i = 3000 + 997 * k;
            sale.g[i] = mauvais[k];
            sale.d[i + 5] = mauvais[4 - k];
            propre.g[i] = 0.0f;
            propre.d[i + 5] = 0.0f;
        }
        auto a = moteurPret();
        auto b = moteurPret();
        traiterTout(*a, sale, r, { 64 });
        traiterTout(*b, propre, r, { 64 });
        // Sanitised at the edge: exactly as if those samples were zeros.
        EXPECT_EQ(sale.g, propre.g);
        EXPECT_EQ(sale.d, propre.d);
        for (int i = 0; i < 20000; ++i)
        {
            ASSERT_TRUE(std::isfinite(sale.g[i]));
            // Outputs must never be subnormal: each is either exactly 0 or at least FLT_MIN in
            // magnitude.
            ASSERT_TRUE(sale.g[i] == 0.0f || std::fabs(sale.g[i]) >= FLT_MIN);
            ASSERT_TRUE(sale.d[i] == 0.0f || std::fabs(sale.d[i]) >= FLT_MIN);
        }
    }
}

TEST(Moteur, SilenceApresSignalSansDenormaux)
{
    auto m = moteurPret();
    Stereo s = bruit(48000, 0.9f);
    // One second of noise is followed by five seconds of a 1e-35 left tail and zeros on the right.
    // Outputs must be 0 or at least 1e-30, and the left must end at exact 0.
    s.g.resize(48000 * 6, 1e-35f);
    s.d.resize(48000 * 6, 0.0f);
    traiterTout(*m, s, charge());
    for (std::size_t i = 48000; i < s.g.size(); ++i)
    {
        ASSERT_TRUE(s.g[i] == 0.0f || std::fabs(s.g[i]) >= 1e-30f) << i;
        ASSERT_TRUE(s.d[i] == 0.0f || std::fabs(s.d[i]) >= 1e-30f) << i;
    }
    EXPECT_EQ(s.g.back(), 0.0f);
}

TEST(Moteur, MonoNeToucheJamaisLeCanalDroit)
{
    for (int phase : { 0, 1 })
    {
        Instantane r = charge();
        r.phase = phase;
        auto m = moteurPret(48000.0, 1);
        Stereo s = bruit(9000, 0.7f);
        std::vector<float> droite(9000, 123.0f);
        float* seul[1] = { s.g.data() };
        // The engine first gets 4000 samples through one pointer, then 5000 through an array of
        // two pointers with a channel count of 1. The right buffer must keep its 123s.
        m->traiter(seul, 1, 4000, r);
        float* deux[2] = { s.g.data() + 4000, droite.data() };
        m->traiter(deux, 1, 5000, r); // a second pointer is there but must be ignored
        for (float v : droite)
            ASSERT_EQ(v, 123.0f);
        for (float v : s.g)
            ASSERT_TRUE(std::isfinite(v));
        // The right channel rides in the imaginary part, which stays at
        // rounding level when it is fed zeros.
        for (int k : { 1, 3, 5 })
            for (float v : m->lineaire.sorties[k])
                ASSERT_LT(std::fabs(v), 1e-6f);
    }
}

TEST(Moteur, MonoEgaleLaVoieGaucheDuStereoQuandLesCanauxSontEgaux)
{
    // The detector takes the louder channel, so identical channels compress
    // exactly like the mono path.
    for (int phase : { 0, 1 })
    {
        Instantane r = charge();
        r.phase = phase;
        Stereo s = bruit(12000, 0.8f);
        // With identical channels, the stereo left must equal the mono output exactly in
        // zero-latency mode, and within 1e-6 in linear-phase mode.
        s.d = s.g;
        std::vector<float> mono = s.g;
        auto a = moteurPret(48000.0, 2);
        auto b = moteurPret(48000.0, 1);
        traiterTout(*a, s, r, { 300 });
        float* seul[1] = { mono.data() };
        for (int debut = 0; debut < 12000; debut += 300)
        {
            seul[0] = mono.data() + debut;
            b->traiter(seul, 1, 300, r);
        }
        if (phase == 0)
            EXPECT_EQ(mono, s.g);
        else
            for (int i = 0; i < 12000; ++i)
                ASSERT_NEAR(mono[i], s.g[i], 1e-6f) << i; // the right channel rides in the FFT's imaginary part
    }
}

TEST(Moteur, CiblesBornesEtRegles)
{
    auto m = moteurPret();
    Instantane r;
    r.bandes[0].ratio = 0.5f;
    r.bandes[1].ratio = 40.0f;
    r.bandes[2].ratio = std::nanf("");
    r.bandes[0].seuil = -80.0f;
    r.bandes[1].seuil = 5.0f;
    r.bandes[2].seuil = std::nanf("");
    r.bandes[3].gain = 20.0f;
    r.bandes[2].gain = std::nanf("");
    r.mix = 150.0f;
    r.sortie = std::nanf("");
    r.coupures[1] = std::nanf("");
    // Worked clamps from this call: ratio 0.5 gives slope 0, ratio 40 gives 0.95 = 1 - 1/20, and a
    // NaN ratio gives 0.5 = 1 - 1/2. Thresholds -80, 5 and NaN become -60, 0 and 0. Gain 20 is cut
    // to 12 and a NaN gain to 0. Mix 150 becomes 1.0, a NaN output gain becomes 0, and a NaN
    // crossover falls back to log2(800).
    const Cibles t = m->calculerCibles(r);
    EXPECT_EQ(t.pentes[0], 0.0);
    EXPECT_DOUBLE_EQ(t.pentes[1], 0.95);
    EXPECT_DOUBLE_EQ(t.pentes[2], 0.5);
    EXPECT_EQ(t.seuils[0], -60.0);
    EXPECT_EQ(t.seuils[1], 0.0);
    EXPECT_EQ(t.seuils[2], 0.0);
    EXPECT_EQ(t.gains[3], 12.0);
    EXPECT_EQ(t.gains[2], 0.0);
    EXPECT_EQ(t.mix, 1.0);
    EXPECT_EQ(t.sortie, 0.0);
    EXPECT_DOUBLE_EQ(t.logCoupures[1], std::log2(800.0));

    struct Cas
    {
        const char* nom;
        float ratio;
        float gain;
        float mix;
        bool delta;
        bool solo1;
        bool solo3;
        double transparent;
    };
    // In these cases transparent is 1 for neutral settings and for mix 0. It is 0 as soon as
    // delta, a solo, any gain or any ratio above 1 applies.
    const Cas cas[] = {
        { "neutre", 1.0f, 0.0f, 100.0f, false, false, false, 1.0 },
        { "neutre avec delta", 1.0f, 0.0f, 100.0f, true, false, false, 0.0 },
        { "mix nul", 4.0f, 3.0f, 0.0f, false, false, false, 1.0 },
        { "mix nul avec delta", 4.0f, 3.0f, 0.0f, true, false, false, 0.0 },
        { "neutre avec solo", 1.0f, 0.0f, 100.0f, false, true, true, 0.0 },
        { "gain seul", 1.0f, 0.1f, 100.0f, false, false, false, 0.0 },
        { "ratio seul", 1.5f, 0.0f, 100.0f, false, false, false, 0.0 },
    };
    for (const auto& c : cas)
    {
        Instantane s;
        for (auto& b : s.bandes)
        {
            b.ratio = c.ratio;
            b.gain = c.gain;
        }
        s.mix = c.mix;
        s.delta = c.delta;
        s.bandes[1].solo = c.solo1;
        s.bandes[3].solo = c.solo3;
        const Cibles t2 = m->calculerCibles(s);
        EXPECT_EQ(t2.transparent, c.transparent) << c.nom;
        if (c.solo1)
        {
            // Soloing bands 1 and 3 listens to those two bands only.
            const double attendu[4] = { 0, 1, 0, 1 };
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(t2.ecoute[b], attendu[b]);
        }
    }
    Instantane bypass;
    for (auto& b : bypass.bandes)
        b.bypass = true;
    bypass.bandes[0].gain = 6.0f;
    // Bypassing every band gives transparent even with 6 dB make-up set on band 0.
    EXPECT_EQ(m->calculerCibles(bypass).transparent, 1.0);
}

TEST(Moteur, TempsDAttaqueEtDeRelacheBornes)
{
    auto m = moteurPret();
    Instantane r;
    r.bandes[0].attaque = 0.05f;
    r.bandes[1].attaque = 500.0f;
    r.bandes[2].relache = std::nanf("");
    r.bandes[3].relache = 5.0f;
    Stereo s = bruit(64, 0.1f);
    traiterTout(*m, s, r);
    // Attack is clamped to 0.1..300 ms and release to at least 10 ms; a NaN release gives 120 ms.
    EXPECT_EQ(m->attaqueMs[0], 0.1);
    EXPECT_EQ(m->attaqueMs[1], 300.0);
    EXPECT_EQ(m->relacheMs[2], 120.0);
    EXPECT_EQ(m->relacheMs[3], 10.0);
    EXPECT_NEAR(m->coefAttaque[2], coefUnPole(0.008, 48000.0), 1e-15);
    EXPECT_NEAR(m->coefRelache[0], 0.0000833, 1e-7);
    // Hold lengths at 48 kHz are 1600, 400, 60 and 48 samples for bands 0 to 3. Only the two upper
    // bands use true-peak detection.
    EXPECT_EQ(m->tenue[0], 1600);
    EXPECT_EQ(m->tenue[1], 400);
    EXPECT_EQ(m->tenue[2], 60);
    EXPECT_EQ(m->tenue[3], 48);
    EXPECT_FALSE(m->creteVraie[0]);
    EXPECT_FALSE(m->creteVraie[1]);
    EXPECT_TRUE(m->creteVraie[2]);
    EXPECT_TRUE(m->creteVraie[3]);
}

TEST(Moteur, LissageDemarreSeulementSurChangement)
{
    auto m = moteurPret();
    Instantane r = charge();
    Stereo s = bruit(2048, 0.5f);
    traiterTout(*m, s, r, { 1024 });
    // First chunk: values in force at once.
    EXPECT_EQ(m->courantes.seuils[0], -30.0);
    EXPECT_FALSE(m->lissageActif);
    traiterTout(*m, s, r, { 1024 });
    EXPECT_FALSE(m->lissageActif);

    r.bandes[1].seuil = -10.0f;
    Stereo court = bruit(10, 0.5f);
    // After this 10-sample chunk the smoothed threshold has moved only part of the way from -30
    // toward -10. The following second of audio must bring it exactly to -10 and stop the
    // smoothing.
    traiterTout(*m, court, r);
    EXPECT_TRUE(m->lissageActif);
    EXPECT_GT(m->courantes.seuils[1], -30.0);
    EXPECT_LT(m->courantes.seuils[1], -29.0);
    Stereo long_ = bruit(48000, 0.5f);
    traiterTout(*m, long_, r);
    EXPECT_FALSE(m->lissageActif);
    EXPECT_EQ(m->courantes.seuils[1], -10.0);
    // debutGenou is the linear amplitude of the knee start, 3 dB below the threshold: 0.1151... is
    // ln(10)/20, so exp(-13 * 0.1151...) = 10^(-13/20).
    EXPECT_DOUBLE_EQ(m->debutGenou[1], std::exp((-10.0 - 3.0) * 0.11512925464970229));
}

TEST(Moteur, ReductionVersQuinzeDecibels)
{
    // A held 0 dBFS level against -20 dB at 4:1 targets 15 dB, reached with
    // the attack's time constant.
    auto m = moteurPret();
    Instantane r = bandeTroisSeule();
    r.bandes[2].attaque = 10.0f;
    r.bandes[2].gain = 3.0f;
    // A 0 dBFS sine in the third band comes out at -20 + 20/4 = -15 dB before make-up, a 15 dB
    // reduction. The last 64-sample chunk's peak and mean reduction read 15 and its peak level
    // reads 1. The output is 3 - 15 = -12 dB.
    Stereo s = sinus(96000, 1000.0, 1.0);
    traiterTout(*m, s, r, { 64 });
    EXPECT_NEAR(m->etats[0][2].reduction, 15.0, 0.02);
    EXPECT_NEAR(m->creteReductionTranche[2], 15.0f, 0.02f);
    EXPECT_NEAR(m->sommeReductionTranche[2] / 64.0, 15.0, 0.02);
    EXPECT_NEAR(m->creteNiveauTranche[2], 1.0f, 0.003f);
    EXPECT_EQ(m->echantillonsTranche, 64);
    EXPECT_NEAR(db(amplitude(s.g, 1000.0, 48000.0)), 3.0 - 15.0, 0.05);

    // The level 10 ms after the onset is about 1 - 1/e of the way.
    auto n = moteurPret();
    // 480 samples are 10 ms at 48 kHz, and the extra 8 cover the detector's eight-sample delay.
    // This should leave 15 * (1 - 1/e), about 9.5 dB.
    Stereo court = sinus(480 + 8, 1000.0, 1.0);
    traiterTout(*n, court, r);
    EXPECT_NEAR(n->etats[0][2].reduction, 15.0 * (1.0 - std::exp(-1.0)), 0.5);
}

TEST(Moteur, BypassEtDelta)
{
    Instantane r = bandeTroisSeule();
    r.bandes[2].gain = 6.0f;

    Instantane contourne = r;
    contourne.bandes[2].bypass = true;
    contourne.bandes[0].gain = 0.5f; // keeps the output from being the dry path
    auto m = moteurPret();
    Stereo s = sinus(96000, 1000.0, 1.0);
    // With the third band bypassed, the 1 kHz sine passes at 0 dB and its meter shows no
    // reduction, yet its detector state still reaches 15 dB.
    traiterTout(*m, s, contourne);
    EXPECT_NEAR(db(amplitude(s.g, 1000.0, 48000.0)), 0.0, 0.01);
    EXPECT_EQ(m->creteReductionTranche[2], 0.0f);
    EXPECT_NEAR(m->etats[0][2].reduction, 15.0, 0.02); // the detector keeps running

    struct Cas
    {
        float mix;
        double attenduLineaire;
    };
    // Delta hears what the compression removes: 1 - 10^(-15/20) of the band,
    // scaled by the mix; the make-up gain plays no part.
    const double enleve = 1.0 - std::pow(10.0, -15.0 / 20.0);
    const Cas cas[] = { { 100.0f, enleve }, { 50.0f, 0.5 * enleve } };
    for (const auto& c : cas)
    {
        Instantane d = r;
        d.delta = true;
        d.mix = c.mix;
        auto e = moteurPret();
        Stereo t = sinus(96000, 1000.0, 1.0);
        traiterTout(*e, t, d);
        EXPECT_NEAR(amplitude(t.g, 1000.0, 48000.0), c.attenduLineaire, 0.003) << c.mix;
    }
}

TEST(Moteur, SortieEtPreparationRepetee)
{
    Instantane r;
    for (auto& b : r.bandes)
        b.ratio = 1.0f;
    r.sortie = -6.0f;
    auto m = moteurPret();
    Stereo s = bruit(4096, 0.5f);
    const Stereo entree = s;
    traiterTout(*m, s, r);
    const float gain = static_cast<float>(std::exp(-6.0 * 0.11512925464970229));
    // With ratio 1 everywhere only the -6 dB output gain acts. Each sample must equal the input
    // times 10^(-6/20), computed in double and rounded once.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(s.g[i], static_cast<float>(static_cast<double>(entree.g[i]) * static_cast<double>(std::exp(-6.0 * 0.11512925464970229)))) << i;
    (void)gain;

    // A second preparation at another rate starts over as a first block.
    m->preparer(96000.0, 512, 2);
    EXPECT_TRUE(m->premierBloc);
    EXPECT_EQ(m->compteur, 0u);
    EXPECT_EQ(m->lineaire.fft.longueur, 8192);
    Stereo t = bruit(1024, 0.5f);
    traiterTout(*m, t, charge());
    EXPECT_EQ(m->tenue[0], 3200);
    EXPECT_EQ(m->courantes.seuils[0], -30.0);
}
