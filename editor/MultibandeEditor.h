#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/Theme.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

class MultibandeProcessor;

// The embedded background picture (a JPEG at twice the window's size).
extern const void* const fondEditeur;
extern const std::size_t tailleFondEditeur;

// One rounded panel whose drop shadow is baked into the cached background.
struct OmbrePanneau
{
    float x = 0.0f;
    float y = 0.0f;
    float largeur = 0.0f;
    float hauteur = 0.0f;
    float rayon = 0.0f;
};

// What the window's own drawing shows: while none of it changes, the page
// drawn last time is blitted again.
struct ClePage
{
    int largeur = 0;
    int hauteur = 0;
    const void* palette = nullptr;
    int bande = -1;
    std::array<double, 3> coupures {};
    double frequence = 0.0;
    int latence = 0;
    bool relie = false;
    int etat = 0;
    juce::String statut;

    bool operator==(const ClePage& o) const
    {
        return largeur == o.largeur && hauteur == o.hauteur && palette == o.palette && bande == o.bande
               && coupures == o.coupures && frequence == o.frequence && latence == o.latence && relie == o.relie
               && etat == o.etat && statut == o.statut;
    }
};

// The background picture, decoded once, and its rendering at the current
// physical size (null when it must be rebuilt); then the whole page of the
// window's own drawing at that size, and what it was drawn from.
struct FondEditeur
{
    const void* donnees = nullptr;
    std::size_t taille = 0;
    juce::Image image;
    juce::Image rendu;
    std::vector<OmbrePanneau> panneaux;
    juce::Image page;
    ClePage clePage;
    // Counts the page's rebuilds: a layer copied from it is stale when the
    // count moved.
    int versionPage = 0;
};

// The plug-in's window: a fixed 1040 × 712 page that shows one band's
// controls at a time and refreshes its meters every 33 ms.
class MultibandeEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    class Ecran;
    class Bouton;
    class Interrupteur;
    class Pilule;
    class PuceBande;
    class Vumetre;
    class BoutonAuto;

    explicit MultibandeEditor(MultibandeProcessor& processeur);
    ~MultibandeEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void actualiserBande();
    void choisirBande(int bande);
    void actualiserMesures();
    void appliquerTheme();

    MultibandeProcessor& processeur;
    // The displayed reductions (dB, 0 or more) and, right behind them, the
    // displayed peak levels (dB, floor −150): the widgets get one pointer and
    // read the levels at indices 4 to 7.
    float mesures[8] = { 0.0f, 0.0f, 0.0f, 0.0f, -150.0f, -150.0f, -150.0f, -150.0f };
    float* const reductions = mesures;
    float* const niveaux = mesures + 4;
    int bandeChoisie = 0;

    std::unique_ptr<Ecran> ecran;
    std::array<std::unique_ptr<PuceBande>, 4> puces;
    std::array<std::array<std::unique_ptr<Bouton>, 5>, 4> boutonsBande;
    std::array<std::unique_ptr<Interrupteur>, 4> interrupteursSolo;
    std::array<std::unique_ptr<Interrupteur>, 4> interrupteursBypass;
    std::unique_ptr<Vumetre> vumetre;
    std::unique_ptr<Bouton> boutonSortie;
    std::unique_ptr<Bouton> boutonMix;
    std::unique_ptr<Interrupteur> interrupteurDelta;
    std::unique_ptr<Pilule> piluleZeroLatency;
    std::unique_ptr<Pilule> piluleLinearPhase;
    std::unique_ptr<juce::ParameterAttachment> attachementPhase;
    int phaseLineaire = 0;
    std::unique_ptr<BoutonAuto> boutonAuto;
    juce::String statutAffiche;
    juce::LookAndFeel_V4 apparence;
    juce::TooltipWindow infobulles { this, 500 };
    bool lienAffiche = false;

    juce::Rectangle<int> zoneEntete, zoneEcran, zonePanneau, zoneBande, zoneGlobale,
        zoneTexteBande, zoneStatut;

    ostrale::theme::Suivi suivi;
    int compteurTheme = 0;
    std::unique_ptr<FondEditeur> fond;

    // ---- Painting (the window's own drawing) --------------------------------
    void dessinerPanneauBande(juce::Graphics& g);
    void dessinerLigneStatut(juce::Graphics& g);
    // The background at physical scale s, built when missing or of another
    // size; null when the window is smaller than a physical pixel.
    const juce::Image* fondAEchelle(float s);
    // The whole page of the window's own drawing at physical scale s, rebuilt
    // when one of the values it shows changed; null with no background.
    const juce::Image* pageAEchelle(float s);
    void dessinerPage(juce::Graphics& g);
    // ---- End of painting ------------------------------------------------------

private:
    void surChangementPhase(float valeur);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultibandeEditor)
};
