/*
 * Looks at an X server through Xlib and sends it a few requests a window manager would. open() has
 * to succeed first; it also installs the error handler, which holds for the whole process.
 * windows() takes a snapshot of the window tree by letting collect() recurse from the root, and
 * each title search filters a fresh snapshot. requestClose() and focus() end with XSync, so the
 * server has processed the request when they return.
 */
#include "xdisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace {

// Windows of the client come and go while the suite looks at them (the main window is destroyed
// and made anew each time it hides), so a request about a window that has just gone is expected.
// Xlib's default handler would end the suite for it; this one lets the failing call report it.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

// Reads at most 1024 units of 32 bits, so a title is cut after 4096 bytes. On a type mismatch Xlib
// still reports success, with no items and the real type, so type and format are checked before
// decoding.
QString textProperty(Display *display, ::Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
            &count, &remaining, &data)
            != Success
        || !data)
        return {};
    const QString text = actualType == type && format == 8
        ? QString::fromUtf8(reinterpret_cast<const char *>(data), int(count))
        : QString();
    XFree(data);
    return text;
}

} // namespace

XDisplay::~XDisplay()
{
    if (display)
        XCloseDisplay(display);
}

bool XDisplay::open(const QString &name)
{
    XSetErrorHandler(ignoreXError);
    display = XOpenDisplay(name.toLocal8Bit().constData());
    return display != nullptr;
}

unsigned long XDisplay::atom(const char *name)
{
    return XInternAtom(display, name, False);
}

QList<XDisplay::Window> XDisplay::windows()
{
    QList<Window> found;
    if (!display)
        return found;
    const ::Window root = DefaultRootWindow(display);
    // One consistent picture: nothing the server does between the queries below is seen.
    XGrabServer(display);
    collect(root, root, found);
    // The ungrab has to reach the server at once: left in Xlib's output buffer, it would keep the
    // other clients stalled. XSync sends it.
    XUngrabServer(display);
    XSync(display, False);
    return found;
}

// Adds each child before its own children, siblings from bottom to top as XQueryTree gives them.
// Only the outermost call has window equal to root, so topLevel marks the direct children of the
// root.
void XDisplay::collect(unsigned long window, unsigned long root, QList<Window> &into)
{
    ::Window rootReturn = 0;
    ::Window parentReturn = 0;
    ::Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parentReturn, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes))
            continue;
        int x = 0;
        int y = 0;
        ::Window child = 0;
        // The position in attributes is relative to the parent; translating the child's origin
        // gives root coordinates at any depth.
        XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);

        Window entry;
        entry.id = children[i];
        entry.title = textProperty(display, children[i], atom("_NET_WM_NAME"), atom("UTF8_STRING"));
        if (entry.title.isEmpty())
            entry.title = textProperty(display, children[i], XA_WM_NAME, XA_STRING);
        entry.geometry = QRect(x, y, attributes.width, attributes.height);
        // IsViewable also requires every ancestor to be mapped, so a mapped window inside an
        // unmapped one does not count.
        entry.viewable = attributes.map_state == IsViewable;
        entry.overrideRedirect = attributes.override_redirect;
        entry.topLevel = window == root;
        into.append(entry);
        collect(children[i], root, into);
    }
    if (children)
        XFree(children);
}

XDisplay::Window XDisplay::viewableTopLevel(const QString &title)
{
    for (const Window &window : windows()) {
        if (window.topLevel && window.viewable && window.title == title)
            return window;
    }
    return {};
}

XDisplay::Window XDisplay::viewableEmbedded(const QString &title)
{
    for (const Window &window : windows()) {
        if (!window.topLevel && window.viewable && window.title == title)
            return window;
    }
    return {};
}

bool XDisplay::hasWindowTitled(const QString &title)
{
    for (const Window &window : windows()) {
        if (window.title == title)
            return true;
    }
    return false;
}

bool XDisplay::hasSystemTray()
{
    return display && XGetSelectionOwner(display, atom("_NET_SYSTEM_TRAY_S0")) != 0;
}

// With NoEventMask the event goes to the client that created the window, which decides what to do
// with it; nothing is destroyed here. Xlib takes format 32 data as longs, even where a long has 64
// bits.
void XDisplay::requestClose(unsigned long window)
{
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

void XDisplay::focus(unsigned long window)
{
    // Focusing a window that is not viewable is an X error; ignoreXError swallows it and the focus
    // stays where it was.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

QImage XDisplay::grabScreen()
{
    if (!display)
        return {};
    const ::Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes))
        return {};
    XImage *image = XGetImage(display, root, 0, 0, unsigned(attributes.width),
        unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage grabbed(image->width, image->height, QImage::Format_RGB32);
    for (int y = 0; y < image->height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(grabbed.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            // XGetPixel takes care of the image's byte order and padding. A pixel of 0x336699 then
            // splits into red 0x33, green 0x66 and blue 0x99.
            const unsigned long pixel = XGetPixel(image, x, y);
            // The depth-24 TrueColor visual of Xvfb keeps red, green and blue in these masks.
            line[x] = qRgb(int((pixel & image->red_mask) >> 16),
                int((pixel & image->green_mask) >> 8), int(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return grabbed;
}
