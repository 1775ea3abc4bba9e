#pragma once

#include "editor/ElementCliquable.h"
#include "editor/MultibandeEditor.h"
#include "engine/Instantane.h"

#include <array>
#include <functional>

// Shows and toggles one boolean parameter; flips on a release over its track.
class MultibandeEditor::Interrupteur : public ElementCliquable
{
public:
    Interrupteur(juce::RangedAudioParameter& parametre, const char* titre, const char* sousTitre, int couleur);
    ~Interrupteur() override;

    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    juce::ParameterAttachment attache;
    juce::String titre;
    juce::String sousTitre;
    int couleur = 4;
    bool actif = false;

    JUCE_DECLARE_NON_COPYABLE(Interrupteur)
};

// A rounded push button; the editor marks the chosen one.
class MultibandeEditor::Pilule : public ElementCliquable
{
public:
    explicit Pilule(juce::String texte);
    ~Pilule() override;

    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    std::function<void()> surClic;
    bool choisie = false;
    juce::String texte;

    JUCE_DECLARE_NON_COPYABLE(Pilule)
};

// One band above the knobs: name, range, live reduction, solo badge and a
// reduction bar. A click selects the band.
class MultibandeEditor::PuceBande : public ElementCliquable
{
public:
    PuceBande(MultibandeProcessor& processeur, const float* reductions, int bande);
    ~PuceBande() override;

    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    // What a new reduction moves: the number at the top right and the bar
    // along the bottom.
    void repeindreReduction();
    juce::Rectangle<int> zoneNombre() const;
    juce::Rectangle<int> zoneBarre() const;
    // What does not move with the reduction, then the reduction's number and bar.
    void dessinerFixe(juce::Graphics& g, const Instantane& s);
    void dessinerReduction(juce::Graphics& g, const Instantane& s);

    bool choisie = false;
    std::function<void()> surClic;
    MultibandeProcessor* processeur;
    const float* reductions;
    int bande;
    // The still part at the display's scale over the window's page, and what
    // it was drawn from.
    juce::Image calque;
    std::array<double, 12> cleCalque {};
    const void* paletteCalque = nullptr;

    JUCE_DECLARE_NON_COPYABLE(PuceBande)
};
