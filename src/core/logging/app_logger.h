#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// The client's only log: the last 1000 lines in memory, echoed to the console,
// written to a file only when the user exports it.
class AppLogger {
public:
    static constexpr int kCapacity = 1000;

    // Switches off the console echo of debug lines.
    static void init();

    static void debug(const QString& message);
    static void info(const QString& message);
    static void warn(const QString& message);
    static void error(const QString& message);

    // From now on Qt's own warnings and errors (QML's included) are kept in the buffer
    // too, so an exported log has them. Every message still goes on to the handler that
    // was installed before (Qt's console output, or a test's own handler), which prints
    // it; they are not echoed a second time. Messages from other threads are recorded on
    // the event loop's thread.
    static void captureQtMessages();

    // The buffered lines, oldest first.
    static QStringList lines();

    // Writes header + buffer to `path` (replacing it whole, readable by the user
    // alone) and yields the path. The caller chooses the place: there is no fixed
    // file another user could plant a link at. Throws std::runtime_error when the
    // file can't be written.
    static QCoro::Task<QString> exportToFile(QString path);

    // Local time in the buffer's format: yyyy-MM-ddTHH:mm:ss.zzz, plus three
    // microsecond digits only when they are not zero.
    static QString timestamp();

    // Where console echoes go (stderr by default); tests capture them here.
    using ConsoleSink = std::function<void(const QString&)>;
    static void setConsoleSink(ConsoleSink sink);
    // Drops every buffered line and restores the default console behaviour (tests only).
    static void resetForTests();
};
