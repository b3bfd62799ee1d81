/*
 * Keeps one Xlib connection from open() until destruction and asks the X server for the window's
 * hints afresh on every query.
 */
#include "iconichint.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

IconicHint::~IconicHint()
{
    if (display)
        XCloseDisplay(display);
}

bool IconicHint::open(const QString &name)
{
    display = XOpenDisplay(name.toLocal8Bit().constData());
    return display != nullptr;
}

bool IconicHint::isRequestedFor(unsigned long window)
{
    if (!display)
        return false;
    XWMHints *hints = XGetWMHints(display, window);
    if (!hints)
        return false;
    // initial_state holds a meaningful value only when StateHint is set.
    const bool iconic = (hints->flags & StateHint) && hints->initial_state == IconicState;
    XFree(hints);
    return iconic;
}
