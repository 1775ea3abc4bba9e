#pragma once

// Compares a render with the committed picture it must keep looking like.
#include "tests/commun/Juce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// How far two pictures of the same size are apart, channel by channel.
struct EcartImages
{
    long pixels = 0;
    // Pixels where some channel differs by more than the small tolerance.
    long horsTolerance = 0;
    // The largest difference of any channel of any pixel.
    int maximum = 0;
};

constexpr int toleranceCourante = 2;
constexpr int toleranceMaximale = 16;
// At most one pixel in a thousand may pass the small tolerance.
constexpr double partHorsTolerance = 0.001;

inline EcartImages mesurerEcart(const juce::Image& a, const juce::Image& b)
{
    EcartImages e;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    const int w = std::min(a.getWidth(), b.getWidth()), h = std::min(a.getHeight(), b.getHeight());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto ca = da.getPixelColour(x, y), cb = db.getPixelColour(x, y);
            const int d = std::max({ std::abs(ca.getAlpha() - cb.getAlpha()), std::abs(ca.getRed() - cb.getRed()),
                                     std::abs(ca.getGreen() - cb.getGreen()),
                                     std::abs(ca.getBlue() - cb.getBlue()) });
            ++e.pixels;
            if (d > toleranceCourante)
                ++e.horsTolerance;
            e.maximum = std::max(e.maximum, d);
        }
    return e;
}

inline ::testing::AssertionResult resteConforme(const juce::Image& rendu, const juce::Image& reference)
{
    if (!reference.isValid())
        return ::testing::AssertionFailure() << "no reference picture";
    if (rendu.getWidth() != reference.getWidth() || rendu.getHeight() != reference.getHeight())
        return ::testing::AssertionFailure() << "size " << rendu.getWidth() << "x" << rendu.getHeight()
                                             << ", reference " << reference.getWidth() << "x"
                                             << reference.getHeight();
    const auto e = mesurerEcart(rendu, reference);
    const long permis = (long) ((double) e.pixels * partHorsTolerance);
    if (e.horsTolerance > permis || e.maximum > toleranceMaximale)
        return ::testing::AssertionFailure() << e.horsTolerance << " pixels off by more than " << toleranceCourante
                                             << " (at most " << permis << "), largest difference " << e.maximum
                                             << " (at most " << toleranceMaximale << ")";
    return ::testing::AssertionSuccess();
}

// The committed pictures sit beside the render program's sources; a render
// that has none fails until its picture is looked at and committed.
inline void comparerAReference(const juce::Image& rendu, const juce::String& nom)
{
    const auto fichier = juce::File(QUOREL_DOSSIER_REFERENCES).getChildFile(nom + ".png");
    const auto reference = juce::ImageFileFormat::loadFrom(fichier);
    const auto resultat = resteConforme(rendu, reference);
    EXPECT_TRUE(resultat) << nom << " against " << fichier.getFullPathName();
    if (resultat)
    {
        const auto e = mesurerEcart(rendu, reference);
        std::printf("%s: %ld pixels off by more than %d, largest difference %d\n", nom.toRawUTF8(), e.horsTolerance,
                    toleranceCourante, e.maximum);
    }
}
