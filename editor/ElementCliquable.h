#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Base of the window's clickable widgets: the pointing hand, a tooltip, and a
// `survol` flag kept by mouseEnter and mouseExit that paint() reads.
class ElementCliquable : public juce::Component, public juce::SettableTooltipClient
{
public:
    ElementCliquable() { setMouseCursor(juce::MouseCursor::PointingHandCursor); }

    void mouseEnter(const juce::MouseEvent&) override
    {
        survol = true;
        repaint();
    }

    void mouseExit(const juce::MouseEvent&) override
    {
        survol = false;
        repaint();
    }

    bool survol = false;
};
