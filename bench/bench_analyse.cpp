// Cost of the automatic setting's analysis of a full 6 s stereo recording.
//
// The processor's destructor waits for a running analysis on the host's
// thread, so the goal is well under 0.5 s at 48 kHz. A goal to read off the
// output, not a pass/fail check.

#include "autosettings/Analyse.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Music-like: filtered noise, a bass line, a few partials, and a transient
// every half second that sticks out of the rest.
juce::AudioBuffer<float> enregistrement(double frequence)
{
    const int n = (int) std::lround(6.0 * frequence);
    juce::AudioBuffer<float> b(2, n);
    unsigned graine = 12345u;
    constexpr double deuxPi = 6.283185307179586;
    for (int c = 0; c < 2; ++c)
    {
        double bruit = 0.0;
        for (int i = 0; i < n; ++i)
        {
            graine = graine * 1664525u + 1013904223u;
            const double blanc = (double) (graine >> 8) / 8388608.0 - 1.0;
            bruit += (blanc - bruit) * 0.2;
            const double t = i / frequence;
            double x = 0.15 * bruit + 0.2 * std::sin(deuxPi * 55.0 * t) + 0.08 * std::sin(deuxPi * 440.0 * t + c)
                       + 0.05 * std::sin(deuxPi * 1320.0 * t) + 0.02 * std::sin(deuxPi * 7000.0 * t);
            const double depuisCoup = std::fmod(t, 0.5);
            if (depuisCoup < 0.01)
                x += 0.4 * blanc * (1.0 - depuisCoup / 0.01);
            b.setSample(c, i, (float) x);
        }
    }
    return b;
}

void analyse(benchmark::State& etat)
{
    const double frequence = (double) etat.range(0);
    const juce::AudioBuffer<float> b = enregistrement(frequence);
    const double coupures[3] = { 120.0, 800.0, 5000.0 };
    int actives = 0;
    for (auto _ : etat)
    {
        const ostrale::autoreglage::Bilan bilan = ostrale::autoreglage::analyser(b, frequence, coupures);
        actives = 0;
        for (const auto& bande : bilan.bandes)
            actives += bande.active ? 1 : 0;
        benchmark::DoNotOptimize(bilan);
    }
    etat.counters["bandesActives"] = actives;
}
} // namespace

BENCHMARK(analyse)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
