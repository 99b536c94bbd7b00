// Building, refreshing and zooming the data panel.
#include "app/davirarmainform.h"

void TDavirarMainForm::BuildDisplay() {}
void TDavirarMainForm::ClearDisplay()
{
    Ndisp = 0;
}
void TDavirarMainForm::ShowValues() {}
void TDavirarMainForm::DatenPanelGesture(const GestureEventInfo&, bool&) {}
void TDavirarMainForm::DatenPanelDblClick() {}
