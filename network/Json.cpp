/*
 * Writes and reads the network's JSON messages. Writing walks a var recursively through ecrire,
 * which picks a form by its kind: strings are escaped byte by byte, doubles go through texteNombre
 * and sansZerosFinaux, and arrays and objects recurse with ", " and ": " between items. Reading
 * goes through decoderTexte, which cuts the bytes at the first zero and refuses empty text,
 * nesting past profondeurMaxJson and invalid UTF-8 before the framework's parser sees them. The
 * base port is read from the environment once and kept for the rest of the process.
 */
#include "network/Json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ostrale::reseau
{

namespace
{
void poserDansLOrdre(juce::DynamicObject& objet, const juce::Identifier& cle, const juce::var& valeur)
{
    // setProperty keeps an existing key at its place and appends a new one.
    objet.setProperty(cle, valeur);
}

// Trailing zeros go, but one digit stays after the point ("2.0", "3.25").
juce::String sansZerosFinaux(const juce::String& s)
{
    // Without a point, trailing zeros belong to the integer part and must stay.
    if (! s.containsChar('.'))
        return s;
    // "2.500" stops after the 5 and gives "2.5"; "2.000" stops at the point, which gives one zero
    // back, so it reads "2.0".
    int fin = s.length();
    while (fin > 0 && s[fin - 1] == '0')
        --fin;
    if (fin > 0 && s[fin - 1] == '.')
        ++fin;
    return s.substring(0, fin);
}

// The framework's significant-digit rule for a double, with the decimals
// capped at 15 so that a widened float reads 0.100000001490116.
juce::String texteNombre(double x)
{
    if (! std::isfinite(x))
        return "null";
    const double a = std::abs(x);
    if (a >= 1.0e6 || a <= 1.0e-5)
        return juce::var(x).toString(); // exponent form, 15 digits, trimmed; zero is "0.0"
    // The cast stays in int range because |x| is below 1e6 here, so 3.0 reads "3.0".
    if ((double) (int) x == x)
        return juce::String(x, 1);
    // For |x| of at least 1, this is 16 minus the count of integer digits: 7.5 gets 15 and 123.4
    // gets 13. Every value below 1 asks for 16 to 20, which the cap brings down to 15.
    int decimales = 10;
    if (a < 1.0)
        decimales = a >= 1.0e-1 ? 16 : a >= 1.0e-2 ? 17 : a >= 1.0e-3 ? 18 : a >= 1.0e-4 ? 19 : 20;
    else if (a < 1.0e1)
        decimales = 15;
    else if (a < 1.0e2)
        decimales = 14;
    else if (a < 1.0e3)
        decimales = 13;
    else if (a < 1.0e4)
        decimales = 12;
    else if (a < 1.0e5)
        decimales = 11;
    return sansZerosFinaux(juce::String(x, juce::jmin(decimales, 15)));
}

void ecrireTexte(juce::MemoryOutputStream& out, const juce::String& s)
{
    out << '"';
    const char* p = s.toRawUTF8();
    for (; *p != 0; ++p)
    {
        // Unsigned, so the bytes of a multi-byte UTF-8 character (0x80 and up) are not negative:
        // they miss the control test and go out raw.
        const auto c = (unsigned char) *p;
        switch (c)
        {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default:
                if (c < 0x20)
                    out << "\\u" << juce::String::toHexString((int) c).paddedLeft('0', 4);
                else
                    out.writeByte((char) c);
        }
    }
    out << '"';
}

void ecrire(juce::MemoryOutputStream& out, const juce::var& v)
{
    if (v.isString())
        ecrireTexte(out, v.toString());
    else if (v.isBool())
        out << (static_cast<bool>(v) ? "true" : "false");
    else if (v.isInt() || v.isInt64())
        out << juce::String(static_cast<juce::int64>(v));
    else if (v.isDouble())
        out << texteNombre(static_cast<double>(v));
    else if (auto* tableau = v.getArray())
    {
        out << '[';
        for (int i = 0; i < tableau->size(); ++i)
        {
            if (i > 0)
                out << ", ";
            ecrire(out, tableau->getReference(i));
        }
        out << ']';
    }
    else if (auto* objet = v.getDynamicObject())
    {
        out << '{';
        bool premier = true;
        // Properties come out in their stored order, which objetJson keeps as the order they were
        // given in.
        for (const auto& p : objet->getProperties())
        {
            if (! premier)
                out << ", ";
            premier = false;
            ecrireTexte(out, p.name.toString());
            out << ": ";
            ecrire(out, p.value);
        }
        out << '}';
    }
    else
        out << "null"; // void, undefined, methods, binary data
}

// Depth of brackets and braces outside strings, stopping as soon as it is
// too deep.
bool tropProfond(const char* p, size_t n)
{
    int profondeur = 0;
    // The framework's parser also takes strings in single quotes, inside which
    // a double quote is an ordinary character.
    char guillemet = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const char c = p[i];
        if (guillemet != 0)
        {
            // The backslash skips the next byte, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == guillemet)
                guillemet = 0;
        }
        else if (c == '"' || c == '\'')
            guillemet = c;
        else if (c == '[' || c == '{')
        {
            // With profondeurMaxJson at 64, the 65th unclosed '[' or '{' returns true.
            if (++profondeur > profondeurMaxJson)
                return true;
        }
        else if (c == ']' || c == '}')
            --profondeur;
    }
    return false;
}
} // namespace

juce::var objetJson(std::initializer_list<std::pair<const char*, juce::var>> paires)
{
    auto* objet = new juce::DynamicObject();
    // From here the var holds the object, so it is freed with the var.
    juce::var resultat(objet);
    for (const auto& p : paires)
        poserDansLOrdre(*objet, juce::Identifier(p.first), p.second);
    return resultat;
}

juce::var objetJson(const std::vector<std::pair<juce::String, juce::var>>& paires)
{
    auto* objet = new juce::DynamicObject();
    juce::var resultat(objet);
    for (const auto& p : paires)
        poserDansLOrdre(*objet, juce::Identifier(p.first), p.second);
    return resultat;
}

juce::String texteJson(const juce::var& valeur)
{
    juce::MemoryOutputStream out;
    ecrire(out, valeur);
    return out.toUTF8();
}

juce::MemoryBlock encoderMessage(const juce::var& message)
{
    juce::MemoryOutputStream out;
    ecrire(out, message);
    return out.getMemoryBlock();
}

juce::var decoderTexte(const char* octets, size_t taille)
{
    if (octets == nullptr)
        return {};
    // Without a zero byte, n is the whole size.
    const auto* zero = static_cast<const char*>(std::memchr(octets, 0, taille));
    const size_t n = zero != nullptr ? (size_t) (zero - octets) : taille;
    // Empty text and over-deep nesting give a void var without calling the parser.
    if (n == 0 || tropProfond(octets, n))
        return {};
    // Text that is not valid UTF-8 cannot hold a message of ours, and the
    // framework's decoder asserts on it.
    if (! juce::CharPointer_UTF8::isValidString(octets, (int) n))
        return {};
    juce::var resultat;
    // A parse failure also gives a void var, never a partly parsed value.
    if (juce::JSON::parse(juce::String::fromUTF8(octets, (int) n), resultat).failed())
        return {};
    return resultat;
}

juce::var decoderMessage(const juce::MemoryBlock& charge)
{
    return decoderTexte(static_cast<const char*>(charge.getData()), charge.getSize());
}

juce::String typeMessage(const juce::var& message)
{
    if (! estObjet(message))
        return {};
    return message.getProperty("type", juce::var()).toString();
}

bool estObjet(const juce::var& v)
{
    return v.getDynamicObject() != nullptr && ! v.isArray();
}

int lirePortDeBase(const char* texte)
{
    constexpr int parDefaut = 47860;
    if (texte == nullptr)
        return parDefaut;
    // Cleared first, so an ERANGE seen below comes from this strtol alone.
    errno = 0;
    char* fin = nullptr;
    const long n = std::strtol(texte, &fin, 10);
    // fin equal to texte means no digits were read: "abc" gives 47860.
    if (errno == ERANGE || fin == texte)
        return parDefaut;
    // The six ports from the base must all be real TCP ports.
    return n >= 1025 && n <= 65530 ? (int) n : parDefaut;
}

int portDeBase()
{
    // Set on the first call only; a later change to the environment variable is not seen.
    static const int base = lirePortDeBase(std::getenv("OSTRALE_PORT_ESSAI"));
    return base;
}

} // namespace ostrale::reseau
