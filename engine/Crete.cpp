/*
 * Fills the true-peak interpolator tables once at static initialisation, measures each band's
 * per-sample peak from the 16-entry ring history in EtatBande, and sizes the ring that
 * MaxGlissant::ajouter uses as a sliding maximum.
 */
#include "Crete.h"

#include <algorithm>
#include <cmath>

float tableCreteVraie[3][16];
alignas(16) float colonnesCreteVraie[16][4];
alignas(32) float colonnesCreteVraieStereo[16][8];

namespace
{
constexpr double pi = 3.14159265358979323846;

// Runs among the static initialisers. It lives in the same file as
// niveauCrete so that any program using the detector links this object and
// therefore this initialiser.
struct RemplissageTable
{
    RemplissageTable() { initialiserTableCreteVraie(); }
};
const RemplissageTable remplissageTable;
}

// Each term is the previous one times (x/2k)^2, so the sum is (x/2)^(2k)/(k!)^2 over k below 40.
double besselI0(double x)
{
    double somme = 0.0;
    double terme = 1.0;
    for (int k = 0; k < 40; ++k)
    {
        if (k > 0)
        {
            const double q = x / (2.0 * k);
            terme *= q * q;
        }
        somme += terme;
    }
    return somme;
}

// For phi of 0.25, 0.5 and 0.75 the taps are a sinc centred at 7 + phi under a Kaiser window of
// beta 4 and half-width 8. Each row is scaled to sum to 1, so a constant signal passes unchanged.
// For phi 0.5, taps 7 and 8 sit at x = -0.5 and 0.5 and get equal weight.
void initialiserTableCreteVraie()
{
    const double i0Beta = besselI0(4.0);
    for (int p = 0; p < 3; ++p)
    {
        const double phi = (p + 1) * 0.25;
        double valeurs[16];
        double somme = 0.0;
        for (int k = 0; k < 16; ++k)
        {
            const double x = k - 7 - phi;
            const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double u = 0.125 * x;
            const double w = std::fabs(u) < 1.0 ? besselI0(4.0 * std::sqrt(1.0 - u * u)) / i0Beta : 0.0;
            valeurs[k] = w * sinc;
            somme += valeurs[k];
        }
        for (int k = 0; k < 16; ++k)
        {
            tableCreteVraie[p][k] = static_cast<float>(valeurs[k] / somme);
            colonnesCreteVraie[k][p] = tableCreteVraie[p][k];
        }
    }
    // Column 3 stays zero, so a four-wide pass yields exactly the three interpolated points.
    for (int k = 0; k < 16; ++k)
    {
        colonnesCreteVraie[k][3] = 0.0f;
        for (int v = 0; v < 8; ++v)
            colonnesCreteVraieStereo[k][v] = colonnesCreteVraie[k][v & 3];
    }
}

// The ring advances first, so h[i] is the newest sample. Taps run from h[i-15], the oldest, to
// h[i]. Samples that are NaN or above 1e6 in magnitude enter as 0. With two channels the louder
// peak wins.
float niveauCrete(EtatBande& e, const double* echantillons, int canaux, bool creteVraie)
{
    const int i = (e.indexHistorique + 1) & 15;
    e.indexHistorique = i;
    float niveau = 0.0f;
    for (int c = 0; c < canaux; ++c)
    {
        float* h = e.historique[c];
        const float v = static_cast<float>(echantillons[c]);
        h[i] = std::fabs(v) <= 1e6f ? v : 0.0f;
        float crete = std::fabs(h[(i - 8) & 15]);
        if (creteVraie)
        {
            for (int p = 0; p < 3; ++p)
            {
                float o = 0.0f;
                for (int k = 0; k < 16; ++k)
                    o += h[(i - 15 + k) & 15] * tableCreteVraie[p][k];
                crete = std::max(crete, std::fabs(o));
            }
        }
        niveau = std::max(niveau, crete);
    }
    return niveau;
}

// Taille 100 gives capacite 100, 128 slots and masque 127; taille 0 or 1 still gives capacite 2.
// Resizing empties the queue.
void MaxGlissant::redimensionner(int taille)
{
    capacite = std::max(2, taille);
    std::int32_t stockage = 2;
    while (stockage < capacite && stockage < (1 << 30))
        stockage *= 2;
    masque = stockage - 1;
    valeurs.assign(static_cast<std::size_t>(stockage), 0.0f);
    positions.assign(static_cast<std::size_t>(stockage), 0);
    tete = 0;
    nombre = 0;
}
