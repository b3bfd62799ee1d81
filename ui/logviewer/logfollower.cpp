#include "logfollower.h"

#include "sharedfile.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Enough of the last bytes read to tell a rewritten file from a grown one. A file only seems to
// have grown when it was truncated and written past its old end between two looks, and a look
// follows each write within the gathering time: the new text then stands where the old end was,
// and the end of a log's line, with the numbers it bears, differs from line to line.
constexpr qsizetype CheckedBytes = 32;

constexpr QIODevice::OpenMode ReadMode = QIODevice::ReadOnly | QIODevice::Unbuffered;

} // namespace

LogFollower::LogFollower(const QString &path, QObject *parent)
    : QObject(parent)
    , path(path)
    , decoder(QStringDecoder::Utf8)
{
    pump.setSingleShot(true);
    pump.setInterval(0);
    connect(&pump, &QTimer::timeout, this, [this] { sync(Notice::Other); });
    gather.setSingleShot(true);
    gather.setInterval(GatherTime);
    connect(&gather, &QTimer::timeout, this, [this] { sync(Notice::FileWritten); });
    // Each read of what was appended checks the bytes read before it, so the lines of one burst
    // are read together, counted from the first notice: a burst is never kept waiting longer.
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        if (!gather.isActive())
            gather.start();
    });
    // The agent may rotate or re-create its log; a path watch dies with the old file, so the
    // directory is watched too and the path is picked up again whenever the file reappears.
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] { sync(Notice::Other); });
}

bool LogFollower::open()
{
    SharedFile file(path);
    return file.open(ReadMode) && FileStamp::of(file).regular;
}

void LogFollower::start()
{
    SharedFile file(path);
    if (file.open(ReadMode)) {
        const FileStamp stamp = FileStamp::of(file);
        if (stamp.regular)
            readFromStart(file, stamp);
    }
    watchTheFile();
    watcher.addPath(QFileInfo(path).absolutePath());
}

void LogFollower::watchTheFile()
{
    // Only a file: a watch on a folder that bears the name holds the folder open on Windows,
    // and once removed it would keep the name from the agent's new log until the watch ends.
    if (!watcher.files().contains(path) && QFileInfo(path).isFile())
        watcher.addPath(path);
}

void LogFollower::sync(Notice notice)
{
    // Whatever was noticed so far is read now.
    gather.stop();
    watchTheFile();
    // Gone, unreadable or not a file for now: what was shown stays until the file is back.
    SharedFile file(path);
    const FileStamp stamp = file.open(ReadMode) ? FileStamp::of(file) : FileStamp();
    if (!stamp.regular) {
        // Whatever bears the name next is a new file, even if it reuses the old one's identity.
        lost = true;
        return;
    }
    if (lost || !onlyAppended(file, stamp, notice))
        readFromStart(file, stamp);
    else if (!pump.isActive())
        readSlice(file, stamp);
}

bool LogFollower::onlyAppended(QFile &file, const FileStamp &stamp, Notice notice)
{
    if (stamp.device != seen.device || stamp.inode != seen.inode || stamp.size < offset)
        return false;
    if (stamp.size == seen.size) {
        // Written to without growing: rewritten in place, whatever its bytes say.
        if (stamp.modifiedNs != seen.modifiedNs)
            return false;
        // Written to within the tick of the write read last, the time cannot tell; the bytes
        // read in that tick can. Mostly the notice is for a write that was read already. They
        // are checked once more when the tick is over, before they are forgotten: a notice that
        // comes later may find them gone.
        const bool tickOver = stamp.takenNs - stamp.modifiedNs >= FileStamp::GrainNs;
        if ((notice == Notice::FileWritten || tickOver) && !freshReadsStand(file))
            return false;
        if (tickOver)
            freshReads.clear();
        // Any other write since the last read would have moved the time.
        return true;
    }
    // Grown, which a file truncated and written past its old end between two looks seems too:
    // same file, more bytes, a new time. Only its bytes tell, so the old end must still stand
    // where it was. This check stays on every growth: it costs a few dozen bytes a notice.
    QByteArray found;
    return readInto(file, offset - lastBytes.size(), lastBytes.size(), found) && found == lastBytes;
}

bool LogFollower::freshReadsStand(QFile &file)
{
    QByteArray found;
    return std::all_of(freshReads.cbegin(), freshReads.cend(), [&](const FreshRead &read) {
        return readInto(file, read.position, read.size, found)
            && qHash(QByteArrayView(found)) == read.digest;
    });
}

void LogFollower::noteFreshRead(const FileStamp &stamp, qint64 from)
{
    if (stamp.takenNs - stamp.modifiedNs < FileStamp::GrainNs && !bytes.isEmpty())
        freshReads.append({ from, bytes.size(), qHash(QByteArrayView(bytes)) });
}

void LogFollower::readFromStart(QFile &file, const FileStamp &stamp)
{
    lost = false;
    offset = 0;
    earlierOffset = earlierEnd = 0;
    earlierCharacters = 0;
    lastBytes.clear();
    freshReads.clear();
    decoder = QStringDecoder(QStringDecoder::Utf8);
    earlierDecoder = QStringDecoder(QStringDecoder::Utf8);
    pump.stop();
    // A watch follows the file it was set on, which may now bear another name: set it anew on
    // the file the path names now.
    if (watcher.files().contains(path)) {
        watcher.removePath(path);
        watcher.addPath(path);
    }
    emit restarted(stamp.size);
    // A big file's end is read first, from the start of a line: a line feed never stands inside
    // a UTF-8 sequence or a CR LF pair, so both parts decode as the whole file would.
    if (stamp.size > EndBytes && readAt(file, stamp.size - EndBytes, EndBytes) > 0) {
        const qsizetype lineFeed = bytes.indexOf('\n');
        if (lineFeed >= 0 && lineFeed + 1 < bytes.size())
            offset = earlierEnd = stamp.size - EndBytes + lineFeed + 1;
    }
    readSlice(file, stamp);
}

qint64 LogFollower::readAt(QFile &file, qint64 from, qint64 count)
{
    readInto(file, from, count, bytes);
    return bytes.size();
}

bool LogFollower::readInto(QFile &file, qint64 from, qint64 count, QByteArray &into)
{
    into.resize(count);
    const qint64 got = file.seek(from) ? file.read(into.data(), count) : -1;
    into.resize(std::max<qint64>(got, 0));
    totalRead += into.size();
    return got == count;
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

void LogFollower::readSlice(QFile &file, const FileStamp &stamp)
{
    // Bytes read under an older time stamp: a write since shows in the time, not in them.
    if (stamp.modifiedNs != seen.modifiedNs)
        freshReads.clear();
    seen = stamp;
    // What is appended comes first: it is what the user waits for.
    bool read = false;
    if (offset < stamp.size) {
        read = readAt(file, offset, std::min(stamp.size - offset, SliceBytes)) > 0;
        noteFreshRead(stamp, offset);
        offset += bytes.size();
        lastBytes = (lastBytes + bytes.right(CheckedBytes)).right(CheckedBytes);
        if (!decode(decoder).isEmpty())
            emit textRead(decoded);
    } else if (earlierOffset < earlierEnd) {
        read = readAt(file, earlierOffset, std::min(earlierEnd - earlierOffset, SliceBytes)) > 0;
        noteFreshRead(stamp, earlierOffset);
        earlierOffset += bytes.size();
        if (!decode(earlierDecoder).isEmpty())
            emit earlierTextRead(earlierCharacters, decoded);
        earlierCharacters += decoded.size();
    }
    const qint64 total = std::max(stamp.size, offset);
    emit progress(offset - (earlierEnd - earlierOffset), total);
    if (read && (offset < total || earlierOffset < earlierEnd))
        pump.start();
}
