// ctest-label: unit
#include "../../support/json_object.h"
#include "app/cli/command_context.h"
#include "app/cli/command_dispatcher.h"
#include "app/cli/command_line.h"
#include "app/cli/command_table.h"
#include "app/cli/control_protocol.h"
#include "core/async/wait_for.h"
#include "core/errors/app_exception.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/language_controller.h"
#include "core/logging/app_logger.h"

#include <QTest>

#include <stdexcept>

namespace {

// Tests the command-line parser, the control-protocol codec, argument checking and the dispatcher,
// all without a running instance. Each `X_data` slot fills a table of rows that `X` reads back
// with `QFETCH` and `QTEST`. Most rows parse against the real `CommandTable::standard()`. The
// dispatch rows instead use a fresh `RecordingTable` whose two handlers log the argument they ran
// with. That lets a row check both what the dispatcher answered and whether any handler ran at
// all. `NoInstance` gives the dispatcher's `CommandContext` an instance that is headless and has
// no window.
class NoInstance : public InstanceControl {
public:
    // Reports a headless instance that has no window and refuses to show one, and `stop` does
    // nothing, so no dispatched command can reach a GUI.
    bool isHeadless() const override { return true; }
    bool windowShown() const override { return false; }
    bool showWindow() override { return false; }
    void stop() override {}
};

// A table whose handlers record their calls; "fail" throws what its args say.
struct RecordingTable {
    // Holds the `word` or `how` argument of each handler run, in call order. A row that expects
    // the dispatcher to refuse the request expects this list to stay empty.
    QStringList calls;
    // Starts empty and is replaced in the constructor once both definitions are built.
    CommandTable table{{}};

    RecordingTable() {
        CommandDef echo;
        echo.words = {"echo"};
        // The "runs the handler" dispatch row is accepted while supplying only `word`, so the
        // trailing `true` lets `extra` be left out.
        echo.arguments = {{"word", "WORD"}, {"extra", "EXTRA", true}};
        // Sends exactly one progress report, which is the single progress line the dispatch row
        // counts. It returns the word as both data and text, so `{"word":"hi"}` answers with text
        // "hi".
        echo.run = [this](CommandCall call) -> QCoro::Task<CommandResult> {
            calls << call.arg("word");
            call.progress({{"step", 1}}, "working");
            co_return CommandResult::success({{"word", call.arg("word")}}, call.arg("word"));
        };
        CommandDef fail;
        fail.words = {"fail"};
        fail.arguments = {{"how", "HOW"}};
        // The two branches cover the two kinds of failure. "app" throws an `AppException`, which
        // must come back as its user-facing message. Anything else throws a plain exception whose
        // message must not reach the answer.
        fail.run = [this](CommandCall call) -> QCoro::Task<CommandResult> {
            calls << call.arg("how");
            if (call.arg("how") == "app") throw AppException(AppErrorKind::invalidCredentials);
            throw std::runtime_error("secret detail");
        };
        table = CommandTable({echo, fail});
    }
};

} // namespace

// The command line and the control protocol, without a running instance: how
// arguments become requests, how request lines are read, and what the dispatcher
// answers for good and bad ones.
class TestCommandLine : public QObject {
    Q_OBJECT

    const AppStrings& en = AppStrings::en;
    // The real command set. `parse`, `help` and `checkArgs` look up names such as "login" and
    // "logs export" here.
    const CommandTable standard = CommandTable::standard();

private slots:
    // QTest runs this before every test function and every data row. The logger therefore starts
    // empty, and `dispatch` can search `AppLogger::lines()` for its own request only. The no-op
    // console sink keeps log output off the test console.
    void init() {
        AppLogger::resetForTests();
        AppLogger::setConsoleSink([](const QString&) {});
    }

    // Only `--headless` on its own selects headless mode. Any further argument turns the list into
    // a command line, which `parse` then rejects (see "headless with a command").
    void launchKind_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Invocation::Kind>("kind");
        QTest::newRow("nothing: the window") << QStringList{} << Invocation::Kind::window;
        QTest::newRow("headless") << QStringList{"--headless"} << Invocation::Kind::headless;
        QTest::newRow("a command") << QStringList{"status"} << Invocation::Kind::command;
        QTest::newRow("headless plus more is read as a command line")
            << QStringList{"--headless", "--json"} << Invocation::Kind::command;
        QTest::newRow("help") << QStringList{"--help"} << Invocation::Kind::command;
    }
    void launchKind() {
        QFETCH(QStringList, arguments);
        QTEST(CommandLine::launchKind(arguments), "kind");
    }

    // `command` is empty when no command was identified. `error` is empty when the arguments were
    // accepted.
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Invocation::Kind>("kind");
        QTest::addColumn<QString>("command"); // the command named, or shown with the error
        QTest::addColumn<QJsonObject>("args");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("error");
        using K = Invocation::Kind;
        QTest::newRow("status") << QStringList{"status"} << K::command << "status" << QJsonObject{} << false
                                << "";
        QTest::newRow("--json after")
            << QStringList{"status", "--json"} << K::command << "status" << QJsonObject{} << true << "";
        QTest::newRow("--json before")
            << QStringList{"--json", "status"} << K::command << "status" << QJsonObject{} << true << "";
        // Only the e-mail is positional. The next rows show that a second word, such as a
        // password, is refused rather than bound.
        QTest::newRow("login takes the e-mail only")
            << QStringList{"login", "a@b.test"} << K::command << "login"
            << parseObject(R"({"email":"a@b.test"})") << false << "";
        // Command words are matched first: "logs export" consumes two words, and the remaining
        // "out.txt" binds to the PATH argument as `path`.
        QTest::newRow("two words") << QStringList{"logs", "export", "out.txt"} << K::command << "logs export"
                                   << parseObject(R"({"path":"out.txt"})") << false << "";
        // After `--` every word is positional, so "--json" becomes the path and `json` stays
        // false.
        QTest::newRow("-- ends the options")
            << QStringList{"logs", "export", "--", "--json"} << K::command << "logs export"
            << parseObject(R"({"path":"--json"})") << false << "";
        QTest::newRow("missing argument") << QStringList{"login"} << K::usageError << "login" << QJsonObject{}
                                          << false << "Missing argument: EMAIL";
        QTest::newRow("a password is never an argument")
            << QStringList{"login", "a@b.test", "hunter2"} << K::usageError << "login" << QJsonObject{}
            << false << "Unexpected argument: hunter2";
        QTest::newRow("one word of two commands")
            << QStringList{"devices"} << K::command << "devices" << QJsonObject{} << false << "";
        // "devices" and "devices remove" both match the leading word, and the longer match is
        // taken, leaving "dev_1" as its `id`.
        QTest::newRow("the longer command wins")
            << QStringList{"devices", "remove", "dev_1"} << K::command << "devices remove"
            << parseObject(R"({"id":"dev_1"})") << false << "";
        QTest::newRow("the shorter command takes no id")
            << QStringList{"devices", "dev_1"} << K::usageError << "devices" << QJsonObject{} << false
            << "Unexpected argument: dev_1";
        // Switches are stored in `args` as the string "true", not as a JSON boolean.
        QTest::newRow("verify's switch instead of its code")
            << QStringList{"verify", "--resend"} << K::command << "verify"
            << parseObject(R"({"resend":"true"})") << false << "";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << K::usageError << "" << QJsonObject{}
                                         << false << "Unknown command: frobnicate";
        // "logs" alone names no command, yet the row expects "logs export" in
        // `invocation.command`, the command shown alongside the error.
        QTest::newRow("first word of a longer command")
            << QStringList{"logs"} << K::usageError << "logs export" << QJsonObject{} << false
            << "Unknown command: logs";
        // A switch known to some other command is rejected with the same message as an unknown
        // option, as the `--no-wait` rows that follow confirm.
        QTest::newRow("unknown option") << QStringList{"status", "--bogus"} << K::usageError << ""
                                        << QJsonObject{} << false << "Unexpected argument: --bogus";
        QTest::newRow("a command's switch")
            << QStringList{"connect", "--no-wait", "node-a"} << K::command << "connect"
            << parseObject(R"({"location":"node-a","no_wait":"true"})") << false << "";
        QTest::newRow("a switch alone") << QStringList{"connect", "--no-wait"} << K::command << "connect"
                                        << parseObject(R"({"no_wait":"true"})") << false << "";
        QTest::newRow("another command's switch")
            << QStringList{"status", "--no-wait"} << K::usageError << "" << QJsonObject{} << false
            << "Unexpected argument: --no-wait";
        QTest::newRow("a switch without a command")
            << QStringList{"--no-wait"} << K::usageError << "" << QJsonObject{} << false
            << "Unexpected argument: --no-wait";
        // `json` is still recorded as true even though the invocation fails for lack of a command.
        QTest::newRow("no command") << QStringList{"--json"} << K::usageError << "" << QJsonObject{} << true
                                    << "No command given";
        QTest::newRow("headless with a command")
            << QStringList{"--headless", "status"} << K::usageError << "" << QJsonObject{} << false
            << "Unexpected argument: --headless";
        QTest::newRow("help") << QStringList{"--help"} << K::help << "" << QJsonObject{} << false << "";
        QTest::newRow("a command's help")
            << QStringList{"login", "--help"} << K::help << "login" << QJsonObject{} << false << "";
        QTest::newRow("version") << QStringList{"--version"} << K::version << "" << QJsonObject{} << false
                                 << "";
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        // English strings, so the expected error texts in the rows are English.
        const Invocation invocation = CommandLine::parse(arguments, standard, en);
        QTEST(invocation.kind, "kind");
        // An invocation with no command compares as an empty name.
        QCOMPARE(invocation.command ? invocation.command->name() : QString(), command);
        QTEST(invocation.args, "args");
        QTEST(invocation.json, "json");
        QTEST(invocation.error, "error");
    }

    // The same missing-argument error, produced with the German strings, comes out in German.
    void usageErrorsAreInTheUiLanguage() {
        const Invocation invocation = CommandLine::parse({"login"}, standard, AppStrings::de);
        QCOMPARE(invocation.error, QStringLiteral("Fehlendes Argument: EMAIL"));
    }

    // The loop requires each synopsis to appear in the full help exactly when its command is not
    // hidden (`!=` acts as exclusive or). A hidden command like "open" still has its own usage
    // text.
    void helpListsEveryCommandButTheHiddenOnes() {
        const QString help = CommandLine::help(standard);
        for (const CommandDef& command : standard.commands())
            QVERIFY2(help.contains(command.synopsis()) != command.hidden, qPrintable(command.synopsis()));
        QVERIFY(standard.find("open")->hidden);
        QVERIFY(CommandLine::help(*standard.find("open")).startsWith("Usage: halcyrene open ROUTE"));
        QVERIFY(help.contains("logs export PATH"));
        QVERIFY(
            CommandLine::help(*standard.find("login")).startsWith("Usage: halcyrene login EMAIL [--json]"));
    }

    // Refusal reasons are checked with `contains`, so a row may give just the start of a message,
    // such as `"command" must be`.
    void decodeRequest_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("command"); // empty: refused
        QTest::addColumn<QString>("reason");
        QTest::newRow("minimal") << QByteArray(R"({"v":1,"command":"status"})") << "status"
                                 << "";
        QTest::newRow("with args") << QByteArray(R"({"v":1,"command":"logs export","args":{"path":"/p"}})")
                                   << "logs export"
                                   << "";
        QTest::newRow("not JSON") << QByteArray("status") << ""
                                  << "not a JSON object";
        QTest::newRow("an array") << QByteArray("[1,2]") << ""
                                  << "not a JSON object";
        QTest::newRow("no version") << QByteArray(R"({"command":"status"})") << ""
                                    << "no protocol version";
        QTest::newRow("a later version") << QByteArray(R"({"v":2,"command":"status"})") << ""
                                         << "unsupported protocol version 2";
        QTest::newRow("no command") << QByteArray(R"({"v":1})") << ""
                                    << "\"command\" must be";
        QTest::newRow("command not a string") << QByteArray(R"({"v":1,"command":7})") << ""
                                              << "\"command\" must be";
        QTest::newRow("args not an object") << QByteArray(R"({"v":1,"command":"status","args":[]})") << ""
                                            << "\"args\" must be an object";
    }
    void decodeRequest() {
        QFETCH(QByteArray, line);
        QFETCH(QString, command);
        QFETCH(QString, reason);
        // The result is a variant holding either a `Request` or a `Malformed` with a reason.
        const auto decoded = ControlProtocol::decodeRequest(line);
        if (command.isEmpty()) {
            QVERIFY(std::holds_alternative<ControlProtocol::Malformed>(decoded));
            QVERIFY2(std::get<ControlProtocol::Malformed>(decoded).reason.contains(reason),
                     qPrintable(std::get<ControlProtocol::Malformed>(decoded).reason));
        } else {
            QVERIFY(std::holds_alternative<ControlProtocol::Request>(decoded));
            QCOMPARE(std::get<ControlProtocol::Request>(decoded).command, command);
        }
    }

    // An encoded answer is exactly one newline-terminated line. The newline is chopped before
    // `decodeReply`, which returns an optional variant of `Answer` or `Progress`.
    void repliesRoundTrip() {
        const CommandResult result = CommandResult::success({{"path", "/p"}}, "Log saved: /p");
        const QByteArray answer = ControlProtocol::encodeAnswer(result);
        QVERIFY(answer.endsWith('\n'));
        QCOMPARE(answer.count('\n'), 1);
        const auto reply = ControlProtocol::decodeReply(answer.chopped(1));
        QVERIFY(reply && std::holds_alternative<ControlProtocol::Answer>(*reply));
        const CommandResult back = std::get<ControlProtocol::Answer>(*reply).result;
        QCOMPARE(back.exit, 0);
        QCOMPARE(back.data, result.data);
        QCOMPARE(back.text, result.text);

        const CommandResult failed = CommandResult::failure("Incorrect email or password");
        // For scripts, a failure becomes `ok` false with `exit` 1, empty `data`, and the failure
        // text under `error`, all tagged with protocol version 1.
        const QJsonObject scripts = ControlProtocol::answerForScripts(failed);
        QCOMPARE(
            scripts,
            parseObject(R"({"v":1,"ok":false,"exit":1,"data":{},"error":"Incorrect email or password"})"));

        const auto progress =
            ControlProtocol::decodeReply(ControlProtocol::encodeProgress({{{"step", 2}}, "half"}));
        QVERIFY(progress && std::holds_alternative<ControlProtocol::Progress>(*progress));
        QCOMPARE(std::get<ControlProtocol::Progress>(*progress).text, QStringLiteral("half"));
    }

    // Protocol-level checks are stricter than the command line: "login" here also needs a
    // `password` string, and unknown keys are rejected.
    void checkArgs_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QJsonObject>("args");
        QTest::addColumn<QString>("reason"); // empty: accepted
        QTest::newRow("login") << "login" << parseObject(R"({"email":"a","password":"b"})") << "";
        QTest::newRow("login without password")
            << "login" << parseObject(R"({"email":"a"})") << "missing argument \"password\"";
        QTest::newRow("number for a string") << "login" << parseObject(R"({"email":7,"password":"b"})")
                                             << "argument \"email\" must be a string";
        QTest::newRow("unknown key") << "status" << parseObject(R"({"verbose":"yes"})")
                                     << "unknown argument \"verbose\"";
        QTest::newRow("path") << "logs export" << parseObject(R"({"path":"/tmp/x"})") << "";
    }
    void checkArgs() {
        QFETCH(QString, command);
        QFETCH(QJsonObject, args);
        const CommandDef* found = standard.find(command);
        QVERIFY(found);
        // Accepted arguments give an empty reason. `section(" for ", 0, 0)` drops the trailing
        // command name, so `unknown argument "verbose" for status` compares as `unknown argument
        // "verbose"`.
        QTEST(CommandTable::checkArgs(*found, args).value_or(QString()).section(" for ", 0, 0), "reason");
    }

    // Requests refused before any handler runs answer exit 2. Failures thrown by a handler answer
    // exit 1.
    void dispatch_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("progressLines");
        QTest::newRow("runs the handler") << QByteArray(R"({"v":1,"command":"echo","args":{"word":"hi"}})")
                                          << 0 << "hi" << QStringList{"hi"} << 1;
        QTest::newRow("malformed: nothing runs")
            << QByteArray("{oops") << 2 << "malformed request: not a JSON object" << QStringList{} << 0;
        QTest::newRow("unknown command: nothing runs") << QByteArray(R"({"v":1,"command":"nope"})") << 2
                                                       << "unknown command: nope" << QStringList{} << 0;
        QTest::newRow("bad args: nothing runs")
            << QByteArray(R"({"v":1,"command":"echo","args":{"word":"hi","more":"x"}})") << 2
            << "unknown argument \"more\" for echo" << QStringList{} << 0;
        QTest::newRow("a Core failure reads as the screens read it")
            << QByteArray(R"({"v":1,"command":"fail","args":{"how":"app"}})") << 1
            << "Incorrect email or password" << QStringList{"app"} << 0;
        QTest::newRow("any other failure shows no raw text")
            << QByteArray(R"({"v":1,"command":"fail","args":{"how":"other"}})") << 1
            << AppStrings::en.errorServiceUnavailable.toString() << QStringList{"other"} << 0;
    }
    void dispatch() {
        QFETCH(QByteArray, line);
        // A fresh table per row, so `calls` holds only this row's handler runs.
        RecordingTable recording;
        // The only service defined here is a `LanguageController` set to English.
        ServiceGraph graph;
        graph.define<LanguageController>(
            [](ServiceGraph&) { return std::make_unique<LanguageController>(AppLanguage::en); });
        NoInstance instance;
        CommandDispatcher dispatcher(recording.table, std::make_shared<CommandContext>(graph, instance));
        int progressLines = 0;
        // Bounded: a handler that never finishes fails the row instead of hanging the run.
        const std::optional<CommandResult> answered = hc::waitFor(
            hc::withTimeout(dispatcher.dispatch(line, [&progressLines](const QJsonObject&,
                                                                       const QString&) { ++progressLines; }),
                            std::chrono::seconds(5)));
        // An empty optional means the five-second timeout expired before the dispatcher answered.
        QVERIFY(answered);
        const CommandResult& result = *answered;
        QTEST(result.exit, "exit");
        QTEST(result.text, "text");
        QTEST(recording.calls, "calls");
        QTEST(progressLines, "progressLines");
        // Request lines never reach the log (they may carry a password).
        QVERIFY(!AppLogger::lines().join('\n').contains(line));
    }
};

// A test binary without a GUI application object.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
