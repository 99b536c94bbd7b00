// Which file a path names: its device and inode. A file that was deleted or
// moved while it is open keeps both; a new file at the same path has others.
#pragma once

#include <QString>

#include <optional>

struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Nothing when no file is there (or it cannot be looked at).
std::optional<FileIdentity> fileIdentity(const QString& path);
