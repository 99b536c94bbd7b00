#include "app/davirarmainform.h"
#include "app/translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    installToolkitTranslations(app);
    TDavirarMainForm DavirarMainForm;
    DavirarMainForm.show();
    return app.exec();
}
