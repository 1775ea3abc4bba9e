#pragma once

#include "tests/commun/Juce.h"

#include <memory>

// Loads the built Quorel.vst3 the way a DAW does, through the framework's
// VST3 hosting.
class Hote
{
public:
    static juce::PluginDescription description()
    {
        initialiserJuce();
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, QUOREL_BUNDLE_CONSTRUIT);
        return types.isEmpty() ? juce::PluginDescription() : *types[0];
    }

    static std::unique_ptr<juce::AudioPluginInstance> charger(double frequence = 48000.0, int bloc = 512)
    {
        initialiserJuce();
        juce::VST3PluginFormat format;
        juce::String erreur;
        auto instance = format.createInstanceFromDescription(description(), frequence, bloc, erreur);
        return instance;
    }

    // Lets the message thread deliver what the plug-in posted (latency changes).
    static void pomperMessages(int ms = 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
    }
};

// The host's side of an open editor: a top-level window holding it.
struct FenetreHote : juce::DocumentWindow
{
    explicit FenetreHote(juce::AudioProcessorEditor* editeur)
        : juce::DocumentWindow("Quorel", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar(true);
        setContentNonOwned(editeur, true);
        setVisible(true);
    }
};
