#pragma once

// Small rules shared by the engine, the editor and the offline analysis.
// All pure; callable from any thread.

// Defaults for NaN, clamp to 30..16000 Hz, sort, cap at min(0.45 sr, 16000)
// and keep at least a 1.5 ratio between neighbours. In place.
void normaliserCoupures(double coupures[3], double frequenceEchantillonnage);

// Coefficient k of y += (x - y) k with time constant t seconds; 1 for t <= 0.
double coefUnPole(double t, double frequenceEchantillonnage);

// Linear-phase FIR length N, which is also the latency of that mode.
int longueurFir(double frequenceEchantillonnage);

// Peak-hold time of band k in seconds: one period of its lower edge,
// clamped to 1..35 ms.
double tenueBande(int bande, const double coupures[3]);

// 4x true peak for the top band, and for any band whose upper crossover is
// above a sixteenth of the sample rate.
bool besoinCreteVraie(int bande, const double coupures[3], double frequenceEchantillonnage);
