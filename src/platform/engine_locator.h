#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Finds the tunnel engine's executable. The engine ships next to the client; on
// Linux users also install it system-wide, so the search path is tried after that.
class EngineLocator {
public:
    // "sing-box.exe" on Windows, "sing-box" elsewhere.
    static QString executableName();

    // The engine next to the client (the file only has to exist), else on Linux the
    // first executable of that name in `searchPath`; none when neither has one.
    static std::optional<QString> find(const QString& clientDirectory,
                                       const QStringList& searchPath = systemSearchPath());

    // The folders of the PATH variable, in order.
    static QStringList systemSearchPath();
};
