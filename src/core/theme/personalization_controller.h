#pragma once

#include "core/theme/personalization_state.h"

#include <QObject>

// Owns the appearance settings for the run (PersonalizationState), read once from the
// preferences. Values that match no preset fall back to automatic, standard and full
// motion without complaint; the next change replaces them.
class PersonalizationController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PersonalizationController)
public:
    explicit PersonalizationController(PersonalizationState initial, QObject* parent = nullptr);

    // The initial state from the loaded preferences (accent_override, text_scale, reduce_motion).
    static PersonalizationState build();

    const PersonalizationState& state() const { return m_state; }

signals:
    void changed();

private:
    PersonalizationState m_state;
};
