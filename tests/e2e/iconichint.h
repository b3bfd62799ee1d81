#pragma once

#include <QString>

struct _XDisplay;

// Reads whether a client wants one of its windows minimised: Qt records that in the window's
// WM_HINTS (initial state IconicState) for the window manager. With no window manager running,
// the window stays mapped and this is the trace a minimise leaves.
class IconicHint final
{
public:
    IconicHint() = default;
    ~IconicHint();
    IconicHint(const IconicHint &) = delete;
    IconicHint &operator=(const IconicHint &) = delete;

    bool open(const QString &display);
    bool isRequestedFor(unsigned long window);

private:
    _XDisplay *display = nullptr;
};
