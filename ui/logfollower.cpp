#include "logfollower.h"

#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Enough of the end of what was read to tell a rewritten file from a grown one.
constexpr qsizetype CheckedBytes = 64;

// Whether the open file is still the one the path names: after a rotation or a re-creation the
// path leads to a new file while the open handle still reads the old one.
bool pathLeadsTo(const QString &path, const QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat named = {};
    struct stat opened = {};
    if (::stat(QFile::encodeName(path).constData(), &named) != 0
        || ::fstat(file.handle(), &opened) != 0)
        return false;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
#else
    // Without file identities the check of the last bytes read has to do.
    Q_UNUSED(path);
    Q_UNUSED(file);
    return true;
#endif
}

} // namespace

LogFollower::LogFollower(const QString &path, QObject *parent)
    : QObject(parent)
    , path(path)
    , decoder(QStringDecoder::Utf8)
{
    pump.setSingleShot(true);
    pump.setInterval(0);
    connect(&pump, &QTimer::timeout, this, &LogFollower::readSlice);
    // The agent may rotate or re-create its log; a path watch dies with the old file, so the
    // directory is watched too and the path is picked up again whenever the file reappears.
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &LogFollower::sync);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, &LogFollower::sync);
}

bool LogFollower::open()
{
    // The old file stays open until the new one is: if it cannot be read, the text shown stays.
    auto next = std::make_unique<QFile>(path);
    if (!next->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    file = std::move(next);
    return true;
}

void LogFollower::start()
{
    readFromStart();
    watcher.addPath(path);
    watcher.addPath(QFileInfo(path).absolutePath());
}

void LogFollower::sync()
{
    if (!watcher.files().contains(path) && QFileInfo::exists(path))
        watcher.addPath(path);
    if (!QFileInfo::exists(path))
        return; // gone for now: what was shown stays until the file is back
    if (!sameFileGrown()) {
        if (open())
            readFromStart();
    } else if (!pump.isActive())
        readSlice();
}

bool LogFollower::sameFileGrown()
{
    if (!file || !pathLeadsTo(path, *file) || file->size() < offset)
        return false;
    const qint64 from = offset - lastBytes.size();
    return file->seek(from) && file->read(lastBytes.size()) == lastBytes && file->seek(offset);
}

void LogFollower::readFromStart()
{
    offset = 0;
    earlierOffset = earlierEnd = 0;
    earlierCharacters = 0;
    lastBytes.clear();
    decoder = QStringDecoder(QStringDecoder::Utf8);
    earlierDecoder = QStringDecoder(QStringDecoder::Utf8);
    pump.stop();
    const qint64 size = file->size();
    emit restarted(size);
    // A big file's end is read first, from the start of a line: a line feed never stands inside
    // a UTF-8 sequence or a CR LF pair, so both parts decode as the whole file would.
    if (size > EndBytes && readAt(size - EndBytes, EndBytes) > 0) {
        const qsizetype lineFeed = bytes.indexOf('\n');
        if (lineFeed >= 0 && lineFeed + 1 < bytes.size())
            offset = earlierEnd = size - EndBytes + lineFeed + 1;
    }
    readSlice();
}

qint64 LogFollower::readAt(qint64 from, qint64 count)
{
    bytes.resize(count);
    const qint64 got = file->seek(from) ? file->read(bytes.data(), count) : -1;
    bytes.resize(std::max<qint64>(got, 0));
    return bytes.size();
}

const QString &LogFollower::decode(QStringDecoder &with)
{
    // Text mode drops every carriage return, wherever it stands.
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\r'), bytes.end());
    decoded.resize(with.requiredSpace(bytes.size()));
    const QChar *end = with.appendToBuffer(decoded.data(), bytes);
    decoded.resize(end - decoded.constData());
    return decoded;
}

void LogFollower::readSlice()
{
    // What is appended comes first: it is what the user waits for.
    const qint64 size = file->size();
    bool read = false;
    if (offset < size) {
        read = readAt(offset, std::min(size - offset, SliceBytes)) > 0;
        offset += bytes.size();
        lastBytes = (lastBytes + bytes.right(CheckedBytes)).right(CheckedBytes);
        if (!decode(decoder).isEmpty())
            emit textRead(decoded);
    } else if (earlierOffset < earlierEnd) {
        read = readAt(earlierOffset, std::min(earlierEnd - earlierOffset, SliceBytes)) > 0;
        earlierOffset += bytes.size();
        if (!decode(earlierDecoder).isEmpty())
            emit earlierTextRead(earlierCharacters, decoded);
        earlierCharacters += decoded.size();
    }
    const qint64 total = std::max(size, offset);
    emit progress(offset - (earlierEnd - earlierOffset), total);
    if (read && (offset < total || earlierOffset < earlierEnd))
        pump.start();
}
