#pragma once

#include "editor/ElementCliquable.h"
#include "editor/MultibandeEditor.h"

#include <functional>

// The "AUTO" button of the header: presses the processor's automatic setting
// and mirrors its state, its recording countdown and its progress.
class MultibandeEditor::BoutonAuto : public ElementCliquable
{
public:
    explicit BoutonAuto(MultibandeProcessor& processeur);
    ~BoutonAuto() override;

    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // Rebuilds the caption; repaints when something visible changed, and at
    // every call while listening or computing (that drives the pulse).
    void actualiser();

    juce::String legende() const;
    float progres() const;

    // The caption for an Auto state, the samples recorded and the recording's
    // progress (0 to 1).
    static juce::String legendePour(int etat, int position, float progres);

    std::function<void()> surClic;
    MultibandeProcessor* processeur;
    juce::String texte;
    int dernierEtat = 0;
    float dernierProgres = 0.0f;

    JUCE_DECLARE_NON_COPYABLE(BoutonAuto)
};
