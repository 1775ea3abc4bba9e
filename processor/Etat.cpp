#include "processor/Etat.h"

namespace
{
constexpr std::uint32_t magieEtat = 0x21324356; // "VC2!"
}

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
    if (! juce::CharPointer_UTF8::isValidString(debutTexte, disponible))
        return {};
    const auto texte = juce::String::fromUTF8(debutTexte, disponible);

    auto xml = juce::parseXML(texte);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase(typeEtat))
        return {};

    // A root written in another case is accepted, but the tree keeps the
    // canonical type so that later saves still write it.
    xml->setTagName(typeEtat);
    return xml;
}
