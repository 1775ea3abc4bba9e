#include "processor/Etat.h"

#include <string_view>
#include <vector>

namespace
{
constexpr std::uint32_t magieEtat = 0x21324356; // "VC2!"

// Our state is 36 elements. The framework's XML reader, the tree built from
// it and their destructors all recurse once per level of nesting, and the
// reader loops for ever on some texts, so the text is looked at before it is
// read, without trusting any reading of its quotes (the reader's own differs
// on broken tags):
// - every '<' that does not close an element may open one, and there may be
//   at most elementsMaxEtat of them, which bounds the nesting;
// - a processing instruction is allowed only before the root element: inside
//   one, followed by text, it sends the reader into an endless loop;
// - a document type is refused: the reader expands its entities into
//   elements that this count never sees.
// Our saves hold none of these.
constexpr int elementsMaxEtat = 512;

bool structureRaisonnable(std::string_view texte)
{
    constexpr auto npos = std::string_view::npos;
    int ouvertures = 0;
    bool dansRacine = false;
    for (auto i = texte.find('<'); i != npos; i = texte.find('<', i + 1))
    {
        const auto suite = texte.substr(i + 1);
        if (suite.substr(0, 1) == "/")
            continue;
        if (suite.substr(0, 1) == "?")
        {
            if (dansRacine)
                return false;
            continue;
        }
        if (suite.substr(0, 1) == "!" && suite.substr(0, 3) != "!--" && suite.substr(0, 8) != "![CDATA[")
            return false;
        dansRacine = true;
        if (++ouvertures > elementsMaxEtat)
            return false;
    }
    return true;
}

// The framework's own check lets through overlong forms, surrogates and code
// points past U+10FFFF, which its reader and writer then mangle: a save of
// such a text lost a byte of a tag at each round, or could not be read back
// at all. Only well-formed UTF-8 is taken.
bool utf8BienForme(std::string_view texte)
{
    const auto* o = reinterpret_cast<const unsigned char*>(texte.data());
    const auto n = texte.size();
    for (std::size_t i = 0; i < n;)
    {
        const unsigned c = o[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t suite = 0;
        unsigned min = 0x80, max = 0xBF; // bounds of the byte after the first
        if (c >= 0xC2 && c <= 0xDF)
            suite = 1;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            suite = 2;
            if (c == 0xE0)
                min = 0xA0;
            else if (c == 0xED)
                max = 0x9F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            suite = 3;
            if (c == 0xF0)
                min = 0x90;
            else if (c == 0xF4)
                max = 0x8F;
        }
        else
            return false;
        if (n - i <= suite || o[i + 1] < min || o[i + 1] > max)
            return false;
        for (std::size_t k = 2; k <= suite; ++k)
            if (o[i + k] < 0x80 || o[i + k] > 0xBF)
                return false;
        i += suite + 1;
    }
    return true;
}

// The framework's reader keeps an attribute written twice in one element,
// which XML forbids; the parameter tree then reads one copy and writes the
// other, so a parameter could vanish from the next save. Such a text is not
// XML and is refused like any other.
bool attributsUniques(const juce::XmlElement& racine)
{
    std::vector<const juce::XmlElement*> aVoir { &racine };
    juce::StringArray noms;
    while (! aVoir.empty())
    {
        const auto* element = aVoir.back();
        aVoir.pop_back();
        noms.clearQuick();
        for (int i = 0; i < element->getNumAttributes(); ++i)
            noms.add(element->getAttributeName(i));
        noms.sort(false);
        for (int i = 1; i < noms.size(); ++i)
            if (noms[i] == noms[i - 1])
                return false;
        for (const auto* enfant : element->getChildIterator())
            aVoir.push_back(enfant);
    }
    return true;
}
} // namespace

juce::MemoryBlock ecrireEtat(const juce::XmlElement& xml)
{
    juce::MemoryBlock bloc;
    {
        juce::MemoryOutputStream sortie(bloc, false);
        sortie.writeInt((int) magieEtat);
        sortie.writeInt(0);
        xml.writeTo(sortie, juce::XmlElement::TextFormat().singleLine());
        sortie.writeByte(0);
    }
    const auto longueur = (std::uint32_t) (bloc.getSize() - 9);
    const std::uint32_t petitBoutiste = juce::ByteOrder::swapIfBigEndian(longueur);
    bloc.copyFrom(&petitBoutiste, 4, 4);
    return bloc;
}

std::unique_ptr<juce::XmlElement> lireEtat(const void* donnees, int taille, const juce::String& typeEtat)
{
    if (donnees == nullptr || taille <= 8)
        return {};

    const auto* octets = static_cast<const std::uint8_t*>(donnees);
    if (juce::ByteOrder::littleEndianInt(octets) != magieEtat)
        return {};

    const auto longueur = (std::int32_t) juce::ByteOrder::littleEndianInt(octets + 4);
    if (longueur <= 0)
        return {};

    // A length beyond the data is cut to the data.
    const int disponible = juce::jmin((int) longueur, taille - 8);
    const auto* debutTexte = reinterpret_cast<const char*>(octets + 8);
    const std::string_view brut(debutTexte, (std::size_t) disponible);
    if (! utf8BienForme(brut) || ! structureRaisonnable(brut))
        return {};
    const auto texte = juce::String::fromUTF8(debutTexte, disponible);

    auto xml = juce::parseXML(texte);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase(typeEtat) || ! attributsUniques(*xml))
        return {};

    // A root written in another case is accepted, but the tree keeps the
    // canonical type so that later saves still write it.
    xml->setTagName(typeEtat);
    return xml;
}
