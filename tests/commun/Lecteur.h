#pragma once

#include "tests/commun/Signaux.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <thread>

// Plays a looped signal into the instance from a thread of its own, as a
// host's audio thread does, at a chosen multiple of real time.
class Lecteur
{
public:
    Lecteur(juce::AudioPluginInstance& p, double frequence, double vitesse)
        : plugin(p), signal(signaux::sinus(2, (int) frequence, 400.0, frequence, 0.5f)),
          pauseMs(juce::jmax(1, (int) (512.0 * 1000.0 / frequence / vitesse)))
    {
        fil = std::thread([this] { jouer(); });
    }

    ~Lecteur()
    {
        arret = true;
        fil.join();
    }

    std::atomic<bool> silence { false };

private:
    void jouer()
    {
        juce::AudioBuffer<float> bloc(2, 512);
        juce::MidiBuffer midi;
        int position = 0;
        while (! arret)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    bloc.setSample(c, i, silence ? 0.0f : signal.getSample(c, (position + i) % signal.getNumSamples()));
            position = (position + 512) % signal.getNumSamples();
            plugin.processBlock(bloc, midi);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }

    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> signal;
    int pauseMs;
    std::atomic<bool> arret { false };
    std::thread fil;
};
