#pragma once

// A connection that writes down what reaches it, in order: "ouverte",
// "message" (with the payload kept) and "perte".
#include "network/Liaison.h"
#include "tests/commun/FauxChef.h"

#include <algorithm>
#include <string>
#include <vector>

struct LiaisonEssai : ostrale::reseau::Liaison
{
    ~LiaisonEssai() override { disconnect(); }

    void connectionMade() override { evenements.push_back("ouverte"); }
    void connectionLost() override { evenements.push_back("perte"); }
    void messageReceived(const juce::MemoryBlock& charge) override
    {
        evenements.push_back("message");
        charges.push_back(charge);
    }

    bool aVu(const std::string& e) const
    {
        return std::find(evenements.begin(), evenements.end(), e) != evenements.end();
    }

    std::vector<std::string> evenements;
    std::vector<juce::MemoryBlock> charges;
};
