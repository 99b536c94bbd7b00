#include "app/davirarmainform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TDavirarMainForm DavirarMainForm;
    DavirarMainForm.show();
    return app.exec();
}
