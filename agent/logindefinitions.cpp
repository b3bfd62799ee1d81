#include "logindefinitions.h"

#include <QFile>

namespace LoginDefinitions {

uint firstLoginUid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DefaultFirstLoginUid;

    // "NAME VALUE" a line; blank lines and lines that start with '#' say nothing.
    QByteArray value;
    bool named = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().simplified();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.indexOf(' ');
        if (line.left(space) != "UID_MIN")
            continue;
        named = true;
        value = space < 0 ? QByteArray() : line.mid(space + 1);
    }
    if (!named)
        return DefaultFirstLoginUid;
    bool ok = false;
    // Base 0: useradd reads 0x3e8 and 01750 as C does.
    const uint uid = value.toUInt(&ok, 0);
    return ok ? uid : DefaultFirstLoginUid;
}

} // namespace LoginDefinitions
