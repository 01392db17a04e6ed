#include "engine_output.h"

#include <QDateTime>

#include <cstdio>
#include <cstdlib>

namespace engine_standin {

namespace {

const char* colouredLevel(EngineOutput::Level level) {
    switch (level) {
    case EngineOutput::Level::info:
        return "\x1b[36mINFO\x1b[0m";
    case EngineOutput::Level::warn:
        return "\x1b[33mWARN\x1b[0m";
    case EngineOutput::Level::error:
        return "\x1b[31mERROR\x1b[0m";
    case EngineOutput::Level::fatal:
        return "\x1b[31mFATAL\x1b[0m";
    }
    return "INFO";
}

QString zoneOffset(const QDateTime& now) {
    const int seconds = now.offsetFromUtc();
    const int minutes = std::abs(seconds) / 60;
    return QString::asprintf("%c%02d%02d", seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

} // namespace

void EngineOutput::line(Level level, const QString& message, Stream stream) {
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = zoneOffset(now) + QLatin1Char(' ') +
                         now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') +
                         QLatin1String(colouredLevel(level)) + QLatin1Char(' ') + message + QLatin1Char('\n');
    std::FILE* target = stream == Stream::out ? stdout : stderr;
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), target);
    std::fflush(target);
}

} // namespace engine_standin
