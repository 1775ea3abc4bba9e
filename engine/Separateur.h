#pragma once

// Zero-latency crossover: Linkwitz-Riley 4th-order two-way splits built from
// TPT state-variable sections, and the four-band tree with allpass
// compensation. Every operation works on a state record owned by the caller,
// so the offline analysis can run its own copies next to the engine's.

struct CoefsSvf
{
    double a1 = 1.0;
    double a2 = 0.0;
    double a3 = 0.0;

    // Butterworth section (damping sqrt 2) at `frequence` Hz. Frequencies are
    // capped at 0.45 of the sample rate so tan() stays far from its pole.
    static CoefsSvf pour(double frequence, double frequenceEchantillonnage);
};

// The two integrator states of one section; zero at rest.
struct EtatSvf
{
    double s1 = 0.0;
    double s2 = 0.0;
};

struct SortiesSvf
{
    double bp;
    double lp;
};

// One section step. The state is reset when it explodes (or is NaN) and
// flushed to zero below 1e-25, so silence never leaves denormal tails; the
// outputs of this sample are returned whatever the hygiene did.
SortiesSvf etapeSvf(EtatSvf& etat, const CoefsSvf& c, double x);

struct DeuxBandes
{
    double bas;
    double haut;
};

struct SeparateurLR4
{
    EtatSvf premier;
    EtatSvf bas;
    EtatSvf haut;

    static DeuxBandes separer(SeparateurLR4& etat, const CoefsSvf& c, double x);
};

// Second-order allpass with the phase of an LR4 split at the same frequency.
double dephaseur(EtatSvf& etat, const CoefsSvf& c, double x);

struct QuatreBandes
{
    double b[4];
};

struct ArbreLR4
{
    SeparateurLR4 separateurMilieu; // crossover 2
    SeparateurLR4 separateurBas;    // crossover 1
    SeparateurLR4 separateurHaut;   // crossover 3
    EtatSvf compensationBas;        // allpass at crossover 3 on the low branch
    EtatSvf compensationHaut;       // allpass at crossover 1 on the high branch

    // coefs: crossovers 1, 2, 3 (lowest first). Bands come out lowest first.
    static QuatreBandes separer(ArbreLR4& arbre, const CoefsSvf coefs[3], double x);
};
