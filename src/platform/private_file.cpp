#include "platform/private_file.h"

#include <QFile>

#include <stdexcept>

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
    throw std::runtime_error(message.toStdString());
}

#ifdef Q_OS_UNIX
QString systemError(const char* step, const QString& path) {
    return QString::fromLatin1(step) + QLatin1Char(' ') + path + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += n;
    }
    return true;
}
#endif

} // namespace

void writePrivateFile(const QString& path, const QByteArray& bytes, PrivateFileDurability durability) {
#ifdef Q_OS_UNIX
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    // mkstemp creates the file with mode 0600, before a byte is written.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail(systemError("create", path + QStringLiteral(".XXXXXX")));
    QString error;
    if (!writeAll(fd, bytes))
        error = systemError("write", path);
    else if (durability == PrivateFileDurability::synced && ::fsync(fd) != 0)
        error = systemError("sync", path);
    if (::close(fd) != 0 && error.isEmpty()) error = systemError("close", path);
    if (error.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
        error = systemError("rename", path);
    if (!error.isEmpty()) {
        ::unlink(temporary.constData());
        fail(error);
    }
#else
    Q_UNUSED(durability);
    // The per-user folders are private to the user by their access lists.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("write ") + path + QStringLiteral(": ") + file.errorString());
#endif
}
