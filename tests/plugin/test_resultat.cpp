// The analysis result: the settings list, the French summary and the JSON form.
#include "autosettings/Analyse.h"
#include "network/Json.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ostrale::autoreglage;

namespace
{
// Checks how an analysis becomes a result. It covers the French decimal and range texts, the
// summary built from a four-band `Bilan`, and the 31 settings in order. It also covers the error
// given when no band is active or the input peak is below -50 dBFS, and the JSON form of a full
// analysis of a synthetic sine. `bande` and `bilan` build `Bilan` values directly, so that
// `construireResultat` can be tested without audio. `sinus400` feeds `analyserEnJson` and
// `analyserEnResultat`.
juce::String u8(const char* texte)
{
    return juce::String::fromUTF8(texte);
}

// One band as the analysis leaves it: `cretes` < 0 means inactive.
BilanBande bande(int k, double cretes, double ratio = 1.6, bool deborde = false)
{
    BilanBande b;
    // Attack and release come from the Auto tables even for an inactive band, which is why an
    // inactive band's settings still carry them.
    b.attaque = attaquesAuto[k];
    b.relache = relachesAuto[k];
    if (cretes < 0.0)
        return b;
    b.active = true;
    b.deborde = deborde;
    b.cretes = cretes;
    b.ratio = ratio;
    // Threshold and gain differ per band (-20 − k, 1.5 + k), so a setting read from the wrong band
    // is caught.
    b.seuil = -20.0 - k;
    b.gain = 1.5 + k;
    return b;
}

Bilan bilan(BilanBande a, BilanBande b, BilanBande c, BilanBande d, double crete = -6.0)
{
    Bilan x;
    x.creteEntree = crete;
    x.bandes = { a, b, c, d };
    return x;
}

// The summary's shared opening, which every expected summary starts with.
const char* const debut = "Cr\xc3\xaates tenues de ";
// The shared tail that follows a single ratio. Only the "all equal" row stops before it and has it
// appended.
const char* const compense = ":1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne bouge pas";

// Six seconds of stereo 400 Hz at 48 kHz, faded in linearly over 2400 samples (50 ms). Amplitude
// 0.5 peaks at -6.02 dBFS, while 0.003 peaks near -50.5 dBFS, just under the limit.
juce::AudioBuffer<float> sinus400(float amplitude)
{
    juce::AudioBuffer<float> b(2, 6 * 48000);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double enveloppe = std::min(1.0, i / 2400.0);
        const auto v = (float) (amplitude * enveloppe * std::sin(2.0 * juce::MathConstants<double>::pi * 400.0 * i / 48000.0));
        b.setSample(0, i, v);
        b.setSample(1, i, v);
    }
    return b;
}

// The crossovers passed to the analysis, in Hz.
const double coupures[3] = { 120.0, 800.0, 5000.0 };
} // namespace

TEST(TextesResultat, DecimalIntervalleArticle)
{
    struct Cas { double x; const char* attendu; };
    // One decimal with a comma, rounded: 12.04 gives "12,0" and 2.36 gives "2,4".
    for (const Cas c : { Cas { 2.5, "2,5" }, Cas { 3.0, "3,0" }, Cas { 0.0, "0,0" }, Cas { 12.04, "12,0" },
                         Cas { 2.36, "2,4" }, Cas { 1.6000000000000001, "1,6" } })
        EXPECT_EQ(texteDecimal(c.x), c.attendu) << c.x;

    struct Intervalle { double a, b; const char* attendu; };
    // A range collapses to one value when both ends round to the same tenth (2.0 and 2.04).
    // Otherwise both rounded ends are written (2.0 and 2.06 give 2,0 and 2,1).
    for (const Intervalle c : { Intervalle { 2.0, 2.0, "2,0" }, Intervalle { 2.0, 2.04, "2,0" },
                                Intervalle { 2.0, 2.06, "2,0 \xc3\xa0 2,1" }, Intervalle { 1.6, 3.0, "1,6 \xc3\xa0 3,0" } })
        EXPECT_EQ(texteIntervalle(c.a, c.b), u8(c.attendu)) << c.a << " " << c.b;

    // The article is elided before a vowel ("l'aigu") and written in full before a consonant ("le
    // grave").
    EXPECT_EQ(avecArticle("aigu"), "l'aigu");
    EXPECT_EQ(avecArticle("grave"), "le grave");
    EXPECT_EQ(avecArticle(u8(nomsBandes[1])), u8("le bas-m\xc3\xa9" "dium"));
    EXPECT_EQ(u8(nomsBandes[2]), u8("haut-m\xc3\xa9" "dium"));
}

TEST(Resume, TableDesCas)
{
    struct Cas { const char* nom; Bilan b; const char* suite; };
    // The peak range is over active bands only, after rounding, so 1.96 to 2.04 gives a single
    // 2,0. The ratios collapse to one value when equal. Overflowing bands add a clause naming
    // them, whose verb and participle agree with the count. Inactive bands add a clause naming the
    // band, or "certaines bandes" when more than one is inactive. The overflow clause comes before
    // the inactive one.
    const Cas cas[] = {
        { "all equal", bilan(bande(0, 2.0), bande(1, 2.04), bande(2, 1.96), bande(3, 2.0)),
          "2,0 dB par bande (ratio 1,6" },
        { "ratios and peaks differ; one overflowing aigu",
          bilan(bande(0, 2.0), bande(1, 2.1), bande(2, 2.0), bande(3, 2.4, 2.3, true)),
          "2,0 \xc3\xa0 2,4 dB par bande (ratios 1,6 \xc3\xa0 2,3:1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne "
          "bouge pas \xc2\xb7 l'aigu pique par moments : tenu un peu plus" },
        { "one overflowing grave", bilan(bande(0, 2.7, 3.0, true), bande(1, 2.0), bande(2, 2.0), bande(3, 2.0)),
          "2,0 \xc3\xa0 2,7 dB par bande (ratios 1,6 \xc3\xa0 3,0:1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne "
          "bouge pas \xc2\xb7 le grave gonfle par moments : tenu un peu plus" },
        { "one overflowing bas-medium", bilan(bande(0, 2.0), bande(1, 2.0, 1.6, true), bande(2, 2.0), bande(3, 2.0)),
          "2,0 dB par bande (ratio 1,6:1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne bouge pas \xc2\xb7 le "
          "bas-m\xc3\xa9" "dium d\xc3\xa9" "borde par moments : tenu un peu plus" },
        { "two overflowing", bilan(bande(0, 2.0, 2.0, true), bande(1, 2.0), bande(2, 2.0), bande(3, 2.0, 2.0, true)),
          "2,0 dB par bande (ratios 1,6 \xc3\xa0 2,0:1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne bouge pas "
          "\xc2\xb7 le grave et l'aigu d\xc3\xa9" "bordent par moments : tenus un peu plus" },
        { "three overflowing",
          bilan(bande(0, 2.0, 2.0, true), bande(1, 2.0, 2.0, true), bande(2, 2.0), bande(3, 2.0, 2.0, true)),
          "2,0 dB par bande (ratios 1,6 \xc3\xa0 2,0:1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne bouge pas "
          "\xc2\xb7 le grave, le bas-m\xc3\xa9" "dium et l'aigu d\xc3\xa9" "bordent par moments : tenus un peu plus" },
        { "one inactive aigu", bilan(bande(0, 2.0), bande(1, 2.0), bande(2, 2.0), bande(3, -1.0)),
          "2,0 dB par bande (ratio 1,6:1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne bouge pas \xc2\xb7 rien "
          "dans l'aigu : laiss\xc3\xa9 tel quel" },
        { "one inactive grave", bilan(bande(0, -1.0), bande(1, 2.0), bande(2, 2.0), bande(3, 2.0)),
          "2,0 dB par bande (ratio 1,6:1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne bouge pas \xc2\xb7 rien "
          "dans le grave : laiss\xc3\xa9 tel quel" },
        { "several inactive; an inactive band's figures do not count",
          bilan(bande(0, -1.0), bande(1, 2.0), bande(2, -1.0), bande(3, 2.0)),
          "2,0 dB par bande (ratio 1,6:1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne bouge pas \xc2\xb7 rien "
          "dans certaines bandes : laiss\xc3\xa9 tel quel" },
        { "both parts, overflow first",
          bilan(bande(0, 2.2, 2.3, true), bande(1, 2.0), bande(2, -1.0), bande(3, -1.0)),
          "2,0 \xc3\xa0 2,2 dB par bande (ratios 1,6 \xc3\xa0 2,3:1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne "
          "bouge pas \xc2\xb7 le grave gonfle par moments : tenu un peu plus \xc2\xb7 rien dans certaines bandes : "
          "laiss\xc3\xa9 tel quel" },
    };
    for (const auto& c : cas)
    {
        const Resultat r = construireResultat(c.b);
        EXPECT_TRUE(r.erreur.isEmpty()) << c.nom;
        const juce::String attendu = u8(debut) + u8(c.suite);
        const bool sansSuite = juce::String(c.nom) == "all equal";
        // Every case must build without an error.
        EXPECT_EQ(r.resume, sansSuite ? attendu + u8(compense) : attendu) << c.nom;
    }
}

TEST(Resume, PicsArrondisAvantLeurIntervalle)
{
    // 2.04 and 2.06 round to 2.0 and 2.1 before they are compared.
    const Resultat r = construireResultat(bilan(bande(0, 2.04), bande(1, 2.06), bande(2, -1.0), bande(3, -1.0)));
    // Rounded peaks of 2,0 and 2,1 differ, so a range is written even though the raw values are
    // only 0.02 apart.
    EXPECT_TRUE(r.resume.startsWith(u8(debut) + u8("2,0 \xc3\xa0 2,1 dB par bande (ratio 1,6:1)")));
    // The summary carries no final full stop.
    EXPECT_FALSE(r.resume.endsWithChar('.'));
}

TEST(Reglages, TrenteEtUnDansLOrdre)
{
    Bilan b = bilan(bande(0, 2.0), bande(1, 2.0, 2.3, true), bande(2, 2.0), bande(3, -1.0));
    b.bandes[1].attaque = 25.0;
    b.bandes[1].seuil = -33.3;
    const Resultat r = construireResultat(b);
    // 3 global settings + 4 bands × 7 = 31. The crossovers and phase are not part of it.
    ASSERT_EQ(r.reglages.size(), 31u);
    juce::StringArray ids;
    for (const Reglage& g : r.reglages)
        ids.add(g.id);
    EXPECT_EQ(ids.joinIntoString(" "),
              "mix sortie delta "
              "seuil1 ratio1 attaque1 relache1 gain1 solo1 bypass1 "
              "seuil2 ratio2 attaque2 relache2 gain2 solo2 bypass2 "
              "seuil3 ratio3 attaque3 relache3 gain3 solo3 bypass3 "
              "seuil4 ratio4 attaque4 relache4 gain4 solo4 bypass4");
    // The global settings are fixed: mix 100, output 0, delta off.
    EXPECT_EQ(r.reglages[0].valeur, 100.0f);
    EXPECT_EQ(r.reglages[1].valeur, 0.0f);
    EXPECT_EQ(r.reglages[2].valeur, 0.0f);
    // Band 2 starts at index 3 + 7 = 10. Threshold and attack are the overridden values, the ratio
    // is 2.3, release is the table's 220 and gain is 1.5 + 1 = 2.5. Solo and bypass are off.
    const float bande2[7] = { -33.3f, 2.3f, 25.0f, 220.0f, 2.5f, 0.0f, 0.0f };
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(r.reglages[(std::size_t) (10 + k)].valeur, bande2[k]) << r.reglages[(std::size_t) (10 + k)].id;
    // The inactive band is written too, with what the analysis gave it.
    const float bande4[7] = { 0.0f, 2.0f, 8.0f, 120.0f, 0.0f, 0.0f, 0.0f };
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(r.reglages[(std::size_t) (24 + k)].valeur, bande4[k]) << r.reglages[(std::size_t) (24 + k)].id;
}

TEST(Reglages, ErreurQuandRienNEstActifOuTropFaible)
{
    const juce::String erreur = u8("je n'entends presque rien : lance un passage o\xc3\xb9 le mix joue");
    struct Cas { const char* nom; Bilan b; bool echec; };
    // The limit is inclusive: a peak of -50.0 passes while -50.0001 fails. A default `Bilan` has
    // no active band and fails.
    const Cas cas[] = {
        { "loud enough, nothing active", bilan(bande(0, -1.0), bande(1, -1.0), bande(2, -1.0), bande(3, -1.0), -10.0), true },
        { "active band under -50 dBFS", bilan(bande(0, 2.0), bande(1, -1.0), bande(2, -1.0), bande(3, -1.0), -50.0001), true },
        { "exactly -50 dBFS", bilan(bande(0, 2.0), bande(1, -1.0), bande(2, -1.0), bande(3, -1.0), -50.0), false },
        { "default bilan", Bilan {}, true },
    };
    for (const auto& c : cas)
    {
        const Resultat r = construireResultat(c.b);
        EXPECT_EQ(r.erreur, c.echec ? erreur : juce::String()) << c.nom;
        // On failure there are no settings and no summary, only the error text.
        EXPECT_EQ(r.reglages.empty(), c.echec) << c.nom;
        EXPECT_EQ(r.resume.isEmpty(), c.echec) << c.nom;
    }
}

TEST(FormeJson, ClesDansLOrdreEtTexte)
{
    // A 0.5 sine is loud enough to succeed, so the full object is expected.
    const juce::var v = analyserEnJson(sinus400(0.5f), 48000.0, coupures);
    ASSERT_TRUE(ostrale::reseau::estObjet(v));
    const auto& racine = v.getDynamicObject()->getProperties();
    // The root has four keys, in this exact order.
    ASSERT_EQ(racine.size(), 4);
    EXPECT_EQ(racine.getName(0).toString(), "reglages");
    EXPECT_EQ(racine.getName(1).toString(), "resume");
    EXPECT_EQ(racine.getName(2).toString(), "bandes");
    EXPECT_EQ(racine.getName(3).toString(), "creteEntree");

    const Resultat r = analyserEnResultat(sinus400(0.5f), 48000.0, coupures);
    const juce::var reglages = v["reglages"];
    ASSERT_TRUE(ostrale::reseau::estObjet(reglages));
    const auto& proprietes = reglages.getDynamicObject()->getProperties();
    ASSERT_EQ(proprietes.size(), 31);
    for (int i = 0; i < 31; ++i)
    {
        EXPECT_EQ(proprietes.getName(i).toString(), r.reglages[(std::size_t) i].id);
        // Settings are written as doubles even though they are stored as floats, and must match
        // the result's values exactly.
        EXPECT_TRUE(proprietes.getValueAt(i).isDouble());
        EXPECT_EQ((double) proprietes.getValueAt(i), (double) r.reglages[(std::size_t) i].valeur);
    }
    EXPECT_EQ(v["resume"].toString(), r.resume);

    const juce::var bandes = v["bandes"];
    ASSERT_TRUE(bandes.isArray());
    ASSERT_EQ(bandes.size(), 4);
    for (int k = 0; k < 4; ++k)
    {
        ASSERT_TRUE(ostrale::reseau::estObjet(bandes[k]));
        const auto& b = bandes[k].getDynamicObject()->getProperties();
        juce::StringArray noms;
        for (int i = 0; i < b.size(); ++i)
            noms.add(b.getName(i).toString());
        // Each band object has these six keys, in this order, and "active" is a boolean.
        EXPECT_EQ(noms.joinIntoString(","), "active,deborde,cretes,gain,seuil,ratio");
        EXPECT_TRUE(b["active"].isBool());
    }

    const juce::String texte = ostrale::reseau::texteJson(v);
    // Float values widened to double show their float rounding, so -53.8 prints as
    // -53.79999923706055.
    EXPECT_TRUE(texte.startsWith("{\"reglages\": {\"mix\": 100.0, \"sortie\": 0.0, \"delta\": 0.0, \"seuil1\": -53.79999923706055, "
                               "\"ratio1\": 1.600000023841858, \"attaque1\": 30.0, ")) << texte;
    EXPECT_TRUE(texte.contains(u8("\"resume\": \"Cr\xc3\xaates tenues de 2,0 dB par bande (ratio 1,6:1)"))) << texte;
    EXPECT_TRUE(texte.contains("\"bandes\": [{\"active\": true, \"deborde\": false, \"cretes\": ")) << texte;
    // An inactive band is still listed, with zero peaks, gain and threshold and a ratio of 2.0.
    EXPECT_TRUE(texte.contains("{\"active\": false, \"deborde\": false, \"cretes\": 0.0, \"gain\": 0.0, \"seuil\": 0.0, "
                               "\"ratio\": 2.0}], \"creteEntree\": -6.02")) << texte;
    EXPECT_TRUE(texte.endsWith("}"));
    // The JSON text is written on a single line.
    EXPECT_FALSE(texte.containsChar('\n'));
}

TEST(FormeJson, ErreurSeule)
{
    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    // Silence and a sine peaking near -50.5 dBFS must both give an object whose only key is the
    // error.
    for (const auto& b : { silence, sinus400(0.003f) })
    {
        const juce::var v = analyserEnJson(b, 48000.0, coupures);
        ASSERT_TRUE(ostrale::reseau::estObjet(v));
        EXPECT_EQ(v.getDynamicObject()->getProperties().size(), 1);
        EXPECT_EQ(ostrale::reseau::texteJson(v),
                  u8("{\"erreur\": \"je n'entends presque rien : lance un passage o\xc3\xb9 le mix joue\"}"));
    }
}
