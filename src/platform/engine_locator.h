#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Finds the tunnel engine's executable. On Linux the engine needs CAP_NET_ADMIN, so
// the preferred copy is the group-restricted one that scripts/install-engine.sh puts
// at kInstalledPath; then the engine next to the client; then the search path.
//
// A program run with that capability must be one nobody else could have replaced: a
// candidate is skipped when it, its folder or a folder above is writable by group or
// others (a folder with the sticky bit excepted), or is owned by a user who is neither
// root nor the current one. The same holds for the target of a symbolic link.
class EngineLocator {
public:
    static constexpr char kInstalledPath[] = "/usr/local/lib/halcyrene/sing-box";

    struct Result {
        // The engine to run, or none.
        std::optional<QString> path;
        // Every place looked at, in order ("PATH" stands for the search path).
        QStringList searched;
        // Candidates that exist but were skipped, each as "<path>: <why>".
        QStringList skipped;

        // The text of the failure when nothing was found.
        QString notFoundText() const;
    };

    // "sing-box.exe" on Windows, "sing-box" elsewhere.
    static QString executableName();

    // The installed copy (Linux; it must be executable by this user), else the engine
    // next to the client (the file only has to exist), else on Linux the first
    // executable of that name in `searchPath`.
    static Result find(const QString& clientDirectory, const QStringList& searchPath = systemSearchPath(),
                       const QString& installedPath = QString::fromLatin1(kInstalledPath));

    // The folders of the PATH variable, in order.
    static QStringList systemSearchPath();

    // Why the file at `path` must not be run with the engine's privileges, or an
    // empty text when it may be.
    static QString unsafeReason(const QString& path);

    // True when `path` (one `find` returned) still passes the checks `find` made: a
    // file, executable by this user, and safe (unsafeReason). For reusing a lookup:
    // the search is skipped, the checks are not.
    static bool stillUsable(const QString& path);
};
