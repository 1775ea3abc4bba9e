#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Every colour the editor draws, in one of two constant sets. Widgets never
// keep colours: they read them through paletteCourante at every paint.
struct Palette
{
    juce::Colour fond;
    juce::Colour surface;
    juce::Colour bordure;
    juce::Colour contour;
    juce::Colour texte;
    juce::Colour texteSecondaire;
    juce::Colour texteDiscret;
    juce::Colour graduation;
    juce::Colour graduationFaible;
    juce::Colour succes;
    juce::Colour erreur;
    juce::Colour alerte;
    juce::Colour panneauHaut;
    juce::Colour panneauBas;
    juce::Colour separateur;
    juce::Colour reflet;
    juce::Colour ecranHaut;
    juce::Colour ecranBas;
    juce::Colour grille;
    juce::Colour ligneZero;
    juce::Colour spectre;
    juce::Colour pisteBouton;
    juce::Colour bandes[4];
    juce::Colour accent;
    juce::Colour accentFort;
    juce::Colour etiquetteGain;
    juce::Colour etiquetteZero;
    juce::Colour encre;
    juce::Colour texteSurCouleur;
    juce::Colour texteBandeau;
    juce::Colour pisteEteinte;
    juce::Colour logo;
    bool clair = false;
};

extern const Palette paletteClaire;
extern const Palette paletteSombre;
// Points to paletteSombre until the first editor exists, then to paletteClaire.
extern const Palette* paletteCourante;

// Colour index shared by the knobs and switches: 0..3 a band, 5 the warning
// colour, anything else (negative included) the gold accent.
juce::Colour couleurIndice(const Palette& palette, int indice);

// A look-and-feel whose rotary slider draws nothing: the knob paints itself
// and lets its slider handle the mouse and hold the value.
class SansDessin : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider(juce::Graphics&, int, int, int, int, float, float, float,
                          juce::Slider&) override {}
};

// The one shared object, built on first use (building a look-and-feel during
// static initialisation would read colours that may not exist yet).
SansDessin& sansDessin();

juce::Font police(float hauteur, int style);
juce::Font policeEspacee(float hauteur);
juce::Font policeChiffres(float hauteur, int style);
juce::String texteDepuis(const char* texte);

namespace ostrale::theme
{

bool estSombre();

// Follows the system's dark-mode setting and reports changes.
class Suivi : public juce::DarkModeSettingListener
{
public:
    explicit Suivi(std::function<void(bool)> rappel);
    ~Suivi() override;

    void darkModeSettingChanged() override;

    std::function<void(bool)> rappel;
    bool sombre = false;

    JUCE_DECLARE_NON_COPYABLE(Suivi)
};

} // namespace ostrale::theme
