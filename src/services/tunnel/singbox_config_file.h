#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

// A configuration file that could not be written; the message says why.
class ConfigWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's configuration file. It holds the link's credentials and the Clash API
// secret, so it is written only into a folder that only this user can enter, with
// mode 0600, atomically (a reader sees the old or the new document, never a mix),
// and without following a link planted at its name.
class SingBoxConfigFile {
public:
    static constexpr char kFileName[] = "halcyrene_singbox.json";

    // Writes `document` as compact UTF-8 JSON to `directory`/halcyrene_singbox.json,
    // replacing any earlier file, and returns the full path (native separators).
    // Throws ConfigWriteError.
    static QString write(const QString& directory, const nlohmann::ordered_json& document);
};
