#include "platform/secret_prompt.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_saved{};
int g_terminal = -1;

extern "C" void restoreEchoAndStop(int signal) {
    ::tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Bytes up to the first line feed; none at end of input before any byte, on an
// error, or past the size limit.
std::optional<QByteArray> readLine(int fd) {
    QByteArray line;
    char byte = 0;
    while (true) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) {
            if (line.isEmpty()) return std::nullopt;
            break;
        }
        if (byte == '\n') break;
        if (line.size() >= SecretPrompt::kMaxBytes) return std::nullopt;
        line.append(byte);
    }
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

// Overwrites the bytes before they are freed.
void wipe(QByteArray& bytes) {
    bytes.fill('\0');
}

} // namespace

std::optional<QString> SecretPrompt::read(const QString& prompt) {
    if (!::isatty(STDIN_FILENO)) {
        std::optional<QByteArray> line = readLine(STDIN_FILENO);
        if (!line) return std::nullopt;
        QString text = QString::fromUtf8(*line);
        wipe(*line);
        return text;
    }

    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) != 0) return std::nullopt;
    g_saved = settings;
    g_terminal = STDIN_FILENO;
    struct sigaction restore {};
    restore.sa_handler = restoreEchoAndStop;
    sigemptyset(&restore.sa_mask);
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    struct sigaction previousHup {};
    ::sigaction(SIGINT, &restore, &previousInt);
    ::sigaction(SIGTERM, &restore, &previousTerm);
    ::sigaction(SIGHUP, &restore, &previousHup);

    const QByteArray promptBytes = prompt.toUtf8();
    std::fwrite(promptBytes.constData(), 1, static_cast<size_t>(promptBytes.size()), stderr);
    std::fflush(stderr);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    settings.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings);

    std::optional<QByteArray> line = readLine(STDIN_FILENO);

    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGHUP, &previousHup, nullptr);
    if (!line) return std::nullopt;
    QString text = QString::fromUtf8(*line);
    wipe(*line);
    return text;
}
