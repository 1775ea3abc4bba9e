/*
 * Creates offscreen layers at physical pixel size and blits back only the covered part, scaled by
 * 1/s back to component units.
 */
#include "editor/Calques.h"

juce::Image nouveauCalque(int pw, int ph, bool opaque, std::unique_ptr<juce::Graphics>& g)
{
    juce::Image image(opaque ? juce::Image::RGB : juce::Image::ARGB, pw, ph, true, juce::NativeImageType());
    g = std::make_unique<juce::Graphics>(image);
    return image;
}

void poserCalque(juce::Graphics& g, const juce::Image& calque, float s, juce::Rectangle<int> zone)
{
    // Rectangle scaled to physical pixels, rounded outward and cut to the image.
    const auto physique = (zone.toFloat() * s).getSmallestIntegerContainer().getIntersection(calque.getBounds());
    if (physique.isEmpty())
        return;
    g.setOpacity(1.0f);
    g.drawImageTransformed(calque.getClippedImage(physique),
                           juce::AffineTransform::translation((float) physique.getX(), (float) physique.getY())
                               .scaled(1.0f / s));
}
