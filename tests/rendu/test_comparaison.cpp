// The tolerance the renders are held to against their references: tiny
// rounding differences pass, anything a user could see does not.
#include "tests/rendu/Comparaison.h"

#include <gtest/gtest.h>

namespace
{

juce::Image unie(int w, int h, juce::Colour c)
{
    juce::Image image(juce::Image::ARGB, w, h, false);
    image.clear(image.getBounds(), c);
    return image;
}

// Changes the green channel of the first n pixels by d.
juce::Image decalee(juce::Image image, int n, int d)
{
    image = image.createCopy();
    for (int i = 0; i < n; ++i)
    {
        const int x = i % image.getWidth(), y = i / image.getWidth();
        const auto c = image.getPixelAt(x, y);
        image.setPixelAt(x, y, juce::Colour(c.getRed(), (juce::uint8) (c.getGreen() + d), c.getBlue(), c.getAlpha()));
    }
    return image;
}

} // namespace

TEST(ComparaisonRendus, ToleranceDesReferences)
{
    initialiserJuce();
    // 100 × 100 pixels: 10 of them may pass the small tolerance.
    const auto reference = unie(100, 100, juce::Colour(0xFF204060));
    struct Cas
    {
        const char* nom;
        juce::Image rendu;
        bool conforme;
    };
    const Cas cas[] = {
        { "identical", reference.createCopy(), true },
        { "2 levels everywhere", decalee(reference, 10000, 2), true },
        { "3 levels on one pixel in a thousand", decalee(reference, 10, 3), true },
        { "3 levels on a little more", decalee(reference, 11, 3), false },
        { "16 levels on a few pixels", decalee(reference, 5, 16), true },
        { "17 levels on one pixel", decalee(reference, 1, 17), false },
        { "another size", unie(100, 99, juce::Colour(0xFF204060)), false },
        { "another alpha", unie(100, 100, juce::Colour(0x80204060)), false },
    };
    for (const auto& c : cas)
        EXPECT_EQ((bool) resteConforme(c.rendu, reference), c.conforme) << c.nom;

    EXPECT_FALSE(resteConforme(reference, juce::Image())) << "a missing reference fails";
}
