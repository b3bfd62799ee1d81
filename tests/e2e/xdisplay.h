#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// Xlib's display handle, kept opaque so the X headers' macros (None, Bool, Status, ...) stay out
// of the suite's Qt code.
struct _XDisplay;

// The suite's own connection to the virtual X server: it looks at the windows the client maps,
// grabs the screen, and sends what a window manager would (a close request, the input focus).
// It never sends input events; the keyboard and the mouse come through xdotool as a person's
// would.
class XDisplay final
{
public:
    struct Window
    {
        unsigned long id = 0;
        QString title;
        QRect geometry; // in root coordinates
        bool viewable = false;
        bool overrideRedirect = false;
        bool topLevel = false;
    };

    XDisplay() = default;
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    bool open(const QString &name);
    bool isOpen() const { return display != nullptr; }

    // Every window on the screen, top-level or embedded, in stacking order.
    QList<Window> windows();
    // The first mapped top-level window with exactly this title; id 0 if there is none.
    Window viewableTopLevel(const QString &title);
    bool hasViewableTopLevel(const QString &title) { return viewableTopLevel(title).id != 0; }
    // The first mapped window with exactly this title inside another client's window, as a tray
    // icon sits in the panel's notification area; id 0 if there is none.
    Window viewableEmbedded(const QString &title);
    // Whether any window with this title exists at all, mapped or not.
    bool hasWindowTitled(const QString &title);
    // Whether some client owns the notification area of screen 0.
    bool hasSystemTray();

    // What a window manager does when the user clicks the close button of the title bar.
    void requestClose(unsigned long window);
    // What a window manager does when the user clicks into a window.
    void focus(unsigned long window);
    QImage grabScreen();

private:
    void collect(unsigned long window, unsigned long root, QList<Window> &into);
    unsigned long atom(const char *name);

    _XDisplay *display = nullptr;
};
