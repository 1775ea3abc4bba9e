/*
 * Builds the two constant palettes from colour tables and provides the shared fonts, the text
 * conversion, the colour-index rule, one look-and-feel object and the dark-mode follower. remplir
 * writes a table's 35 values into the palette fields in a fixed order. paletteCourante starts on
 * the dark set. Suivi registers with the desktop when built, unregisters when destroyed, and calls
 * its callback only when the mode actually flips.
 */
#include "editor/Theme.h"

namespace
{

Palette remplir(const juce::uint32 (&c)[35], bool clair)
{
    Palette p;
    // Entry i of the table goes to champs[i], so this list and both tables must keep the same
    // order.
    juce::Colour* champs[] = {
        &p.fond, &p.surface, &p.bordure, &p.contour, &p.texte, &p.texteSecondaire,
        &p.texteDiscret, &p.graduation, &p.graduationFaible, &p.succes, &p.erreur,
        &p.alerte, &p.panneauHaut, &p.panneauBas, &p.separateur, &p.reflet,
        &p.ecranHaut, &p.ecranBas, &p.grille, &p.ligneZero, &p.spectre, &p.pisteBouton,
        &p.bandes[0], &p.bandes[1], &p.bandes[2], &p.bandes[3], &p.accent,
        &p.accentFort, &p.etiquetteGain, &p.etiquetteZero, &p.encre,
        &p.texteSurCouleur, &p.texteBandeau, &p.pisteEteinte, &p.logo
    };
    static_assert(sizeof(champs) / sizeof(champs[0]) == 35);
    for (int i = 0; i < 35; ++i)
        *champs[i] = juce::Colour(c[i]);
    p.clair = clair;
    return p;
}

constexpr juce::uint32 valeursClaires[35] = {
    0xFFF4F3F8, 0xFFFFFFFF, 0xFFDDDBE6, 0xFFCBC8D8, 0xFF17151F, 0xFF4B485E, 0xFF6D6A80,
    0xFF76738A, 0xFF76738A, 0xFF177A43, 0xFFC93A45, 0xFF9A5A08, 0xFFFFFFFF, 0xFFFAF9FC,
    0xFFB9B6C6, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFAF9FC, 0x1F17151F, 0x598A6A2E, 0xFF8A8698,
    0xFFE6E4EE, 0xFFC8421F, 0xFF9C6200, 0xFF0F7F59, 0xFF2B74C4, 0xFF8A6A2E, 0xFF6B5220,
    0xFF9B804D, 0xFF8A6A2E, 0xFF17151F, 0xFFFFFFFF, 0xFFF8EDD3, 0xFFCFCCD9, 0xFF17151F
};

constexpr juce::uint32 valeursSombres[35] = {
    0xFF0A0908, 0xFF16130F, 0xFF28241D, 0xFF3B352A, 0xFFF4EFE5, 0xFFD3CAB9, 0x8CF4EFE5,
    0x80F4EFE5, 0x6BF4EFE5, 0xFF22C55E, 0xFFEF4444, 0xFFF59E0B, 0xFF1A1712, 0xFF0C0B09,
    0xFF000000, 0xFFFFFFFF, 0xFF110F0C, 0xFF050504, 0x16E6CD96, 0x34E6CD96, 0xFFA9A294,
    0xFF27231C, 0xFFFF7A59, 0xFFFFC04D, 0xFF4FD6A0, 0xFF62B6FF, 0xFFE6CD96, 0xFFF8EDD3,
    0x73E6CD96, 0xBFE6CD96, 0xFFFFFFFF, 0xFF17120A, 0xFFF4EFE5, 0xFF2C2820, 0xFFFFFFFF
};

} // namespace

const Palette paletteClaire = remplir(valeursClaires, true);
const Palette paletteSombre = remplir(valeursSombres, false);
const Palette* paletteCourante = &paletteSombre;

juce::Colour couleurIndice(const Palette& palette, int indice)
{
    // The cast turns a negative index into a huge unsigned value, so one test covers 0..3. As a
    // result −1, 4 and 6 all fall through to the accent.
    const auto u = static_cast<unsigned>(indice);
    if (u < 4u)
        return palette.bandes[u];
    if (u == 5u)
        return palette.alerte;
    return palette.accent;
}

SansDessin& sansDessin()
{
    // The object is built on the first call, not during static initialisation.
    static SansDessin objet;
    return objet;
}

juce::Font police(float hauteur, int style)
{
    return juce::Font(hauteur, style);
}

juce::Font policeEspacee(float hauteur)
{
    juce::Font f(hauteur, juce::Font::bold);
    f.setExtraKerningFactor(0.16f);
    return f;
}

juce::Font policeChiffres(float hauteur, int style)
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), hauteur, style);
}

juce::String texteDepuis(const char* texte)
{
    // A null pointer gives an empty string and is never read.
    return texte == nullptr ? juce::String() : juce::String::fromUTF8(texte);
}

namespace ostrale::theme
{

bool estSombre()
{
    return juce::Desktop::getInstance().isDarkModeActive();
}

Suivi::Suivi(std::function<void(bool)> r) : rappel(std::move(r)), sombre(estSombre())
{
    juce::Desktop::getInstance().addDarkModeSettingListener(this);
}

Suivi::~Suivi()
{
    juce::Desktop::getInstance().removeDarkModeSettingListener(this);
}

void Suivi::darkModeSettingChanged()
{
    const bool s = estSombre();
    // A notification that does not change the mode reaches no one.
    if (s == sombre)
        return;
    sombre = s;
    if (rappel)
        rappel(s);
}

} // namespace ostrale::theme
