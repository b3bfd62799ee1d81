#pragma once

#include <QJsonObject>
#include <QString>

// A profile as the tests speak of it: the six fields of the profile form, in the form's order,
// as a person fills them in. The password and the secret belong in the credential store; the
// rest is what the profile file holds under the name.
struct ProfileFields
{
    QString name;
    QString host;
    QString username;
    QString password;
    QString group;
    QString secret;

    // The profile's entry in the profile file, without its credentials.
    QJsonObject fileEntry() const
    {
        return { { QStringLiteral("host"), host }, { QStringLiteral("username"), username },
            { QStringLiteral("group"), group } };
    }
};
