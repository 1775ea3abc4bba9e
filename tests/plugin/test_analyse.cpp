// The offline analysis: compressor simulation, window statistics, threshold
// search and the whole pipeline on recordings built here.
#include "autosettings/Analyse.h"

#include "Regles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ostrale::autoreglage;

namespace
{
constexpr double frequence = 48000.0;
const double coupuresDefaut[3] = { 120.0, 800.0, 5000.0 };

// Both channels carry the same sine, faded in linearly over `fonduSecondes`.
juce::AudioBuffer<float> sinusFondu(double hz, double fonduSecondes, int n = 6 * 48000, float amplitude = 0.5f,
                                    int canaux = 2)
{
    const int fondu = (int) std::lround(fonduSecondes * frequence);
    juce::AudioBuffer<float> b(canaux, n);
    for (int i = 0; i < n; ++i)
    {
        const double enveloppe = i < fondu ? (double) i / fondu : 1.0;
        const auto v = (float) (amplitude * enveloppe
                                * std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / frequence));
        for (int c = 0; c < canaux; ++c)
            b.setSample(c, i, v);
    }
    return b;
}

std::vector<float> constante(std::size_t n, float v)
{
    return std::vector<float>(n, v);
}

bool multipleDeDixieme(double x)
{
    return std::fabs(x * 10.0 - std::round(x * 10.0)) < 1e-6;
}

// The limits every analysed band's settings keep, whatever the signal.
void verifierBornes(const BilanBande& b, int bande)
{
    EXPECT_EQ(b.relache, relachesAuto[bande]) << "band " << bande;
    EXPECT_TRUE(multipleDeDixieme(b.seuil) && b.seuil >= -60.0 && b.seuil <= 0.0) << b.seuil;
    EXPECT_TRUE(multipleDeDixieme(b.gain) && b.gain >= 0.0 && b.gain <= 12.0) << b.gain;
}

constexpr double deuxPi = 2.0 * juce::MathConstants<double>::pi;

// Half-cosine step from 0 to 1 between a and b seconds.
double marche(double t, double a, double b)
{
    if (t <= a)
        return 0.0;
    if (t >= b)
        return 1.0;
    return 0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * (t - a) / (b - a));
}

// Sines at the given frequencies and amplitudes, faded in over 50 ms, the
// whole mix raised by `bosseDb` during the fourth second (reached by 3.1 s,
// back by 3.9 s, so that no band's held peak spills into a neighbouring
// one-second window). The filters are linear: every band's one-second peaks
// are then its steady peak in every second but that one, which is `bosseDb`
// higher, and the band's excess is `bosseDb` by construction.
juce::AudioBuffer<float> sinusAvecBosse(std::initializer_list<std::pair<double, double>> sinus, double bosseDb,
                                        double secondes = 5.0)
{
    const int n = (int) (secondes * frequence);
    const double bosse = std::pow(10.0, bosseDb / 20.0) - 1.0;
    juce::AudioBuffer<float> b(2, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / frequence;
        double v = 0.0;
        for (const auto& [hz, amplitude] : sinus)
            v += amplitude * std::sin(deuxPi * hz * t);
        const double enveloppe = marche(t, 0.0, 0.05) * (1.0 + bosse * (marche(t, 3.0, 3.1) - marche(t, 3.8, 3.9)));
        b.setSample(0, i, (float) (v * enveloppe));
        b.setSample(1, i, (float) (v * enveloppe));
    }
    return b;
}
} // namespace

// ---- Compressor simulation ---------------------------------------------------

TEST(SimulerCompresseur, LoiDuGenouEnRegimeEtabli)
{
    // Threshold -20 dB; a constant level held long enough for the smoothing to
    // land exactly on the static curve.
    struct Cas { float niveau; double ratio; double attendu; };
    const Cas cas[] = {
        { -40.0f, 4.0, 0.0 },                      // far below
        { -23.0f, 4.0, 0.0 },                      // knee start
        { -21.0f, 4.0, 0.75 * 4.0 / 12.0 },        // in the knee
        { -20.0f, 4.0, 0.75 * 9.0 / 12.0 },        // at the threshold
        { -18.5f, 4.0, 0.75 * 4.5 * 4.5 / 12.0 },  // in the knee, upper half
        { -17.0f, 4.0, 0.75 * 3.0 },               // knee end
        { -5.0f, 4.0, 0.75 * 15.0 },               // far above
        { -5.0f, 2.0, 0.5 * 15.0 },
        { 0.0f, 1.0, 0.0 },                        // ratio 1 never compresses
        { 0.0f, 0.5, 0.0 },                        // below 1 is 1
        { -5.0f, 50.0, 0.95 * 15.0 },              // above 20 is 20
        { -5.0f, std::numeric_limits<double>::quiet_NaN(), 0.5 * 15.0 }, // NaN is 2
    };
    std::vector<float> reduction;
    for (const auto& c : cas)
    {
        simulerCompresseur(constante(48000, c.niveau), -20.0, c.ratio, 1.0, 10.0, frequence, reduction);
        ASSERT_EQ(reduction.size(), 48000u);
        EXPECT_NEAR(reduction.back(), c.attendu, 1e-5) << "level " << c.niveau << " ratio " << c.ratio;
        for (float r : reduction)
            ASSERT_GE(r, 0.0f);
    }
}

TEST(SimulerCompresseur, AttaqueEtRelacheDuLissage)
{
    // 10 dB over a 0 dB threshold for 20000 samples, then far below it.
    std::vector<float> niveau(20000, 10.0f);
    niveau.resize(60000, -100.0f);
    std::vector<float> r;
    simulerCompresseur(niveau, 0.0, 2.0, 5.0, 50.0, frequence, r);
    const double ca = coefUnPole(0.005, frequence);
    const double cr = coefUnPole(0.050, frequence);
    EXPECT_FLOAT_EQ(r[0], (float) (5.0 * ca));
    EXPECT_FLOAT_EQ(r[1], (float) (5.0 * ca + (5.0 - 5.0 * ca) * ca));
    EXPECT_FLOAT_EQ(r[19999], 5.0f);
    EXPECT_FLOAT_EQ(r[20000], (float) (5.0 - 5.0 * cr));
    EXPECT_FLOAT_EQ(r[20001], (float) (5.0 - 5.0 * cr - (5.0 - 5.0 * cr) * cr));
    EXPECT_EQ(r.back(), 0.0f);

    // Out-of-range and NaN times take their limits and defaults.
    std::vector<float> a, b;
    simulerCompresseur(niveau, 0.0, 2.0, 0.0, 1e9, frequence, a);
    simulerCompresseur(niveau, 0.0, 2.0, 0.1, 3000.0, frequence, b);
    EXPECT_EQ(a, b);
    simulerCompresseur(niveau, 0.0, 2.0, std::nan(""), std::nan(""), frequence, a);
    simulerCompresseur(niveau, 0.0, 2.0, 10.0, 150.0, frequence, b);
    EXPECT_EQ(a, b);
}

TEST(SimulerCompresseur, PisteVideDonnePisteVide)
{
    std::vector<float> reduction(10, 3.0f);
    simulerCompresseur({}, -20.0, 4.0, 10.0, 100.0, frequence, reduction);
    EXPECT_TRUE(reduction.empty());
}

// ---- Window statistics -------------------------------------------------------

TEST(Mediane, ImpairePaireVide)
{
    struct Cas { std::vector<double> v; double attendu; };
    const Cas cas[] = {
        { {}, 0.0 }, { { 5.0 }, 5.0 }, { { 3.0, 1.0, 2.0 }, 2.0 }, { { 4.0, 1.0, 3.0, 2.0 }, 2.5 },
        { { -1.0, 7.0 }, 3.0 }, { { 2.0, 2.0, 9.0, 1.0, 2.0 }, 2.0 },
    };
    for (const auto& c : cas)
        EXPECT_DOUBLE_EQ(mediane(c.v), c.attendu) << c.v.size() << " values";
}

TEST(MaximaParSeconde, UneFenetreNExisteQueSiSaMoitieEstLa)
{
    // At 48 kHz: 67200 samples leave 19200 after the first second, under
    // half a window, so there is one window; 96000 make two.
    struct Cas { std::size_t n; std::size_t fenetres; };
    for (const Cas c : { Cas { 67200, 1 }, Cas { 72000, 1 }, Cas { 72001, 2 }, Cas { 96000, 2 }, Cas { 24000, 0 },
                         Cas { 24001, 1 } })
    {
        std::vector<float> niveau(c.n, -20.0f);
        EXPECT_EQ(maximaParSeconde(niveau, frequence).size(), c.fenetres) << c.n << " samples";
    }

    // Each window gives its own largest level; an inaudible one is left out.
    std::vector<float> niveau(4 * 48000, -30.0f);
    niveau[100] = -10.0f;
    std::fill(niveau.begin() + 48000, niveau.begin() + 96000, -80.0f);
    niveau[3 * 48000 + 5] = -3.0f;
    niveau[3 * 48000 - 1] = -12.0f; // last sample of the third second
    EXPECT_EQ(maximaParSeconde(niveau, frequence), (std::vector<double> { -10.0, -12.0, -3.0 }));
}

TEST(MedianeMaxFenetres, PlusGrandeReductionDesFenetresAudibles)
{
    // 0.3 s windows of 14400 samples at 48 kHz.
    const std::size_t w = 14400;
    std::vector<float> niveau(5 * w, -20.0f);
    std::vector<float> reduction(5 * w, 0.5f);
    reduction[10] = 4.0f;
    reduction[w + 10] = 1.0f;
    reduction[2 * w + 10] = 9.0f;
    reduction[3 * w + 10] = 2.0f;
    reduction[4 * w + 10] = 3.0f;
    EXPECT_DOUBLE_EQ(medianeMaxFenetres(reduction, niveau, frequence), 3.0);

    // The loudest-reduction window goes silent: median of 4, 1, 2, 3.
    std::fill(niveau.begin() + 2 * w, niveau.begin() + 3 * w, -70.0f);
    EXPECT_DOUBLE_EQ(medianeMaxFenetres(reduction, niveau, frequence), 2.5);

    // Only the common length counts, and a trailing window exists only when
    // more than half of it is there: 4, 1 then 4, 1, 2.
    niveau.resize(3 * w + w / 2);
    EXPECT_DOUBLE_EQ(medianeMaxFenetres(reduction, niveau, frequence), 2.5);
    niveau.push_back(-20.0f);
    EXPECT_DOUBLE_EQ(medianeMaxFenetres(reduction, niveau, frequence), 2.0);
    EXPECT_DOUBLE_EQ(medianeMaxFenetres({}, niveau, frequence), 0.0);
}

TEST(ReductionPonderee, PuissanceRestanteApresReduction)
{
    struct Cas { std::vector<float> r; std::vector<float> p; double attendu; };
    const Cas cas[] = {
        { { 0.0f, 10.0f }, { 1.0f, 1.0f }, -10.0 * std::log10(1.1 / 2.0) },
        { { 6.0f, 6.0f, 6.0f }, { 0.2f, 3.0f, 1.0f }, 6.0 },
        { { 10.0f, 0.0f }, { 0.0f, 1.0f }, 0.0 },            // reduction only where there is no power
        { { -5.0f, 3.0f }, { 1.0f, 1.0f }, -10.0 * std::log10((1.0 + std::pow(10.0, -0.3)) / 2.0) },
        { { 3.0f, 3.0f, 40.0f }, { 1.0f, 1.0f }, 3.0 },      // first common samples only
        { {}, {}, 0.0 },
        { { 3.0f }, { 0.0f }, 0.0 },                         // no power at all
    };
    for (const auto& c : cas)
        EXPECT_NEAR(calculerReductionPonderee(c.r, c.p), c.attendu, 1e-5) << c.r.size() << " samples";
}

// ---- Threshold search --------------------------------------------------------

TEST(ChercherSeuil, ReglesDesBoutsEtBissection)
{
    struct Cas { const char* nom; std::function<double(double)> f; double cible; double attendu; };
    const Cas cas[] = {
        // Falling with the threshold, as a compressor's reduction does.
        { "falling, met inside", [](double t) { return -t / 10.0; }, 2.0, -20.0 },
        { "falling, even -60 gives too little", [](double t) { return 1.0 - t / 1000.0; }, 2.0, -60.0 },
        { "falling, -60 gives exactly the target", [](double t) { return -t / 30.0; }, 2.0, -60.0 },
        { "falling, 0 already gives enough", [](double t) { return 3.0 - t / 100.0; }, 2.0, 0.0 },
        { "flat at the target: both ends hold", [](double) { return 2.0; }, 2.0, -60.0 },
        { "flat below the target", [](double) { return 0.0; }, 2.0, 0.0 },
        // Rising: the rules turn round.
        { "rising, met inside", [](double t) { return (t + 60.0) / 10.0; }, 2.0, -40.0 },
        { "rising, -60 already enough", [](double t) { return 3.0 + (t + 60.0) / 10.0; }, 2.0, -60.0 },
        { "rising, even 0 too little", [](double t) { return (t + 60.0) / 100.0; }, 2.0, 0.0 },
        { "falling, lands on a tenth", [](double t) { return -t / 7.0; }, 2.7, -18.9 },
    };
    for (const auto& c : cas)
        EXPECT_NEAR(chercherSeuil(c.f, c.cible), c.attendu, 1e-9) << c.nom;
}

TEST(ChercherSeuil, SurUnePisteDeNiveauxMonotone)
{
    // A level climbing from -40 to -5 dB: above the knee the held peak meets
    // the target of 2 dB at ratio 1.6 (slope 0.375) 5.33 dB under the top.
    std::vector<float> niveau(3 * 48000);
    for (std::size_t i = 0; i < niveau.size(); ++i)
        niveau[i] = (float) (-40.0 + 35.0 * (double) i / (double) (niveau.size() - 1));
    std::vector<float> reduction;
    int appels = 0;
    const std::function<double(double)> f = [&](double t)
    {
        ++appels;
        simulerCompresseur(niveau, t, 1.6, 1.0, 50.0, frequence, reduction);
        return medianeMaxFenetres(reduction, niveau, frequence);
    };
    const double seuil = chercherSeuil(f, 2.0);
    EXPECT_EQ(appels, 18);
    EXPECT_TRUE(multipleDeDixieme(seuil)) << seuil;
    EXPECT_LE(f(seuil + 0.1), 2.0);
    EXPECT_GE(f(seuil - 0.1), 2.0);
}

// ---- The whole pipeline ------------------------------------------------------

namespace
{
const Bilan& bilanSinus400()
{
    static const Bilan b = analyser(sinusFondu(400.0, 0.05), frequence, coupuresDefaut);
    return b;
}
} // namespace

TEST(Analyser, Sinus400AvecFondu)
{
    const Bilan& b = bilanSinus400();
    EXPECT_NEAR(b.creteEntree, 20.0 * std::log10(0.5), 0.01);
    for (int k = 0; k < 3; ++k)
    {
        const BilanBande& x = b.bandes[(std::size_t) k];
        EXPECT_TRUE(x.active) << "band " << k;
        EXPECT_FALSE(x.deborde) << "band " << k;
        EXPECT_NEAR(x.ratio, 1.6, 1e-9) << "band " << k;
        EXPECT_NEAR(x.gain, 2.0, 1e-9) << "band " << k;
        EXPECT_NEAR(x.cretes, 2.0, 0.05) << "band " << k;
        EXPECT_EQ(x.attaque, attaquesAuto[k]) << "band " << k;
        verifierBornes(x, k);
    }
    const BilanBande& aigu = b.bandes[3];
    EXPECT_FALSE(aigu.active);
    EXPECT_EQ(aigu.seuil, 0.0);
    EXPECT_EQ(aigu.ratio, 2.0);
    EXPECT_EQ(aigu.gain, 0.0);
    EXPECT_EQ(aigu.attaque, 8.0);
    EXPECT_EQ(aigu.relache, 120.0);

    const Resultat r = construireResultat(b);
    EXPECT_TRUE(r.erreur.isEmpty());
    EXPECT_EQ(r.resume, juce::String::fromUTF8("Cr\xc3\xaates tenues de 2,0 dB par bande (ratio 1,6:1), make-up "
                                               "compens\xc3\xa9 : l'\xc3\xa9quilibre ne bouge pas \xc2\xb7 rien "
                                               "dans l'aigu : laiss\xc3\xa9 tel quel"));
    const Resultat direct = analyserEnResultat(sinusFondu(400.0, 0.05), frequence, coupuresDefaut);
    EXPECT_EQ(direct.resume, r.resume);
    ASSERT_EQ(direct.reglages.size(), r.reglages.size());
    for (std::size_t i = 0; i < r.reglages.size(); ++i)
        EXPECT_EQ(direct.reglages[i].valeur, r.reglages[i].valeur) << r.reglages[i].id;
}

TEST(Analyser, MonoCommeStereoIdentique)
{
    const Bilan mono = analyser(sinusFondu(400.0, 0.05, 6 * 48000, 0.5f, 1), frequence, coupuresDefaut);
    const Bilan& stereo = bilanSinus400();
    EXPECT_EQ(mono.creteEntree, stereo.creteEntree);
    for (std::size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(mono.bandes[k].seuil, stereo.bandes[k].seuil) << k;
        EXPECT_EQ(mono.bandes[k].cretes, stereo.bandes[k].cretes) << k;
        EXPECT_EQ(mono.bandes[k].reductionPonderee, stereo.bandes[k].reductionPonderee) << k;
    }
}

TEST(Analyser, SansFonduLeDemarrageDeborde)
{
    // The crossover's start-up on an abrupt sine sticks out of the steady
    // peaks in the bands it excites.
    const Bilan b = analyser(sinusFondu(400.0, 0.0), frequence, coupuresDefaut);
    int debordent = 0;
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_TRUE(b.bandes[(std::size_t) k].active) << k;
        verifierBornes(b.bandes[(std::size_t) k], k);
        debordent += b.bandes[(std::size_t) k].deborde ? 1 : 0;
    }
    EXPECT_TRUE(b.bandes[0].deborde);
    EXPECT_EQ(b.bandes[0].attaque, 20.0);
    EXPECT_GT(b.bandes[0].ratio, 1.6);
    EXPECT_GE(debordent, 1);
    EXPECT_FALSE(b.bandes[3].active);
}

TEST(Analyser, UneSeuleFenetreDUneSecondeNeDebordeJamais)
{
    // Same abrupt start: with one one-second window there is no excess to
    // measure; with two there is.
    const Bilan une = analyser(sinusFondu(400.0, 0.0, 67200), frequence, coupuresDefaut);
    const Bilan deux = analyser(sinusFondu(400.0, 0.0, 96000), frequence, coupuresDefaut);
    EXPECT_TRUE(une.bandes[0].active);
    EXPECT_EQ(une.bandes[0].exces, 0.0);
    EXPECT_FALSE(une.bandes[0].deborde);
    EXPECT_NEAR(une.bandes[0].ratio, 1.6, 1e-9);
    EXPECT_EQ(une.bandes[0].attaque, 30.0);
    EXPECT_GT(deux.bandes[0].exces, 3.0);
    EXPECT_TRUE(deux.bandes[0].deborde);
}

TEST(Analyser, SilenceEtEntreesVides)
{
    const double coupures[3] = { 120.0, 800.0, 5000.0 };
    juce::AudioBuffer<float> silence(2, 6 * 48000);
    silence.clear();
    juce::AudioBuffer<float> vide(2, 0);
    struct Cas { const char* nom; const juce::AudioBuffer<float>* b; double f; double crete; };
    const Cas cas[] = {
        { "digital silence", &silence, frequence, -150.0 },
        { "no samples", &vide, frequence, -150.0 },
        { "rate 0", &silence, 0.0, -150.0 },
        { "rate NaN", &silence, std::nan(""), -150.0 },
    };
    for (const auto& c : cas)
    {
        const Bilan b = analyser(*c.b, c.f, coupures);
        EXPECT_EQ(b.creteEntree, c.crete) << c.nom;
        for (const BilanBande& x : b.bandes)
            EXPECT_FALSE(x.active) << c.nom;
        EXPECT_TRUE(construireResultat(b).erreur.isNotEmpty()) << c.nom;
    }

    // Silence is analysed far enough to give every band its table times.
    const Bilan b = analyser(silence, frequence, coupures);
    EXPECT_EQ(b.bandes[0].attaque, 10.0);
    const Bilan rate0 = analyser(silence, 0.0, coupures);
    EXPECT_EQ(rate0.bandes[2].relache, 150.0);
}

TEST(Analyser, PlancherDeMoinsCinquanteDecibels)
{
    // A quiet sine whose single highest sample sits right at the floor: one
    // float above -50 dBFS is analysed, the next one below is refused.
    struct Cas { float crete; bool analyse; };
    for (const Cas c : { Cas { 0.0031622779f, true }, Cas { 0.0031622776f, false } })
    {
        juce::AudioBuffer<float> b = sinusFondu(400.0, 0.05, 3 * 48000, 0.0025f);
        b.setSample(0, 100000, c.crete);
        const Bilan bilan = analyser(b, frequence, coupuresDefaut);
        EXPECT_EQ(bilan.creteEntree, 20.0 * std::log10((double) c.crete));
        EXPECT_EQ(bilan.creteEntree >= -50.0, c.analyse);
        EXPECT_EQ(bilan.bandes[1].active, c.analyse) << c.crete;
    }
}

TEST(Analyser, EchantillonsAberrantsComptentPourZero)
{
    juce::AudioBuffer<float> b = sinusFondu(400.0, 0.05);
    b.setSample(0, 1000, std::numeric_limits<float>::quiet_NaN());
    b.setSample(1, 2000, std::numeric_limits<float>::infinity());
    b.setSample(0, 3000, 1e9f);
    b.setSample(1, 4000, -2e6f);
    const Bilan bilan = analyser(b, frequence, coupuresDefaut);
    EXPECT_NEAR(bilan.creteEntree, 20.0 * std::log10(0.5), 0.01);
    for (const BilanBande& x : bilan.bandes)
    {
        EXPECT_TRUE(std::isfinite(x.seuil) && std::isfinite(x.gain) && std::isfinite(x.cretes));
        EXPECT_TRUE(std::isfinite(x.exces) && std::isfinite(x.reductionPonderee));
    }
    EXPECT_TRUE(bilan.bandes[1].active);
}

TEST(SeparerBandes, PistesEtEntreesRefusees)
{
    const juce::AudioBuffer<float> b = sinusFondu(400.0, 0.0, 48000);
    const float* canaux[2] = { b.getReadPointer(0), b.getReadPointer(1) };
    PistesBandes p;
    separerBandes(p, canaux, 2, 48000, frequence, coupuresDefaut);
    ASSERT_EQ(p.longueur, 48000);
    for (int k = 0; k < 4; ++k)
    {
        ASSERT_EQ(p.niveauCrete[k].size(), 48000u);
        ASSERT_EQ(p.puissance[k].size(), 48000u);
    }
    // 400 Hz sits in the second band: its steady held peak is near the input's.
    EXPECT_NEAR(p.niveauCrete[1].back(), 20.0 * std::log10(0.5), 1.0);
    EXPECT_LT(p.niveauCrete[3].back(), -60.0f);
    EXPECT_EQ(p.niveauCrete[0].front(), -150.0f);

    // A second pointer that is null means mono.
    const float* mono[2] = { b.getReadPointer(0), nullptr };
    PistesBandes q;
    separerBandes(q, mono, 2, 48000, frequence, coupuresDefaut);
    EXPECT_EQ(q.niveauCrete[1], p.niveauCrete[1]);
    EXPECT_EQ(q.puissance[2], p.puissance[2]);

    // Refused input leaves the tracks empty, even ones filled before.
    struct Cas { const float* const* c; int canaux; int n; double f; };
    for (const Cas c : { Cas { nullptr, 2, 100, frequence }, Cas { canaux, 0, 100, frequence },
                         Cas { canaux, 2, 0, frequence }, Cas { canaux, 2, 100, 0.0 } })
    {
        separerBandes(q, c.c, c.canaux, c.n, c.f, coupuresDefaut);
        EXPECT_EQ(q.longueur, 0);
        EXPECT_TRUE(q.niveauCrete[0].empty() && q.puissance[3].empty());
        separerBandes(q, canaux, 2, 100, frequence, coupuresDefaut);
    }
}

TEST(Analyser, BandesEnsembleCommeUneParUne)
{
    // The bands' simulations run side by side; each must give exactly what
    // a simulation of that band alone gives.
    juce::AudioBuffer<float> b(2, 3 * 48000);
    juce::Random alea(7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / frequence;
            const double coup = std::fmod(t, 0.7) < 0.01 ? 0.5 : 0.0;
            b.setSample(c, i, (float) ((0.1 + coup) * (alea.nextFloat() * 2.0f - 1.0f)
                                       + 0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 60.0 * t)
                                       + 0.1 * std::sin(2.0 * juce::MathConstants<double>::pi * 2000.0 * t + c)));
        }
    const Bilan bilan = analyser(b, frequence, coupuresDefaut);

    const float* canaux[2] = { b.getReadPointer(0), b.getReadPointer(1) };
    PistesBandes p;
    separerBandes(p, canaux, 2, b.getNumSamples(), frequence, coupuresDefaut);
    std::vector<float> r;
    for (int k = 0; k < 4; ++k)
    {
        const BilanBande& x = bilan.bandes[(std::size_t) k];
        ASSERT_TRUE(x.active) << k;
        verifierBornes(x, k);
        // A band simulated alone at the threshold found gives, to the bit,
        // what it gave beside the others.
        simulerCompresseur(p.niveauCrete[k], x.seuil, x.ratio, x.attaque, x.relache, frequence, r);
        EXPECT_EQ(x.cretes, medianeMaxFenetres(r, p.niveauCrete[k], frequence)) << k;
        EXPECT_EQ(x.reductionPonderee, calculerReductionPonderee(r, p.puissance[k])) << k;
    }
}

TEST(Analyser, ReglesDuDebordementSurUnExcesConnu)
{
    // One sine well inside each band, the whole mix louder by a known amount
    // for one second: that amount is every band's excess. Over 3 dB a band
    // overflows; 5 dB sits half-way (ratio 2.3, peaks held by 2.35 dB), 7 dB
    // and more is the top (3.0 and 2.7 dB). Overflowing, the lowest band
    // attacks in 20 ms and the top one in 2 ms; the middle ones keep theirs.
    struct Cas { double bosseDb; bool deborde; double ratio; double cible; double attaques[4]; };
    const Cas cas[] = {
        { 2.0, false, 1.6, 2.0, { 30.0, 25.0, 15.0, 8.0 } },
        { 5.0, true, 2.3, 2.35, { 20.0, 25.0, 15.0, 2.0 } },
        { 7.5, true, 3.0, 2.7, { 20.0, 25.0, 15.0, 2.0 } },
        { 12.0, true, 3.0, 2.7, { 20.0, 25.0, 15.0, 2.0 } },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(c.bosseDb);
        const Bilan bilan = analyser(
            sinusAvecBosse({ { 55.0, 0.15 }, { 310.0, 0.15 }, { 2000.0, 0.15 }, { 12000.0, 0.15 } }, c.bosseDb),
            frequence, coupuresDefaut);
        for (int k = 0; k < 4; ++k)
        {
            const BilanBande& x = bilan.bandes[(std::size_t) k];
            ASSERT_TRUE(x.active) << "band " << k;
            EXPECT_NEAR(x.exces, c.bosseDb, 0.1) << "band " << k;
            EXPECT_EQ(x.deborde, c.deborde) << "band " << k;
            EXPECT_NEAR(x.ratio, c.ratio, 1e-9) << "band " << k;
            EXPECT_EQ(x.attaque, c.attaques[k]) << "band " << k;
            // The threshold is set for the target: the median peak reduction
            // lands on it, within what a 0.1 dB threshold step moves it.
            EXPECT_NEAR(x.cretes, c.cible, 0.05) << "band " << k;
            verifierBornes(x, k);
        }
    }
}

TEST(Analyser, UneBandeACinquanteDecibelsSousLaPlusForteResteTelleQuelle)
{
    // A loud sine in the second band and a quiet one in the top band: the
    // top band's mean power sits just under, then just over, 50 dB below the
    // loudest band's (both sines lie where their band passes them within
    // 0.2 dB). Its peaks stay well above -70 dBFS either way.
    struct Cas { double ecartDb; bool active; };
    for (const Cas c : { Cas { -50.6, false }, Cas { -49.4, true } })
    {
        SCOPED_TRACE(c.ecartDb);
        const double fort = 0.5;
        const Bilan bilan = analyser(sinusAvecBosse({ { 310.0, fort }, { 12000.0, fort * std::pow(10.0, c.ecartDb / 20.0) } },
                                                    0.0, 3.0),
                                     frequence, coupuresDefaut);
        ASSERT_TRUE(bilan.bandes[1].active);
        const BilanBande& aigu = bilan.bandes[3];
        EXPECT_EQ(aigu.active, c.active);
        if (! c.active)
        {
            EXPECT_EQ(aigu.seuil, 0.0);
            EXPECT_EQ(aigu.ratio, 2.0);
            EXPECT_EQ(aigu.gain, 0.0);
            EXPECT_EQ(aigu.attaque, 8.0);
            EXPECT_EQ(aigu.relache, 120.0);
        }
    }
}

TEST(Analyser, UnAbandonNeRendRienAAppliquer)
{
    // Raised before the work, the flag stops it at the first look: the tracks
    // stay empty and the bilan is that of a recording with nothing in it.
    const juce::AudioBuffer<float> b = sinusFondu(400.0, 0.05, 2 * 48000);
    const std::atomic<bool> abandon { true };
    const Bilan bilan = analyser(b, frequence, coupuresDefaut, &abandon);
    EXPECT_EQ(bilan.creteEntree, -150.0);
    for (const BilanBande& x : bilan.bandes)
        EXPECT_FALSE(x.active);
    EXPECT_TRUE(construireResultat(bilan).erreur.isNotEmpty());
    EXPECT_TRUE(analyserEnResultat(b, frequence, coupuresDefaut, &abandon).reglages.empty());

    const float* canaux[2] = { b.getReadPointer(0), b.getReadPointer(1) };
    PistesBandes p;
    separerBandes(p, canaux, 2, b.getNumSamples(), frequence, coupuresDefaut, &abandon);
    EXPECT_EQ(p.longueur, 0);
    EXPECT_TRUE(p.niveauCrete[0].empty());

    // Left down, the flag changes nothing.
    const std::atomic<bool> jamais { false };
    const Bilan complet = analyser(b, frequence, coupuresDefaut, &jamais);
    const Bilan sans = analyser(b, frequence, coupuresDefaut);
    for (std::size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(complet.bandes[k].seuil, sans.bandes[k].seuil);
        EXPECT_EQ(complet.bandes[k].cretes, sans.bandes[k].cretes);
    }
    EXPECT_TRUE(complet.bandes[1].active);
}
