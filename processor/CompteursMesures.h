#pragma once

#include <atomic>
#include <cstdint>

// Meter accumulators raised or added to by the audio thread and taken (and
// reset) by the measurement thread with atomic exchanges.
struct CompteursMesures
{
    std::atomic<double> dernierSon { 0.0 };
    std::atomic<float> niveauEntree { 0.0f };
    std::atomic<double> sommeReduction[4] { { 0.0 }, { 0.0 }, { 0.0 }, { 0.0 } };
    std::atomic<float> creteReduction[4] { { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f } };
    std::atomic<float> creteNiveau[4] { { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f } };
    std::atomic<std::int64_t> echantillons { 0 };
};
