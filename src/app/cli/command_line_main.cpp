/*
 * Two entry points for processes that are not the instance. Both build a QCoreApplication, which
 * needs no display, and read the preferences without writing them to pick the UI language.
 * runCommandLine wires a CommandLineProgram to this user's control paths, to this executable for
 * starting a headless instance, to the secret prompt, the current folder and the PIN preference.
 * It then blocks in waitFor until the program yields its exit status. refuseSecondInstance prints
 * one localized line to standard error and exits with status 1.
 */
#include "app/cli/command_line_main.h"

#include "app/bootstrap.h"
#include "app/cli/command_line_program.h"
#include "app/cli/command_table.h"
#include "app/cli/control_paths.h"
#include "core/async/wait_for.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/storage/preferences_file.h"
#include "core/storage/prefs_store.h"
#include "platform/secret_prompt.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

// The UI language as the instance would choose it; the preferences are only read.
class ReadOnlyPreferences {
public:
    ReadOnlyPreferences()
        : m_file(PreferencesFile::open(Bootstrap::defaultPreferencesPath())) {
        // PrefsStore reads through this file for as long as the object lives. The destructor
        // unbinds it.
        PrefsStore::bind(m_file.get());
    }
    ~ReadOnlyPreferences() { PrefsStore::bind(nullptr); }
    ReadOnlyPreferences(const ReadOnlyPreferences&) = delete;
    ReadOnlyPreferences& operator=(const ReadOnlyPreferences&) = delete;

    // The strings are built from the language the preferences choose each time this is called.
    const AppStrings& strings() const { return AppStrings::of(LanguageController::build()); }

private:
    std::unique_ptr<PreferencesFile> m_file;
};

} // namespace

int runCommandLine(int& argc, char** argv, const QStringList& arguments) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Halcyrene"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HC_APP_VERSION));
    const ReadOnlyPreferences preferences;
    const CommandTable table = CommandTable::standard();
    CommandLineProgram::Options options;
    options.paths = ControlPaths::forThisUser();
    options.program = QCoreApplication::applicationFilePath();
    options.io.readSecret = SecretPrompt::read;
    options.io.workingDirectory = QDir::currentPath();
    // Read at call time through the bound PrefsStore, which stays bound until `preferences` goes
    // out of scope after the program ends.
    options.io.pinSet = [] { return PrefsStore::get(PrefKeys::pinEnabled); };
    CommandLineProgram program(table, preferences.strings(), std::move(options));
    return hc::waitFor(program.run(arguments));
}

int refuseSecondInstance(int& argc, char** argv) {
    QCoreApplication application(argc, argv);
    const ReadOnlyPreferences preferences;
    const QByteArray text = preferences.strings().cliAlreadyRunning.toString().toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    return 1;
}
