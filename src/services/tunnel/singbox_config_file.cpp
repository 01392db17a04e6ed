#include "services/tunnel/singbox_config_file.h"

#include "platform/private_directory.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace {

[[noreturn]] void fail(const QString& message) {
    throw ConfigWriteError(message.toStdString());
}

#ifdef Q_OS_UNIX
QString systemError(const char* what) {
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

void writePrivately(const QString& target, const std::string& bytes) {
    // A fresh, exclusively created temporary file next to the target, renamed over it:
    // rename replaces a planted link instead of writing through it. No fsync: the
    // document is written anew for every engine start and read at once, and after a
    // power loss no engine runs that could read an old one; on a disk-backed folder
    // the sync cost milliseconds of every connect.
    const QByteArray targetName = QFile::encodeName(target);
    QByteArray temporary = targetName + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail(systemError("create"));
    QString error;
    if (::fchmod(fd, 0600) != 0)
        error = systemError("chmod");
    else if (!writeAll(fd, bytes))
        error = systemError("write");
    if (::close(fd) != 0 && error.isEmpty()) error = systemError("close");
    if (error.isEmpty() && ::rename(temporary.constData(), targetName.constData()) != 0)
        error = systemError("rename");
    if (!error.isEmpty()) {
        ::unlink(temporary.constData());
        fail(error);
    }
}
#else
void writePrivately(const QString& target, const std::string& bytes) {
    // The per-user temporary folder is private to the user by its access list.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
        fail(file.errorString());
}
#endif

} // namespace

QString SingBoxConfigFile::write(const QString& directory, const nlohmann::ordered_json& document) {
    if (directory.isEmpty()) fail(QStringLiteral("no private temporary folder"));
#ifdef Q_OS_UNIX
    if (ensurePrivateDirectory(directory).isEmpty())
        fail(QStringLiteral("temporary folder is not private to this user: ") + directory);
#endif
    const std::string bytes = document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    QString target = QDir::toNativeSeparators(QDir(directory).filePath(QString::fromLatin1(kFileName)));
    writePrivately(target, bytes);
    return target;
}
