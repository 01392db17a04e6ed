#include "core/models/token_pair.h"

#include "core/models/record_json.h"

TokenPair TokenPair::fromJson(const QJsonObject& answer) {
    // "token_type" and "expires_in" are accepted and ignored: expiry is learnt from a 401.
    const QJsonObject json = RecordJson::unwrap(answer, u"tokens");
    TokenPair tokens;
    tokens.accessToken = RecordJson::text(RecordJson::firstPresent(json, {u"access_token", u"accessToken"}));
    tokens.refreshToken =
        RecordJson::text(RecordJson::firstPresent(json, {u"refresh_token", u"refreshToken"}));
    return tokens;
}
