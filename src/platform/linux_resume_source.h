#pragma once

#include "platform/resume_source.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// Resume from sleep on Linux, from two witnesses, reported once per sleep:
// - logind's PrepareForSleep(false) on the system bus, when there is one;
// - a clock check that needs no bus: CLOCK_BOOTTIME runs on through a suspend while
//   CLOCK_MONOTONIC stops, so a check that finds the first far ahead of the second
//   knows the machine slept. A monotonic clock alone never sees that gap.
class LinuxResumeSource : public ResumeSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinuxResumeSource)
public:
    struct Clocks {
        std::chrono::milliseconds boot{0};
        std::chrono::milliseconds monotonic{0};
    };

    static constexpr std::chrono::milliseconds kCheckPeriod{5000};
    // A gap between two checks longer than this, spent asleep, is a resume.
    static constexpr std::chrono::milliseconds kGap{20000};

    struct Settings {
        std::chrono::milliseconds checkPeriod = kCheckPeriod;
        std::chrono::milliseconds gap = kGap;
        // Reads both clocks; the system's by default.
        std::function<Clocks()> clocks;
        bool useSystemBus = true;
    };

    LinuxResumeSource();
    explicit LinuxResumeSource(Settings settings, QObject* parent = nullptr);
    ~LinuxResumeSource() override;

    // True when logind's signal is followed.
    bool followsLogind() const { return m_followsLogind; }

    static Clocks systemClocks();

private slots:
    void onPrepareForSleep(bool starting);

private:
    void check();
    Clocks now() const;

    const Settings m_settings;
    QTimer m_timer;
    Clocks m_lastCheck;
    // Boot-clock time logind announced a sleep at; cleared once the resume is reported.
    std::optional<std::chrono::milliseconds> m_sleepAnnouncedAt;
    bool m_followsLogind = false;
};
