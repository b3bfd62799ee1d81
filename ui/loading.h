#pragma once

#include <QWidget>

class Loading : public QWidget
{
    Q_OBJECT

public:
    explicit Loading(QWidget *parent = nullptr) : QWidget(parent) {}
    void start() {}
    void stop() {}
};
