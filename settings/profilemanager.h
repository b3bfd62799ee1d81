#pragma once
// Placeholder API, replaced by the real profile store.
#include <QDialog>
#include <QJsonObject>
#include <QStringListModel>
class ProfileManager : public QDialog
{
    Q_OBJECT
public:
    explicit ProfileManager(QWidget *parent = nullptr) : QDialog(parent), profileModel(new QStringListModel) {}
    bool loadProfiles() { return true; }
    void updateProfileList() {}
    void setupConnections() {}
    QJsonObject profiles;
    QStringListModel *profileModel;
signals:
    void keyRestored(const QString &profile);
};
