/*
 * Turns an analysis Bilan into a Resultat: a flat list of parameter values plus a French summary.
 * When the input is nearly silent or no band is active, it gives only an error. analyserEnResultat
 * and analyserEnJson both run analyser, then construireResultat. The JSON form also reports each
 * band's figures and the input peak. The helpers write decimals with a comma and join band names
 * with their articles.
 */
#include "autosettings/Analyse.h"

#include "network/Json.h"

#include <algorithm>
#include <cmath>

namespace ostrale::autoreglage
{

namespace
{
juce::String utf8(const char* texte)
{
    return juce::String::fromUTF8(texte);
}

// "le grave", "le grave et l'aigu", "le grave, le bas-médium et l'aigu".
juce::String listeAvecArticles(const juce::StringArray& noms)
{
    juce::String texte;
    for (int i = 0; i < noms.size(); ++i)
    {
        // Commas go between names and " et " before the last. One name gets no separator, and an
        // empty array gives empty text.
        if (i > 0)
            texte << (i == noms.size() - 1 ? " et " : ", ");
        texte << avecArticle(noms[i]);
    }
    return texte;
}

juce::String verbeDebordement(const juce::String& nom)
{
    if (nom == "grave")
        return " gonfle";
    if (nom == "aigu")
        return " pique";
    // The literal is split so the escape ends before the b, which would otherwise be read as one
    // more hex digit.
    return utf8(" d\xc3\xa9" "borde");
}
} // namespace

juce::String texteDecimal(double x)
{
    // One decimal with a comma, e.g. 3.14 gives "3,1".
    return juce::String(x, 1).replaceCharacter('.', ',');
}

juce::String texteIntervalle(double a, double b)
{
    // Ends closer than 0.05 show as one value, e.g. 4.0 and 4.02 give "4,0".
    if (std::fabs(b - a) < 0.05)
        return texteDecimal(a);
    return texteDecimal(a) + utf8(" \xc3\xa0 ") + texteDecimal(b);
}

juce::String avecArticle(const juce::String& nom)
{
    // Only "aigu" takes the elided article; every other name gets "le ".
    return nom == "aigu" ? "l'" + nom : "le " + nom;
}

Resultat construireResultat(const Bilan& bilan)
{
    Resultat r;
    // A peak below -50 or no active band yields only the error, with an empty list of settings.
    const auto actives = std::count_if(bilan.bandes.begin(), bilan.bandes.end(),
                                       [](const BilanBande& b) { return b.active; });
    // A NaN peak never reaches here from the analysis; it is refused all the same.
    if (!(bilan.creteEntree >= -50.0) || actives == 0)
    {
        r.erreur = utf8("je n'entends presque rien : lance un passage o\xc3\xb9 le mix joue");
        return r;
    }

    // 31 entries: three global settings plus seven per band for four bands, with ids numbered 1 to
    // 4. Every band is written unsoloed and not bypassed.
    r.reglages.reserve(31);
    r.reglages.push_back({ "mix", 100.0f });
    r.reglages.push_back({ "sortie", 0.0f });
    r.reglages.push_back({ "delta", 0.0f });
    for (int b = 0; b < 4; ++b)
    {
        const BilanBande& bande = bilan.bandes[(std::size_t) b];
        const juce::String n(b + 1);
        r.reglages.push_back({ "seuil" + n, (float) bande.seuil });
        r.reglages.push_back({ "ratio" + n, (float) bande.ratio });
        r.reglages.push_back({ "attaque" + n, (float) bande.attaque });
        r.reglages.push_back({ "relache" + n, (float) bande.relache });
        r.reglages.push_back({ "gain" + n, (float) bande.gain });
        r.reglages.push_back({ "solo" + n, 0.0f });
        r.reglages.push_back({ "bypass" + n, 0.0f });
    }

    double rmin = 0.0, rmax = 0.0, cmin = 0.0, cmax = 0.0;
    bool premiere = true;
    juce::StringArray debordent, inactives;
    // Only active bands feed the ranges. The first one seeds min and max, and at least one is
    // active here, so the zero starting values never reach the summary.
    for (int b = 0; b < 4; ++b)
    {
        const BilanBande& bande = bilan.bandes[(std::size_t) b];
        const juce::String nom = utf8(nomsBandes[b]);
        if (!bande.active)
        {
            inactives.add(nom);
            continue;
        }
        if (bande.deborde)
            debordent.add(nom);
        // Crests are rounded to the 0.1 step before the range is taken.
        const double c = arrondirAuPasReglage(bande.cretes, 0.1);
        if (premiere)
        {
            rmin = rmax = bande.ratio;
            cmin = cmax = c;
            premiere = false;
        }
        rmin = std::min(rmin, bande.ratio);
        rmax = std::max(rmax, bande.ratio);
        cmin = std::min(cmin, c);
        cmax = std::max(cmax, c);
    }

    const juce::String point = utf8(" \xc2\xb7 ");
    // The plural "s" uses the same 0.05 tolerance as texteIntervalle: ratios 2.0 and 4.0 give a
    // plural and a range, while 4.0 and 4.02 give a single value.
    juce::String resume = utf8("Cr\xc3\xaates tenues de ") + texteIntervalle(cmin, cmax) + " dB par bande (ratio"
                          + (std::fabs(rmax - rmin) < 0.05 ? "" : "s") + " " + texteIntervalle(rmin, rmax)
                          + utf8(":1), make-up compens\xc3\xa9 : l'\xc3\xa9quilibre ne bouge pas");
    // One overflowing band is named with its own verb; several are joined and share a plural
    // phrase.
    if (debordent.size() == 1)
        resume << point << avecArticle(debordent[0]) << verbeDebordement(debordent[0])
               << " par moments : tenu un peu plus";
    else if (debordent.size() > 1)
        resume << point << listeAvecArticles(debordent) << utf8(" d\xc3\xa9" "bordent par moments : tenus un peu plus");
    // One empty band is named; several get a generic phrase.
    if (inactives.size() == 1)
        resume << point << "rien dans " << avecArticle(inactives[0]) << utf8(" : laiss\xc3\xa9 tel quel");
    else if (inactives.size() > 1)
        resume << point << utf8("rien dans certaines bandes : laiss\xc3\xa9 tel quel");
    r.resume = resume;
    return r;
}

Resultat analyserEnResultat(const juce::AudioBuffer<float>& enregistrement, double frequence,
                            const double coupures[3], const std::atomic<bool>* abandon)
{
    return construireResultat(analyser(enregistrement, frequence, coupures, abandon));
}

juce::var analyserEnJson(const juce::AudioBuffer<float>& enregistrement, double frequence,
                         const double coupures[3], const std::atomic<bool>* abandon)
{
    // The Bilan is kept so the band figures come from the same analysis as the settings.
    const Bilan bilan = analyser(enregistrement, frequence, coupures, abandon);
    const Resultat r = construireResultat(bilan);
    // On error the object carries only erreur, with no settings, summary or bands.
    if (r.erreur.isNotEmpty())
        return reseau::objetJson({ { "erreur", r.erreur } });

    std::vector<std::pair<juce::String, juce::var>> reglages;
    reglages.reserve(r.reglages.size());
    // Settings become one object keyed by parameter id, with values as doubles.
    for (const Reglage& g : r.reglages)
        reglages.emplace_back(g.id, (double) g.valeur);

    juce::Array<juce::var> bandes;
    // Every band, active or not, is listed in Bilan order.
    for (const BilanBande& b : bilan.bandes)
        bandes.add(reseau::objetJson({ { "active", b.active },
                                       { "deborde", b.deborde },
                                       { "cretes", b.cretes },
                                       { "gain", b.gain },
                                       { "seuil", b.seuil },
                                       { "ratio", b.ratio } }));

    return reseau::objetJson({ { "reglages", reseau::objetJson(reglages) },
                               { "resume", r.resume },
                               { "bandes", bandes },
                               { "creteEntree", bilan.creteEntree } });
}

} // namespace ostrale::autoreglage
