// The editor window in-process: layout, band selection, mode pills, switches,
// meters, theme and the Auto button's caption.
#include "editor/Bouton.h"
#include "editor/BoutonAuto.h"
#include "editor/Ecran.h"
#include "editor/Interrupteurs.h"
#include "editor/MultibandeEditor.h"
#include "editor/Vumetre.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <functional>
#include <cmath>
#include <memory>

namespace
{

// Taken while the module loads, before any test can build an editor.
const Palette* const paletteAuChargement = paletteCourante;

// Each test gets a fresh processor and an editor built on it. The editor is constructed from a
// reference to the processor, so it is created after the processor and destroyed before it.
class Fenetre : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called before any processor or component is built, so every test starts with JUCE
        // already set up.
        initialiserJuce();
        processeur = std::make_unique<MultibandeProcessor>();
        editeur = std::make_unique<MultibandeEditor>(*processeur);
    }

    void TearDown() override
    {
        // The editor goes first because it was built on *processeur. Resetting the processor first
        // would leave the editor holding a reference to a destroyed object while it is torn down.
        editeur.reset();
        processeur.reset();
    }

    // The ID must name a parameter in the processor's tree, because the returned pointer is
    // dereferenced without a check.
    juce::RangedAudioParameter& parametre(const juce::String& id)
    {
        return *processeur->arbreParametres.getParameter(id);
    }

    // Reads the raw atomic value of the tree, which is in the parameter's own units. It is not the
    // 0..1 normalised value, so tests can compare it with plain numbers such as −30 dB.
    float valeur(const juce::String& id)
    {
        return processeur->arbreParametres.getRawParameterValue(id)->load();
    }

    // Takes a plain value, maps it to 0..1 with the parameter's own range, then sets it as the
    // host would. Listeners and the editor's attachments therefore see the change just as they
    // would in a real session.
    void fixer(const juce::String& id, float plain)
    {
        auto& p = parametre(id);
        p.setValueNotifyingHost(p.convertTo0to1(plain));
    }

    std::unique_ptr<MultibandeProcessor> processeur;
    std::unique_ptr<MultibandeEditor> editeur;
};

// A release (or any event) at a position of a component.
juce::MouseEvent evenement(juce::Component& c, float x, float y)
{
    // Builds a single click whose current and mouse-down positions are the same point at the same
    // time. Both the event and originating component are c, so x and y are in c's local
    // coordinates.
    const auto maintenant = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, maintenant, { x, y }, maintenant, 1,
                            false);
}

} // namespace

// paletteAuChargement was taken during static initialisation, before any editor existed. This
// checks that the dark palette is the default until an editor chooses otherwise.
TEST(Palettes, SombreAvantLePremierEditeur)
{
    EXPECT_EQ(paletteAuChargement, &paletteSombre);
}

TEST(Palettes, ValeursEtRelations)
{
    EXPECT_EQ(paletteClaire.surface.getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ(paletteClaire.texte.getARGB(), 0xFF17151Fu);
    EXPECT_EQ(paletteClaire.contour.getARGB(), 0xFFCBC8D8u);
    EXPECT_EQ(paletteClaire.logo.getARGB(), 0xFF17151Fu);
    EXPECT_EQ(paletteClaire.bandes[3].getARGB(), 0xFF2B74C4u);
    EXPECT_EQ(paletteSombre.fond.getARGB(), 0xFF0A0908u);
    EXPECT_EQ(paletteSombre.pisteEteinte.getARGB(), 0xFF2C2820u);
    EXPECT_EQ(paletteSombre.bandes[0].getARGB(), 0xFFFF7A59u);
    EXPECT_TRUE(paletteClaire.clair);
    EXPECT_FALSE(paletteSombre.clair);

    // The derived shades are the text or accent colour with a fixed alpha. Changing texte or
    // accent in a palette moves all of them together.
    const auto& s = paletteSombre;
    EXPECT_EQ(s.texteDiscret, s.texte.withAlpha((juce::uint8) 0x8C));
    EXPECT_EQ(s.graduation, s.texte.withAlpha((juce::uint8) 0x80));
    EXPECT_EQ(s.graduationFaible, s.texte.withAlpha((juce::uint8) 0x6B));
    EXPECT_EQ(s.etiquetteGain, s.accent.withAlpha((juce::uint8) 0x73));
    EXPECT_EQ(s.etiquetteZero, s.accent.withAlpha((juce::uint8) 0xBF));
    EXPECT_EQ(s.separateur.getARGB(), 0xFF000000u);
    for (auto c : { s.reflet, s.encre, s.logo })
        EXPECT_EQ(c.getARGB(), 0xFFFFFFFFu);
}

// Indices 0 to 3 give the band colours and 5 gives alerte. Every other value falls back to accent,
// including 4, 6, negatives and very large indices.
TEST(Palettes, IndiceDeCouleur)
{
    const auto& p = paletteClaire;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(couleurIndice(p, i), p.bandes[i]);
    EXPECT_EQ(couleurIndice(p, 5), p.alerte);
    for (int i : { 4, 6, -1, -5, 1000 })
        EXPECT_EQ(couleurIndice(p, i), p.accent) << i;
}

TEST(Palettes, AssistantsDeTexte)
{
    // A null pointer yields an empty string.
    EXPECT_TRUE(texteDepuis(nullptr).isEmpty());
    // The input is read as UTF-8, so the two-byte sequence must equal the single code point built
    // on the right.
    EXPECT_EQ(texteDepuis("\xc3\x89teint"), juce::String::charToString(0xC9) + "teint");
    // Every call returns the same shared object, so components can compare look-and-feels by
    // address.
    EXPECT_EQ(&sansDessin(), &sansDessin());
}

// Checks the fixed 1040 × 712 layout against exact rectangles. Each case carries a name so a
// failing comparison says which zone or child moved.
TEST_F(Fenetre, DispositionA1040Sur712)
{
    auto& e = *editeur;
    EXPECT_EQ(e.getWidth(), 1040);
    EXPECT_EQ(e.getHeight(), 712);

    using R = juce::Rectangle<int>;
    struct Cas { const char* nom; R attendu; R obtenu; };
    std::vector<Cas> cas = {
        { "zoneEntete", { 16, 12, 1008, 36 }, e.zoneEntete },
        { "zoneEcran", { 16, 56, 1008, 296 }, e.zoneEcran },
        { "zonePanneau", { 16, 362, 1008, 268 }, e.zonePanneau },
        { "zoneBande", { 16, 362, 774, 268 }, e.zoneBande },
        { "zoneGlobale", { 790, 362, 234, 268 }, e.zoneGlobale },
        { "zoneTexteBande", { 38, 602, 734, 16 }, e.zoneTexteBande },
        { "zoneStatut", { 22, 636, 996, 18 }, e.zoneStatut },
        { "Linear Phase", { 908, 15, 116, 30 }, e.piluleLinearPhase->getBounds() },
        { "Zero Latency", { 786, 15, 116, 30 }, e.piluleZeroLatency->getBounds() },
        { "Auto", { 576, 14, 196, 32 }, e.boutonAuto->getBounds() },
        { "ecran", { 16, 56, 1008, 296 }, e.ecran->getBounds() },
        { "vumetre", { 674, 434, 112, 158 }, e.vumetre->getBounds() },
        { "sortie", { 796, 394, 106, 128 }, e.boutonSortie->getBounds() },
        { "mix", { 912, 394, 106, 128 }, e.boutonMix->getBounds() },
        { "delta", { 837, 542, 140, 64 }, e.interrupteurDelta->getBounds() },
    };
    // The four chips are 187 px apart (34, 221, 408, 595) and the five knobs 106 px apart. Each
    // band's knobs and switches get the same bounds because only the chosen band's set is ever
    // visible.
    const int xPuces[4] = { 34, 221, 408, 595 };
    const int xBoutons[5] = { 30, 136, 242, 348, 454 };
    for (int i = 0; i < 4; ++i)
    {
        cas.push_back({ "puce", { xPuces[i], 376, 177, 44 }, e.puces[(size_t) i]->getBounds() });
        for (int k = 0; k < 5; ++k)
            cas.push_back({ "bouton", { xBoutons[k], 438, 106, 128 },
                            e.boutonsBande[(size_t) i][(size_t) k]->getBounds() });
        cas.push_back({ "solo", { 572, 444, 104, 64 }, e.interrupteursSolo[(size_t) i]->getBounds() });
        cas.push_back({ "bypass", { 572, 514, 104, 64 }, e.interrupteursBypass[(size_t) i]->getBounds() });
    }
    for (const auto& c : cas)
        EXPECT_EQ(c.obtenu, c.attendu) << c.nom;

    // The knob's slider is the 72 × 72 square centred on the face.
    EXPECT_EQ(e.boutonSortie->curseur.getBounds(), R(17, 25, 72, 72));

    ASSERT_NE(e.fond, nullptr);
    // The five panels line up with the widgets: z[2] is 196 wide like the Auto button, z[3] starts
    // at 786 like Zero Latency and z[4] at 908 like Linear Phase. Each pill's panel radius of 15
    // is half its 30 px height.
    ASSERT_EQ(e.fond->panneaux.size(), 5u);
    const auto& z = e.fond->panneaux;
    EXPECT_FLOAT_EQ(z[0].x, 16.0f);
    EXPECT_FLOAT_EQ(z[0].rayon, 10.0f);
    EXPECT_FLOAT_EQ(z[1].y, 362.0f);
    EXPECT_FLOAT_EQ(z[2].largeur, 196.0f);
    EXPECT_FLOAT_EQ(z[2].rayon, 7.0f);
    EXPECT_FLOAT_EQ(z[3].x, 786.0f);
    EXPECT_FLOAT_EQ(z[3].rayon, 15.0f);
    EXPECT_FLOAT_EQ(z[4].x, 908.0f);
    // Right after construction the cached background image is expected to be still invalid.
    EXPECT_FALSE(e.fond->rendu.isValid());
}

TEST_F(Fenetre, ParDefautBandeZeroEtPiluleDuMode)
{
    auto& e = *editeur;
    // Once an editor exists the current palette is the light one, unlike the dark palette held at
    // load time.
    EXPECT_EQ(paletteCourante, &paletteClaire);
    EXPECT_EQ(e.bandeChoisie, 0);
    EXPECT_TRUE(e.puces[0]->choisie);
    EXPECT_TRUE(e.boutonsBande[0][0]->isVisible());
    EXPECT_TRUE(e.piluleZeroLatency->choisie);
    EXPECT_FALSE(e.piluleLinearPhase->choisie);
    EXPECT_TRUE(e.boutonAuto->isVisible());
    EXPECT_EQ(e.boutonAuto->texte, juce::String("AUTO"));

    // A new editor on a processor already in "Linear Phase" marks that pill at once.
    fixer("phase", 1.0f);
    // The pills are set from the phase parameter during construction, not only when the parameter
    // later changes.
    MultibandeEditor second(*processeur);
    EXPECT_TRUE(second.piluleLinearPhase->choisie);
    EXPECT_FALSE(second.piluleZeroLatency->choisie);
}

TEST_F(Fenetre, ChoixDeBandeLimiteEtNeMontreQueSesReglages)
{
    auto& e = *editeur;
    struct Cas { int demande; int attendue; };
    // Requests are clamped to 0..3, so 7 gives 3 and −1 gives 0. The meter follows the chosen
    // band, and only that band's chip is marked while only its switches and knobs are visible.
    for (const auto& c : { Cas { 3, 3 }, Cas { 7, 3 }, Cas { -1, 0 }, Cas { 2, 2 }, Cas { 1, 1 } })
    {
        e.choisirBande(c.demande);
        EXPECT_EQ(e.bandeChoisie, c.attendue);
        EXPECT_EQ(e.vumetre->bande, c.attendue);
        for (int i = 0; i < 4; ++i)
        {
            const bool v = i == c.attendue;
            EXPECT_EQ(e.puces[(size_t) i]->choisie, v);
            EXPECT_EQ(e.interrupteursSolo[(size_t) i]->isVisible(), v);
            EXPECT_EQ(e.interrupteursBypass[(size_t) i]->isVisible(), v);
            for (auto& b : e.boutonsBande[(size_t) i])
                EXPECT_EQ(b->isVisible(), v) << "band " << i << " asked " << c.demande;
        }
    }

    // A release on chip 3 selects band 3; a release outside it does not.
    e.choisirBande(0);
    auto& puce = *e.puces[3];
    // A chip is 177 × 44, so x = 177 lies just past its right edge and is ignored. (176, 43) is
    // its last pixel and does select.
    puce.mouseUp(evenement(puce, 177.0f, 10.0f));
    EXPECT_EQ(e.bandeChoisie, 0);
    puce.mouseUp(evenement(puce, 176.0f, 43.0f));
    EXPECT_EQ(e.bandeChoisie, 3);

    // The screen asks through its call-back.
    e.ecran->surClicBande(2);
    EXPECT_EQ(e.bandeChoisie, 2);
    EXPECT_EQ(e.ecran->bandeChoisie(), 2);
}

TEST_F(Fenetre, PilulesSuiventLaPhaseDansLesDeuxSens)
{
    auto& e = *editeur;
    // The phase parameter drives the pills and the mirrored phaseLineaire field. A release on a
    // pill writes the parameter back, so the link works in both directions.
    fixer("phase", 1.0f);
    EXPECT_EQ(e.phaseLineaire, 1);
    EXPECT_TRUE(e.piluleLinearPhase->choisie);
    EXPECT_FALSE(e.piluleZeroLatency->choisie);

    auto& zero = *e.piluleZeroLatency;
    // A pill is 116 px wide, so x = 200 falls outside it and the phase stays at 1.
    zero.mouseUp(evenement(zero, 200.0f, 10.0f)); // outside: nothing
    EXPECT_EQ(valeur("phase"), 1.0f);
    zero.mouseUp(evenement(zero, 50.0f, 15.0f));
    EXPECT_EQ(valeur("phase"), 0.0f);
    EXPECT_TRUE(zero.choisie);
    EXPECT_FALSE(e.piluleLinearPhase->choisie);
    EXPECT_EQ(e.phaseLineaire, 0);

    auto& lineaire = *e.piluleLinearPhase;
    lineaire.mouseUp(evenement(lineaire, 5.0f, 5.0f));
    EXPECT_EQ(valeur("phase"), 1.0f);
    EXPECT_TRUE(lineaire.choisie);
}

TEST_F(Fenetre, InterrupteurBasculeSeulementSurSaPiste)
{
    auto& solo = *editeur->interrupteursSolo[0];
    ASSERT_FALSE(solo.actif);
    // The switch is 104 × 64, but only its track reacts: rows 20 to 49 and columns 0 to 103.
    // Points at y 19 or 50, x 104 or x −1 leave it alone, and each point inside flips it.
    struct Cas { float x, y; bool bascule; };
    const Cas cas[] = {
        { 50.0f, 19.0f, false }, { 50.0f, 50.0f, false }, { 50.0f, 60.0f, false }, { 104.0f, 30.0f, false },
        { -1.0f, 30.0f, false }, { 50.0f, 20.0f, true }, { 0.0f, 49.0f, true }, { 103.0f, 35.0f, true },
    };
    // attendu flips only on cases marked bascule, so each row checks the state that all the
    // releases so far should have produced.
    bool attendu = false;
    for (const auto& c : cas)
    {
        solo.mouseUp(evenement(solo, c.x, c.y));
        if (c.bascule)
            attendu = !attendu;
        EXPECT_EQ(valeur("solo1") > 0.5f, attendu) << c.x << "," << c.y;
        EXPECT_EQ(solo.actif, attendu) << c.x << "," << c.y;
    }

    // The host's changes reach the switch.
    fixer("bypass3", 1.0f);
    EXPECT_TRUE(editeur->interrupteursBypass[2]->actif);
    fixer("delta", 1.0f);
    EXPECT_TRUE(editeur->interrupteurDelta->actif);
    fixer("delta", 0.0f);
    EXPECT_FALSE(editeur->interrupteurDelta->actif);
}

TEST_F(Fenetre, BoutonsLiesAuxParametres)
{
    auto& e = *editeur;
    auto& seuil = *e.boutonsBande[1][0];
    fixer("seuil2", -12.3f);
    EXPECT_NEAR(seuil.curseur.getValue(), -12.3, 1e-4);
    // The value text uses a true minus sign (U+2212) and a decimal comma, so −12.3 shows as "−12,3
    // dB".
    EXPECT_EQ(seuil.texteValeur(seuil.curseur.getValue()), juce::String::charToString(0x2212) + "12,3 dB");

    seuil.curseur.setValue(-30.0, juce::sendNotificationSync);
    EXPECT_NEAR(valeur("seuil2"), -30.0f, 1e-4f);

    // Defaults for a double-click, the shared look-and-feel, the drag length.
    EXPECT_TRUE(seuil.curseur.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ(seuil.curseur.getDoubleClickReturnValue(), 0.0);
    EXPECT_NEAR(e.boutonsBande[0][2]->curseur.getDoubleClickReturnValue(), 25.0, 1e-4);
    EXPECT_NEAR(e.boutonsBande[3][3]->curseur.getDoubleClickReturnValue(), 80.0, 1e-4);
    EXPECT_DOUBLE_EQ(e.boutonMix->curseur.getDoubleClickReturnValue(), 100.0);
    EXPECT_EQ(&seuil.curseur.getLookAndFeel(), &sansDessin());
    EXPECT_EQ(seuil.curseur.getMouseDragSensitivity(), 260);
    bool enfants = false, lui = true;
    // The knob component lets clicks through to its children only, so its slider receives every
    // press and the knob itself receives none.
    seuil.getInterceptsMouseClicks(lui, enfants);
    EXPECT_FALSE(lui);
    EXPECT_TRUE(enfants);
    EXPECT_EQ(seuil.curseur.getTooltip(), seuil.getTooltip());
    EXPECT_TRUE(seuil.getTooltip().startsWith("Threshold : "));

    struct Cas { MultibandeEditor::Bouton* b; const char* titre; bool bipolaire; };
    // The bipolar flag is set for the gain-style knobs (band gain and output) and not for mix or
    // ratio.
    for (const auto& c : { Cas { e.boutonsBande[2][4].get(), "GAIN", true }, Cas { e.boutonSortie.get(), "OUTPUT", true },
                           Cas { e.boutonMix.get(), "MIX", false }, Cas { e.boutonsBande[0][1].get(), "RATIO", false } })
    {
        EXPECT_EQ(c.b->titre, juce::String(c.titre));
        EXPECT_EQ(c.b->bipolaire, c.bipolaire) << c.titre;
    }
}

TEST_F(Fenetre, MesuresRetombentParTic)
{
    auto& e = *editeur;
    // Each tick reads the processor's peak values and resets them to 0. Every peak is therefore
    // taken once, and later ticks see silence unless new audio writes a value.
    processeur->creteReductionEditeur[0].store(6.0f);
    processeur->creteNiveauEditeur[0].store(0.1f); // −20 dB
    e.timerCallback();
    EXPECT_FLOAT_EQ(e.reductions[0], 6.0f);
    EXPECT_NEAR(e.niveaux[0], -20.0f, 1e-4f);
    EXPECT_EQ(processeur->creteReductionEditeur[0].load(), 0.0f);
    EXPECT_EQ(processeur->creteNiveauEditeur[0].load(), 0.0f);

    // Reductions fall 0.4 dB per tick (3 → 2.6 below). A 6 dB peak reaches 0 on the 15th tick,
    // while after 14 ticks 0.4 dB is still left.
    for (int t = 1; t < 15; ++t)
        e.timerCallback();
    EXPECT_GT(e.reductions[0], 0.05f);
    e.timerCallback(); // the 15th tick of silence
    EXPECT_EQ(e.reductions[0], 0.0f);

    // Levels fall 1 dB per tick. From −20 dB, 129 ticks in all give −149 and the 130th tick stops
    // at the −150 floor.
    for (int t = 15; t < 129; ++t)
        e.timerCallback();
    EXPECT_NEAR(e.niveaux[0], -149.0f, 1e-3f);
    e.timerCallback();
    EXPECT_EQ(e.niveaux[0], -150.0f);

    // A new, higher value jumps up at once; a level at 1e-6 counts as −150 dB.
    processeur->creteReductionEditeur[2].store(3.0f);
    processeur->creteNiveauEditeur[2].store(1.0f);
    e.timerCallback();
    EXPECT_FLOAT_EQ(e.reductions[2], 3.0f);
    EXPECT_NEAR(e.niveaux[2], 0.0f, 1e-5f);
    // 1e-6 is far below the −1 dB being held after one tick of fall, so it does not lift the
    // display and the fall continues.
    processeur->creteNiveauEditeur[2].store(0.000001f);
    e.timerCallback();
    EXPECT_NEAR(e.niveaux[2], -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(e.reductions[2], 2.6f);

    // The widgets read the levels right behind the reductions.
    EXPECT_EQ(e.vumetre->reductions, e.reductions);
    // The meter reads one eight-value array: indices 0 to 3 are the reductions and 4 to 7 are the
    // levels, stored directly after them in the editor.
    EXPECT_EQ(&e.vumetre->reductions[6], &e.niveaux[2]);
    // The screen's copies follow each tick.
    EXPECT_FLOAT_EQ(e.ecran->dernieresReductions[2], 2.6f);
}

TEST_F(Fenetre, InstantaneDeLEcranSuitLesParametres)
{
    fixer("gain3", 4.0f);
    // One tick is enough to copy the parameters into the screen's snapshot.
    editeur->timerCallback();
    EXPECT_FLOAT_EQ(editeur->ecran->dernierInstantane.bandes[2].gain, 4.0f);
}

TEST_F(Fenetre, ThemeSondeToutesLesTrenteTics)
{
    auto& e = *editeur;
    int appels = 0;
    // The call-back is replaced by a counter, and suivi.sombre is set opposite to what the system
    // reports. The next poll must therefore see a change, whatever theme the machine running the
    // test uses.
    e.suivi.rappel = [&appels](bool) { ++appels; };
    const bool reel = ostrale::theme::estSombre();
    e.suivi.sombre = !reel;
    // The counter may have moved already; count from a known point.
    e.compteurTheme = 0;
    // Ticks 1 to 29 do not poll. The 30th polls once and syncs the stored state, and the next 30
    // ticks find nothing new, so there is no second call.
    for (int t = 0; t < 29; ++t)
        e.timerCallback();
    EXPECT_EQ(appels, 0);
    e.timerCallback();
    EXPECT_EQ(appels, 1);
    EXPECT_EQ(e.suivi.sombre, reel);
    for (int t = 0; t < 30; ++t)
        e.timerCallback();
    EXPECT_EQ(appels, 1);

    // A notification reporting the state already held calls nothing.
    e.suivi.darkModeSettingChanged();
    EXPECT_EQ(appels, 1);
    e.suivi.sombre = !reel;
    e.suivi.darkModeSettingChanged();
    EXPECT_EQ(appels, 2);
}

TEST_F(Fenetre, ThemeResteClairAvecSesInfobulles)
{
    auto& e = *editeur;
    // appliquerTheme picks the light palette even when the dark one was current.
    paletteCourante = &paletteSombre;
    e.appliquerTheme();
    EXPECT_EQ(paletteCourante, &paletteClaire);
    // The tooltips use the editor's own look-and-feel. Its background, text and outline colours
    // equal the light palette's surface, texte and contour values checked above.
    EXPECT_EQ(&e.infobulles.getLookAndFeel(), &e.apparence);
    EXPECT_EQ(e.apparence.findColour(juce::TooltipWindow::backgroundColourId).getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ(e.apparence.findColour(juce::TooltipWindow::textColourId).getARGB(), 0xFF17151Fu);
    EXPECT_EQ(e.apparence.findColour(juce::TooltipWindow::outlineColourId).getARGB(), 0xFFCBC8D8u);

    // Two editors share the light palette.
    MultibandeEditor second(*processeur);
    EXPECT_EQ(paletteCourante, &paletteClaire);
}

TEST_F(Fenetre, StatutRemplaceSeulementQuandLeTexteChange)
{
    auto& e = *editeur;
    auto& a = processeur->autoReglage;
    {
        // texteStatut is written only while holding the auto-setting's mutex.
        std::lock_guard<std::mutex> g(a.verrou);
        a.texteStatut = "Auto : pas de son.";
    }
    e.timerCallback();
    EXPECT_EQ(e.statutAffiche, juce::String("Auto : pas de son."));
    const auto avant = e.statutAffiche.getCharPointer();
    {
        std::lock_guard<std::mutex> g(a.verrou);
        // The text is built anew but has the same characters. An unchanged buffer pointer after
        // the tick shows that statutAffiche was not reassigned.
        a.texteStatut = juce::String("Auto : pas de son") + "."; // same characters, new string
    }
    e.timerCallback();
    EXPECT_EQ(e.statutAffiche.getCharPointer(), avant);
    {
        std::lock_guard<std::mutex> g(a.verrou);
        a.texteStatut = {};
    }
    // An empty status text clears the displayed status.
    e.timerCallback();
    EXPECT_TRUE(e.statutAffiche.isEmpty());
}

TEST_F(Fenetre, LienSuiviEnUnTic)
{
    auto& e = *editeur;
    // lienAffiche copies the connected flag on the very next tick, in both directions.
    processeur->membre.connecte = true;
    e.timerCallback();
    EXPECT_TRUE(e.lienAffiche);
    processeur->membre.connecte = false;
    e.timerCallback();
    EXPECT_FALSE(e.lienAffiche);
}

TEST_F(Fenetre, LegendeDuBoutonAuto)
{
    using namespace ostrale::autoreglage;
    auto& a = processeur->autoReglage;
    auto& b = *editeur->boutonAuto;
    // capacite is 288000 samples at 48 kHz, which is 6 s of listening. The remaining seconds shown
    // are counted from that length.
    a.preparer(48000.0, 2);
    const int capacite = a.capacite();
    ASSERT_EQ(capacite, 288000);

    const juce::String ellipse = juce::String::charToString(0x2026);
    struct Cas { int etat; int position; juce::String attendu; };
    // Position 1 leaves 6 s and position 240001 (5/6 of the buffer plus one) leaves 1 s. A full
    // buffer reads as computing, and any state not listed, such as 17, shows AUTO.
    const Cas cas[] = {
        { repos, 0, "AUTO" },
        { erreur, 0, "AUTO" },
        { 17, 0, "AUTO" },
        { ecoute, 0, "LANCE LA LECTURE" + ellipse },
        { ecoute, 1, juce::String::charToString(0xC9) + "COUTE" + ellipse + " 6 s" },
        { ecoute, capacite / 6 * 5 + 1, juce::String::charToString(0xC9) + "COUTE" + ellipse + " 1 s" },
        { ecoute, capacite, "CALCUL" + ellipse },
        { calcul, 0, "CALCUL" + ellipse },
        { applique, 0, "ANNULER L'AUTO" },
    };
    for (const auto& c : cas)
    {
        a.etat = c.etat;
        a.position = c.position;
        b.actualiser();
        EXPECT_EQ(b.texte, c.attendu) << c.etat << " " << c.position;
        // dernierEtat records the state used for the last caption, and dernierProgres the position
        // as a share of capacite: half the buffer gives 0.5.
        EXPECT_EQ(b.dernierEtat, c.etat);
    }
    a.etat = ecoute;
    a.position = capacite / 2;
    b.actualiser();
    EXPECT_FLOAT_EQ(b.dernierProgres, 0.5f);
    // The auto-setting is put back at rest with an empty position before the fixture is torn down.
    a.etat = repos;
    a.position = 0;
}

// legendePour depends only on its arguments. The expected seconds in the table match rounding 6·(1
// − progress) up: 0.51 gives 2.94, shown as 3, and 0.99 gives 1.
TEST(LegendeAuto, FonctionDeLEtatEtDuProgres)
{
    using namespace ostrale::autoreglage;
    using B = MultibandeEditor::BoutonAuto;
    const juce::String ellipse = juce::String::charToString(0x2026);
    const auto ecouteN = [&](int n) { return juce::String::charToString(0xC9) + "COUTE" + ellipse + " " + juce::String(n) + " s"; };
    struct Cas { int etat; int position; float progres; juce::String attendu; };
    const Cas cas[] = {
        { ecoute, 0, 0.0f, "LANCE LA LECTURE" + ellipse },
        { ecoute, 1, 0.0f, ecouteN(6) },
        { ecoute, 10, 1.0f / 6.0f, ecouteN(5) },
        { ecoute, 10, 0.17f, ecouteN(5) },
        { ecoute, 10, 0.5f, ecouteN(3) },
        { ecoute, 10, 0.51f, ecouteN(3) },
        { ecoute, 10, 0.67f, ecouteN(2) },
        { ecoute, 10, 0.99f, ecouteN(1) },
        { ecoute, 10, 1.0f, "CALCUL" + ellipse },
        // A full buffer reads as computing even before any sample counted.
        { ecoute, 0, 1.0f, "CALCUL" + ellipse },
        { calcul, 5, 0.3f, "CALCUL" + ellipse },
        { applique, 5, 0.3f, "ANNULER L'AUTO" },
        { repos, 5, 0.3f, "AUTO" },
        { erreur, 0, 0.0f, "AUTO" },
        { -1, 0, 0.0f, "AUTO" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(B::legendePour(c.etat, c.position, c.progres), c.attendu) << c.etat << " " << c.progres;
}

TEST_F(Fenetre, BoutonAutoAgitAuRelachementDessus)
{
    auto& b = *editeur->boutonAuto;
    int clics = 0;
    b.surClic = [&clics] { ++clics; };
    ASSERT_EQ(processeur->autoReglage.arbreParametres, nullptr);
    // The button is 196 × 32, so x = 196 and y = −1 both miss it. Neither release counts as a
    // press.
    b.mouseUp(evenement(b, 196.0f, 10.0f));
    b.mouseUp(evenement(b, 10.0f, -1.0f));
    EXPECT_EQ(clics, 0);
    EXPECT_EQ(processeur->autoReglage.arbreParametres, nullptr);
    // (195, 31) is the button's last pixel. A release there calls surClic once and also hands the
    // processor's parameter tree to the auto-setting.
    b.mouseUp(evenement(b, 195.0f, 31.0f));
    EXPECT_EQ(clics, 1);
    // The press reached the processor's automatic setting with its parameters.
    EXPECT_EQ(processeur->autoReglage.arbreParametres, &processeur->arbreParametres);
}

TEST_F(Fenetre, InterrupteurAuBordDeSaPisteEnFractionsDePixel)
{
    auto& delta = *editeur->interrupteurDelta;
    // The delta switch's track spans y from 20 up to but not including 50 and the switch's full
    // 140 px width. So y 49.6 flips it on, 19.9 leaves it on and x 139.9 flips it off.
    delta.mouseUp(evenement(delta, 70.0f, 49.6f));
    EXPECT_TRUE(delta.actif);
    delta.mouseUp(evenement(delta, 70.0f, 19.9f));
    EXPECT_TRUE(delta.actif);
    delta.mouseUp(evenement(delta, 139.9f, 20.0f));
    EXPECT_FALSE(delta.actif);
}

TEST_F(Fenetre, VumetreNeRepeintQueLaColonneQuiBouge)
{
    // Every pixel a new level or a new reduction changes in the meter's
    // picture lies in the column a tick repaints for it, at both scales and
    // from the floor to the top of each scale; the other column stays as it
    // was.
    auto& v = *editeur->vumetre;
    fixer("seuil1", -18.0f);
    struct Cas
    {
        const char* nom;
        float niveauAvant, niveauApres, reductionAvant, reductionApres;
        bool niveau;
    };
    const Cas cas[] = {
        { "level from the floor to the top", -150.0f, 0.0f, 0.0f, 0.0f, true },
        { "level falls a little", -12.0f, -13.0f, 3.0f, 3.0f, true },
        { "reduction from none to the most", -20.0f, -20.0f, 0.0f, 30.0f, false },
        { "reduction falls a little", -20.0f, -20.0f, 6.0f, 5.6f, false },
    };
    // Snapshots are taken at scales 1 and 2. Pixel coordinates are divided by the scale to bring
    // them back to component units before testing the zone.
    for (const float echelle : { 1.0f, 2.0f })
        for (const auto& c : cas)
        {
            editeur->niveaux[0] = c.niveauAvant;
            editeur->reductions[0] = c.reductionAvant;
            const auto avant = v.createComponentSnapshot(v.getLocalBounds(), true, echelle);
            editeur->niveaux[0] = c.niveauApres;
            editeur->reductions[0] = c.reductionApres;
            const auto apres = v.createComponentSnapshot(v.getLocalBounds(), true, echelle);

            // A level change may touch only zoneNiveau and a reduction change only zoneReduction.
            // Requiring more than 10 changed pixels keeps the test from passing on an unchanged
            // picture.
            const auto zone = c.niveau ? v.zoneNiveau() : v.zoneReduction();
            int changes = 0, dehors = 0;
            for (int y = 0; y < avant.getHeight(); ++y)
                for (int x = 0; x < avant.getWidth(); ++x)
                    if (avant.getPixelAt(x, y) != apres.getPixelAt(x, y))
                    {
                        ++changes;
                        dehors += zone.toFloat().contains((float) x / echelle, (float) y / echelle) ? 0 : 1;
                    }
            EXPECT_GT(changes, 10) << c.nom << " at scale " << echelle;
            EXPECT_EQ(dehors, 0) << c.nom << " at scale " << echelle;
        }
}

TEST_F(Fenetre, PuceNeRepeintQueSonChiffreEtSaBarre)
{
    // A new reduction changes a chip's picture only in its number and its
    // bar, chosen or not, at both scales.
    auto& puce = *editeur->puces[1];
    // The pairs cover a jump up from zero, a small fall and a fall to zero. Each is tried with the
    // chip chosen and not chosen and at both scales.
    const float reductions[][2] = { { 0.0f, 14.0f }, { 3.0f, 2.6f }, { 0.3f, 0.0f } };
    for (const bool choisie : { false, true })
        for (const float echelle : { 1.0f, 2.0f })
            for (const auto& r : reductions)
            {
                puce.choisie = choisie;
                editeur->reductions[1] = r[0];
                const auto avant = puce.createComponentSnapshot(puce.getLocalBounds(), true, echelle);
                editeur->reductions[1] = r[1];
                const auto apres = puce.createComponentSnapshot(puce.getLocalBounds(), true, echelle);

                // The allowed zone is the union of the chip's number box and its bar. Any changed
                // pixel outside both counts as dehors.
                juce::RectangleList<float> zones(puce.zoneNombre().toFloat());
                zones.add(puce.zoneBarre().toFloat());
                int changes = 0, dehors = 0;
                for (int y = 0; y < avant.getHeight(); ++y)
                    for (int x = 0; x < avant.getWidth(); ++x)
                        if (avant.getPixelAt(x, y) != apres.getPixelAt(x, y))
                        {
                            ++changes;
                            dehors += zones.containsPoint({ (float) x / echelle, (float) y / echelle }) ? 0 : 1;
                        }
                EXPECT_GT(changes, 10) << r[0] << " to " << r[1] << " dB at scale " << echelle;
                EXPECT_EQ(dehors, 0) << r[0] << " to " << r[1] << " dB at scale " << echelle;
            }
}

TEST_F(Fenetre, CalqueDUnePuceSuitCeQuIlMontre)
{
    // A chip keeps its still part in a layer: after each change of what that
    // part shows, the chip looks as one drawn from a fresh layer, at both
    // scales.
    auto& puce = *editeur->puces[1];
    struct Cas
    {
        const char* nom;
        std::function<void()> changer;
    };
    const Cas cas[] = {
        { "solo", [&] { fixer("solo2", 1.0f); } },
        { "bypass", [&] { fixer("bypass2", 1.0f); } },
        { "crossover", [&] { fixer("coupe1", 300.0f); } },
        { "chosen", [&] { puce.choisie = true; } },
        { "hovered", [&] { puce.survol = true; } },
    };
    for (const float echelle : { 1.0f, 2.0f })
    {
        // A full editor snapshot at this scale paints every chip once, so each chip holds a layer
        // before the cases start.
        editeur->createComponentSnapshot(editeur->getLocalBounds(), true, echelle);
        for (const auto& c : cas)
        {
            // This snapshot makes sure the layer matches the state before the change.
            puce.createComponentSnapshot(puce.getLocalBounds(), true, echelle);
            c.changer();
            const auto suivie = puce.createComponentSnapshot(puce.getLocalBounds(), true, echelle);
            // Clearing calque forces the next paint to build the layer from scratch. That gives
            // the reference picture the tracked layer must equal pixel for pixel.
            puce.calque = {};
            const auto fraiche = puce.createComponentSnapshot(puce.getLocalBounds(), true, echelle);
            int differents = 0;
            for (int y = 0; y < suivie.getHeight(); ++y)
                for (int x = 0; x < suivie.getWidth(); ++x)
                    differents += suivie.getPixelAt(x, y) != fraiche.getPixelAt(x, y) ? 1 : 0;
            EXPECT_EQ(differents, 0) << c.nom << " at scale " << echelle;
        }
        // The parameters and flags each case changed are restored, so the second scale starts from
        // the same state as the first.
        fixer("solo2", 0.0f);
        fixer("bypass2", 0.0f);
        puce.choisie = false;
        puce.survol = false;
    }
}
