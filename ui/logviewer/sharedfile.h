#pragma once

#include <QFile>

// A file opened for reading without standing in its writer's way: the writer may go on writing,
// rename it away or delete it while it is open here. Windows refuses to rename or delete a file
// that another handle holds open without delete sharing, and QFile does not ask for it; on the
// other platforms an open file never stands in the way and this is a plain QFile.
class SharedFile final : public QFile
{
public:
    using QFile::open;
    using QFile::QFile;

    // Only for reading: the sharing is what a reader can offer a writer.
    bool open(OpenMode mode) override;
};
