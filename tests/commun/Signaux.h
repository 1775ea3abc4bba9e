#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>

// Test signals and measurements shared by the audio tests.
namespace signaux
{
inline juce::AudioBuffer<float> sinus(int canaux, int n, double hz, double frequence, float amplitude)
{
    juce::AudioBuffer<float> b(canaux, n);
    for (int c = 0; c < canaux; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample(c, i, amplitude * (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / frequence));
    return b;
}

// Pink-ish noise: white noise through a gentle one-pole low-pass, deterministic.
inline juce::AudioBuffer<float> bruit(int canaux, int n, float amplitude, juce::int64 graine = 1)
{
    juce::Random alea(graine);
    juce::AudioBuffer<float> b(canaux, n);
    for (int c = 0; c < canaux; ++c)
    {
        float etat = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            etat += (alea.nextFloat() * 2.0f - 1.0f - etat) * 0.3f;
            b.setSample(c, i, amplitude * etat * 2.0f);
        }
    }
    return b;
}

// Complex value of the discrete-time Fourier transform of x at one frequency.
inline std::complex<double> dtft(const float* x, int n, double hz, double frequence)
{
    std::complex<double> s;
    const double w = -2.0 * juce::MathConstants<double>::pi * hz / frequence;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * std::polar(1.0, w * i);
    return s;
}

inline double dB(double x)
{
    return 20.0 * std::log10(x);
}
} // namespace signaux
