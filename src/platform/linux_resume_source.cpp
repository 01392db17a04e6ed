#include "platform/linux_resume_source.h"

#include <QDBusConnection>

#include <ctime>

namespace {

constexpr char kLogindService[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

// Less than this between the two clocks is drift, not sleep: a loop that was only
// busy for a while moves both clocks alike.
constexpr std::chrono::milliseconds kAsleepAtLeast{1000};

std::chrono::milliseconds read(clockid_t clock) {
    timespec value{};
    ::clock_gettime(clock, &value);
    return std::chrono::seconds(value.tv_sec) +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(value.tv_nsec));
}

} // namespace

std::unique_ptr<ResumeSource> ResumeSource::create() {
    return std::make_unique<LinuxResumeSource>();
}

LinuxResumeSource::LinuxResumeSource()
    : LinuxResumeSource(Settings{}) {}

LinuxResumeSource::LinuxResumeSource(Settings settings, QObject* parent)
    : ResumeSource(parent)
    , m_settings(std::move(settings)) {
    m_lastCheck = now();
    m_timer.setInterval(m_settings.checkPeriod);
    connect(&m_timer, &QTimer::timeout, this, &LinuxResumeSource::check);
    m_timer.start();
    if (m_settings.useSystemBus) {
        QDBusConnection bus = QDBusConnection::systemBus();
        m_followsLogind =
            bus.isConnected() && bus.connect(QLatin1String(kLogindService), QLatin1String(kLogindPath),
                                             QLatin1String(kLogindManager), QStringLiteral("PrepareForSleep"),
                                             this, SLOT(onPrepareForSleep(bool)));
    }
}

LinuxResumeSource::~LinuxResumeSource() {
    if (m_followsLogind) {
        QDBusConnection::systemBus().disconnect(
            QLatin1String(kLogindService), QLatin1String(kLogindPath), QLatin1String(kLogindManager),
            QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    }
}

LinuxResumeSource::Clocks LinuxResumeSource::systemClocks() {
    return Clocks{read(CLOCK_BOOTTIME), read(CLOCK_MONOTONIC)};
}

LinuxResumeSource::Clocks LinuxResumeSource::now() const {
    return m_settings.clocks ? m_settings.clocks() : systemClocks();
}

void LinuxResumeSource::check() {
    const Clocks current = now();
    const std::chrono::milliseconds gap = current.boot - m_lastCheck.boot;
    const std::chrono::milliseconds asleep = gap - (current.monotonic - m_lastCheck.monotonic);
    m_lastCheck = current;
    if (gap > m_settings.gap && asleep >= kAsleepAtLeast) {
        // logind's word for the same sleep, should it come later, is not a second resume.
        m_sleepAnnouncedAt.reset();
        emit resumed(gap.count());
    }
}

void LinuxResumeSource::onPrepareForSleep(bool starting) {
    const Clocks current = now();
    if (starting) {
        m_sleepAnnouncedAt = current.boot;
        return;
    }
    // Already reported by the clock check.
    if (!m_sleepAnnouncedAt) return;
    const std::chrono::milliseconds gap = current.boot - *m_sleepAnnouncedAt;
    m_sleepAnnouncedAt.reset();
    // The next clock check measures from here, so it doesn't report this sleep again.
    m_lastCheck = current;
    emit resumed(gap.count());
}
