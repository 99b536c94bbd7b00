#include "app/commandline.h"
#include "app/davirarmainform.h"
#include "app/programinfo.h"
#include "app/translations.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    {
        QTextStream out(stdout);
        if (const std::optional<int> exitCode = handleCommandLine(argumentList(argc, argv), out))
            return *exitCode;
    }
    QApplication app(argc, argv);
    ProgramInfo::applyToApplication();
    installGermanStandardTexts(app);
    TDavirarMainForm DavirarMainForm;
    DavirarMainForm.show();
    return app.exec();
}
