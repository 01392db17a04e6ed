#include "platform/linux_platform.h"

#include "platform/private_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

#include <unistd.h>

std::optional<Platform::AppVersion> LinuxPlatform::appVersion() const {
    const QString version = QStringLiteral(HC_APP_VERSION);
    if (version.isEmpty()) return std::nullopt;
    return AppVersion{version, QStringLiteral(HC_BUILD_NUMBER)};
}

QString LinuxPlatform::temporaryDirectory() const {
    // The client's temporary files hold secrets (engine configuration), so they go
    // to a per-user private folder rather than the shared /tmp.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString path =
            ensurePrivateDirectory(QDir::cleanPath(QFile::decodeName(runtime)) + "/halcyrene");
        if (!path.isEmpty()) return path;
    }
    return ensurePrivateDirectory(QDir::cleanPath(QDir::tempPath()) + "/halcyrene-" +
                                  QString::number(::geteuid()));
}

QString LinuxPlatform::executableDirectory() const {
    // applicationDirPath needs an application object; fall back to /proc when there is none.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

QString LinuxPlatform::prettyHostName(const QByteArray& machineInfo) {
    // An environment-style file: KEY=value, the value optionally quoted.
    for (const QByteArray& raw : machineInfo.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("PRETTY_HOSTNAME=")) continue;
        QByteArray value = line.mid(int(sizeof("PRETTY_HOSTNAME=")) - 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.replace("\\\"", "\"").replace("\\\\", "\\");
        return QString::fromUtf8(value).trimmed();
    }
    return {};
}

QString LinuxPlatform::computerName() const {
    // The name the user gave the machine in the desktop's settings, when there is one.
    QFile machineInfo(QStringLiteral("/etc/machine-info"));
    if (machineInfo.open(QIODevice::ReadOnly)) {
        const QString pretty = prettyHostName(machineInfo.read(64 * 1024));
        if (!pretty.isEmpty()) return pretty;
    }
    return QSysInfo::machineHostName();
}

QString LinuxPlatform::platformText() const {
    return QStringLiteral("linux");
}

QCoro::Task<Platform::DeviceInfo> LinuxPlatform::deviceInfo() const {
    const QString name = computerName();
    co_return DeviceInfo{platformText(), name.isEmpty() ? QStringLiteral("Linux device") : name};
}

QString LinuxPlatform::systemLanguageCode() const {
    // LANGUAGE/LC_ALL/LANG are what the desktop sets; QLocale reads them.
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QLocale::system().name() : languages.first();
}
