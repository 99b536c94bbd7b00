// kvr-screenshot [--click X,Y]... <file.png>: saves the whole screen of
// $DISPLAY, so the demo can show what the client drew on a machine without a
// monitor (Xvfb). Each --click first clicks the left button at the screen
// point X,Y (a press and release sent to the window there) and waits a
// two and a half seconds for the window to answer (a click on the data panel
// acts only after the double-click interval).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QThread>

#include <xcb/xcb.h>

#include <cstring>

namespace {

// A press and release of the left button at root point (x, y), sent to the
// deepest window there as the server would deliver them.
bool click(int x, int y)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t window = root;
    int16_t wx = int16_t(x);
    int16_t wy = int16_t(y);
    for (;;) {
        xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, root, window, int16_t(x), int16_t(y)), nullptr);
        if (!r)
            break;
        wx = r->dst_x;
        wy = r->dst_y;
        const xcb_window_t child = r->child;
        free(r);
        if (child == XCB_NONE)
            break;
        window = child;
    }
    if (window == root) {
        xcb_disconnect(c);
        return false;
    }
    // Time stamps after the server's own, so no toolkit takes the click for
    // an old one or for the second half of a double click.
    static xcb_timestamp_t time = 0x40000000;
    for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
        xcb_button_press_event_t e;
        std::memset(&e, 0, sizeof e);
        e.response_type = type;
        e.detail = 1;
        time += 1000;
        e.time = time;
        e.root = root;
        e.event = window;
        e.child = XCB_NONE;
        e.root_x = int16_t(x);
        e.root_y = int16_t(y);
        e.event_x = wx;
        e.event_y = wy;
        e.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        e.same_screen = 1;
        // No event mask: the event goes to the client that made the window,
        // whichever way (core or XInput 2) it takes its pointer events.
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    while (args.size() >= 4 && args.at(1) == QLatin1String("--click")) {
        const QStringList xy = args.at(2).split(QLatin1Char(','));
        if (xy.size() != 2 || !click(xy.at(0).toInt(), xy.at(1).toInt())) {
            QTextStream(stderr) << "kvr-screenshot: could not click at " << args.at(2) << "\n";
            return 1;
        }
        QThread::msleep(2500);
        args.remove(1, 2);
    }
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: kvr-screenshot [--click X,Y]... <file.png>\n";
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(args.at(1))) {
        QTextStream(stderr) << "kvr-screenshot: could not grab the screen\n";
        return 1;
    }
    return 0;
}
