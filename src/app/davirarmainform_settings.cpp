// The configuration file and the address history.
#include "app/davirarmainform.h"

void TDavirarMainForm::LoadConfig() {}
void TDavirarMainForm::SaveConfig() {}
void TDavirarMainForm::AddHistory(const QString&) {}
void TDavirarMainForm::HistOkBtnClick() {}
void TDavirarMainForm::HistoryGridCellDblClick(int, int)
{
    HistOkBtnClick();
}
