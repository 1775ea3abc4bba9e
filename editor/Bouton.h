#pragma once

#include "editor/MultibandeEditor.h"

#include <functional>
#include <memory>

// A rotary control of one continuous parameter. Its slider handles the mouse
// and the binding but draws nothing; the knob paints itself around it.
class MultibandeEditor::Bouton : public juce::Component, public juce::SettableTooltipClient
{
public:
    Bouton(juce::AudioProcessorValueTreeState& arbre, const juce::String& identifiant, const char* titre,
           int couleur, std::function<juce::String(double)> texteValeur, const char* texteMin,
           const char* texteMax, bool bipolaire);
    ~Bouton() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The slider is the only part that receives the mouse, so it carries the tip.
    void setTooltip(const juce::String& texte) override;

    juce::Slider curseur;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attache;
    juce::String titre;
    juce::String texteMin;
    juce::String texteMax;
    int couleur = 4;
    bool bipolaire = false;
    std::function<juce::String(double)> texteValeur;

    JUCE_DECLARE_NON_COPYABLE(Bouton)
};
