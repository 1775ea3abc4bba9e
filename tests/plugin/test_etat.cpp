// The saved state block: exact framing, round trip and refusal of bad blocks.
#include "processor/Etat.h"
#include "processor/MultibandeProcessor.h"
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

namespace
{
struct Etat : AvecJuce, ::testing::Test
{
    void SetUp() override { initialiserJuce(); }

    juce::MemoryBlock sauver()
    {
        juce::MemoryBlock bloc;
        p.getStateInformation(bloc);
        return bloc;
    }

    void regler(const juce::String& id, float brut)
    {
        auto* param = p.arbreParametres.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(brut));
    }

    float brut(const juce::String& id) { return p.arbreParametres.getRawParameterValue(id)->load(); }

    MultibandeProcessor p;
};

juce::MemoryBlock blocAvecOctets(const std::string& texte, std::int64_t longueur = -1, std::uint32_t magie = 0x21324356)
{
    juce::MemoryBlock bloc;
    juce::MemoryOutputStream s(bloc, false);
    s.writeInt((int) magie);
    s.writeInt((int) (longueur < 0 ? (std::int64_t) texte.size() : longueur));
    s.write(texte.data(), texte.size());
    s.writeByte(0);
    s.flush();
    return bloc;
}

juce::MemoryBlock blocAvecTexte(const juce::String& xml, std::int64_t longueur = -1, std::uint32_t magie = 0x21324356)
{
    return blocAvecOctets(xml.toStdString(), longueur, magie);
}
} // namespace

TEST_F(Etat, BlocExact)
{
    const auto bloc = sauver();
    const auto* o = static_cast<const std::uint8_t*>(bloc.getData());
    ASSERT_GT(bloc.getSize(), 9u);
    EXPECT_EQ(juce::String::fromUTF8((const char*) o, 4), "VC2!");
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(o + 4), (std::uint32_t) (bloc.getSize() - 9));
    EXPECT_EQ(o[bloc.getSize() - 1], 0);

    const auto texte = juce::String::fromUTF8((const char*) o + 8, (int) bloc.getSize() - 9);
    EXPECT_TRUE(texte.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE(texte.containsChar('\n'));
    auto xml = juce::parseXML(texte);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QUOREL");
    EXPECT_EQ(xml->getNumChildElements(), 35);
    const auto* premier = xml->getFirstChildElement();
    EXPECT_EQ(premier->getTagName(), "PARAM");
    EXPECT_TRUE(texte.contains("<PARAM id=\"coupe1\" value=\"120.0\"/>"));
    // Values are the plain ones, in the parameter's own unit.
    EXPECT_NEAR(xml->getChildByAttribute("id", "attaque2")->getDoubleAttribute("value"), 15.0, 1e-5);
    EXPECT_NEAR(xml->getChildByAttribute("id", "seuil4")->getDoubleAttribute("value"), 0.0, 1e-6);
}

TEST_F(Etat, AllerRetour)
{
    regler("coupe2", 1234.0f);
    regler("phase", 1.0f);
    regler("seuil3", -17.3f);
    regler("ratio4", 6.5f);
    regler("solo1", 1.0f);
    regler("mix", 42.0f);
    const auto bloc = sauver();

    MultibandeProcessor autre;
    autre.setStateInformation(bloc.getData(), (int) bloc.getSize());
    for (auto* param : p.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*>(param);
        EXPECT_EQ(autre.arbreParametres.getRawParameterValue(r->getParameterID())->load(), brut(r->getParameterID()))
            << r->getParameterID();
    }
    EXPECT_NEAR(autre.arbreParametres.getRawParameterValue("seuil3")->load(), -17.3f, 1e-5);
}

TEST_F(Etat, RacineEnMinusculesAccepteeEtReecriteEnMajuscules)
{
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><quorel><PARAM id=\"seuil1\" value=\"-24.0\"/></quorel>";
    const auto bloc = blocAvecTexte(xml);
    p.setStateInformation(bloc.getData(), (int) bloc.getSize());
    EXPECT_FLOAT_EQ(brut("seuil1"), -24.0f);

    const auto resauve = sauver();
    auto relu = juce::parseXML(juce::String::fromUTF8((const char*) resauve.getData() + 8, (int) resauve.getSize() - 9));
    ASSERT_NE(relu, nullptr);
    EXPECT_EQ(relu->getTagName(), "QUOREL");
}

TEST_F(Etat, LongueurAuDelaDesDonneesCoupeeAuxDonnees)
{
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QUOREL><PARAM id=\"ratio2\" value=\"8.0\"/></QUOREL>";
    const auto bloc = blocAvecTexte(xml, 100000);
    p.setStateInformation(bloc.getData(), (int) bloc.getSize());
    EXPECT_FLOAT_EQ(brut("ratio2"), 8.0f);
}

TEST_F(Etat, BlocsRefusesNeChangentRien)
{
    regler("seuil1", -12.0f);
    const auto avant = sauver();
    const juce::String bon = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QUOREL><PARAM id=\"seuil1\" value=\"-40.0\"/></QUOREL>";

    std::vector<juce::MemoryBlock> blocs;
    for (int n = 0; n <= 8; ++n)
        blocs.push_back(juce::MemoryBlock(avant.getData(), (size_t) n));
    blocs.push_back(blocAvecTexte(bon, -1, 0x21324357));        // another magic
    blocs.push_back(blocAvecTexte(bon, 0));                      // length 0
    blocs.push_back(blocAvecTexte(bon, 0x80000010));             // top bit set
    blocs.push_back(blocAvecTexte("ceci n'est pas du XML <<"));  // not XML
    blocs.push_back(blocAvecTexte("<?xml version=\"1.0\"?><AUTRE><PARAM id=\"seuil1\" value=\"-40.0\"/></AUTRE>"));
    juce::Random alea(42);
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock b((size_t) alea.nextInt(512));
        alea.fillBitsRandomly(b.getData(), b.getSize());
        blocs.push_back(b);
    }
    // Random bytes behind a valid header.
    for (int i = 0; i < 50; ++i)
    {
        auto b = blocAvecTexte(bon);
        alea.fillBitsRandomly(static_cast<char*>(b.getData()) + 8, b.getSize() - 8);
        blocs.push_back(b);
    }

    for (const auto& b : blocs)
        p.setStateInformation(b.getData(), (int) b.getSize());
    p.setStateInformation(nullptr, 0);

    EXPECT_FLOAT_EQ(brut("seuil1"), -12.0f);
    EXPECT_EQ(sauver(), avant);
}

// The framework's reader and writer mangle overlong forms, surrogates and
// code points past U+10FFFF: a tag holding one lost a byte at every save, or
// made the save unreadable. Such text is refused wherever it sits; every
// well-formed character is kept through a save and a restore.
TEST_F(Etat, Utf8MalFormeRefuseBienFormeConserve)
{
    const auto bloc = [](const std::string& milieu) {
        return blocAvecOctets("<?xml version=\"1.0\" encoding=\"UTF-8\"?><QUOREL><PARAM id=\"seuil1\" value=\"-40.0\"/>"
                              + milieu + "</QUOREL>");
    };
    regler("seuil1", -12.0f);
    const auto avant = sauver();
    const std::string malFormes[] = {
        "\xC0\xB2", "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", // overlong
        "\xED\xA0\x80", "\xED\xBF\xBF",                             // surrogates
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",               // past U+10FFFF
        "\x80", "\xC3", "\xE2\x82", "\xE2\x28\xA1",                      // stray, cut
    };
    for (const auto& m : malFormes)
        for (const auto& milieu : { "<PAR" + m + " id=\"x\"/>", "<X v=\"" + m + "\"/>" })
        {
            const auto b = bloc(milieu);
            p.setStateInformation(b.getData(), (int) b.getSize());
            EXPECT_EQ(sauver(), avant) << juce::String::toHexString(m.data(), (int) m.size());
        }

    const std::string bienFormes = "\xC3\xA9 \xE2\x80\xA6 \xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF \xEF\xBF\xBD";
    const auto b = bloc("<X v=\"" + bienFormes + "\"/>");
    p.setStateInformation(b.getData(), (int) b.getSize());
    EXPECT_FLOAT_EQ(brut("seuil1"), -40.0f);
    const auto sauve = sauver();
    auto xml = lireEtat(sauve.getData(), (int) sauve.getSize(), "QUOREL");
    ASSERT_NE(xml, nullptr);
    ASSERT_NE(xml->getChildByName("X"), nullptr);
    EXPECT_EQ(xml->getChildByName("X")->getStringAttribute("v").toStdString(), bienFormes);
    p.setStateInformation(sauve.getData(), (int) sauve.getSize());
    EXPECT_EQ(sauver(), sauve);
}

// After a block that names only some parameters, or gives one a value out of
// its range, the next save still writes every parameter with the value in
// force, as a save always does.
TEST_F(Etat, SauvegardeApresBlocPartielDecritChaqueParametre)
{
    regler("ratio2", 4.0f);
    const auto partiel = blocAvecTexte("<?xml version=\"1.0\" encoding=\"UTF-8\"?><QUOREL>"
                                       "<PARAM id=\"seuil1\" value=\"-6.0\"/>"
                                       "<PARAM id=\"ratio2\" value=\"5000.0\"/></QUOREL>");
    p.setStateInformation(partiel.getData(), (int) partiel.getSize());
    ASSERT_FLOAT_EQ(brut("seuil1"), -6.0f);

    const auto sauve = sauver();
    auto xml = juce::parseXML(juce::String::fromUTF8((const char*) sauve.getData() + 8, (int) sauve.getSize() - 9));
    ASSERT_NE(xml, nullptr);
    MultibandeProcessor autre;
    autre.setStateInformation(sauve.getData(), (int) sauve.getSize());
    for (auto* param : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID();
        const auto* element = xml->getChildByAttribute("id", id);
        ASSERT_NE(element, nullptr) << id;
        ASSERT_TRUE(element->hasAttribute("value")) << id;
        EXPECT_EQ((float) element->getDoubleAttribute("value"), brut(id)) << id;
        EXPECT_EQ(autre.arbreParametres.getRawParameterValue(id)->load(), brut(id)) << id;
    }
}

// A value that reads as not a number, however it is spelt, leaves its
// parameter at the default rather than passing the NaN on to the audio; the
// other entries of the block still apply, and the next save is a clean one.
TEST_F(Etat, ValeurNonNombreDonneLeDefaut)
{
    const juce::String ids[] = { "seuil1", "bypass4", "phase", "coupe2" };
    const juce::String graphies[] = { "nan", "NaN", "-nan", "nan(1)" };
    for (const auto& id : ids)
        for (const auto& graphie : graphies)
        {
            regler(id, p.arbreParametres.getParameter(id)->convertFrom0to1(1.0f));
            regler("ratio3", 3.0f);
            const auto bloc = blocAvecTexte("<?xml version=\"1.0\" encoding=\"UTF-8\"?><QUOREL>"
                                            "<PARAM id=\"" + id + "\" value=\"" + graphie + "\"/>"
                                            "<PARAM id=\"ratio3\" value=\"6.0\"/></QUOREL>");
            p.setStateInformation(bloc.getData(), (int) bloc.getSize());
            auto* param = p.arbreParametres.getParameter(id);
            EXPECT_EQ(brut(id), param->convertFrom0to1(param->getDefaultValue())) << id << " " << graphie;
            EXPECT_FLOAT_EQ(brut("ratio3"), 6.0f) << id << " " << graphie;

            const auto sauve = sauver();
            const auto texte = juce::String::fromUTF8((const char*) sauve.getData() + 8, (int) sauve.getSize() - 9);
            EXPECT_FALSE(texte.containsIgnoreCase("nan")) << texte;
        }
}

// Texts that the framework's XML reader would take, but that must not reach
// it or the tree: an attribute written twice made the next save lose a
// parameter; deep nesting, in the text or in a document type's entity,
// overflowed the stack while reading; an instruction followed by text inside
// an element, even behind a broken tag, made the reader loop for ever.
TEST_F(Etat, TextesDangereuxRefuses)
{
    regler("seuil3", -12.0f);
    const auto avant = sauver();
    const juce::String entete = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const auto profond = juce::String::repeatedString("<a>", 200000);
    const auto fermetures = juce::String::repeatedString("</a>", 200000);
    const juce::String cas[] = {
        entete + "<QUOREL><PARAM id=\"seuil3\" id=\"sortie\" value=\"0.0\"/></QUOREL>",
        entete + "<QUOREL>" + profond + fermetures + "</QUOREL>",
        entete + "<!DOCTYPE QUOREL [<!ENTITY e \"" + profond + fermetures + "\">]><QUOREL>&e;</QUOREL>",
        entete + "<!DOCTYPE QUOREL><QUOREL><PARAM id=\"seuil3\" value=\"0.0\"/></QUOREL>",
        entete + "<QUOREL><?x?>a<PARAM id=\"seuil3\" value=\"0.0\"/></QUOREL>",
        entete + "<QUOREL><PARAM/<?x?>/></QUOREL>",
        entete + "<QUOREL><PARAM id=s\"olo2\" value=\"1.0<?x?>\"/>a</QUOREL>",
        entete + "<QUOREL><X v=y\"" + juce::String::repeatedString("<b v=\"/>\">", 200000) + "\"/></QUOREL>",
    };
    for (const auto& texte : cas)
    {
        const auto bloc = blocAvecTexte(texte);
        p.setStateInformation(bloc.getData(), (int) bloc.getSize());
        EXPECT_EQ(sauver(), avant) << texte.substring(0, 120);
    }
}

// Nesting, comments and instructions before the root as a save from
// elsewhere could hold them are still read.
TEST_F(Etat, TextesRaisonnablesAcceptes)
{
    const auto imbrique = juce::String::repeatedString("<a>", 30);
    const auto fermetures = juce::String::repeatedString("</a>", 30);
    const auto rempli = juce::String::repeatedString("<b>", 100);
    const juce::String cas[] = {
        "<QUOREL><X>" + imbrique + fermetures + "</X><PARAM id=\"seuil2\" value=\"-9.0\"/></QUOREL>",
        "<QUOREL><!-- " + rempli + " --><PARAM id=\"seuil2\" value=\"-9.0\"/></QUOREL>",
        "<QUOREL><X note=\"" + rempli.replace("<", "&lt;") + "\" autre='/>'/><PARAM id=\"seuil2\" value=\"-9.0\"/></QUOREL>",
        "<?autre?><QUOREL><PARAM id=\"seuil2\" value=\"-9.0\"/></QUOREL>",
    };
    for (const auto& texte : cas)
    {
        regler("seuil2", 0.0f);
        const auto bloc = blocAvecTexte("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + texte);
        p.setStateInformation(bloc.getData(), (int) bloc.getSize());
        EXPECT_FLOAT_EQ(brut("seuil2"), -9.0f) << texte.substring(0, 80);
    }
}
