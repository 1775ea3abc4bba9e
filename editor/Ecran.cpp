#include "editor/Ecran.h"

#include "editor/Calques.h"
#include "editor/Formats.h"
#include "editor/Theme.h"
#include "engine/ReponseBande.h"
#include "processor/MultibandeProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr int tailleFft = 4096;
constexpr float plancherSpectre = -96.0f;
constexpr float chuteParTic = 1.2f;
constexpr double defautsCoupures[3] = { 120.0, 800.0, 5000.0 };
const float logMille = std::log(1000.0f);

float clampf(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

} // namespace

std::array<int, 3> parametresDesCoupures(const Instantane& instantane)
{
    // The first steps of the engine's crossover rule (defaults for NaN, then
    // the 30..16000 Hz clamp) decide the order; the later steps keep it.
    double v[3];
    for (int k = 0; k < 3; ++k)
    {
        const double c = instantane.coupures[k];
        v[k] = std::isnan(c) ? defautsCoupures[k] : std::min(16000.0, std::max(30.0, c));
    }
    std::array<int, 3> ordre { 0, 1, 2 };
    std::stable_sort(ordre.begin(), ordre.end(), [&](int a, int b) { return v[a] < v[b]; });
    return ordre;
}

double limiterCoupure(int k, double f, const std::array<double, 3>& c, double frequence)
{
    const double fs = frequence > 0.0 ? frequence : 48000.0;
    double lo = 30.0, hi = c[1] / 1.5;
    if (k == 1)
    {
        lo = c[0] * 1.5;
        hi = c[2] / 1.5;
    }
    else if (k >= 2)
    {
        lo = c[1] * 1.5;
        hi = std::min(0.45 * fs, 16000.0);
    }
    const double v = f < lo ? lo : std::min(std::max(hi, lo), f);
    return std::round(v);
}

int bandeDeFrequence(double f, const std::array<double, 3>& c)
{
    if (f < c[0])
        return 0;
    if (f < c[1])
        return 1;
    if (f < c[2])
        return 2;
    return 3;
}

std::array<int, 3> rangeesEtiquettes(const float x[3])
{
    std::array<int, 3> r { 0, 0, 0 };
    for (size_t k = 1; k < 3; ++k)
        r[k] = std::abs(x[k] - x[k - 1]) < 68.0f ? (r[k - 1] + 1) % 2 : 0;
    return r;
}

MultibandeEditor::Ecran::Ecran(MultibandeProcessor& p, const float* r, std::function<int()> choisie,
                               std::function<void(int)> surClic)
    : processeur(p), reductions(r), bandeChoisie(std::move(choisie)), surClicBande(std::move(surClic))
{
    fenetre.resize(tailleFft);
    for (int i = 0; i < tailleFft; ++i)
        fenetre[(size_t) i] = 0.5f - 0.5f * std::cos(2.0f * juce::MathConstants<float>::pi * (float) i / 4095.0f);
    tampon.assign(2 * tailleFft, 0.0f);

    for (int k = 0; k < 3; ++k)
    {
        auto* parametre = processeur.arbreParametres.getParameter("coupe" + juce::String(k + 1));
        jassert(parametre != nullptr);
        if (parametre != nullptr)
            attachementsCoupures[(size_t) k] = std::make_unique<juce::ParameterAttachment>(
                *parametre, [this](float) { repaint(); }, nullptr);
    }

    setTooltip(texteDepuis(
        "Le spectre de ce qui sort, coloré bande par bande. La courbe claire est le gain de chaque bande "
        "EN DIRECT : elle s'enfonce de ce que la compression retire (et remonte de son Gain). Glisse les "
        "coupures (en bas) pour déplacer les frontières entre les bandes (double-clic : leur place de "
        "départ) ; clique dans une bande pour la régler."));
}

MultibandeEditor::Ecran::~Ecran() = default;

double MultibandeEditor::Ecran::frequenceCourante() const
{
    const double fs = processeur.getSampleRate();
    return fs > 0.0 ? fs : 48000.0;
}

void MultibandeEditor::Ecran::resized()
{
    zoneTrace = { 46.0f, 34.0f, (float) getWidth() - 90.0f, (float) getHeight() - 58.0f };
    const int colonnes = std::max(1, (int) zoneTrace.getWidth());
    spectre.resize((size_t) colonnes, plancherSpectre);
    cleReponses.colonnes = -1;
}

float MultibandeEditor::Ecran::xDeFrequence(float f) const
{
    return zoneTrace.getX() + zoneTrace.getWidth() * std::log(clampf(f, 20.0f, 20000.0f) / 20.0f) / logMille;
}

float MultibandeEditor::Ecran::frequenceDeX(float x) const
{
    const float w = zoneTrace.getWidth();
    const float t = w > 0.0f ? clampf((x - zoneTrace.getX()) / w, 0.0f, 1.0f) : 0.0f;
    return 20.0f * std::pow(1000.0f, t);
}

bool MultibandeEditor::Ecran::actualiserSpectre()
{
    const int pos = processeur.positionSpectre.load(std::memory_order_acquire);
    if (pos == dernierePosition)
    {
        if (++ticsImmobiles <= 3)
            return false;
        bool baisse = false;
        for (auto& v : spectre)
            if (v > plancherSpectre)
            {
                v = std::max(plancherSpectre, v - chuteParTic);
                baisse = true;
            }
        return baisse;
    }
    dernierePosition = pos;
    ticsImmobiles = 0;

    constexpr int masque = MultibandeProcessor::tailleAnneau - 1;
    for (int i = 0; i < tailleFft; ++i)
        tampon[(size_t) i] = processeur.anneauSpectre[(i + pos - tailleFft) & masque].load(std::memory_order_relaxed)
                             * fenetre[(size_t) i];
    std::fill(tampon.begin() + tailleFft, tampon.end(), 0.0f);
    transformee.performFrequencyOnlyForwardTransform(tampon.data(), false);

    const double fs = frequenceCourante();
    const size_t n = spectre.size();
    cible.resize(n);
    const float w = std::max(1.0f, zoneTrace.getWidth());
    for (size_t i = 0; i < n; ++i)
    {
        const double f0 = 20.0f * std::pow(1000.0f, (float) i / w);
        const double f1 = 20.0f * std::pow(1000.0f, (float) (i + 1) / w);
        const double b0 = f0 * tailleFft / fs, b1 = f1 * tailleFft / fs;
        double m = 0.0;
        if (b1 - b0 < 1.0)
        {
            const double u = std::min(2046.0, std::max(1.0, std::sqrt(f0 * f1) * tailleFft / fs));
            const int k = (int) u;
            const double d = u - k;
            const double a = tampon[(size_t) k], b = tampon[(size_t) k + 1];
            m = std::sqrt(a * a * (1.0 - d) + b * b * d);
        }
        else
        {
            const int j0 = std::min(2047, std::max(1, (int) std::floor(b0)));
            const int j1 = std::min(2047, std::max(1, (int) std::ceil(b1)));
            for (int j = j0; j <= j1; ++j)
                m = std::max(m, (double) tampon[(size_t) j]);
        }
        cible[i] = std::max(plancherSpectre, (float) (20.0 * std::log10(m / 1024.0 + 1e-9)));
    }
    if (n > 0)
    {
        const size_t dernier = n - 1;
        for (size_t j = 0; j < n; ++j)
        {
            const float lisse = 0.25f * cible[j == 0 ? 0 : j - 1] + 0.5f * cible[j]
                                + 0.25f * cible[std::min(j + 1, dernier)];
            spectre[j] = std::max(spectre[j] - chuteParTic, lisse);
        }
    }
    return true;
}

void MultibandeEditor::Ecran::calculerReponses(const double coupures[3], int mode, double frequence)
{
    const auto n = (std::int32_t) spectre.size();
    if (n == cleReponses.colonnes && mode == cleReponses.mode && frequence == cleReponses.frequence
        && coupures[0] == cleReponses.coupures[0] && coupures[1] == cleReponses.coupures[1]
        && coupures[2] == cleReponses.coupures[2])
        return;

    ++calculsReponses;
    const float w = std::max(1.0f, zoneTrace.getWidth());
    for (auto& r : reponses)
        r.resize((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double fi = 20.0f * std::pow(1000.0f, ((float) i + 0.5f) / w);
        for (int k = 0; k < 4; ++k)
            reponses[(size_t) k][(size_t) i] = reponseBande(k, fi, coupures, frequence, mode);
    }
    cleReponses.colonnes = n;
    cleReponses.mode = mode;
    cleReponses.frequence = frequence;
    for (int k = 0; k < 3; ++k)
        cleReponses.coupures[k] = coupures[k];
}

float MultibandeEditor::Ecran::hautEtiquette(int k, const float x[3]) const
{
    const auto rangees = rangeesEtiquettes(x);
    return zoneTrace.getBottom() - 16.0f - 23.0f * (float) rangees[(size_t) k] - 9.5f;
}

int MultibandeEditor::Ecran::poigneeSous(juce::Point<float> p)
{
    if (p.x < 0.0f || p.y < 0.0f || p.x >= (float) getWidth() || p.y >= (float) getHeight())
        return -1;
    const auto c = coupuresEffectives(processeur.prendreInstantane(), frequenceCourante());
    const float x[3] = { xDeFrequence((float) c[0]), xDeFrequence((float) c[1]), xDeFrequence((float) c[2]) };
    float meilleur = 9.0f;
    int resultat = -1;
    for (int k = 0; k < 3; ++k)
    {
        const juce::Rectangle<float> boite(x[k] - 34.0f, hautEtiquette(k, x) - 2.0f, 68.0f, 23.0f);
        if (boite.contains(p))
            return k;
        const float d = std::abs(p.x - x[k]);
        if (p.y >= zoneTrace.getY() && p.y <= zoneTrace.getBottom() && d < meilleur)
        {
            meilleur = d;
            resultat = k;
        }
    }
    return resultat;
}

int MultibandeEditor::Ecran::bandeSous(juce::Point<float> p)
{
    const auto c = coupuresEffectives(processeur.prendreInstantane(), frequenceCourante());
    return bandeDeFrequence((double) frequenceDeX(p.x), c);
}

void MultibandeEditor::Ecran::mouseMove(const juce::MouseEvent& e)
{
    const int h = poigneeSous(e.position);
    if (h >= 0)
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    else if (zoneTrace.contains(e.position))
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
    if (h != poigneeSurvolee)
    {
        poigneeSurvolee = h;
        repaint();
    }
}

void MultibandeEditor::Ecran::mouseExit(const juce::MouseEvent&)
{
    if (poigneeSurvolee >= 0)
    {
        poigneeSurvolee = -1;
        repaint();
    }
}

void MultibandeEditor::Ecran::mouseDown(const juce::MouseEvent& e)
{
    poigneeTiree = poigneeSous(e.position);
    parametreTire = -1;
    if (poigneeTiree >= 0)
    {
        parametreTire = parametresDesCoupures(processeur.prendreInstantane())[(size_t) poigneeTiree];
        if (auto& a = attachementsCoupures[(size_t) parametreTire])
            a->beginGesture();
        return;
    }
    if (zoneTrace.contains(e.position) && surClicBande)
        surClicBande(bandeSous(e.position));
}

void MultibandeEditor::Ecran::mouseDrag(const juce::MouseEvent& e)
{
    if (poigneeTiree < 0 || parametreTire < 0)
        return;
    const double fs = frequenceCourante();
    const auto c = coupuresEffectives(processeur.prendreInstantane(), fs);
    const double v = limiterCoupure(poigneeTiree, (double) frequenceDeX(e.position.x), c, fs);
    if (auto& a = attachementsCoupures[(size_t) parametreTire])
        a->setValueAsPartOfGesture((float) v);
}

void MultibandeEditor::Ecran::mouseUp(const juce::MouseEvent&)
{
    if (poigneeTiree >= 0 && parametreTire >= 0)
        if (auto& a = attachementsCoupures[(size_t) parametreTire])
            a->endGesture();
    poigneeTiree = -1;
    parametreTire = -1;
}

void MultibandeEditor::Ecran::mouseDoubleClick(const juce::MouseEvent& e)
{
    const int h = poigneeSous(e.position);
    if (h < 0)
        return;
    // The handle goes back to its own starting place, through the parameter
    // that holds it.
    const int p = parametresDesCoupures(processeur.prendreInstantane())[(size_t) h];
    if (auto& a = attachementsCoupures[(size_t) p])
        a->setValueAsCompleteGesture((float) defautsCoupures[h]);
}

// ---- Painting ---------------------------------------------------------------

namespace
{

const juce::Colour brunFonce(0xFF5A4522);
const juce::Colour creme(0xFFF8EDD3);

juce::Colour avecAlpha(juce::Colour c, int alpha) { return c.withAlpha((juce::uint8) alpha); }

juce::String texteFrequenceGraduation(int f)
{
    return f < 1000 ? juce::String(f) : juce::String(f / 1000) + "k";
}

// A pill-shaped banner with its text centred.
void dessinerBandeau(juce::Graphics& g, juce::Rectangle<float> boite, const juce::Font& f, const juce::String& texte,
                     juce::Colour fond, juce::Colour contour, juce::Colour encre)
{
    const float rayon = boite.getHeight() / 2.0f;
    g.setColour(fond);
    g.fillRoundedRectangle(boite, rayon);
    g.setColour(contour);
    g.drawRoundedRectangle(boite.getX() + 0.5f, boite.getY() + 0.5f, std::max(0.0f, boite.getWidth() - 1.0f),
                           boite.getHeight() - 1.0f, rayon, 1.0f);
    g.setFont(f);
    g.setColour(encre);
    g.drawText(texte, boite, juce::Justification::centred, true);
}

// Columns a stroke can reach beyond its last point (a mitre reaches three
// widths); paths for one band stop this far outside the band's clip, so that
// what shows inside the clip is exactly the whole path's.
constexpr int margeColonnes = 8;

// The band's clip and the columns of the plot its paths need.
struct ColonnesBande
{
    juce::Rectangle<int> clip;
    int debut = 0;
    int fin = -1;
};

ColonnesBande colonnesBande(int k, const float xs[5], float y0, float h, int colonnes)
{
    ColonnesBande c;
    c.clip = juce::Rectangle<int>(juce::roundToInt(xs[k]), juce::roundToInt(y0), juce::roundToInt(xs[k + 1] - xs[k]),
                                  juce::roundToInt(h));
    c.debut = std::max(0, c.clip.getX() - (int) std::ceil(xs[0]) - margeColonnes);
    c.fin = std::min(colonnes - 1, c.clip.getRight() - (int) std::floor(xs[0]) + margeColonnes);
    return c;
}

// Band k's spectrum fill: its colour from 0.3 at 30 % of the plot's height
// down to 0.03 at its bottom.
juce::FillType degradeSpectre(const Palette& pal, int k, float y0, float h)
{
    return juce::FillType(juce::ColourGradient(pal.bandes[k].withAlpha(0.3f), 0.0f, y0 + 0.3f * h,
                                               pal.bandes[k].withAlpha(0.03f), 0.0f, y0 + h, false));
}

// A point between two others at the very same height adds nothing to a line
// through them: leaving it out keeps the shape and spares the rasteriser (the
// gain curve is flat wherever no band reduces).
bool auMilieuDUnPalier(const std::vector<float>& y, int i, int debut, int fin)
{
    return i > debut && i < fin && y[(size_t) i - 1] == y[(size_t) i] && y[(size_t) i + 1] == y[(size_t) i];
}

// The open line through (x0 + i, y[i]) for the given columns.
juce::Path ligneColonnes(const std::vector<float>& y, int debut, int fin, float x0)
{
    juce::Path p;
    p.preallocateSpace(3 * (fin - debut + 1) + 3);
    for (int i = debut; i <= fin; ++i)
    {
        if (i == debut)
            p.startNewSubPath(x0 + (float) i, y[(size_t) i]);
        else if (!auMilieuDUnPalier(y, i, debut, fin))
            p.lineTo(x0 + (float) i, y[(size_t) i]);
    }
    return p;
}

// The same line closed down to a base line, at the plot's edges (x0 and
// x0 + w) where the columns reach them.
juce::Path aireColonnes(const std::vector<float>& y, int debut, int fin, float x0, float w, float base)
{
    const int dernier = (int) y.size() - 1;
    juce::Path p;
    p.preallocateSpace(3 * (fin - debut + 1) + 9);
    p.startNewSubPath(debut == 0 ? x0 : x0 + (float) debut, base);
    for (int i = debut; i <= fin; ++i)
        if (!auMilieuDUnPalier(y, i, debut, fin))
            p.lineTo(x0 + (float) i, y[(size_t) i]);
    p.lineTo(fin == dernier ? x0 + w : x0 + (float) fin, base);
    p.closeSubPath();
    return p;
}

// An area between a line and a base and the line itself, once per band in
// that band's paint, each over the band's columns only and under its clip.
template <typename Remplissage, typename CouleurTrait>
void dessinerParBande(juce::Graphics& g, const float xs[5], juce::Rectangle<float> trace, const std::vector<float>& y,
                      float base, const juce::PathStrokeType& trait, Remplissage remplissage, CouleurTrait couleurTrait)
{
    const int n = (int) y.size();
    for (int k = 0; k < 4; ++k)
    {
        const auto b = colonnesBande(k, xs, trace.getY(), trace.getHeight(), n);
        if (b.debut > b.fin)
            continue;
        juce::Graphics::ScopedSaveState etat(g);
        g.reduceClipRegion(b.clip);
        if (g.isClipEmpty())
            continue;
        g.setFillType(remplissage(k));
        g.fillPath(aireColonnes(y, b.debut, b.fin, trace.getX(), trace.getWidth(), base));
        g.setColour(couleurTrait(k));
        g.strokePath(ligneColonnes(y, b.debut, b.fin, trace.getX()), trait);
    }
}

// One band's label box in the plot; absent when the band is too narrow.
struct EtiquetteBande
{
    bool montree = false;
    bool etroit = false;
    float x = 0.0f;
    float y = 0.0f;
    float largeur = 0.0f;
};

EtiquetteBande etiquetteBande(int k, const float xs[5], float y0)
{
    EtiquetteBande e;
    const float largeur = xs[k + 1] - xs[k];
    e.etroit = largeur < 104.0f;
    e.largeur = std::min(112.0f, largeur - (e.etroit ? 6.0f : 10.0f));
    e.montree = e.largeur >= 26.0f;
    e.x = (xs[k] + xs[k + 1]) / 2.0f - e.largeur / 2.0f;
    e.y = y0 + 6.0f;
    return e;
}

// Where a band label writes its reduction.
juce::Rectangle<int> zoneValeur(const EtiquetteBande& e)
{
    return { juce::roundToInt(e.x), juce::roundToInt(e.y + 16.0f), juce::roundToInt(e.largeur), 16 };
}

juce::Rectangle<int> autour(juce::Rectangle<float> r)
{
    return r.expanded(2.0f).getSmallestIntegerContainer();
}

// Each rectangle a tick repaints costs the renderer and the window system a
// fixed price (a clip intersection per path, a clear and a blit) on top of
// its pixels, which at small sizes outweighs the pixels. Two rectangles
// become their bounding box when that box holds fewer pixels than the two
// plus that price.
// About a 35 px square: the price of one rectangle measured at scale 1, kept
// small so that the zones still hug the rows the lines crossed.
constexpr int prixParZone = 1200;

std::vector<juce::Rectangle<int>> fusionner(std::vector<juce::Rectangle<int>> zones, int prix)
{
    const auto aire = [](juce::Rectangle<int> r) { return (long) r.getWidth() * (long) r.getHeight(); };
    for (bool fusion = true; fusion;)
    {
        fusion = false;
        for (size_t i = 0; i < zones.size() && !fusion; ++i)
            for (size_t j = i + 1; j < zones.size() && !fusion; ++j)
            {
                const auto u = zones[i].getUnion(zones[j]);
                if (aire(u) <= aire(zones[i]) + aire(zones[j]) + prix)
                {
                    zones[i] = u;
                    zones.erase(zones.begin() + (std::ptrdiff_t) j);
                    fusion = true;
                }
            }
    }
    return zones;
}

} // namespace

bool MultibandeEditor::Ecran::spectreVisible() const
{
    return std::any_of(spectre.begin(), spectre.end(), [](float v) { return v > -90.0f; });
}

MultibandeEditor::Ecran::EtenduesSpectre MultibandeEditor::Ecran::etendueSpectre() const
{
    const float y0 = zoneTrace.getY(), h = zoneTrace.getHeight(), bas = y0 + h;
    return etenduesParTranche((int) spectre.size(), [&](int i) {
        return bas - h * juce::jlimit(0.0f, 1.0f, (spectre[(size_t) i] + 96.0f) / 90.0f);
    });
}

template <typename Y>
MultibandeEditor::Ecran::EtenduesSpectre MultibandeEditor::Ecran::etenduesParTranche(int n, Y y)
{
    // Below a line's lowest point in a slice, its fill covers every column of
    // the slice whole, the same from one tick to the next; above its highest,
    // nothing is drawn. Each slice also counts two columns on either side,
    // which a stroke's joints reach into.
    EtenduesSpectre etendues {};
    for (int t = 0; t < tranchesSpectre; ++t)
    {
        const auto c = colonnesTranche(t, n);
        const int debut = std::max(0, c.getStart() - 2), fin = std::min(n, c.getEnd() + 2);
        if (debut >= fin)
            continue;
        float haut = y(debut), bas = haut;
        for (int i = debut + 1; i < fin; ++i)
        {
            const float v = y(i);
            haut = std::min(haut, v);
            bas = std::max(bas, v);
        }
        etendues[(size_t) t] = { haut, bas };
    }
    return etendues;
}

juce::Range<int> MultibandeEditor::Ecran::colonnesTranche(int t, int colonnes)
{
    return { t * colonnes / tranchesSpectre, (t + 1) * colonnes / tranchesSpectre };
}

MultibandeEditor::Ecran::EtenduesSpectre MultibandeEditor::Ecran::etendueCourbe(const Instantane& inst)
{
    // The curve's fill reaches from the curve to the 0 dB line, so between
    // two ticks a column changes only between its old and new heights.
    calculerCourbe(inst);
    return etenduesParTranche((int) yCourbe.size(), [this](int i) { return yCourbe[(size_t) i]; });
}

juce::RectangleList<int> MultibandeEditor::Ecran::zonesAnimees(const Instantane& inst, bool reductionsChangees)
{
    const bool visible = spectreVisible();
    const auto spectreMaintenant = etendueSpectre();
    const auto courbeMaintenant = reductionsChangees ? etendueCourbe(inst) : derniereCourbe;
    const auto rangees = [this](juce::Range<float> r) {
        return juce::Rectangle<float>(zoneTrace.getX(), r.getStart(), zoneTrace.getWidth(), r.getLength())
            .getSmallestIntegerContainer()
            .expanded(3);
    };
    const auto colonneDeDroite = [this](juce::Range<float> r) {
        return juce::Rectangle<float>(zoneTrace.getRight() - 2.0f, r.getStart(), 2.0f, r.getLength())
            .getSmallestIntegerContainer()
            .expanded(3);
    };

    // Per slice of columns, the rows between the spectrum's old and new
    // extents there, and when the reductions moved, those between the gain
    // curve's. The slices' rectangles abut without overlapping, so that they
    // stay few: the renderer's cost grows with the number of rectangles it
    // clips to. The hint shows or goes when sound starts or stops, anywhere
    // in the plot.
    std::vector<juce::Rectangle<int>> zones;
    if (visible != dernierVisible)
        zones.push_back(getLocalBounds());
    else
    {
        const int n = (int) spectre.size();
        const bool courbe = reductionsChangees && !yCourbe.empty();
        juce::Range<float> spectreTout;
        for (int t = 0; t < tranchesSpectre; ++t)
        {
            const auto c = colonnesTranche(t, n);
            if (c.isEmpty())
                continue;
            const auto r = spectreMaintenant[(size_t) t].getUnionWith(derniereSpectre[(size_t) t]);
            spectreTout = t == 0 ? r : spectreTout.getUnionWith(r);
            const int gauche = t == 0 ? (int) std::floor(zoneTrace.getX()) - 3
                                      : (int) std::floor(zoneTrace.getX()) + c.getStart();
            const int droite = t == tranchesSpectre - 1 ? (int) std::ceil(zoneTrace.getRight()) + 3
                                                        : (int) std::floor(zoneTrace.getX()) + c.getEnd();
            const auto tranche = [&](juce::Rectangle<int> lignes) {
                return juce::Rectangle<int>(gauche, lignes.getY(), droite - gauche, lignes.getHeight());
            };
            const auto lignes = rangees(r);
            if (!courbe)
            {
                zones.push_back(tranche(lignes));
                continue;
            }
            // Where the spectrum's rows and the curve's touch, one rectangle
            // covers both.
            const auto lignesCourbe =
                rangees(courbeMaintenant[(size_t) t].getUnionWith(derniereCourbe[(size_t) t]));
            if (lignes.getY() <= lignesCourbe.getBottom() && lignesCourbe.getY() <= lignes.getBottom())
                zones.push_back(tranche(lignes.getUnion(lignesCourbe)));
            else
            {
                zones.push_back(tranche(lignes));
                zones.push_back(tranche(lignesCourbe));
            }
        }
        // The fill closes with a slant from the last point down to the
        // plot's right corner, which the last column shows down to the bottom.
        zones.push_back(colonneDeDroite({ spectreTout.getStart(), zoneTrace.getBottom() }));
        if (courbe)
        {
            // The same for the curve's fill, from its last point to the 0 dB line.
            const float yZero = zoneTrace.getY() + 0.25f * zoneTrace.getHeight();
            const auto derniere = (size_t) tranchesSpectre - 1;
            zones.push_back(colonneDeDroite(courbeMaintenant[derniere]
                                          .getUnionWith(derniereCourbe[derniere])
                                          .getUnionWith(yZero)));
            // The reductions written in the band labels.
            const auto c = coupuresEffectives(inst, frequenceCourante());
            const float xs[5] = { zoneTrace.getX(), xDeFrequence((float) c[0]), xDeFrequence((float) c[1]),
                                  xDeFrequence((float) c[2]), zoneTrace.getRight() };
            for (int k = 0; k < 4; ++k)
                if (const auto e = etiquetteBande(k, xs, zoneTrace.getY()); e.montree)
                    zones.push_back(zoneValeur(e).expanded(2));
        }
    }
    retenirEtendues(visible, spectreMaintenant, courbeMaintenant);
    juce::RectangleList<int> liste;
    for (const auto& z : fusionner(std::move(zones), prixParZone))
        if (!z.isEmpty())
            liste.add(z);
    return liste;
}

void MultibandeEditor::Ecran::retenirEtendues(bool visible, const EtenduesSpectre& spectreAffiche,
                                              const EtenduesSpectre& courbeAffichee)
{
    dernierVisible = visible;
    derniereSpectre = spectreAffiche;
    derniereCourbe = courbeAffichee;
}

void MultibandeEditor::Ecran::repeindreTout(const Instantane& inst)
{
    retenirEtendues(spectreVisible(), etendueSpectre(), etendueCourbe(inst));
    repaint();
}

void MultibandeEditor::Ecran::paint(juce::Graphics& g)
{
    const Palette& pal = *paletteCourante;
    const float W = (float) getWidth(), H = (float) getHeight();

    // This paint's values.
    const Instantane inst = processeur.prendreInstantane();
    const double fs = frequenceCourante();
    const auto c = coupuresEffectives(inst, fs);
    const int sel = bandeChoisie ? juce::jlimit(0, 3, bandeChoisie()) : 0;
    int solos = 0, contournees = 0;
    for (int k = 0; k < 4; ++k)
    {
        solos |= inst.bandes[k].solo ? 1 << k : 0;
        contournees |= inst.bandes[k].bypass ? 1 << k : 0;
    }
    const float x0 = zoneTrace.getX(), y0 = zoneTrace.getY(), w = zoneTrace.getWidth(), h = zoneTrace.getHeight();
    const float bas = y0 + h;
    const float xs[5] = { x0, xDeFrequence((float) c[0]), xDeFrequence((float) c[1]), xDeFrequence((float) c[2]),
                          x0 + w };
    const double coupures[3] = { c[0], c[1], c[2] };
    calculerReponses(coupures, inst.phase, fs);

    const float s = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pw = juce::roundToInt(W * s), ph = juce::roundToInt(H * s);
    if (pw < 1 || ph < 1)
        return;

    auto yNiveau = [&](float L) { return bas - h * juce::jlimit(0.0f, 1.0f, (L + 96.0f) / 90.0f); };

    // 1-7, 13, 14. Everything under the spectrum, and the legend and caption
    // above the plot, move only with the crossovers, the selected band, the
    // mode or the size: one opaque layer that also holds the window's
    // background behind the rounded corners.
    auto* editeur = dynamic_cast<MultibandeEditor*>(getParentComponent());
    const juce::Image* fondFenetre = editeur != nullptr ? editeur->fondAEchelle(s) : nullptr;
    const CleCalque cleFond { { s, W, H, xs[1], xs[2], xs[3], (double) sel, (double) inst.phase },
                              &pal,
                              fondFenetre != nullptr ? fondFenetre->getPixelData() : nullptr };
    if (!(cleFond == fondEcran.cle) || !fondEcran.image.isValid())
    {
        std::unique_ptr<juce::Graphics> gf;
        fondEcran.image = nouveauCalque(pw, ph, fondFenetre != nullptr, gf);
        if (fondFenetre != nullptr)
            gf->drawImageAt(*fondFenetre, -juce::roundToInt((float) getX() * s), -juce::roundToInt((float) getY() * s));
        gf->addTransform(juce::AffineTransform::scale(s));
        dessinerFond(*gf, inst, xs, sel);
        fondEcran.cle = cleFond;

        // The same layer with each band's gradient already blended over the
        // whole plot under the band's clip: the spectrum's fill is then a
        // copy of this layer's pixels under the line instead of a gradient
        // blended at every paint. Where the fill covers part of a pixel, the
        // copy is mixed in by the same coverage, which gives the same colour.
        std::unique_ptr<juce::Graphics> gp;
        pleinEcran.image = nouveauCalque(pw, ph, fondFenetre != nullptr, gp);
        gp->drawImageAt(fondEcran.image, 0, 0);
        gp->addTransform(juce::AffineTransform::scale(s));
        const int colonnes = (int) spectre.size();
        for (int k = 0; k < 4; ++k)
        {
            const auto b = colonnesBande(k, xs, y0, h, colonnes);
            juce::Graphics::ScopedSaveState etat(*gp);
            gp->reduceClipRegion(b.clip);
            gp->setFillType(degradeSpectre(pal, k, y0, h));
            gp->fillRect(zoneTrace);
        }
        pleinEcran.cle = cleFond;
    }
    {
        juce::Graphics::ScopedSaveState etat(g);
        poserCalque(g, fondEcran.image, s, g.getClipBounds());
    }

    // 8. Spectrum: for each band, the filled and the open path over that
    // band's columns only, under the band's clip; the fill takes its pixels
    // from the layer that holds the band gradients.
    bool visible = false;
    const int n = (int) spectre.size();
    if (n > 0)
    {
        yTrace.resize((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            yTrace[(size_t) i] = yNiveau(spectre[(size_t) i]);
            visible = visible || spectre[(size_t) i] > -90.0f;
        }
        const juce::FillType remplissage(pleinEcran.image, juce::AffineTransform::scale(1.0f / s));
        dessinerParBande(g, xs, zoneTrace, yTrace, bas, juce::PathStrokeType(1.1f),
                         [&](int) { return remplissage; },
                         [&](int k) { return pal.bandes[k].withAlpha(0.55f).interpolatedWith(pal.spectre, 0.35f); });
    }

    // 9. Live gain curve.
    dessinerCourbeGain(g, inst, xs);

    // 10-12, 15, 16. What lies over the curves but only moves with the
    // settings, the hovered handle and whether sound shows: a transparent
    // layer, blitted only where it holds something.
    const CleCalque cleDessus { { s, W, H, c[0], c[1], c[2], (double) sel, (double) solos, (double) poigneeSurvolee,
                                  (double) poigneeTiree, inst.delta ? 1.0 : 0.0, visible ? 1.0 : 0.0 },
                                &pal,
                                nullptr };
    if (!(cleDessus == dessusEcran.cle) || !dessusEcran.image.isValid())
    {
        std::unique_ptr<juce::Graphics> gd;
        dessusEcran.image = nouveauCalque(pw, ph, false, gd);
        gd->addTransform(juce::AffineTransform::scale(s));
        zonesDessus.clear();
        dessinerDessus(*gd, inst, c, xs, sel, visible);
        dessusEcran.cle = cleDessus;
    }
    // The list holds no overlapping rectangles, so no pixel is blended twice.
    const auto peinte = g.getClipBounds();
    for (const auto& zone : zonesDessus)
        if (zone.intersects(peinte))
        {
            juce::Graphics::ScopedSaveState etat(g);
            poserCalque(g, dessusEcran.image, s, zone.getIntersection(peinte));
        }

    // 12, last step. Each band's reduction, which moves with every tick.
    for (int k = 0; k < 4; ++k)
    {
        const auto e = etiquetteBande(k, xs, y0);
        if (!e.montree)
            continue;
        const float r = reductions != nullptr ? reductions[k] : 0.0f;
        const bool contournee = (contournees >> k & 1) != 0;
        juce::String valeur;
        if (contournee)
            valeur = e.etroit ? "BYP" : "BYPASS";
        else if (e.etroit)
            valeur = r > 0.05f ? signeMoins() + juce::String(r, 1).replaceCharacter('.', ',') : juce::String("0");
        else
            valeur = formaterReduction(r);
        g.setColour(!contournee && r > 0.05f ? pal.texte : pal.texteDiscret);
        g.setFont(policeChiffres(e.etroit ? 10.5f : 12.0f, juce::Font::bold));
        g.drawFittedText(valeur, zoneValeur(e), juce::Justification::centred, 1, 0.6f);
    }
}

void MultibandeEditor::Ecran::dessinerFond(juce::Graphics& g, const Instantane& inst, const float xs[5], int sel)
{
    const Palette& pal = *paletteCourante;
    const float W = (float) getWidth(), H = (float) getHeight();
    const float x0 = zoneTrace.getX(), y0 = zoneTrace.getY(), w = zoneTrace.getWidth(), h = zoneTrace.getHeight();
    const float bas = y0 + h;
    auto yNiveau = [&](float L) { return bas - h * juce::jlimit(0.0f, 1.0f, (L + 96.0f) / 90.0f); };
    auto yGain = [&](float G) { return y0 + h * juce::jlimit(0.0f, 1.0f, (6.0f - G) / 24.0f); };

    // 1. Background and outline.
    g.setGradientFill(juce::ColourGradient(pal.ecranHaut, 0.0f, 0.0f, pal.ecranBas, 0.0f, H, false));
    g.fillRoundedRectangle(0.0f, 0.0f, W, H, 10.0f);
    g.setColour(pal.bordure);
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(0.0f, W - 1.0f), std::max(0.0f, H - 1.0f), 10.0f, 1.0f);

    // 3. Band zones.
    for (int k = 0; k < 4; ++k)
    {
        g.setColour(pal.bandes[k].withAlpha(k == sel ? 0.075f : 0.02f));
        g.fillRect(juce::Rectangle<float>(xs[k], y0, xs[k + 1] - xs[k], h));
    }

    // 4-5. Frequency scale.
    g.setFont(police(10.0f, juce::Font::plain));
    for (int f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const float x = xDeFrequence((float) f);
        g.setColour(pal.grille);
        g.drawVerticalLine(juce::roundToInt(x), y0, bas);
        g.setColour(pal.graduation);
        g.drawText(texteFrequenceGraduation(f), juce::Rectangle<float>(x - 20.0f, bas + 4.0f, 40.0f, 13.0f),
                   juce::Justification::centred, true);
    }

    // 6. Spectrum level labels.
    g.setColour(pal.graduationFaible);
    for (int L : { -20, -40, -60, -80 })
        g.drawText(signeMoins() + juce::String(-L),
                   juce::Rectangle<float>(x0 - 42.0f, yNiveau((float) L) - 7.0f, 34.0f, 13.0f),
                   juce::Justification::centredRight, true);

    // 7. Gain scale.
    const std::pair<int, juce::String> gains[] = {
        { 6, "+6" }, { 0, "0 dB" }, { -6, signeMoins() + "6" }, { -12, signeMoins() + "12" }
    };
    for (const auto& [G, texte] : gains)
    {
        const float yG = yGain((float) G);
        if (w > 0.0f)
        {
            g.setColour(G == 0 ? pal.ligneZero : pal.grille);
            g.fillRect(x0, (float) juce::roundToInt(yG), w, 1.0f);
        }
        g.setColour(G == 0 ? pal.etiquetteZero : pal.etiquetteGain);
        g.drawText(texte, juce::Rectangle<float>(x0 + w + 5.0f, yG - 7.0f, 40.0f, 13.0f),
                   juce::Justification::centredLeft, true);
    }

    // 13. Legend (above the plot, so nothing is ever drawn over it).
    juce::Rectangle<float> zone(16.0f, 10.0f, W - 32.0f, 16.0f);
    dessinerLegende(g, zone, pal.spectre, texteDepuis("le son qui sort"), false);
    dessinerLegende(g, zone, pal.accentFort,
                    texteDepuis("le gain de chaque bande, en direct (il s'enfonce de la réduction)"), true);

    // 14. Mode caption.
    g.setColour(pal.texteDiscret);
    g.setFont(police(11.0f, juce::Font::plain));
    g.drawText(texteDepuis(inst.phase == 1 ? "séparation Linear Phase" : "séparation Zero Latency"),
               juce::Rectangle<float>(16.0f, 10.0f, W - 32.0f, 16.0f), juce::Justification::centredRight, true);
}

void MultibandeEditor::Ecran::dessinerDessus(juce::Graphics& g, const Instantane& inst, const std::array<double, 3>& c,
                                             const float xs[5], int sel, bool visible)
{
    const Palette& pal = *paletteCourante;
    const float x0 = zoneTrace.getX(), y0 = zoneTrace.getY(), w = zoneTrace.getWidth(), h = zoneTrace.getHeight();

    // 10. Bands left out by a solo are dimmed.
    bool soloActif = false;
    for (const auto& b : inst.bandes)
        soloActif = soloActif || b.solo;
    if (soloActif)
    {
        g.setColour(pal.ecranBas.withAlpha(0.62f));
        for (int k = 0; k < 4; ++k)
            if (!inst.bandes[k].solo)
            {
                const juce::Rectangle<float> zone(xs[k], y0, xs[k + 1] - xs[k], h);
                g.fillRect(zone);
                zonesDessus.add(autour(zone));
            }
    }

    // 11. Crossover lines and their labels.
    const float xc[3] = { xs[1], xs[2], xs[3] };
    for (int k = 0; k < 3; ++k)
    {
        const bool actif = k == poigneeSurvolee || k == poigneeTiree;
        const float xk = xc[k], yk = hautEtiquette(k, xc);
        const float tirets[2] = { 4.0f, 3.0f };
        g.setColour(pal.accent.withAlpha(actif ? 0.95f : 0.55f));
        g.drawDashedLine(juce::Line<float>(xk, y0, xk, yk - 1.0f), tirets, 2, actif ? 1.6f : 1.1f, 0);
        g.setColour(actif ? brunFonce : avecAlpha(pal.ecranHaut, 240));
        g.fillRoundedRectangle(xk - 32.0f, yk, 64.0f, 19.0f, 9.5f);
        g.setColour(pal.accent.withAlpha(actif ? 1.0f : 0.7f));
        g.drawRoundedRectangle(xk - 31.5f, yk + 0.5f, 63.0f, 18.0f, 9.5f, 1.0f);
        g.setFont(policeChiffres(10.5f, juce::Font::bold));
        g.setColour(actif ? creme : pal.accent);
        g.drawText(formaterFrequence(c[(size_t) k]), juce::Rectangle<float>(xk - 32.0f, yk, 64.0f, 19.0f),
                   juce::Justification::centred, true);
        zonesDessus.add(autour(juce::Rectangle<float>(xk - 1.0f, y0, 2.0f, std::max(0.0f, yk - y0))));
        zonesDessus.add(autour(juce::Rectangle<float>(xk - 32.0f, yk, 64.0f, 19.0f)));
    }

    // 12. One label per band: its box and name (the reduction is drawn over
    // it at every paint).
    static const char* const nomsLongs[4] = { "LOW", "LOW MID", "HIGH MID", "HIGH" };
    static const char* const nomsCourts[4] = { "LO", "LM", "HM", "HI" };
    for (int k = 0; k < 4; ++k)
    {
        const auto e = etiquetteBande(k, xs, y0);
        if (!e.montree)
            continue;
        const float x = e.x, y = e.y, lw = e.largeur;
        const bool choisie = k == sel;
        g.setColour(avecAlpha(pal.ecranHaut, 240));
        g.fillRoundedRectangle(x, y, lw, 34.0f, 6.0f);
        if (choisie)
        {
            g.setColour(avecAlpha(pal.bandes[k], 56));
            g.fillRoundedRectangle(x, y, lw, 34.0f, 6.0f);
        }
        g.setColour(pal.bandes[k].withAlpha(choisie ? 0.95f : 0.45f));
        g.drawRoundedRectangle(x + 0.5f, y + 0.5f, std::max(0.0f, lw - 1.0f), 33.0f, 6.0f, 1.0f);

        g.setFont(policeEspacee(9.5f));
        g.setColour(choisie ? pal.bandes[k].interpolatedWith(pal.encre, 0.55f) : pal.bandes[k]);
        g.drawFittedText(e.etroit ? nomsCourts[k] : nomsLongs[k],
                         juce::Rectangle<int>(juce::roundToInt(x), juce::roundToInt(y + 2.0f), juce::roundToInt(lw), 16),
                         juce::Justification::centred, 1, 0.7f);
        zonesDessus.add(autour(juce::Rectangle<float>(x, y, lw, 34.0f)));
    }

    const float cx = zoneTrace.getCentreX(), cy = zoneTrace.getCentreY();

    // 15. Delta banner.
    if (inst.delta)
    {
        const auto f = police(12.0f, juce::Font::bold);
        const auto texte = texteDepuis("DELTA : tu n'entends que ce que la compression retire");
        const float bw = f.getStringWidthFloat(texte) + 28.0f;
        const juce::Rectangle<float> boite(cx - bw / 2.0f, cy - 12.0f, bw, 24.0f);
        dessinerBandeau(g, boite, f, texte, brunFonce.withAlpha(0.94f), pal.accent, pal.texteBandeau);
        zonesDessus.add(autour(boite));
    }

    // 16. Hint while nothing is heard.
    if (!visible)
    {
        const auto f = police(13.0f, juce::Font::plain);
        const auto texte = texteDepuis("Joue ton mix : chaque bande s'allume dans sa couleur.");
        const float bw = f.getStringWidthFloat(texte) + 36.0f;
        const juce::Rectangle<float> boite(x0 + w / 2.0f - bw / 2.0f, y0 + 0.62f * h - 15.0f, bw, 30.0f);
        dessinerBandeau(g, boite, f, texte, pal.ecranHaut, pal.contour, pal.texteSecondaire);
        zonesDessus.add(autour(boite));
    }
}

void MultibandeEditor::Ecran::calculerCourbe(const Instantane& inst)
{
    const int n = (int) reponses[0].size();
    const float y0 = zoneTrace.getY(), h = zoneTrace.getHeight();

    bool soloActif = false;
    for (const auto& b : inst.bandes)
        soloActif = soloActif || b.solo;
    const double mixF = juce::jlimit(0.0, 1.0, (double) inst.mix / 100.0);
    double G[4];
    for (int k = 0; k < 4; ++k)
    {
        const auto& b = inst.bandes[k];
        const double r = reductions != nullptr ? (double) reductions[k] : 0.0;
        const double gk = b.bypass ? 1.0 : std::pow(10.0, ((double) b.gain - r) / 20.0);
        const double sk = soloActif && !b.solo ? 0.0 : 1.0;
        G[k] = ((gk - 1.0) * mixF + 1.0) * sk;
    }

    yCourbe.resize((size_t) n);
    for (int j = 0; j < n; ++j)
    {
        std::complex<double> somme;
        for (int k = 0; k < 4; ++k)
            somme += G[k] * reponses[(size_t) k][(size_t) j];
        const double dB = 20.0 * std::log10(std::max(std::abs(somme), 1e-6));
        yCourbe[(size_t) j] = y0 + h * juce::jlimit(0.0f, 1.0f, (6.0f - (float) dB) / 24.0f);
    }
}

void MultibandeEditor::Ecran::dessinerCourbeGain(juce::Graphics& g, const Instantane& inst, const float xs[5])
{
    if (reponses[0].empty())
        return;
    const Palette& pal = *paletteCourante;
    const float y0 = zoneTrace.getY(), h = zoneTrace.getHeight();
    calculerCourbe(inst);
    dessinerParBande(g, xs, zoneTrace, yCourbe, y0 + 0.25f * h,
                     juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                     [&](int k) { return juce::FillType(avecAlpha(pal.bandes[k], 87)); },
                     [&](int k) { return pal.bandes[k].interpolatedWith(pal.encre, 0.55f); });
}

void MultibandeEditor::Ecran::dessinerLegende(juce::Graphics& g, juce::Rectangle<float>& zone, juce::Colour couleur,
                                              const juce::String& texte, bool trait)
{
    const float zx = zone.getX(), zy = zone.getY(), zw = zone.getWidth(), zh = zone.getHeight();
    const float cy = zy + zh / 2.0f;
    g.setColour(couleur);
    if (trait)
        g.fillRoundedRectangle(zx, cy - 1.5f, 12.0f, 3.0f, 1.5f);
    else
        g.fillRoundedRectangle(zx + 2.0f, cy - 4.0f, 8.0f, 8.0f, 2.0f);

    const auto f = police(11.5f, juce::Font::plain);
    g.setColour(paletteCourante->texteSecondaire);
    g.setFont(f);
    g.drawText(texte, juce::Rectangle<float>(zx + 17.0f, zy, std::max(0.0f, zx + zw - (zx + 17.0f)), zh),
               juce::Justification::centredLeft, true);
    const float utilise = std::min(zw, f.getStringWidthFloat(texte) + 35.0f);
    zone.setLeft(zx + utilise);
}
