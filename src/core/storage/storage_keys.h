#pragma once

// Every key the client stores, spelled once. Values and owners are documented
// next to the code that writes them.
namespace PrefKeys {
inline constexpr char guestMode[] = "guest_mode";
inline constexpr char cacheUser[] = "cache_user_v1";
inline constexpr char onboardingChoiceMade[] = "onboarding_choice_made";
inline constexpr char biometricPromptShown[] = "biometric_prompt_shown";
inline constexpr char biometricEnabled[] = "biometric_enabled";
inline constexpr char appLockEnabled[] = "app_lock_enabled";
inline constexpr char pinEnabled[] = "pin_enabled";
inline constexpr char pinLength[] = "pin_length";
inline constexpr char pinSaltV2[] = "pin_salt_v2";
inline constexpr char pinHashV2[] = "pin_hash_v2";
inline constexpr char language[] = "language";
inline constexpr char accentOverride[] = "accent_override";
inline constexpr char textScale[] = "text_scale";
inline constexpr char reduceMotion[] = "reduce_motion";
inline constexpr char autoConnect[] = "auto_connect";
inline constexpr char autoConnectOnLaunch[] = "auto_connect_on_launch";
inline constexpr char autoConnectUntrustedWifi[] = "auto_connect_untrusted_wifi";
inline constexpr char notifyConnection[] = "notify_connection";
inline constexpr char notifySubscription[] = "notify_subscription";
inline constexpr char lastLocationId[] = "last_location_id";
inline constexpr char customServers[] = "custom_servers";
inline constexpr char cacheLocations[] = "cache_locations_v1";
inline constexpr char cacheSubscription[] = "cache_subscription_v1";
inline constexpr char cacheDevices[] = "cache_devices_v1";
inline constexpr char cachePlans[] = "cache_plans_v1";
inline constexpr char cacheUsage[] = "cache_usage_v1";
} // namespace PrefKeys

namespace SecureKeys {
inline constexpr char accessToken[] = "access_token";
inline constexpr char refreshToken[] = "refresh_token";
inline constexpr char deviceId[] = "device_id";
inline constexpr char devicePublicId[] = "device_public_id";
inline constexpr char connectionProfile[] = "connection_profile";
inline constexpr char personalAccess[] = "personal_access";
inline constexpr char pinSalt[] = "pin_salt";
inline constexpr char pinHash[] = "pin_hash";
} // namespace SecureKeys
