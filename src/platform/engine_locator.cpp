#include "platform/engine_locator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Why `path` (a file, or a folder when `folder`) could be swapped by someone else.
QString unsafeEntry(const QString& path, bool folder) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return path + QStringLiteral(" can't be read");
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return path + QStringLiteral(" is owned by another user (uid ") + QString::number(info.st_uid) +
               QLatin1Char(')');
    const bool sticky = folder && (info.st_mode & S_ISVTX) != 0;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky)
        return path + QStringLiteral(" is writable by group or others");
    return {};
}

// The folders from `directory` up to the root.
QString unsafeFolders(QString directory) {
    for (;;) {
        if (QString reason = unsafeEntry(directory, true); !reason.isEmpty()) return reason;
        if (directory == QLatin1String("/")) return {};
        directory = QFileInfo(directory).path();
    }
}
#endif

bool isExecutableHere(const QString& path) {
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(path).constData(), X_OK) == 0;
#else
    return QFileInfo(path).isExecutable();
#endif
}

// Adds `path` to the result when it is there and safe; true when it was taken.
bool consider(EngineLocator::Result& result, const QString& path, bool mustBeExecutable) {
    const QFileInfo file(path);
    if (!file.isFile()) return false;
    if (mustBeExecutable && !isExecutableHere(path)) {
        result.skipped << path + QStringLiteral(": not executable by this user");
        return false;
    }
    if (const QString reason = EngineLocator::unsafeReason(path); !reason.isEmpty()) {
        result.skipped << path + QStringLiteral(": ") + reason;
        return false;
    }
    result.path = QDir::toNativeSeparators(file.absoluteFilePath());
    return true;
}

} // namespace

QString EngineLocator::executableName() {
#ifdef Q_OS_WIN
    return QStringLiteral("sing-box.exe");
#else
    return QStringLiteral("sing-box");
#endif
}

QString EngineLocator::unsafeReason(const QString& path) {
#ifdef Q_OS_UNIX
    const QFileInfo link(path);
    // Where the link itself lives must be safe as well, or the link could be swapped.
    if (QString reason = unsafeFolders(link.absolutePath()); !reason.isEmpty()) return reason;
    const QString target = link.canonicalFilePath();
    if (target.isEmpty()) return path + QStringLiteral(" can't be resolved");
    if (QString reason = unsafeEntry(target, false); !reason.isEmpty()) return reason;
    return unsafeFolders(QFileInfo(target).path());
#else
    Q_UNUSED(path);
    return {};
#endif
}

bool EngineLocator::stillUsable(const QString& path) {
    return QFileInfo(path).isFile() && isExecutableHere(path) && unsafeReason(path).isEmpty();
}

EngineLocator::Result EngineLocator::find(const QString& clientDirectory, const QStringList& searchPath,
                                          const QString& installedPath) {
    Result result;
#ifndef Q_OS_WIN
    if (!installedPath.isEmpty()) {
        result.searched << installedPath;
        if (consider(result, installedPath, true)) return result;
    }
#else
    Q_UNUSED(installedPath);
#endif
    if (!clientDirectory.isEmpty()) {
        const QString beside = QDir(clientDirectory).filePath(executableName());
        result.searched << QDir::toNativeSeparators(beside);
        if (consider(result, beside, false)) return result;
    }
#ifdef Q_OS_WIN
    Q_UNUSED(searchPath);
#else
    if (searchPath.isEmpty()) return result;
    result.searched << QStringLiteral("PATH");
    for (const QString& folder : searchPath) {
        if (consider(result, QDir(folder).filePath(executableName()), true)) return result;
    }
#endif
    return result;
}

QString EngineLocator::Result::notFoundText() const {
#ifdef Q_OS_WIN
    return QStringLiteral("sing-box.exe not found next to the app");
#else
    return QStringLiteral("sing-box not found (searched ") + searched.join(QStringLiteral(", ")) +
           QLatin1Char(')');
#endif
}

QStringList EngineLocator::systemSearchPath() {
    const QString path = qEnvironmentVariable("PATH");
    QStringList folders;
    for (const QString& folder : path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        // An empty or relative entry would mean the current folder, which is not a place
        // to run the engine from.
        if (QDir::isAbsolutePath(folder)) folders << folder;
    }
    return folders;
}
