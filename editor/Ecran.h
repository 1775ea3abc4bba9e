#pragma once

#include <juce_dsp/juce_dsp.h>

#include "editor/MultibandeEditor.h"
#include "engine/Instantane.h"

#include <array>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

class MultibandeProcessor;

// For each crossover as the engine sorts them (lowest first), the index of the
// parameter ("coupe" 1 to 3, here 0 to 2) that produced it. A handle drawn on a
// sorted crossover must write this parameter: writing "coupe k+1" instead would
// move another crossover whenever the parameters are out of order.
std::array<int, 3> parametresDesCoupures(const Instantane& instantane);

// Where a dragged crossover k may go: f limited between its neighbours (1.5
// apart) and 30 Hz .. min(0.45 sr, 16 kHz), rounded to whole hertz.
double limiterCoupure(int k, double f, const std::array<double, 3>& coupures, double frequence);

// The band (0..3) a frequency falls in; a crossover belongs to the band above.
int bandeDeFrequence(double f, const std::array<double, 3>& coupures);

// Row (0 or 1) of each crossover's label: close labels alternate rows.
std::array<int, 3> rangeesEtiquettes(const float x[3]);

// The spectrum screen: the output's spectrum coloured band by band, the live
// gain of every band, and one draggable handle per crossover.
class MultibandeEditor::Ecran : public juce::Component, public juce::SettableTooltipClient
{
public:
    Ecran(MultibandeProcessor& processeur, const float* reductions, std::function<int()> bandeChoisie,
          std::function<void(int)> surClicBande);
    ~Ecran() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // One analysis step from the processor's output ring; true when the
    // displayed spectrum changed.
    bool actualiserSpectre();
    // Recomputes the band responses unless they were computed for this key.
    void calculerReponses(const double coupures[3], int mode, double frequence);
    float xDeFrequence(float f) const;
    float frequenceDeX(float x) const;
    int poigneeSous(juce::Point<float> p);
    // The band under a point of the plot (no check that it lies inside).
    int bandeSous(juce::Point<float> p);
    // Top of crossover k's label and its box, given the three crossovers' x.
    float hautEtiquette(int k, const float x[3]) const;

    // What a tick must repaint: per slice of columns, the rows the spectrum
    // covered or covers, and when the reductions moved, those of the gain
    // curve, and the labels' values. Remembers what will be shown.
    juce::RectangleList<int> zonesAnimees(const Instantane& inst, bool reductionsChangees);
    // A whole repaint, after which the remembered extents are the current ones.
    void repeindreTout(const Instantane& inst);
    bool spectreVisible() const;
    // The spectrum's rows, slice of columns by slice: a tick repaints in each
    // slice only the rows where the line was or is.
    static constexpr int tranchesSpectre = 6;
    using EtenduesSpectre = std::array<juce::Range<float>, (size_t) tranchesSpectre>;
    static juce::Range<int> colonnesTranche(int tranche, int colonnes);
    EtenduesSpectre etendueSpectre() const;
    EtenduesSpectre etendueCourbe(const Instantane& inst);
    // Per slice, the rows a line y(column) spans over the slice's columns.
    template <typename Y>
    static EtenduesSpectre etenduesParTranche(int colonnes, Y y);
    void retenirEtendues(bool visible, const EtenduesSpectre& spectreAffiche, const EtenduesSpectre& courbeAffichee);
    void calculerCourbe(const Instantane& inst);
    void dessinerFond(juce::Graphics& g, const Instantane& inst, const float xs[5], int sel);
    void dessinerDessus(juce::Graphics& g, const Instantane& inst, const std::array<double, 3>& c, const float xs[5],
                        int sel, bool visible);
    void dessinerCourbeGain(juce::Graphics& g, const Instantane& inst, const float xs[5]);
    void dessinerLegende(juce::Graphics& g, juce::Rectangle<float>& zone, juce::Colour couleur,
                         const juce::String& texte, bool trait);

    struct CleReponses
    {
        std::int32_t colonnes = -1;
        std::int32_t mode = -1;
        double frequence = 0.0;
        double coupures[3] = { 0.0, 0.0, 0.0 };
    };

    // What a layer was drawn from: while it is the same, the layer is blitted.
    struct CleCalque
    {
        std::array<double, 12> valeurs {};
        const void* palette = nullptr;
        const void* source = nullptr;

        bool operator==(const CleCalque& o) const
        {
            return valeurs == o.valeurs && palette == o.palette && source == o.source;
        }
    };

    struct Calque
    {
        juce::Image image;
        CleCalque cle;
    };

    MultibandeProcessor& processeur;
    const float* reductions;
    std::function<int()> bandeChoisie;
    std::function<void(int)> surClicBande;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 3> attachementsCoupures;
    juce::dsp::FFT transformee { 12 };
    std::vector<float> fenetre;
    std::vector<float> tampon;
    std::vector<float> spectre;
    std::vector<float> cible;
    std::array<std::vector<std::complex<double>>, 4> reponses;
    CleReponses cleReponses;
    std::int32_t dernierePosition = -1;
    std::int32_t ticsImmobiles = 0;
    std::int32_t poigneeSurvolee = -1;
    std::int32_t poigneeTiree = -1;
    float dernieresReductions[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    Instantane dernierInstantane = reglagesParDefaut;
    juce::Rectangle<float> zoneTrace;
    // The parameter (0..2) the handle being dragged writes, fixed for the
    // whole gesture; −1 when no drag.
    int parametreTire = -1;
    // How many times the band responses were computed (for tests of the cache).
    int calculsReponses = 0;
    // Layers at the display's physical scale: under the curves (opaque) and
    // over them (transparent, with the rectangles where it holds something).
    Calque fondEcran;
    // The still layer with the band gradients of the spectrum's fill blended
    // over the whole plot.
    Calque pleinEcran;
    Calque dessusEcran;
    juce::RectangleList<int> zonesDessus;
    std::vector<float> yTrace;
    std::vector<float> yCourbe;
    bool dernierVisible = false;
    EtenduesSpectre derniereSpectre {};
    EtenduesSpectre derniereCourbe {};

private:
    double frequenceCourante() const;

    JUCE_DECLARE_NON_COPYABLE(Ecran)
};
