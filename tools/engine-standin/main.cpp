// engine-standin: plays the tunnel engine's side for tests and the demo run.
//
//   engine-standin run -c PATH   check the document, serve the Clash API, print the start line
//   engine-standin version       the engine's version text, marked as the stand-in
//
// A document it can't accept ends it with exit code 1 and the reason on stderr, as the
// engine does. SIGTERM and SIGINT end it with code 0. ENGINE_STANDIN_* environment
// variables and the control folder script its misbehaviour (see README.md).
#include "standin_run.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace {

// "halcyrene_standin" in the tags is what the client looks for to mark a demo run.
constexpr const char* kVersionText = "sing-box version 1.13.0-halcyrene-standin\n"
                                     "\n"
                                     "Environment: engine-standin\n"
                                     "Tags: halcyrene_standin\n";

// A child that only waits, so that tests can see the whole process tree end.
int runHelper() {
    if (qEnvironmentVariable("ENGINE_STANDIN_HELPER_IGNORE_SIGTERM") == QLatin1String("1"))
        std::signal(SIGTERM, SIG_IGN);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::string_view(argv[1]) == "helper") return runHelper();
    if (argc == 2 && std::string_view(argv[1]) == "version") {
        std::fputs(kVersionText, stdout);
        return 0;
    }

    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 3 || arguments[0] != QLatin1String("run") ||
        arguments[1] != QLatin1String("-c")) {
        std::fputs("usage: engine-standin run -c PATH\n       engine-standin version\n", stderr);
        return 1;
    }
    engine_standin::StandinRun run(arguments[2]);
    return run.exec();
}
