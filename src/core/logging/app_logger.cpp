#include "core/logging/app_logger.h"

#include "platform/platform.h"
#include "platform/private_file.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <stdexcept>

namespace {

struct LoggerState {
    std::deque<QString> buffer;
    bool consoleDebug = true;
    AppLogger::ConsoleSink sink;
    bool capturingQt = false;
    QtMessageHandler previousQtHandler = nullptr;
};

LoggerState& state() {
    static LoggerState s;
    return s;
}

void echo(const QString& text) {
    auto& s = state();
    if (s.sink) {
        s.sink(text);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

void record(const char* prefix, const QString& message, bool toConsole) {
    auto& s = state();
    QString prefixed = QLatin1String(prefix) + message;
    s.buffer.push_back(AppLogger::timestamp() + QLatin1Char(' ') + prefixed);
    while (s.buffer.size() > static_cast<size_t>(AppLogger::kCapacity))
        s.buffer.pop_front();
    if (toConsole) echo(prefixed);
}

void keepQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return;
    const char* prefix = type == QtWarningMsg ? "[HC][warn] " : "[HC][error] ";
    const QLatin1String category(context.category ? context.category : "default");
    QString text = QStringLiteral("Qt");
    if (category != QLatin1String("default")) text += QStringLiteral(" [") + category + QLatin1Char(']');
    text += QStringLiteral(": ") + message;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // The buffer belongs to the event loop's thread.
        QMetaObject::invokeMethod(
            app, [prefix, text] { record(prefix, text, false); }, Qt::QueuedConnection);
        return;
    }
    record(prefix, text, false);
}

void forwardQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    keepQtMessage(type, context, message);
    if (const QtMessageHandler previous = state().previousQtHandler) previous(type, context, message);
}

} // namespace

void AppLogger::captureQtMessages() {
    auto& s = state();
    if (s.capturingQt) return;
    s.capturingQt = true;
    s.previousQtHandler = qInstallMessageHandler(forwardQtMessage);
}

void AppLogger::init() {
    state().consoleDebug = false;
}

void AppLogger::debug(const QString& message) {
    record("[HC] ", message, state().consoleDebug);
}

void AppLogger::info(const QString& message) {
    record("[HC] ", message, true);
}

void AppLogger::warn(const QString& message) {
    record("[HC][warn] ", message, true);
}

void AppLogger::error(const QString& message) {
    record("[HC][error] ", message, true);
}

QStringList AppLogger::lines() {
    const auto& buffer = state().buffer;
    return QStringList(buffer.begin(), buffer.end());
}

QString AppLogger::timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char head[32];
    std::strftime(head, sizeof head, "%Y-%m-%dT%H:%M:%S", &local);
    char tail[16];
    if (micros % 1000 == 0)
        std::snprintf(tail, sizeof tail, ".%03d", static_cast<int>(micros / 1000));
    else
        std::snprintf(tail, sizeof tail, ".%06d", static_cast<int>(micros));
    return QString::fromLatin1(head) + QString::fromLatin1(tail);
}

QCoro::Task<QString> AppLogger::exportToFile(QString path) {
    const Platform& platform = Platform::instance();
    QString versionText = QStringLiteral("unknown");
    if (const auto version = platform.appVersion(); version && !version->version.isEmpty())
        versionText = version->version + QLatin1Char('+') + version->buildNumber;

    QString content = QStringLiteral("HALCYRENE diagnostic log — exported ") + timestamp() +
                      QLatin1Char('\n') + QStringLiteral("App version: ") + versionText +
                      QStringLiteral(" (production)\n") + QString(60, QLatin1Char('-')) + QLatin1Char('\n');
    content += lines().join(QLatin1Char('\n'));

    // Written whole and renamed into place, readable by the user alone.
    try {
        writePrivateFile(path, content.toUtf8());
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + e.what());
    }
    co_return path;
}

void AppLogger::setConsoleSink(ConsoleSink sink) {
    state().sink = std::move(sink);
}

void AppLogger::resetForTests() {
    auto& s = state();
    s.buffer.clear();
    s.consoleDebug = true;
    s.sink = nullptr;
}
