#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>

// The busy indicator of the Gateway tab: a ring of twelve dots in which one large dot runs
// clockwise, trailed by ever smaller ones. When idle it draws nothing, so the tab shows through.
class Loading final : public QWidget
{
    Q_OBJECT

public:
    explicit Loading(QWidget *parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return running; }

public slots:
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Frames painted while running. Never reset, so a restart carries on where the last run
    // stopped instead of jumping back to three o'clock.
    qint32 frame = 0;
    static constexpr QColor color { 49, 177, 190 };
    static constexpr qint32 dotCount = 12;
    static constexpr float minDiameter = 1.0f;
    static constexpr float maxDiameter = 5.0f;
    QTimer timer;
    float ringRadius = 0.0f;
    // Both lists are rebuilt on resize, so a frame only looks values up.
    QList<float> radii;
    QList<QPointF> centres;
    bool running = false;
};
