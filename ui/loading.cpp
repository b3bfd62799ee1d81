#include "loading.h"

#include "timings.h"

#include <QPainter>
#include <QtMath>

#include <cmath>

Loading::Loading(QWidget *parent)
    : QWidget(parent)
{
    connect(&timer, &QTimer::timeout, this, &Loading::refresh);
}

void Loading::refresh()
{
    // A synchronous repaint: the frame advances exactly once per tick, never merged with others.
    repaint();
}

void Loading::start()
{
    // The first frame waits for the first tick, so a reply that comes back at once never flashes
    // the ring.
    running = true;
    timer.setInterval(Timings::BusyFrameInterval);
    timer.start();
}

void Loading::stop()
{
    if (running) {
        running = false;
        timer.stop();
    }
    // Wipe the dots now rather than at the next tick, which would never come.
    repaint();
}

void Loading::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);

    // The ring sits in the square at the top-left corner; the largest dot keeps a one-pixel
    // margin from that square's edge.
    const float side = static_cast<float>(qMin(width(), height()));
    const float half = side * 0.5f;
    ringRadius = half - maxDiameter * 0.5f - 1.0f;
    const float radiusStep = (maxDiameter - minDiameter) / static_cast<float>(dotCount - 1) * 0.5f;

    radii.clear();
    centres.clear();
    for (qint32 i = 0; i < dotCount; ++i) {
        radii.append(maxDiameter * 0.5f - static_cast<float>(i) * radiusStep);
        // Negative angles turn clockwise on screen, where y grows downwards.
        const float angle
            = qDegreesToRadians(-(360.0f / static_cast<float>(dotCount)) * static_cast<float>(i));
        centres.append(
            QPointF(std::cos(angle) * ringRadius + half, half - std::sin(angle) * ringRadius));
    }
}

void Loading::paintEvent(QPaintEvent *event)
{
    // Before the first resize there is no geometry to draw on.
    if (!running || centres.isEmpty()) {
        QWidget::paintEvent(event);
        return;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color);
    painter.setBrush(color);
    for (qint32 i = 0; i < dotCount; ++i) {
        painter.setPen(color);
        // The head of this frame is at position frame mod dotCount; the positions behind it get
        // the following, smaller radii.
        const float radius = radii.at((frame - i + dotCount) % dotCount);
        painter.drawEllipse(centres.at(i), radius, radius);
    }
    ++frame;
}
