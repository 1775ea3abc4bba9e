#pragma once

#include <complex>

// Complex response of band `bande` (0..3, anything else is the top band) at
// `frequence` Hz for the given crossovers, as the engine's crossover of
// `mode` (1 linear phase, anything else zero latency) would split a sine.
std::complex<double> reponseBande(int bande, double frequence, const double coupures[3],
                                  double frequenceEchantillonnage, int mode);
