// The zoom state of the data panel: what the fit left for every reset, and
// where the running pinch began. The data panel (display/datapanel.h) holds
// and writes it; the window reads it.
#pragma once

struct ZoomState
{
    // Finger distance at the start of a pinch; 0 until the first pinch.
    double FirstDistance = 0.0;
    // The panel's unscaled size at the fit scale.
    double DatenPanelHeight = 0.0;
    double DatenPanelWidth = 0.0;
    // The pinch point in unscaled panel coordinates.
    double DatenPanelPosX = 0.0;
    double DatenPanelPosY = 0.0;
    // The panel's scale at the start of a pinch.
    double DatenPanelScale = 0.0;
    // The fit scale, target of every reset.
    double DatenPanelScale0 = 0.0;
};
