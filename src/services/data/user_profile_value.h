#pragma once

#include "core/models/user_profile.h"
#include "services/data/core_data_value.h"

#include <optional>

// The signed-in user, network first; the saved profile (also the session's start-up
// copy) when the fetch fails. Not signed in: none.
class UserProfileValue : public CoreDataValue<std::optional<UserProfile>> {
public:
    explicit UserProfileValue(DataContext& context, QObject* parent = nullptr);

private:
    QCoro::Task<std::optional<UserProfile>> compute(Run run) override;
};
