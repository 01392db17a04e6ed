#pragma once

#include <QString>

#include <optional>
#include <tuple>

// The one register of every key the client stores: name, type, the value a read
// gives when the key is absent, and whether signing out removes it. The names are
// what files on users' machines hold: never change one.

enum class AtSignOut { keep, clear };

template <typename T> struct PrefFallback { using Type = std::optional<T>; };
template <> struct PrefFallback<bool> { using Type = bool; };
// Texts have no built-in fallback: absence means "none" and the owner decides.
template <> struct PrefFallback<QString> { using Type = std::nullopt_t; };

template <typename T> struct PrefKey {
    using Value = T;
    const char* name;
    typename PrefFallback<T>::Type fallback;
    AtSignOut atSignOut = AtSignOut::keep;

    QString key() const { return QString::fromLatin1(name); }
};

namespace PrefKeys {
inline constexpr PrefKey<bool> guestMode{"guest_mode", false, AtSignOut::clear};
inline constexpr PrefKey<QString> cacheUser{"cache_user_v1", std::nullopt, AtSignOut::clear};
inline constexpr PrefKey<bool> onboardingChoiceMade{"onboarding_choice_made", false};
inline constexpr PrefKey<bool> biometricPromptShown{"biometric_prompt_shown", false};
inline constexpr PrefKey<bool> biometricEnabled{"biometric_enabled", false, AtSignOut::clear};
inline constexpr PrefKey<bool> appLockEnabled{"app_lock_enabled", false};
inline constexpr PrefKey<bool> pinEnabled{"pin_enabled", false};
inline constexpr PrefKey<qint64> pinLength{"pin_length", std::nullopt};
inline constexpr PrefKey<QString> pinSaltV2{"pin_salt_v2", std::nullopt};
inline constexpr PrefKey<QString> pinHashV2{"pin_hash_v2", std::nullopt};
// An AppLanguage code; absent: the system language, else the fallback language.
inline constexpr PrefKey<QString> language{"language", std::nullopt};
// An AccentPreset name; absent: automatic.
inline constexpr PrefKey<QString> accentOverride{"accent_override", std::nullopt};
// A TextScalePreset factor; absent: standard.
inline constexpr PrefKey<double> textScale{"text_scale", std::nullopt};
inline constexpr PrefKey<bool> reduceMotion{"reduce_motion", false};
inline constexpr PrefKey<bool> autoConnect{"auto_connect", false};
inline constexpr PrefKey<bool> autoConnectOnLaunch{"auto_connect_on_launch", false};
inline constexpr PrefKey<bool> autoConnectUntrustedWifi{"auto_connect_untrusted_wifi", false};
inline constexpr PrefKey<bool> notifyConnection{"notify_connection", true};
inline constexpr PrefKey<bool> notifySubscription{"notify_subscription", true};
inline constexpr PrefKey<QString> lastLocationId{"last_location_id", std::nullopt};
// The user's own servers, sealed with customServersKey (their links carry credentials).
// Kept at sign-out: a guest's own servers are theirs, not the account's.
inline constexpr PrefKey<QString> customServers{"custom_servers", std::nullopt};
// Saved Core answers belong to the account that fetched them.
inline constexpr PrefKey<QString> cacheLocations{"cache_locations_v1", std::nullopt, AtSignOut::clear};
inline constexpr PrefKey<QString> cacheSubscription{"cache_subscription_v1", std::nullopt, AtSignOut::clear};
inline constexpr PrefKey<QString> cacheDevices{"cache_devices_v1", std::nullopt, AtSignOut::clear};
inline constexpr PrefKey<QString> cachePlans{"cache_plans_v1", std::nullopt, AtSignOut::clear};
inline constexpr PrefKey<QString> cacheUsage{"cache_usage_v1", std::nullopt, AtSignOut::clear};

// Every key above, for code that walks the register (sign-out, tests).
inline constexpr auto all = std::tuple{guestMode,
                                       cacheUser,
                                       onboardingChoiceMade,
                                       biometricPromptShown,
                                       biometricEnabled,
                                       appLockEnabled,
                                       pinEnabled,
                                       pinLength,
                                       pinSaltV2,
                                       pinHashV2,
                                       language,
                                       accentOverride,
                                       textScale,
                                       reduceMotion,
                                       autoConnect,
                                       autoConnectOnLaunch,
                                       autoConnectUntrustedWifi,
                                       notifyConnection,
                                       notifySubscription,
                                       lastLocationId,
                                       customServers,
                                       cacheLocations,
                                       cacheSubscription,
                                       cacheDevices,
                                       cachePlans,
                                       cacheUsage};
} // namespace PrefKeys

// A key of the OS encrypted store. Converts to its name, the form the store takes.
struct SecureKey {
    const char* name;
    operator QString() const { return QString::fromLatin1(name); } // NOLINT(google-explicit-constructor)
};

namespace SecureKeys {
inline constexpr SecureKey accessToken{"access_token"};
inline constexpr SecureKey refreshToken{"refresh_token"};
inline constexpr SecureKey deviceId{"device_id"};
inline constexpr SecureKey devicePublicId{"device_public_id"};
inline constexpr SecureKey connectionProfile{"connection_profile"};
inline constexpr SecureKey personalAccess{"personal_access"};
inline constexpr SecureKey pinSalt{"pin_salt"};
inline constexpr SecureKey pinHash{"pin_hash"};
// The PIN's record: a versioned JSON object with an Argon2id digest (its own salt inside)
// and the number of digits. Like the earlier forms, kept at sign-out: the PIN is the
// computer's user's, not the account's.
inline constexpr SecureKey pinRecord{"pin_record"};
// Wrong PINs in a row and when the next try is allowed (JSON); absent: none.
inline constexpr SecureKey pinAttempts{"pin_attempts"};
// The random key that seals custom_servers; like that list, not removed at sign-out.
inline constexpr SecureKey customServersKey{"custom_servers_key"};
} // namespace SecureKeys
