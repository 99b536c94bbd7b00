// kvr-screenshot <file.png>: saves the whole screen of $DISPLAY, so the demo
// can show what the client drew on a machine without a monitor (Xvfb).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: kvr-screenshot <file.png>\n";
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(args.at(1))) {
        QTextStream(stderr) << "kvr-screenshot: could not grab the screen\n";
        return 1;
    }
    return 0;
}
