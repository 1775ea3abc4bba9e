// The editor's number texts and the crossovers it draws.
#include "editor/Formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// U+2212, written out so that a hyphen-minus in a result cannot pass.
const juce::String moins = juce::String::charToString(0x2212);

// Turns an expected text written with ASCII hyphens into the formatter's form, so every '-' in a
// table below stands for U+2212; for example "-6,3" becomes U+2212 followed by "6,3".
juce::String u(const char* texte)
{
    return juce::String::fromUTF8(texte).replace("-", moins);
}

struct CasTexte
{
    double valeur;
    const char* attendu; // "-" stands for U+2212
};

} // namespace

TEST(Formats, Decimal)
{
    struct Cas { double x; int d; const char* attendu; };
    const Cas cas[] = {
        { 2.0, 1, "2,0" }, { 85.33, 1, "85,3" }, { 3000.0, 1, "3000,0" }, { 1.25, 2, "1,25" },
        { 10.5, 0, "10" }, { 11.5, 0, "12" }, { 3000.4, 0, "3000" }, { -2.5, 0, "-2" }, { 7.6, -3, "8" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(formaterDecimal(c.x, c.d), juce::String(c.attendu)) << c.x << " " << c.d;
}

// The sign is taken from the rounded value: 0.04 and -0.04 both round to "0,0" and carry no sign,
// while 0.05 becomes "+0,1"; negative zero also gives "0,0".
TEST(Formats, DecibelsSignesPrennentLeSigneApresArrondi)
{
    const CasTexte cas[] = {
        { 0.0, "0,0" }, { 0.04, "0,0" }, { -0.04, "0,0" }, { 0.05, "+0,1" }, { -0.05, "-0,1" },
        { -6.25, "-6,3" }, { 12.0, "+12,0" }, { -60.0, "-60,0" }, { -0.0, "0,0" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(formaterDecibelsSignes(c.valeur), u(c.attendu)) << c.valeur;
    // A negative value must carry only U+2212, never a hyphen-minus.
    EXPECT_FALSE(formaterDecibelsSignes(-3.0).containsChar('-'));
}

// One decimal is shown until rounding reaches ten: 9.949 gives "9,9 ms" but 9.95 gives "10 ms".
// Above that, whole numbers are shown with ties to even, so 12.5 gives "12 ms".
TEST(Formats, Millisecondes)
{
    const CasTexte cas[] = {
        { 9.9, "9,9 ms" }, { 8.0, "8,0 ms" }, { 0.1, "0,1 ms" }, { 9.949, "9,9 ms" }, { 9.95, "10 ms" },
        { 10.0, "10 ms" }, { 250.0, "250 ms" }, { 300.0, "300 ms" }, { 3000.0, "3000 ms" }, { 12.5, "12 ms" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(formaterMillisecondes(c.valeur), u(c.attendu)) << c.valeur;
}

// A reduction is shown as a negative figure only above 0.05. The value 0.05 itself, zero, negative
// inputs and NaN all give "0,0 dB".
TEST(Formats, ReductionSeulementAuDessusDeCinqCentiemes)
{
    struct Cas { float r; const char* attendu; };
    const Cas cas[] = {
        { 3.14f, "-3,1 dB" }, { 0.06f, "-0,1 dB" }, { 12.0f, "-12,0 dB" }, { 0.05f, "0,0 dB" },
        { 0.0f, "0,0 dB" }, { -2.0f, "0,0 dB" }, { std::numeric_limits<float>::quiet_NaN(), "0,0 dB" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(formaterReduction(c.r), u(c.attendu)) << c.r;
}

// 999.6 rounds to "1000 Hz" without switching unit. From 1000 the text is in kHz with one decimal
// until rounding reaches ten (9950 gives "10 kHz"). Beyond that it uses whole kHz with ties to
// even (10500 gives "10", 11500 gives "12").
TEST(Formats, Frequence)
{
    const CasTexte cas[] = {
        { 120.0, "120 Hz" }, { 999.6, "1000 Hz" }, { 20.0, "20 Hz" }, { 1000.0, "1,0 kHz" }, { 5000.0, "5,0 kHz" },
        { 9949.0, "9,9 kHz" }, { 9950.0, "10 kHz" }, { 10500.0, "10 kHz" }, { 11500.0, "12 kHz" },
        { 16000.0, "16 kHz" }, { 20000.0, "20 kHz" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(formaterFrequence(c.valeur), u(c.attendu)) << c.valeur;
}

TEST(Formats, TextesDesBoutons)
{
    // Each case pairs one button's text function with a value and its expected text.
    struct Cas { juce::String (*f)(double); double v; const char* attendu; };
    const Cas cas[] = {
        { texteBoutonSeuil, -60.0, "-60,0 dB" }, { texteBoutonSeuil, 0.0, "0,0 dB" },
        { texteBoutonSeuil, -12.3, "-12,3 dB" },
        { texteBoutonRatio, 1.0, "1,0:1" }, { texteBoutonRatio, 2.0, "2,0:1" }, { texteBoutonRatio, 9.9, "9,9:1" },
        { texteBoutonRatio, 9.95, "10:1" }, { texteBoutonRatio, 12.5, "12:1" }, { texteBoutonRatio, 20.0, "20:1" },
        { texteBoutonAttaque, 0.1, "0,1 ms" }, { texteBoutonAttaque, 25.0, "25 ms" },
        { texteBoutonRelache, 80.0, "80 ms" }, { texteBoutonRelache, 3000.0, "3000 ms" },
        { texteBoutonGain, 12.0, "+12,0 dB" }, { texteBoutonGain, -12.0, "-12,0 dB" },
        { texteBoutonSortie, 0.0, "0,0 dB" }, { texteBoutonSortie, 1.5, "+1,5 dB" },
        { texteBoutonMix, 100.0, "100 %" }, { texteBoutonMix, 0.0, "0 %" }, { texteBoutonMix, 50.5, "50 %" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(c.f(c.v), u(c.attendu)) << c.v << " -> " << c.attendu;
}

// No no-break space, either U+00A0 or U+202F, may separate a number from its unit.
TEST(Formats, AucunEspaceInsecable)
{
    for (const auto& t : { texteBoutonMix(100.0), formaterFrequence(120.0), formaterMillisecondes(250.0),
                           formaterReduction(3.0f), texteBoutonSeuil(-3.0) })
    {
        EXPECT_FALSE(t.containsChar(0x00A0)) << t;
        EXPECT_FALSE(t.containsChar(0x202F)) << t;
    }
}

// The expected results show the crossovers sorted, each at least 1.5 times the one below (1000,
// 1100, 1200 gives 1000, 1500, 2250), and a floor of 30. They also show a top of 16000 or 0.45 of
// the rate (22050 gives 9922.5), a rate of 0 treated like 48000 here, and NaN replaced by 120,
// 800, 5000.
TEST(Formats, CoupuresEffectivesSuiventLeMoteur)
{
    struct Cas { float c[3]; double frequence; double attendu[3]; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Cas cas[] = {
        { { 120.0f, 800.0f, 5000.0f }, 48000.0, { 120.0, 800.0, 5000.0 } },
        { { 5000.0f, 800.0f, 120.0f }, 44100.0, { 120.0, 800.0, 5000.0 } },
        { { 5000.0f, 800.0f, 120.0f }, 0.0, { 120.0, 800.0, 5000.0 } },
        { { 1000.0f, 1100.0f, 1200.0f }, 48000.0, { 1000.0, 1500.0, 2250.0 } },
        { { 1000.0f, 1100.0f, 1200.0f }, 0.0, { 1000.0, 1500.0, 2250.0 } },
        { { 10.0f, 20.0f, 20000.0f }, 48000.0, { 30.0, 45.0, 16000.0 } },
        { { 120.0f, 800.0f, 12000.0f }, 22050.0, { 120.0, 800.0, 9922.5 } },
        { { nan, nan, nan }, 48000.0, { 120.0, 800.0, 5000.0 } },
    };
    for (const auto& c : cas)
    {
        Instantane s;
        std::copy(c.c, c.c + 3, s.coupures);
        const auto f = coupuresEffectives(s, c.frequence);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(f[(size_t) k], c.attendu[k], 1e-6) << c.c[0] << " " << c.frequence << " k=" << k;
    }
}
