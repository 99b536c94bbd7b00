// Screens, navigation and keys.
#include "app/davirarmainform.h"

#include <QKeyEvent>

void TDavirarMainForm::EinstBtnClick() {}
void TDavirarMainForm::BackBtnClick() {}
void TDavirarMainForm::HistBtnClick() {}
void TDavirarMainForm::HistBackBtnClick() {}
void TDavirarMainForm::FormKeyUp(int&) {}
void TDavirarMainForm::BeendenDialogClose(int) {}

void TDavirarMainForm::keyReleaseEvent(QKeyEvent* event)
{
    QWidget::keyReleaseEvent(event);
}
