#include "platform/engine_locator.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString EngineLocator::executableName() {
#ifdef Q_OS_WIN
    return QStringLiteral("sing-box.exe");
#else
    return QStringLiteral("sing-box");
#endif
}

std::optional<QString> EngineLocator::find(const QString& clientDirectory, const QStringList& searchPath) {
    if (!clientDirectory.isEmpty()) {
        const QFileInfo beside(QDir(clientDirectory).filePath(executableName()));
        if (beside.isFile()) return QDir::toNativeSeparators(beside.absoluteFilePath());
    }
#ifdef Q_OS_WIN
    Q_UNUSED(searchPath);
    return std::nullopt;
#else
    if (searchPath.isEmpty()) return std::nullopt;
    const QString found = QStandardPaths::findExecutable(executableName(), searchPath);
    if (found.isEmpty()) return std::nullopt;
    return found;
#endif
}

QStringList EngineLocator::systemSearchPath() {
    const QString path = qEnvironmentVariable("PATH");
    QStringList folders;
    for (const QString& folder : path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        // An empty or relative entry would mean the current folder, which is not a place to run the engine
        // from.
        if (QDir::isAbsolutePath(folder)) folders << folder;
    }
    return folders;
}
