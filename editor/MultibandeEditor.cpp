/*
 * The plug-in window: it builds four sets of band controls, the global controls, the spectrum
 * screen, the meter and the header buttons, and keeps them in step with the processor through a 33
 * ms timer. Only the selected band's knobs and switches are visible; a click on a chip or on the
 * screen goes through choisirBande, and actualiserBande shows the matching set. Each tick polls
 * the dark-mode flag (every 30th tick), the link flag, the auto-setting status and the processor's
 * peak meters. It then repaints only what moved: the whole screen after a settings change,
 * otherwise the animated zones, the chips' numbers and the meter's columns. The reductions array
 * is shared with the screen, the chips and the meter, which read it when they paint.
 */
#include "editor/MultibandeEditor.h"

#include "editor/Bouton.h"
#include "editor/BoutonAuto.h"
#include "editor/Ecran.h"
#include "editor/Formats.h"
#include "editor/Interrupteurs.h"
#include "editor/Vumetre.h"
#include "processor/MultibandeProcessor.h"

#include <cmath>
#include <mutex>

namespace
{

// One row of the table that builds each band's five knobs: parameter id prefix (the band number is
// appended), title, value formatter, end labels, whether the knob is centred on zero, and tooltip.
struct DefinitionBouton
{
    const char* identifiant;
    const char* titre;
    juce::String (*texte)(double);
    const char* texteMin;
    const char* texteMax;
    bool bipolaire;
    const char* infobulle;
};

// U+2212 minus, U+00AB/U+00BB guillemets and U+2014 dash are written as UTF-8.
const DefinitionBouton boutonsParBande[5] = {
    { "seuil", "THRESHOLD", texteBoutonSeuil, "\xe2\x88\x92" "60", "0", false,
      "Threshold : le seuil de la bande, en cr\xc3\xaate. Ce qui le d\xc3\xa9passe est compress\xc3\xa9 "
      "(coude doux de 6 dB). Plus il est bas, plus la bande est tenue." },
    { "ratio", "RATIO", texteBoutonRatio, "1", "20", false,
      "Ratio : la force de la compression au-dessus du seuil. 2:1 = un d\xc3\xa9passement de 2 dB "
      "n'en laisse passer qu'1. Sur un master, 1,5:1 \xc3\xa0 3:1." },
    { "attaque", "ATTACK", texteBoutonAttaque, "0,1", "300", false,
      "Attack : la vitesse \xc3\xa0 laquelle la r\xc3\xa9" "duction arrive (ms). Lente, elle laisse passer "
      "l'attaque des notes (le claquant du kick) ; rapide, elle tient tout." },
    { "relache", "RELEASE", texteBoutonRelache, "10", "3 s", false,
      "Release : la vitesse \xc3\xa0 laquelle la bande revient quand le son redescend (ms). Plus longue "
      "dans le grave : pas de \xc2\xab pompage \xc2\xbb." },
    { "gain", "GAIN", texteBoutonGain, "\xe2\x88\x92" "12", "+12", true,
      "Gain : le volume de la bande apr\xc3\xa8s la compression (make-up), pour lui rendre ce qu'elle a "
      "perdu \xe2\x80\x94 ou la monter / la baisser dans le mix." },
};

const char* const infobulleSolo =
    "Solo : on n'entend plus que cette bande (et les autres en Solo). Pratique pour placer les coupures.";
const char* const infobulleBypass = "Bypass : la bande passe telle quelle, sans compression ni Gain.";
const char* const infobulleVumetre =
    "LEVEL : la cr\xc3\xaate de la bande choisie, et la ligne de son Threshold (ce qui la d\xc3\xa9passe est "
    "compress\xc3\xa9). GR : la r\xc3\xa9" "duction de gain de la bande, en ce moment.";
const char* const infobulleSortie = "Output : le volume de sortie (pour comparer \xc3\xa0 volume \xc3\xa9gal).";
const char* const infobulleMix =
    "Mix : compression parall\xc3\xa8le, faite dans chaque bande (pas d'effet de peigne). DRY = sans "
    "compression, WET = tout compress\xc3\xa9.";
const char* const infobulleDelta =
    "Delta : on n'entend plus que ce que la compression retire, toutes bandes confondues. Si on entend la "
    "musique elle-m\xc3\xaame (et pas seulement ses cr\xc3\xaates), c'est trop compress\xc3\xa9. Pense \xc3\xa0 "
    "l'\xc3\xa9teindre !";
const char* const infobulleZeroLatency =
    "Zero Latency : s\xc3\xa9paration Linkwitz-Riley, aucune latence. La somme des bandes est plate ; la phase "
    "tourne un peu aux coupures, comme avec tout filtre.";
const char* const infobulleLinearPhase =
    "Linear Phase : les m\xc3\xaames pentes sans aucune rotation de phase (le son est identique tant que rien "
    "n'est compress\xc3\xa9). Latence de 85 ms, compens\xc3\xa9" "e par le logiciel : pour le master.";
const char* const infobulleAuto =
    "Auto : lance la lecture et clique. Il \xc3\xa9" "coute ta piste 6 secondes, puis r\xc3\xa8gle les boutons "
    "d'apr\xc3\xa8s le son. Clique encore pour revenir aux r\xc3\xa9glages d'avant.";
const char* const infobullePuce =
    "Clique pour r\xc3\xa9gler cette bande. Le chiffre : sa r\xc3\xa9" "duction en ce moment.";

// Precondition: id must name an existing parameter; only jassert checks it.
juce::RangedAudioParameter& parametre(juce::AudioProcessorValueTreeState& arbre, const juce::String& id)
{
    auto* p = arbre.getParameter(id);
    jassert(p != nullptr);
    return *p;
}

// Exact comparison of what the screen draws from; a NaN counts as a change.
bool differe(float a, float b)
{
    return !(a == b);
}

// True when anything the screen draws from the settings has moved: the three crossovers, each
// band's gain, solo or bypass, the phase mode, mix or delta. Thresholds are not compared here;
// actualiserMesures checks the shown band's threshold separately, for the meter.
bool instantaneChangePourEcran(const Instantane& a, const Instantane& b)
{
    for (int k = 0; k < 3; ++k)
        if (differe(a.coupures[k], b.coupures[k]))
            return true;
    for (int i = 0; i < 4; ++i)
        if (differe(a.bandes[i].gain, b.bandes[i].gain) || a.bandes[i].solo != b.bandes[i].solo
            || a.bandes[i].bypass != b.bandes[i].bypass)
            return true;
    return a.phase != b.phase || differe(a.mix, b.mix) || a.delta != b.delta;
}

} // namespace

MultibandeEditor::MultibandeEditor(MultibandeProcessor& p)
    : juce::AudioProcessorEditor(p),
      processeur(p),
      suivi([this](bool) { appliquerTheme(); })
{
    paletteCourante = &paletteClaire;

    auto& arbre = processeur.arbreParametres;

    // The screen receives the shared reductions array, a getter for the selected band, and a
    // callback, so a click on the screen selects a band through choisirBande.
    ecran = std::make_unique<Ecran>(
        processeur, reductions, [this] { return bandeChoisie; }, [this](int b) { choisirBande(b); });
    // The screen draws the window's background behind its own rounded
    // corners, so the window never repaints under it.
    ecran->setOpaque(true);
    addAndMakeVisible(*ecran);

    for (int i = 0; i < 4; ++i)
    {
        // 1-based band number appended to parameter ids: band 0 uses "seuil1", "solo1", "bypass1"
        // and so on.
        const juce::String n(i + 1);

        puces[(size_t) i] = std::make_unique<PuceBande>(processeur, reductions, i);
        auto& puce = *puces[(size_t) i];
        puce.setTooltip(texteDepuis(infobullePuce));
        puce.surClic = [this, i] { choisirBande(i); };
        // The chip draws the window's page behind its rounded corners, so
        // that a tick never repaints the window under it.
        puce.setOpaque(true);
        addAndMakeVisible(puce);

        auto& boutons = boutonsBande[(size_t) i];
        for (size_t k = 0; k < 5; ++k)
        {
            const auto& d = boutonsParBande[k];
            boutons[k] = std::make_unique<Bouton>(arbre, d.identifiant + n, d.titre, i, d.texte,
                                                  d.texteMin, d.texteMax, d.bipolaire);
        }
        for (size_t k = 0; k < 5; ++k)
            boutons[k]->setTooltip(texteDepuis(boutonsParBande[k].infobulle));
        // Added hidden; actualiserBande later shows only the selected band's set.
        for (auto& b : boutons)
            addChildComponent(*b);

        interrupteursSolo[(size_t) i] = std::make_unique<Interrupteur>(
            parametre(arbre, "solo" + n), "SOLO", "n'\xc3\xa9" "couter qu'elle", i);
        interrupteursSolo[(size_t) i]->setTooltip(texteDepuis(infobulleSolo));
        // Each solo switch takes its band's colour index i, while every bypass switch takes colour
        // 5.
        interrupteursBypass[(size_t) i] = std::make_unique<Interrupteur>(
            parametre(arbre, "bypass" + n), "BYPASS", "sans compression", 5);
        interrupteursBypass[(size_t) i]->setTooltip(texteDepuis(infobulleBypass));
        addChildComponent(*interrupteursSolo[(size_t) i]);
        addChildComponent(*interrupteursBypass[(size_t) i]);
    }

    vumetre = std::make_unique<Vumetre>(processeur, reductions);
    vumetre->setTooltip(texteDepuis(infobulleVumetre));
    addAndMakeVisible(*vumetre);

    boutonSortie = std::make_unique<Bouton>(arbre, "sortie", "OUTPUT", 4, texteBoutonSortie,
                                            "\xe2\x88\x92" "12", "+12", true);
    boutonMix = std::make_unique<Bouton>(arbre, "mix", "MIX", 4, texteBoutonMix, "DRY", "WET", false);
    boutonSortie->setTooltip(texteDepuis(infobulleSortie));
    boutonMix->setTooltip(texteDepuis(infobulleMix));
    interrupteurDelta = std::make_unique<Interrupteur>(parametre(arbre, "delta"), "DELTA",
                                                       "\xc3\xa9" "couter ce qui est retir\xc3\xa9", 4);
    interrupteurDelta->setTooltip(texteDepuis(infobulleDelta));
    addAndMakeVisible(*boutonSortie);
    addAndMakeVisible(*boutonMix);
    addAndMakeVisible(*interrupteurDelta);

    piluleZeroLatency = std::make_unique<Pilule>("Zero Latency");
    piluleLinearPhase = std::make_unique<Pilule>("Linear Phase");
    piluleZeroLatency->setTooltip(texteDepuis(infobulleZeroLatency));
    piluleLinearPhase->setTooltip(texteDepuis(infobulleLinearPhase));
    // Phase is driven by the two pills, not by a knob. The attachment calls surChangementPhase
    // whenever the parameter changes, whether the change comes from the host or from a pill.
    attachementPhase = std::make_unique<juce::ParameterAttachment>(
        parametre(arbre, "phase"), [this](float v) { surChangementPhase(v); }, nullptr);
    // Each click sends one complete gesture, so the host records a single change: 0 for Zero
    // Latency, 1 for Linear Phase.
    piluleZeroLatency->surClic = [this] { attachementPhase->setValueAsCompleteGesture(0.0f); };
    piluleLinearPhase->surClic = [this] { attachementPhase->setValueAsCompleteGesture(1.0f); };
    addAndMakeVisible(*piluleZeroLatency);
    addAndMakeVisible(*piluleLinearPhase);
    // Sent only after both pills exist, because surChangementPhase sets and repaints them.
    attachementPhase->sendInitialUpdate();

    boutonAuto = std::make_unique<BoutonAuto>(processeur);
    boutonAuto->setTooltip(texteDepuis(infobulleAuto));
    // The status line shows text that depends on the auto-setting state, so it is repainted after
    // a click.
    boutonAuto->surClic = [this] { repaint(zoneStatut); };
    addAndMakeVisible(*boutonAuto);

    // The page covers the whole window: the host's wrapper need not paint
    // under it.
    setOpaque(true);
    // resized fills in this background's panel shadows and empties its cached images.
    fond = std::make_unique<FondEditeur>();
    fond->donnees = fondEditeur;
    fond->taille = tailleFondEditeur;

    // setSize calls resized, which places every child created above, so it must come after them.
    setSize(1040, 712);

    // Assigned directly, then actualiserBande shows band 0's controls and marks its chip.
    bandeChoisie = 0;
    actualiserBande();

    appliquerTheme();

    // About 30 ticks a second; compteurTheme turns this into a dark-mode check roughly once a
    // second.
    startTimer(33);
}

MultibandeEditor::~MultibandeEditor()
{
    // The timer stops first so that no tick touches children being destroyed. The tooltip window
    // drops apparence before that member goes, because JUCE asserts when a LookAndFeel in use is
    // deleted.
    stopTimer();
    infobulles.setLookAndFeel(nullptr);
}

void MultibandeEditor::resized()
{
    // Fixed layout for the 1040 px width set in the constructor; only the header, screen, panel,
    // global zone and status line stretch with W.
    const int W = getWidth();

    zoneEntete = { 16, 12, W - 32, 36 };
    zoneEcran = { 16, 56, W - 32, 296 };
    zonePanneau = { 16, 362, W - 32, 268 };
    zoneBande = { 16, 362, 774, 268 };
    zoneGlobale = { 790, 362, std::max(0, W - 806), 268 };
    zoneTexteBande = { 38, 602, 734, 16 };
    zoneStatut = { 22, 636, W - 44, 18 };

    auto entete = zoneEntete;
    // The header is laid out right to left: Linear Phase, a 6 px gap, Zero Latency, a 14 px gap,
    // then Auto. Each is centred vertically in the 36 px header.
    piluleLinearPhase->setBounds(entete.removeFromRight(116).withSizeKeepingCentre(116, 30));
    entete.removeFromRight(6);
    piluleZeroLatency->setBounds(entete.removeFromRight(116).withSizeKeepingCentre(116, 30));
    entete.removeFromRight(14);
    boutonAuto->setBounds(entete.removeFromRight(196).withSizeKeepingCentre(196, 32));

    ecran->setBounds(zoneEcran);

    const int bx = zoneBande.getX();
    const int py = zonePanneau.getY();
    const int gx = zoneGlobale.getX();
    const int gw = zoneGlobale.getWidth();
    // 66 px covers an 18 px margin on each side plus three 10 px gaps. Width 774 gives chips 177
    // px wide at x 34, 221, 408 and 595.
    const int w = (zoneBande.getWidth() - 66) / 4;

    for (int k = 0; k < 4; ++k)
        puces[(size_t) k]->setBounds(bx + 18 + k * (w + 10), py + 14, w, 44);

    for (int i = 0; i < 4; ++i)
    {
        // All four bands' controls share the same places; only the selected band's set is visible.
        // Knob k sits at bx + 14 + 106k, so the fifth one ends just before the switches at bx +
        // 556.
        for (int k = 0; k < 5; ++k)
            boutonsBande[(size_t) i][(size_t) k]->setBounds(bx + 14 + 106 * k, py + 76, 106, 128);
        interrupteursSolo[(size_t) i]->setBounds(bx + 556, py + 82, 104, 64);
        interrupteursBypass[(size_t) i]->setBounds(bx + 556, py + 152, 104, 64);
    }

    vumetre->setBounds(bx + 658, py + 72, 112, 158);
    boutonSortie->setBounds(gx + 6, py + 32, 106, 128);
    boutonMix->setBounds(gx + 122, py + 32, 106, 128);
    interrupteurDelta->setBounds(gx + gw / 2 - 70, py + 180, 140, 64);

    auto ombre = [](juce::Rectangle<int> r, float rayon) {
        const auto f = r.toFloat();
        return OmbrePanneau { f.getX(), f.getY(), f.getWidth(), f.getHeight(), rayon };
    };
    // Shadow shapes for the background: the screen, the panel, Auto, and the two pills. The pills'
    // radius is half their height, so their ends are round. The cached images are emptied along
    // with the new list.
    std::vector<OmbrePanneau> panneaux;
    panneaux.push_back(ombre(zoneEcran, 10.0f));
    panneaux.push_back(ombre(zonePanneau, 10.0f));
    panneaux.push_back(ombre(boutonAuto->getBounds(), 7.0f));
    panneaux.push_back(ombre(piluleZeroLatency->getBounds(), (float) piluleZeroLatency->getHeight() * 0.5f));
    panneaux.push_back(ombre(piluleLinearPhase->getBounds(), (float) piluleLinearPhase->getHeight() * 0.5f));
    fond->panneaux = std::move(panneaux);
    fond->rendu = juce::Image();
    fond->page = juce::Image();
}

void MultibandeEditor::choisirBande(int bande)
{
    // Out-of-range indices pick the nearest band; 5 selects band 3 and −1 selects band 0.
    bandeChoisie = juce::jlimit(0, 3, bande);
    actualiserBande();
}

void MultibandeEditor::actualiserBande()
{
    for (int i = 0; i < 4; ++i)
    {
        // Every chip is repainted, since the selection mark leaves one chip and lands on another.
        // repaint(zonePanneau) covers the panel behind the swapped controls.
        const bool v = i == bandeChoisie;
        for (auto& b : boutonsBande[(size_t) i])
            b->setVisible(v);
        interrupteursSolo[(size_t) i]->setVisible(v);
        interrupteursBypass[(size_t) i]->setVisible(v);
        puces[(size_t) i]->choisie = v;
        puces[(size_t) i]->repaint();
    }
    vumetre->bande = bandeChoisie;
    vumetre->repaint();
    ecran->repaint();
    repaint(zonePanneau);
}

void MultibandeEditor::surChangementPhase(float valeur)
{
    // Any value above 0.5 counts as linear phase, so phaseLineaire is only ever 0 or 1. Exactly
    // one pill is marked, and the status line is redrawn.
    phaseLineaire = valeur > 0.5f ? 1 : 0;
    piluleZeroLatency->choisie = phaseLineaire == 0;
    piluleLinearPhase->choisie = phaseLineaire == 1;
    piluleZeroLatency->repaint();
    piluleLinearPhase->repaint();
    repaint(zoneStatut);
}

void MultibandeEditor::appliquerTheme()
{
    paletteCourante = &paletteClaire;
    apparence.setColour(juce::TooltipWindow::backgroundColourId, paletteClaire.surface);
    apparence.setColour(juce::TooltipWindow::textColourId, paletteClaire.texte);
    apparence.setColour(juce::TooltipWindow::outlineColourId, paletteClaire.contour);
    // The look-and-feel is attached only when the window is not already using apparence; the
    // colour changes above apply either way.
    if (&infobulles.getLookAndFeel() != &apparence)
        infobulles.setLookAndFeel(&apparence);
    repaint();
}

void MultibandeEditor::timerCallback()
{
    // Every 30th tick the system's dark-mode flag is read. The callback runs only when the flag
    // flips, and suivi.sombre is updated before it runs.
    if (++compteurTheme >= 30)
    {
        compteurTheme = 0;
        const bool s = ostrale::theme::estSombre();
        if (s != suivi.sombre)
        {
            suivi.sombre = s;
            if (suivi.rappel)
                suivi.rappel(s);
        }
    }

    const bool lien = processeur.membre.connecte.load();
    if (lien != lienAffiche)
    {
        // lien differs from lienAffiche here, so flipping makes the two equal again.
        lienAffiche = !lienAffiche;
        repaint(zoneStatut);
    }

    actualiserMesures();

    boutonAuto->actualiser();

    juce::String statut;
    {
        // The status text is copied under the auto-setting lock, which is held only for the copy;
        // the comparison and the repaint happen after the lock is released.
        auto& autoReglage = processeur.autoReglage;
        const std::lock_guard<std::mutex> verrou(autoReglage.verrou);
        statut = autoReglage.texteStatut;
    }
    // A shared string is compared by identity first, so an unchanged status
    // costs no comparison of characters.
    if (statut.getCharPointer() != statutAffiche.getCharPointer() && statut != statutAffiche)
    {
        statutAffiche = statut;
        repaint(zoneStatut);
    }
}

void MultibandeEditor::actualiserMesures()
{
    bool reductionChangee[4] = { false, false, false, false };
    bool niveauChange[4] = { false, false, false, false };
    for (int i = 0; i < 4; ++i)
    {
        // exchange(0) reads and clears the peak gathered since the last tick, so each tick sees
        // only new peaks.
        const float r = processeur.creteReductionEditeur[i].exchange(0.0f);
        const float l = processeur.creteNiveauEditeur[i].exchange(0.0f);

        const float ancienneReduction = reductions[i];
        // The shown reduction falls by at most 0.4 per tick (about 12 per second) unless a new
        // peak is higher, and values under 0.05 snap to 0. For example, 3.0 shown with a peak of
        // 1.0 gives 2.6, and 0.04 shown with no peak gives 0.
        float reduction = std::max(reductions[i] - 0.4f, r);
        if (reduction < 0.05f)
            reduction = 0.0f;
        reductions[i] = reduction;

        const float ancienNiveau = niveaux[i];
        // Peaks at or below 1e-6 (−120 dB) map to −150. The level falls 1 dB per tick unless a new
        // peak is higher; a peak of 0.5 gives about −6.02 dB.
        const float nouveau = l > 0.000001f ? 20.0f * std::log10(l) : -150.0f;
        niveaux[i] = std::max(niveaux[i] - 1.0f, nouveau);

        // Moves under 0.001 are ignored, so a still meter costs no repaint.
        reductionChangee[i] = std::abs(reductions[i] - ancienneReduction) > 0.001f;
        niveauChange[i] = std::abs(niveaux[i] - ancienNiveau) > 0.001f;
    }

    const Instantane s = processeur.prendreInstantane();
    const bool reglagesChanges = instantaneChangePourEcran(s, ecran->dernierInstantane);
    // The meter marks the shown band's threshold on its level column.
    const int b = juce::jlimit(0, 3, vumetre->bande);
    // Compared with the previous snapshot before the next line overwrites it; only the shown
    // band's threshold matters to the meter.
    const bool seuilChange = differe(s.bandes[b].seuil, ecran->dernierInstantane.bandes[b].seuil);
    ecran->dernierInstantane = s;

    bool reductionsEcran = false;
    // The screen keeps its own copy of the reductions, so it can tell whether its live values
    // moved since it last drew them.
    for (int i = 0; i < 4; ++i)
        if (std::abs(reductions[i] - ecran->dernieresReductions[i]) > 0.001f)
            reductionsEcran = true;
    std::copy(reductions, reductions + 4, ecran->dernieresReductions);

    // The spectrum and the live values only move inside the plot; a change
    // of settings may move anything on the screen.
    const bool spectreChange = ecran->actualiserSpectre();
    // A full repaint after a settings change makes the partial repaints redundant.
    if (reglagesChanges)
        ecran->repeindreTout(s);
    else if (spectreChange || reductionsEcran)
        for (const auto& zone : ecran->zonesAnimees(s, reductionsEcran))
            ecran->repaint(zone);

    // Each chip shows its own band's reduction; the meter shows the selected
    // band's level and reduction, each in its own column.
    for (int i = 0; i < 4; ++i)
        if (reglagesChanges)
            puces[(size_t) i]->repaint();
        else if (reductionChangee[i])
            puces[(size_t) i]->repeindreReduction();
    // The meter's level column is repainted when the level or the threshold moved, and its
    // reduction column when the shown band's reduction moved.
    if (reglagesChanges)
        vumetre->repaint();
    else
        vumetre->repeindreMesures(niveauChange[b] || seuilChange, reductionChangee[b]);
}
