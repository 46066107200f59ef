#pragma once

#include "ui/DeckPanel.h"

#include "support/DeckRenderFixture.h"
#include "support/GuiTestTools.h"

namespace brimza::test
{
// The deck panel at the size the main window gives it (992 x 127), on a bare
// deck prepared for 48 kHz stereo in deck mode.
struct DeckPanelFixture : DeckRenderFixture
{
    DeckPanelFixture() { panel.setBounds (0, 0, 992, 127); }

    void openSetupRow()
    {
        if (! panel.advancedOpen)
            click (panel.advancedButton);
    }

    DeckPanel panel { deck };
};
} // namespace brimza::test
