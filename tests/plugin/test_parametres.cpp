// The parameter table and the value texts the host and the network show.
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Checks the processor's parameter table: all 35 parameters, in order, with id, name, range, step,
// default, unit and version hint. It also checks the skew and midpoint of each ranged parameter,
// the value-to-text functions, and the labels of the choice and toggle parameters. `Processeur`
// initialises JUCE before each test and holds one processor. `par` looks a parameter up by id in
// its `arbreParametres` tree.
struct Processeur : AvecJuce, ::testing::Test
{
    void SetUp() override { initialiserJuce(); }
    MultibandeProcessor p;
};

juce::RangedAudioParameter* par(MultibandeProcessor& p, const juce::String& id)
{
    // A lookup by an unknown id yields null, which would crash the calling test.
    return p.arbreParametres.getParameter(id);
}
} // namespace

TEST_F(Processeur, TableDesParametres)
{
    struct Ligne { juce::String id, nom; float debut, fin, pas, defaut; const char* unite; };
    // The seven global parameters come first, in this order, followed by seven per band.
    std::vector<Ligne> lignes = {
        { "coupe1", "Crossover 1", 30, 16000, 1, 120, "Hz" },
        { "coupe2", "Crossover 2", 30, 16000, 1, 800, "Hz" },
        { "coupe3", "Crossover 3", 30, 16000, 1, 5000, "Hz" },
        { "phase", "Phase", 0, 1, 1, 0, "" },
        { "sortie", "Output", -12, 12, 0.1f, 0, "dB" },
        { "mix", "Mix", 0, 100, 1, 100, "%" },
        { "delta", "Delta", 0, 1, 1, 0, "" },
    };
    const char* bandes[4] = { "Low", "Low Mid", "High Mid", "High" };
    // Default attack and release shorten from the low band to the high band.
    const float attaques[4] = { 25, 15, 8, 4 };
    const float relaches[4] = { 250, 180, 120, 80 };
    for (int b = 0; b < 4; ++b)
    {
        const juce::String n(b + 1);
        const juce::String nom(bandes[b]);
        const std::vector<Ligne> lignesBande = {
            { "seuil" + n, nom + " Threshold", -60, 0, 0.1f, 0, "dB" },
            { "ratio" + n, nom + " Ratio", 1, 20, 0.01f, 2, "" },
            { "attaque" + n, nom + " Attack", 0.1f, 300, 0.1f, attaques[b], "ms" },
            { "relache" + n, nom + " Release", 10, 3000, 1, relaches[b], "ms" },
            { "gain" + n, nom + " Gain", -12, 12, 0.1f, 0, "dB" },
            { "solo" + n, nom + " Solo", 0, 1, 1, 0, "" },
            { "bypass" + n, nom + " Bypass", 0, 1, 1, 0, "" },
        };
        lignes.insert(lignes.end(), lignesBande.begin(), lignesBande.end());
    }

    const auto& params = p.getParameters();
    // 7 global + 4 bands × 7 = 35. Both sizes are asserted so that the indexed loop cannot run
    // past either list.
    ASSERT_EQ(params.size(), 35);
    ASSERT_EQ(lignes.size(), 35u);
    for (size_t i = 0; i < lignes.size(); ++i)
    {
        const auto& l = lignes[i];
        // Every parameter must be ranged, or its range and default could not be checked.
        auto* r = dynamic_cast<juce::RangedAudioParameter*>(params[(int) i]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getParameterID(), l.id);
        EXPECT_EQ(r->getVersionHint(), 1);
        EXPECT_EQ(r->getName(100), l.nom);
        EXPECT_FLOAT_EQ(r->getNormalisableRange().start, l.debut) << l.id;
        EXPECT_FLOAT_EQ(r->getNormalisableRange().end, l.fin) << l.id;
        EXPECT_FLOAT_EQ(r->getNormalisableRange().interval, l.pas) << l.id;
        // The default is stored normalised to 0–1, so it is converted back into the range before
        // comparing.
        EXPECT_FLOAT_EQ(r->convertFrom0to1(r->getDefaultValue()), l.defaut) << l.id;
        EXPECT_EQ(r->getLabel(), l.unite) << l.id;
    }
}

TEST_F(Processeur, InclinaisonsEtMilieux)
{
    struct Cas { const char* id; float inclinaison; float milieuAvantPas; float milieuApresPas; };
    // Each skew puts a chosen value at the normalised midpoint: skew = ln 0.5 / ln((centre −
    // start)/(end − start)). For coupe1 the centre is √(30·16000) ≈ 692.82, giving (662.82/15970)
    // → skew ≈ 0.2178, which the 1 Hz step snaps to 693. The centres for ratio, attack and release
    // are 4, 10 and 200. Unskewed ranges (skew 1) sit at their arithmetic middle.
    const Cas cas[] = {
        { "coupe1", 0.2178363f, 692.8203f, 693.0f },
        { "ratio1", 0.3755213f, 4.0f, 4.0f },
        { "attaque1", 0.2032145f, 10.0f, 10.0f },
        { "relache1", 0.2515044f, 200.0f, 200.0f },
        { "seuil1", 1.0f, -30.0f, -30.0f },
        { "sortie", 1.0f, 0.0f, 0.0f },
        { "gain2", 1.0f, 0.0f, 0.0f },
        { "mix", 1.0f, 50.0f, 50.0f },
    };
    for (const auto& c : cas)
    {
        auto plage = par(p, c.id)->getNormalisableRange();
        EXPECT_NEAR(plage.skew, c.inclinaison, 1e-6) << c.id;
        EXPECT_NEAR(plage.convertFrom0to1(0.5f), c.milieuAvantPas, 2e-3) << c.id;
        // Snapping applies the step, which moves only coupe1's midpoint (692.82 to 693).
        EXPECT_NEAR(plage.snapToLegalValue(plage.convertFrom0to1(0.5f)), c.milieuApresPas, 1e-4) << c.id;
    }
}

TEST(TextesDesValeurs, ExemplesEtBords)
{
    struct Cas { juce::String (*f)(float, int); float x; const char* attendu; };
    // dB values get a sign only when they round to a non-zero tenth, so 0.04 gives "0.0" while 0.1
    // gives "+0.1". Milliseconds keep one decimal below 10 and are whole from 10 up. Ratios end in
    // ":1", and 20 is written without a decimal.
    const Cas cas[] = {
        { texteDecibels, 0.0f, "0.0" }, { texteDecibels, 0.04f, "0.0" }, { texteDecibels, 0.1f, "+0.1" },
        { texteDecibels, -6.0f, "-6.0" }, { texteDecibels, 12.0f, "+12.0" }, { texteDecibels, -12.0f, "-12.0" },
        { texteHertz, 120.0f, "120" }, { texteHertz, 16000.0f, "16000" },
        { texteMillisecondes, 0.1f, "0.1" }, { texteMillisecondes, 8.0f, "8.0" }, { texteMillisecondes, 9.9f, "9.9" },
        { texteMillisecondes, 10.0f, "10" }, { texteMillisecondes, 3000.0f, "3000" },
        { texteRatio, 1.0f, "1.0:1" }, { texteRatio, 2.0f, "2.0:1" }, { texteRatio, 9.9f, "9.9:1" },
        { texteRatio, 10.37f, "10.37:1" }, { texteRatio, 12.5f, "12.5:1" }, { texteRatio, 20.0f, "20:1" },
        { textePourcent, 100.0f, "100" }, { textePourcent, 0.0f, "0" },
        // Whole numbers written as text send halves to the even neighbour.
        { textePourcent, 50.5f, "50" }, { texteHertz, 121.5f, "122" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(c.f(c.x, 0), c.attendu) << c.x;
}

TEST_F(Processeur, ChoixEtInterrupteursLisentLeursNoms)
{
    auto* phase = par(p, "phase");
    // `getText` takes a normalised value, so 0 and 1 are the two ends of the choice.
    EXPECT_EQ(phase->getText(0.0f, 100), "Zero Latency");
    EXPECT_EQ(phase->getText(1.0f, 100), "Linear Phase");
    EXPECT_EQ(par(p, "delta")->getText(0.0f, 100), "Off");
    EXPECT_EQ(par(p, "solo3")->getText(1.0f, 100), "On");
}
