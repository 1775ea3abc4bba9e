// The network's message text: our own writer against exact strings, the
// ordered objects, the bounded decoder and the base-port rule.
#include "network/Json.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ostrale::reseau;

namespace
{
// Reads the bytes as UTF-8, so literals holding "é" or "·" come out as those characters in the
// expected text.
juce::String u8(const char* s)
{
    return juce::String::fromUTF8(s);
}

// The size comes from the std::string and not from a terminator, so embedded zero bytes such as
// the one in "\0{}" reach the decoder.
juce::MemoryBlock bloc(const std::string& octets)
{
    return juce::MemoryBlock(octets.data(), octets.size());
}
} // namespace

// One row of the number table: a double and the exact text texteJson must produce for it.
struct CasNombre
{
    double valeur;
    const char* texte;
};

class EcritureNombres : public ::testing::TestWithParam<CasNombre>
{
};

// Floats widened to double keep their binary error: 0.1f is written as 0.100000001490116, not 0.1.
TEST_P(EcritureNombres, SuitLaRegleDesChiffresSignificatifsAQuinzeDecimales)
{
    EXPECT_EQ(texteJson(juce::var(GetParam().valeur)), GetParam().texte);
}

// Whole values keep ".0" (120.0, -150.0), tiny or large ones use an exponent with at least one
// decimal (1.0e-6, 2.5e7), and NaN and both infinities are written as null.
INSTANTIATE_TEST_SUITE_P(
    Table, EcritureNombres,
    ::testing::Values(CasNombre { (double) 0.1f, "0.100000001490116" }, CasNombre { (double) 0.3f, "0.300000011920929" },
                      CasNombre { 0.323647707700729, "0.323647707700729" }, CasNombre { 120.0, "120.0" },
                      CasNombre { -150.0, "-150.0" }, CasNombre { 0.0, "0.0" }, CasNombre { 3.25, "3.25" },
                      CasNombre { 1.0e-6, "1.0e-6" }, CasNombre { 2.5e7, "2.5e7" },
                      CasNombre { (double) (20.0f * std::log10(0.5f)), "-6.020600318908691" },
                      CasNombre { std::numeric_limits<double>::quiet_NaN(), "null" },
                      CasNombre { std::numeric_limits<double>::infinity(), "null" },
                      CasNombre { -std::numeric_limits<double>::infinity(), "null" }));

// Members keep their insertion order, separators are ", " and ": ", a void var is written as null,
// and empty containers are written as {} and [].
TEST(EcritureJson, ObjetsTableauxEtValeursSimples)
{
    initialiserJuce();
    const auto m = objetJson({ { "type", "ecoute-chef" }, { "n", 7 } });
    EXPECT_EQ(texteJson(m), "{\"type\": \"ecoute-chef\", \"n\": 7}");

    juce::Array<juce::var> liste { 1, true, false, juce::var(), juce::var(2.5) };
    EXPECT_EQ(texteJson(objetJson({ { "a", liste }, { "b", objetJson({}) } })),
              "{\"a\": [1, true, false, null, 2.5], \"b\": {}}");
    EXPECT_EQ(texteJson(juce::var(juce::Array<juce::var>())), "[]");
}

// Only the quote, the backslash and control characters are escaped, and non-ASCII text stays raw
// UTF-8.
TEST(EcritureJson, TexteBrutEnUtf8AvecLesSeulsEchappementsNecessaires)
{
    initialiserJuce();
    // A track name a user may well type, and every control character.
    const auto nom = u8("Basse \"DI\" \\ prise\nré·é\t\b\f\r") + juce::String::charToString(0x07)
                     + juce::String::charToString(0x1F);
    EXPECT_EQ(texteJson(objetJson({ { "piste", nom } })),
              u8("{\"piste\": \"Basse \\\"DI\\\" \\\\ prise\\nré·é\\t\\b\\f\\r\\u0007\\u001f\"}"));

    // What we write, the framework reads back as the same text.
    const auto relu = decoderMessage(encoderMessage(objetJson({ { "piste", nom } })));
    // The round trip through the encoder and the decoder must return the exact original string,
    // controls included.
    EXPECT_EQ(relu["piste"].toString(), nom);
}

TEST(EcritureJson, EncodageSansZeroFinal)
{
    initialiserJuce();
    const auto b = encoderMessage(objetJson({ { "type", u8("é") } }));
    const std::string attendu = "{\"type\": \"\xc3\xa9\"}";
    // The block holds the UTF-8 bytes and nothing more: é is the two bytes C3 A9, and no
    // terminating zero is added.
    ASSERT_EQ(b.getSize(), attendu.size());
    EXPECT_EQ(std::string(static_cast<const char*>(b.getData()), b.getSize()), attendu);
}

TEST(ObjetJson, UneCleRepeteeGardeSaPlaceEtPrendLaDerniereValeur)
{
    initialiserJuce();
    // A repeated key keeps its first position and takes the last value: a=1, b=2, a=3 gives {"a":
    // 3, "b": 2}.
    const auto o = objetJson({ { "a", 1 }, { "b", 2 }, { "a", 3 } });
    EXPECT_EQ(texteJson(o), "{\"a\": 3, \"b\": 2}");

    // The vector overload must follow the same rule as the initializer-list form.
    std::vector<std::pair<juce::String, juce::var>> paires { { "z", 1 }, { "y", 2 }, { "z", 4 } };
    EXPECT_EQ(texteJson(objetJson(paires)), "{\"z\": 4, \"y\": 2}");
}

TEST(DecodageJson, FormesAccepteesEtRefusees)
{
    initialiserJuce();
    // Cut at the first zero byte, text after the value ignored.
    const auto coupe = decoderMessage(bloc(std::string("{\"type\": \"piste\"}\0{\"x\": 1}", 26)));
    EXPECT_EQ(typeMessage(coupe), "piste");
    EXPECT_EQ(typeMessage(decoderMessage(bloc("{\"type\": \"a\"} et puis du texte"))), "a");

    // An array is a value but has no type.
    const auto tableau = decoderMessage(bloc("[1, 2]"));
    EXPECT_TRUE(tableau.isArray());
    EXPECT_FALSE(estObjet(tableau));
    EXPECT_EQ(typeMessage(tableau), "");

    // Every case here must decode to void: no bytes, a bare number, a bare string, an unfinished
    // object, a leading zero byte, and bytes that are not valid UTF-8.
    for (const std::string& mauvais : { std::string(), std::string("5"), std::string("\"texte\""),
                                        std::string("{\"a\": "), std::string("\0{}", 3), std::string("{\xff\xfe}") })
    {
        const auto v = decoderMessage(bloc(mauvais));
        EXPECT_TRUE(v.isVoid()) << mauvais;
        EXPECT_EQ(typeMessage(v), "");
    }
}

TEST(DecodageJson, ImbricationProfondeRefuseeSansPlanter)
{
    initialiserJuce();
    // 100000 unclosed brackets must return void instead of exhausting the stack.
    EXPECT_TRUE(decoderMessage(bloc(std::string(100000, '['))).isVoid());
    EXPECT_TRUE(decoderMessage(bloc(std::string(100000, '{'))).isVoid());

    // Exactly profondeurMaxJson levels are accepted, and one more level is refused.
    std::string limite(profondeurMaxJson, '[');
    limite += std::string(profondeurMaxJson, ']');
    EXPECT_TRUE(decoderMessage(bloc(limite)).isArray());
    EXPECT_TRUE(decoderMessage(bloc("[" + limite + "]")).isVoid());

    // Brackets inside strings do not count.
    const auto texte = "{\"t\": \"" + std::string(500, '[') + "\\\"\"}";
    EXPECT_EQ(decoderMessage(bloc(texte))["t"].toString().length(), 501);
}

struct CasPort
{
    const char* texte;
    int base;
};

class PortDeBase : public ::testing::TestWithParam<CasPort>
{
};

// A nullptr row stands for an unset variable, and the message prints "(absente)" for it.
TEST_P(PortDeBase, LectureDeLaVariable)
{
    EXPECT_EQ(lirePortDeBase(GetParam().texte), GetParam().base) << (GetParam().texte ? GetParam().texte : "(absente)");
}

// Leading spaces, trailing junk and a plus sign are tolerated. Values of 1024 or less, negative
// values and values above 65530 fall back to 47860. So does 4294969296, which is 2^32+2000, so the
// rule does not wrap it to 2000.
INSTANTIATE_TEST_SUITE_P(Table, PortDeBase,
                         ::testing::Values(CasPort { nullptr, 47860 }, CasPort { "", 47860 }, CasPort { "abc", 47860 },
                                           CasPort { "1024", 47860 }, CasPort { "1025", 1025 },
                                           CasPort { "  50000xyz", 50000 }, CasPort { "+2000", 2000 },
                                           CasPort { "-3000", 47860 }, CasPort { "65530", 65530 },
                                           CasPort { "65531", 47860 }, CasPort { "70000", 47860 },
                                           CasPort { "99999999999999999999", 47860 },
                                           CasPort { "4294969296", 47860 }));
