// The spectrum screen: analysis of the output ring, the band-response cache,
// hit-testing and the crossover handles' gestures.
#include "editor/Ecran.h"
#include "editor/Formats.h"
#include "engine/ReponseBande.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{

// Counts gestures and value changes of one parameter.
struct Espion : juce::AudioProcessorParameter::Listener
{
    int debuts = 0, fins = 0, changements = 0;
    void parameterValueChanged(int, float) override { ++changements; }
    void parameterGestureChanged(int, bool debut) override { debut ? ++debuts : ++fins; }
};

struct EcranTest : ::testing::Test
{
    void SetUp() override
    {
        initialiserJuce();
        processeur = std::make_unique<MultibandeProcessor>();
        ecran = std::make_unique<MultibandeEditor::Ecran>(
            p(), reductions, [this] { return choisie; }, [this](int b) { clics.push_back(b); });
        ecran->setBounds(0, 0, 1008, 296);
    }

    juce::RangedAudioParameter& parametre(const juce::String& id) { return *p().arbreParametres.getParameter(id); }

    void regler(const juce::String& id, float valeur)
    {
        auto& param = parametre(id);
        param.setValueNotifyingHost(param.convertTo0to1(valeur));
    }

    float coupe(int n) { return p().prendreInstantane().coupures[n - 1]; }

    juce::MouseEvent evenement(juce::Point<float> pos, int clicsSouris = 1)
    {
        const auto maintenant = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, {},
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, ecran.get(),
                                ecran.get(), maintenant, pos, maintenant, clicsSouris, false);
    }

    // A point on crossover k's line, in the middle of the plot's height.
    juce::Point<float> surLigne(int k)
    {
        const auto c = coupuresEffectives(p().prendreInstantane(), 48000.0);
        return { ecran->xDeFrequence((float) c[(size_t) k]), ecran->zoneTrace.getCentreY() };
    }

    void ecrireAnneau(const std::vector<float>& echantillons)
    {
        int pos = p().positionSpectre.load();
        for (float x : echantillons)
        {
            p().anneauSpectre[pos & 8191].store(x);
            pos = (pos + 1) & 0x3FFFFFFF;
        }
        p().positionSpectre.store(pos);
    }

    MultibandeProcessor& p() { return *processeur; }

    std::unique_ptr<MultibandeProcessor> processeur;
    float reductions[8] = { 0, 0, 0, 0, -150, -150, -150, -150 };
    int choisie = 0;
    std::vector<int> clics;
    std::unique_ptr<MultibandeEditor::Ecran> ecran;

    void TearDown() override
    {
        ecran.reset();
        processeur.reset();
    }
};

} // namespace

TEST(CoupuresParametres, ChaquePoigneeEcritLeParametreQuiLaProduit)
{
    struct Cas { float c[3]; std::array<int, 3> attendu; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Cas cas[] = {
        { { 120, 800, 5000 }, { 0, 1, 2 } },
        { { 5000, 800, 120 }, { 2, 1, 0 } },
        { { 120, 5000, 800 }, { 0, 2, 1 } },
        { { 1000, 1000, 500 }, { 2, 0, 1 } },   // ties keep the parameter order
        { { nan, 10, 20000 }, { 1, 0, 2 } },    // NaN counts as its default (120), 10 as 30
        { { 16000, 20000, 10 }, { 2, 0, 1 } },  // above 16 kHz both are 16 kHz
    };
    for (const auto& c : cas)
    {
        Instantane s;
        std::copy(c.c, c.c + 3, s.coupures);
        EXPECT_EQ(parametresDesCoupures(s), c.attendu) << c.c[0] << " " << c.c[1] << " " << c.c[2];
    }
}

TEST(CoupuresParametres, LimitesDeGlissement)
{
    const std::array<double, 3> defaut { 120, 800, 5000 };
    struct Cas { int k; double f; std::array<double, 3> c; double fs; double attendu; };
    const Cas cas[] = {
        { 0, 5, defaut, 48000, 30 },                 // far left
        { 0, 1000, defaut, 48000, 533 },             // 800 / 1.5 = 533.3
        { 1, 9000, defaut, 48000, 3333 },            // stops at c2 / 1.5
        { 1, 100, defaut, 48000, 180 },              // and at c0 · 1.5
        { 2, 30000, defaut, 44100, 16000 },          // far right at 44.1 kHz
        { 2, 30000, defaut, 22050, 9923 },           // 0.45 · 22050 = 9922.5, halves away from zero
        { 1, 1234.5, defaut, 48000, 1235 },
        { 1, 5000, { 1000, 1500, 2000 }, 48000, 1500 }, // no room: hi < lo gives lo
        { 2, 1000, defaut, 0, 1200 },
    };
    for (const auto& c : cas)
        EXPECT_EQ(limiterCoupure(c.k, c.f, c.c, c.fs), c.attendu) << "k " << c.k << " f " << c.f;
}

TEST(CoupuresParametres, BandeEtRangees)
{
    const std::array<double, 3> c { 120, 800, 5000 };
    EXPECT_EQ(bandeDeFrequence(119.9, c), 0);
    EXPECT_EQ(bandeDeFrequence(120, c), 1); // a crossover belongs to the band above
    EXPECT_EQ(bandeDeFrequence(800, c), 2);
    EXPECT_EQ(bandeDeFrequence(4999, c), 2);
    EXPECT_EQ(bandeDeFrequence(5000, c), 3);

    const float loin[3] = { 100, 300, 600 };
    const float deuxProches[3] = { 100, 150, 400 };
    const float troisProches[3] = { 100, 150, 200 };
    EXPECT_EQ(rangeesEtiquettes(loin), (std::array<int, 3> { 0, 0, 0 }));
    EXPECT_EQ(rangeesEtiquettes(deuxProches), (std::array<int, 3> { 0, 1, 0 }));
    EXPECT_EQ(rangeesEtiquettes(troisProches), (std::array<int, 3> { 0, 1, 0 }));
}

TEST_F(EcranTest, GeometrieDuTrace)
{
    EXPECT_EQ(ecran->zoneTrace, juce::Rectangle<float>(46, 34, 918, 238));
    EXPECT_EQ(ecran->spectre.size(), 918u);
    EXPECT_FLOAT_EQ(ecran->xDeFrequence(20), 46);
    EXPECT_FLOAT_EQ(ecran->xDeFrequence(5), 46);
    EXPECT_FLOAT_EQ(ecran->xDeFrequence(20000), 964);
    EXPECT_FLOAT_EQ(ecran->xDeFrequence(99999), 964);
    EXPECT_NEAR(ecran->xDeFrequence(632.456f), 46 + 459, 1e-3);
    EXPECT_NEAR(ecran->frequenceDeX(46 + 459), 632.456f, 0.01);
    EXPECT_FLOAT_EQ(ecran->frequenceDeX(0), 20);
    EXPECT_FLOAT_EQ(ecran->frequenceDeX(2000), 20000);

    // Widening keeps the old columns and starts new ones at the floor.
    ecran->spectre[0] = -10;
    ecran->setBounds(0, 0, 1108, 296);
    EXPECT_EQ(ecran->spectre.size(), 1018u);
    EXPECT_EQ(ecran->spectre[0], -10);
    EXPECT_EQ(ecran->spectre.back(), -96);
}

TEST_F(EcranTest, CacheDesReponses)
{
    const double c[3] = { 120, 800, 5000 };
    ecran->calculerReponses(c, 0, 48000);
    ASSERT_EQ(ecran->calculsReponses, 1);
    ASSERT_EQ(ecran->reponses[3].size(), 918u);
    ecran->calculerReponses(c, 0, 48000);
    EXPECT_EQ(ecran->calculsReponses, 1) << "same key, no new computation";

    // The key is (columns, mode, rate, three crossovers): each change recomputes.
    const double autre[3] = { 120, 801, 5000 };
    ecran->calculerReponses(c, 1, 48000);
    EXPECT_EQ(ecran->calculsReponses, 2);
    EXPECT_EQ(ecran->reponses[0][0].imag(), 0.0) << "linear phase is real";
    ecran->calculerReponses(c, 1, 44100);
    EXPECT_EQ(ecran->calculsReponses, 3);
    ecran->calculerReponses(autre, 1, 44100);
    EXPECT_EQ(ecran->calculsReponses, 4);
    ecran->setBounds(0, 0, 1000, 296);
    ecran->calculerReponses(autre, 1, 44100);
    EXPECT_EQ(ecran->calculsReponses, 5);
    EXPECT_EQ(ecran->reponses[2].size(), 910u);

    // Each column holds the band's response at its centre frequency, and the
    // four bands of the linear-phase split add up to one.
    const float fi = 20.0f * std::pow(1000.0f, 100.5f / 910.0f);
    EXPECT_EQ(ecran->reponses[1][100], reponseBande(1, fi, autre, 44100, 1));
    for (size_t j = 0; j < 910; j += 101)
        EXPECT_NEAR(std::abs(ecran->reponses[0][j] + ecran->reponses[1][j] + ecran->reponses[2][j]
                             + ecran->reponses[3][j]), 1.0, 1e-12);
}

TEST_F(EcranTest, AvantMiseEnPlaceRienNEstCalcule)
{
    MultibandeEditor::Ecran neuf(p(), reductions, [] { return 0; }, [](int) {});
    EXPECT_TRUE(neuf.actualiserSpectre());
    EXPECT_TRUE(neuf.spectre.empty());
    const double c[3] = { 120, 800, 5000 };
    neuf.calculerReponses(c, 0, 48000);
    for (const auto& r : neuf.reponses)
        EXPECT_TRUE(r.empty());
}

TEST_F(EcranTest, SpectreDUnSinusEtChuteALArret)
{
    // A full-scale sine at the centre of bin 100 (1171.9 Hz at 48 kHz).
    std::vector<float> sinus(8192);
    for (size_t i = 0; i < sinus.size(); ++i)
        sinus[i] = (float) std::sin(2.0 * juce::MathConstants<double>::pi * 100.0 * (double) i / 4096.0);
    ecrireAnneau(sinus);
    EXPECT_TRUE(ecran->actualiserSpectre());
    const int colonne = (int) std::floor(ecran->xDeFrequence(1171.875f) - 46.0f);
    // Between bins 100 and 101 the column interpolates power: within 1.5 dB.
    EXPECT_NEAR(ecran->cible[(size_t) colonne], 0.0, 1.5);
    EXPECT_LT(ecran->cible[100], -60.0f) << "far from the sine";
    const float avant = ecran->spectre[(size_t) colonne];

    // The ring stops: three quiet ticks, then a fall of 1.2 dB per tick.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(ecran->actualiserSpectre()) << "tick " << i;
    EXPECT_TRUE(ecran->actualiserSpectre());
    EXPECT_FLOAT_EQ(ecran->spectre[(size_t) colonne], avant - 1.2f);
    for (float v : ecran->spectre)
        EXPECT_GE(v, -96.0f);

    // Silence: targets at the floor; the display falls 1.2 dB per tick.
    ecrireAnneau(std::vector<float>(8192, 0.0f));
    EXPECT_TRUE(ecran->actualiserSpectre());
    EXPECT_EQ(ecran->cible[(size_t) colonne], -96.0f);
    EXPECT_FLOAT_EQ(ecran->spectre[(size_t) colonne], avant - 2.4f);

    // A column at −95 reaches −96 in one tick; then all is at the floor.
    std::fill(ecran->spectre.begin(), ecran->spectre.end(), -96.0f);
    ecran->spectre[5] = -95.0f;
    for (int i = 0; i < 3; ++i)
        ecran->actualiserSpectre();
    EXPECT_TRUE(ecran->actualiserSpectre());
    EXPECT_EQ(ecran->spectre[5], -96.0f);
    EXPECT_FALSE(ecran->actualiserSpectre());
}

TEST_F(EcranTest, CompteurQuiFaitLeTour)
{
    p().positionSpectre.store(0x3FFFFFFF - 100);
    ecran->actualiserSpectre();
    std::vector<float> bruit(300);
    juce::Random r(7);
    for (auto& x : bruit)
        x = r.nextFloat() * 2.0f - 1.0f;
    ecrireAnneau(bruit);
    EXPECT_LT(p().positionSpectre.load(), 300);
    EXPECT_TRUE(ecran->actualiserSpectre()) << "a counter that wrapped still counts as moved";
    EXPECT_EQ(ecran->dernierePosition, p().positionSpectre.load());
}

TEST_F(EcranTest, SurvolDesPoignees)
{
    // Default crossovers: 120, 800 and 5000 Hz, far apart, labels on row 0.
    const float bas = ecran->zoneTrace.getBottom();
    const float yLabel = bas - 16.0f - 9.5f;
    const float x1 = ecran->xDeFrequence(800);
    EXPECT_EQ(ecran->poigneeSous({ x1, yLabel + 5 }), 1);
    EXPECT_EQ(ecran->poigneeSous({ x1 - 34, yLabel - 2 }), 1) << "grown box, left and top inclusive";
    EXPECT_EQ(ecran->poigneeSous({ x1 + 34, yLabel + 5 }), -1) << "right edge exclusive, and too far from the line";
    EXPECT_EQ(ecran->poigneeSous({ x1 + 8.5f, 100 }), 1);
    EXPECT_EQ(ecran->poigneeSous({ x1 + 9.5f, 100 }), -1);
    EXPECT_EQ(ecran->poigneeSous({ x1 + 3, 20 }), -1) << "above the plot";
    EXPECT_EQ(ecran->poigneeSous({ -1, 100 }), -1);
    EXPECT_EQ(ecran->poigneeSous({ 1008, 100 }), -1);

    // Three close crossovers: the middle label is one row up; a point in a
    // label box wins over a nearer line.
    regler("coupe1", 1000);
    regler("coupe2", 1100);
    regler("coupe3", 1200); // effective 1000, 1500, 2250
    const float x[3] = { ecran->xDeFrequence(1000), ecran->xDeFrequence(1500), ecran->xDeFrequence(2250) };
    EXPECT_FLOAT_EQ(ecran->hautEtiquette(1, x), yLabel - 23.0f);
    EXPECT_FLOAT_EQ(ecran->hautEtiquette(2, x), yLabel);
    EXPECT_EQ(ecran->poigneeSous({ x[1], yLabel - 23 + 2 }), 1);

    ecran->mouseMove(evenement({ x[2], 100 }));
    EXPECT_EQ(ecran->poigneeSurvolee, 2);
    ecran->mouseExit(evenement({ 2000, 100 }));
    EXPECT_EQ(ecran->poigneeSurvolee, -1);

    // On a narrow screen the lines are 18 px apart: a point in label box 0
    // picks crossover 0 even though line 1 is 3 px away.
    ecran->setBounds(0, 0, 400, 296);
    const float x0 = ecran->xDeFrequence(1000), x1n = ecran->xDeFrequence(1500);
    ASSERT_LT(x1n - x0, 20.0f);
    EXPECT_EQ(ecran->poigneeSous({ x1n - 3, yLabel + 5 }), 0);
    // Between two lines the nearer wins.
    EXPECT_EQ(ecran->poigneeSous({ x1n - 3, 100 }), 1);
    EXPECT_EQ(ecran->poigneeSous({ x0 + 3, 100 }), 0);
}

TEST_F(EcranTest, ClicDansUneBande)
{
    const float y = ecran->zoneTrace.getCentreY();
    ecran->mouseDown(evenement({ ecran->xDeFrequence(60), y }));
    ecran->mouseUp(evenement({ ecran->xDeFrequence(60), y }));
    ecran->mouseDown(evenement({ ecran->xDeFrequence(2000), y }));
    ecran->mouseUp(evenement({ ecran->xDeFrequence(2000), y }));
    ecran->mouseDown(evenement({ ecran->xDeFrequence(15000), y }));
    ecran->mouseUp(evenement({ ecran->xDeFrequence(15000), y }));
    ecran->mouseDown(evenement({ 20, y })); // margin: nothing
    ecran->mouseUp(evenement({ 20, y }));
    EXPECT_EQ(clics, (std::vector<int> { 0, 2, 3 }));
}

TEST_F(EcranTest, GlisserEstUnSeulGeste)
{
    Espion espion;
    auto& c2 = parametre("coupe2");
    c2.addListener(&espion);

    ecran->mouseDown(evenement(surLigne(1)));
    ecran->mouseDrag(evenement({ ecran->xDeFrequence(1000), 100 }));
    ecran->mouseDrag(evenement({ ecran->xDeFrequence(1500), 100 }));
    ecran->mouseDrag(evenement({ 2000, 100 })); // beyond the plot: stops at 5000 / 1.5
    ecran->mouseUp(evenement({ 2000, 100 }));
    c2.removeListener(&espion);

    EXPECT_EQ(espion.debuts, 1);
    EXPECT_EQ(espion.fins, 1);
    EXPECT_EQ(espion.changements, 3);
    EXPECT_EQ(coupe(2), 3333.0f);
    EXPECT_EQ(coupe(1), 120.0f);
    EXPECT_EQ(coupe(3), 5000.0f);
    EXPECT_TRUE(clics.empty()) << "pressing a handle selects no band";
    EXPECT_EQ(ecran->poigneeTiree, -1);

    // Far left for the lowest crossover gives 30 Hz.
    ecran->mouseDown(evenement(surLigne(0)));
    ecran->mouseDrag(evenement({ 0, 100 }));
    ecran->mouseUp(evenement({ 0, 100 }));
    EXPECT_EQ(coupe(1), 30.0f);
}

TEST_F(EcranTest, DoubleClicRemetLaPlaceDeDepart)
{
    regler("coupe2", 1500);
    Espion espion;
    auto& c2 = parametre("coupe2");
    c2.addListener(&espion);
    ecran->mouseDoubleClick(evenement(surLigne(1), 2));
    c2.removeListener(&espion);
    EXPECT_EQ(coupe(2), 800.0f);
    EXPECT_EQ(espion.debuts, 1);
    EXPECT_EQ(espion.fins, 1);

    regler("coupe3", 7000);
    ecran->mouseDoubleClick(evenement({ ecran->xDeFrequence(300), 100 }, 2)); // away from every handle
    EXPECT_EQ(coupe(3), 7000.0f);
}

TEST_F(EcranTest, ParametresDansLDesordre)
{
    // The host left the crossovers unsorted: coupe1 5000, coupe2 800, coupe3 120.
    regler("coupe1", 5000);
    regler("coupe3", 120);
    regler("coupe2", 800);
    ASSERT_EQ(coupe(1), 5000.0f);

    // Dragging the lowest handle (on 120 Hz, from coupe3) to 200 Hz moves
    // that handle only: the two others stay where they are drawn.
    ecran->mouseDown(evenement(surLigne(0)));
    ecran->mouseDrag(evenement({ ecran->xDeFrequence(200), 100 }));
    ecran->mouseUp(evenement({ ecran->xDeFrequence(200), 100 }));
    EXPECT_EQ(coupe(3), 200.0f);
    EXPECT_EQ(coupe(1), 5000.0f);
    EXPECT_EQ(coupe(2), 800.0f);
    const auto c = coupuresEffectives(p().prendreInstantane(), 48000.0);
    EXPECT_EQ(c, (std::array<double, 3> { 200, 800, 5000 }));

    // The top handle (from coupe1) moves alone as well, and its double-click
    // puts it back at 5000 Hz through coupe1.
    ecran->mouseDown(evenement(surLigne(2)));
    ecran->mouseDrag(evenement({ ecran->xDeFrequence(8000), 100 }));
    ecran->mouseUp(evenement({ ecran->xDeFrequence(8000), 100 }));
    EXPECT_EQ(coupe(1), 8000.0f);
    EXPECT_EQ(coupe(3), 200.0f);
    ecran->mouseDoubleClick(evenement(surLigne(2), 2));
    EXPECT_EQ(coupe(1), 5000.0f);
    EXPECT_EQ(coupe(2), 800.0f);
    EXPECT_EQ(coupe(3), 200.0f);
}

TEST_F(EcranTest, PeintureSansAccrocAToutesLesTailles)
{
    // Tiny sizes give negative plot sizes; every paint must still go through.
    regler("delta", 1);
    regler("solo2", 1);
    regler("bypass4", 1);
    reductions[1] = 7.5f;
    juce::Image image(juce::Image::ARGB, 1100, 320, true);
    for (auto taille : { juce::Point<int>(0, 0), juce::Point<int>(20, 10), juce::Point<int>(120, 70),
                         juce::Point<int>(1008, 296) })
    {
        ecran->setBounds(0, 0, taille.x, taille.y);
        ecran->spectre.assign(ecran->spectre.size(), -30.0f);
        juce::Graphics g(image);
        ecran->paint(g);
        for (const auto& r : ecran->reponses)
            EXPECT_EQ(r.size(), ecran->spectre.size());
    }
}

TEST_F(EcranTest, UnTicRepeintToutCeQuiChangeEtPasPlus)
{
    // A spectrum that moves between two ticks, with or without the bands'
    // reductions moving too: every pixel that differs between the two
    // pictures lies in the zones the tick asks to repaint, and the zones stay
    // near the rows the line crossed.
    struct Cas
    {
        const char* nom;
        std::function<float(int)> avant, apres;
        float reductionsAvant[4], reductionsApres[4];
        bool reductionsChangees;
        // Largest share of the plot's area the zones may cover.
        float partMaximale;
    };
    const auto ondule = [](int i) { return -60.0f + 10.0f * std::sin((float) i * 0.05f); };
    const auto autreOndulation = [](int i) { return -55.0f + 8.0f * std::cos((float) i * 0.03f); };
    // A narrow peak rises near the low end, or a slope turns over: the
    // columns far from where the line moved keep their rows.
    const auto plat = [](int) { return -60.0f; };
    const auto pic = [](int i) { return i >= 100 && i < 110 ? -20.0f : -60.0f; };
    const auto descente = [](int i) { return -20.0f - 0.05f * (float) i; };
    const auto montee = [](int i) { return -66.0f + 0.05f * (float) i; };
    // When one band's reduction moves, the gain curve moves over that band's
    // columns only, and between its old and new heights: the top band's fill
    // also slants down to the plot's right corner.
    const Cas cas[] = {
        { "spectrum only", ondule, autreOndulation, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, false, 0.6f },
        { "reductions too", ondule, autreOndulation, { 0, 0, 0, 0 }, { 0, 6.5f, 0, 2 }, true, 0.6f },
        { "one peak", plat, pic, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, false, 0.15f },
        { "slope", descente, descente, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, false, 0.2f },
        { "slope turned over", descente, montee, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, false, 0.9f },
        { "one band reduces", plat, plat, { 0, 0, 0, 0 }, { 0, 0, 8, 0 }, true, 0.3f },
        { "top band reduces more", plat, plat, { 6, 6, 6, 3 }, { 6, 6, 6, 9 }, true, 0.2f },
        { "every band lets go", ondule, autreOndulation, { 9, 12, 7, 5 }, { 8.6f, 11.6f, 6.6f, 4.6f }, true, 0.6f },
    };
    for (const auto& c : cas)
    {
        std::copy(c.reductionsAvant, c.reductionsAvant + 4, reductions);
        for (size_t i = 0; i < ecran->spectre.size(); ++i)
            ecran->spectre[i] = c.avant((int) i);
        const auto avant = ecran->createComponentSnapshot(ecran->getLocalBounds());
        const Instantane inst = p().prendreInstantane();
        ecran->repeindreTout(inst);

        for (size_t i = 0; i < ecran->spectre.size(); ++i)
            ecran->spectre[i] = c.apres((int) i);
        std::copy(c.reductionsApres, c.reductionsApres + 4, reductions);
        const auto zones = ecran->zonesAnimees(inst, c.reductionsChangees);
        const auto apres = ecran->createComponentSnapshot(ecran->getLocalBounds());

        int changes = 0, dehors = 0;
        for (int y = 0; y < avant.getHeight(); ++y)
            for (int x = 0; x < avant.getWidth(); ++x)
                if (avant.getPixelAt(x, y) != apres.getPixelAt(x, y))
                {
                    ++changes;
                    dehors += zones.containsPoint(x, y) ? 0 : 1;
                }
        EXPECT_EQ(dehors, 0) << c.nom;
        // Neither the rows above the curves nor those where the fill covers
        // every column are repainted.
        int aire = 0;
        for (const auto& r : zones)
            aire += r.getWidth() * r.getHeight();
        EXPECT_LT(aire, (int) (ecran->zoneTrace.getWidth() * ecran->zoneTrace.getHeight() * c.partMaximale))
            << c.nom << ": " << changes << " pixels changed";
    }

    // Sound that stops brings the hint up in the middle of the plot: the
    // whole screen is repainted.
    ecran->repeindreTout(p().prendreInstantane());
    std::fill(ecran->spectre.begin(), ecran->spectre.end(), -96.0f);
    EXPECT_EQ(ecran->zonesAnimees(p().prendreInstantane(), false).getBounds(), ecran->getLocalBounds());
}
