#pragma once

#include "editor/MultibandeEditor.h"

// Level and gain reduction of the selected band, from the editor's decayed
// values, with the band's threshold marked on the level column.
class MultibandeEditor::Vumetre : public juce::Component, public juce::SettableTooltipClient
{
public:
    Vumetre(MultibandeProcessor& processeur, const float* reductions);
    ~Vumetre() override;

    void paint(juce::Graphics& g) override;
    // Repaints the level column and its number, the reduction column and its
    // number, or both: what a new measure moves, nothing of the labels and
    // scales around them.
    void repeindreMesures(bool niveau, bool reduction);
    juce::Rectangle<int> zoneNiveau() const;
    juce::Rectangle<int> zoneReduction() const;

    int bande = 0;
    MultibandeProcessor* processeur;
    // Reductions at 0..3, levels at 4..7.
    const float* reductions;

    JUCE_DECLARE_NON_COPYABLE(Vumetre)
};
