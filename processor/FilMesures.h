#pragma once

#include "processor/MultibandeProcessor.h"

// Takes the meter accumulators every 300 ms so that each report covers the
// time since the previous one; reporting to the leader comes with the network.
class MultibandeProcessor::FilMesures : public juce::Thread
{
public:
    explicit FilMesures(MultibandeProcessor& p);
    void run() override;

    MultibandeProcessor& processeur;
};
