/*
 * Defines the "speedtest" command. With --history it lists stored results as a table. Otherwise it
 * starts or joins the controller's test, streams progress lines while the test runs, and returns
 * the figures. Two signal handlers produce the progress: announce emits one line per step as the
 * status changes, and reading emits a line whenever a download or upload passes a new tenth. Both
 * share the announced step and the tenths already shown, so a new step resets the tenth counter.
 * The outcome's end and status choose between a silent failure, stopped, failed with data, and
 * success.
 */
#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "app/cli/commands/text_table.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/speedtest/speed_test_controller.h"
#include "services/speedtest/speed_test_history.h"

#include <QJsonArray>
#include <QStringList>

#include <memory>

namespace {

// Serves as both the argument key and the flag name; runSpeedTest compares its value with "true".
const QString kHistory = QStringLiteral("history");

// Gives the step name used in progress data. Any status other than latency or download maps to
// "upload", so both callers filter the status first.
QString stepName(SpeedTestStatus status) {
    switch (status) {
    case SpeedTestStatus::testingLatency:
        return QStringLiteral("latency");
    case SpeedTestStatus::testingDownload:
        return QStringLiteral("download");
    default:
        return QStringLiteral("upload");
    }
}

// Localised counterpart of stepName, with the same fallback to the upload text.
QStringView stepText(SpeedTestStatus status, const AppStrings& strings) {
    switch (status) {
    case SpeedTestStatus::testingLatency:
        return strings.speedTestingLatency;
    case SpeedTestStatus::testingDownload:
        return strings.speedTestingDownload;
    default:
        return strings.speedTestingUpload;
    }
}

QString mbpsText(double mbps) {
    // Keeps one decimal place, so 94.06 becomes "94.1".
    return QString::number(mbps, 'f', 1);
}

QJsonValue number(const std::optional<double>& value) {
    // A missing figure becomes JSON null instead of being left out, so the key is always present.
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue latencyValue(const std::optional<int>& ms) {
    return ms ? QJsonValue(*ms) : QJsonValue(QJsonValue::Null);
}

QString latencyText(const std::optional<int>& ms, const AppStrings& strings) {
    // Fills {ms} in cliMilliseconds, so 23 goes in as "23"; with no value the not-measured text is
    // used.
    return ms ? TextFormat::fill(strings.cliMilliseconds, u"{ms}", QString::number(*ms))
              : strings.cliNotMeasured.toString();
}

// "Download: 94.1 Mbit/s"
QString figureLine(QStringView label, const QString& value, const AppStrings& strings) {
    return TextFormat::fill(TextFormat::fill(strings.cliFigureLine, u"{name}", label.toString()), u"{value}",
                            value);
}

QString figureText(const std::optional<double>& mbps, bool partial, const AppStrings& strings) {
    // When partial is set, cliPartialFigure replaces cliMegabits; both fill {mbps} with the
    // one-decimal figure.
    if (!mbps) return strings.cliNotMeasured.toString();
    return TextFormat::fill(partial ? strings.cliPartialFigure : strings.cliMegabits, u"{mbps}",
                            mbpsText(*mbps));
}

// The figures as the screen shows them (a failed test has none), with the partial flags.
QJsonObject resultData(const SpeedTestOutcome& outcome) {
    const SpeedTestState& state = outcome.state;
    const SpeedTestResult& result = outcome.result;
    // A partial flag is true only when there is a figure and the result's transfer is marked
    // partial, so a null figure never comes with partial true.
    return {{"latency_ms", latencyValue(state.latencyMs)},
            {"download_mbps", number(state.downloadMbps)},
            {"download_partial", state.downloadMbps && result.download && result.download->partial},
            {"upload_mbps", number(state.uploadMbps)},
            {"upload_partial", state.uploadMbps && result.upload && result.upload->partial}};
}

QString resultText(const SpeedTestOutcome& outcome, const AppStrings& strings) {
    const SpeedTestState& state = outcome.state;
    const SpeedTestResult& result = outcome.result;
    // Builds three lines in order (latency, download, upload) joined by newlines, using the same
    // partial check as resultData.
    return QStringList{
        figureLine(strings.speedLatency, latencyText(state.latencyMs, strings), strings),
        figureLine(strings.speedDownload,
                   figureText(state.downloadMbps, result.download && result.download->partial, strings),
                   strings),
        figureLine(strings.speedUpload,
                   figureText(state.uploadMbps, result.upload && result.upload->partial, strings), strings)}
        .join(QLatin1Char('\n'));
}

QString locationName(const SpeedTestRecord& record, const AppStrings& strings) {
    // The "auto" id is shown as the fastest-location text. Otherwise the stored name is used,
    // falling back to the id when the name is empty.
    if (record.locationId == u"auto") return strings.fastestLocation.toString();
    return record.locationName.isEmpty() ? record.locationId : record.locationName;
}

CommandResult historyResult(const SpeedTestHistory& history, const AppStrings& strings) {
    QJsonArray tests;
    // The first row is the header. Each record then adds one row and one JSON entry, in the order
    // records() gives them.
    QList<QStringList> cells{{strings.cliColumnTime.toString(), strings.cliColumnLocation.toString(),
                              strings.speedLatency.toString(), strings.speedDownload.toString(),
                              strings.speedUpload.toString()}};
    const auto cell = [&strings](const std::optional<double>& mbps) {
        // A missing speed shows as an em dash in the table, while the JSON keeps record.toJson()'s
        // own form.
        return mbps ? TextFormat::fill(strings.cliMegabits, u"{mbps}", mbpsText(*mbps)) : QStringLiteral("—");
    };
    for (const SpeedTestRecord& record : history.records()) {
        tests.append(record.toJson());
        // The timestamp is converted to local time and shown to the minute.
        cells.append({record.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                      locationName(record, strings),
                      record.latencyMs ? TextFormat::fill(strings.cliMilliseconds, u"{ms}",
                                                          QString::number(*record.latencyMs))
                                       : QStringLiteral("—"),
                      cell(record.downloadMbps), cell(record.uploadMbps)});
    }
    // An empty history prints cliNoSpeedTests instead of a header-only table; the data still
    // carries an empty tests array.
    const QString text =
        history.records().isEmpty() ? strings.cliNoSpeedTests.toString() : TextTable::render(cells);
    return CommandResult::success({{"tests", tests}}, text);
}

// The test the screen shows: this starts one, or follows the one under way. Progress
// lines a person can follow: each step as it starts and a reading every tenth of a
// transfer. Closing the command (Ctrl+C) stops a test that only commands wait for.
QCoro::Task<CommandResult> runSpeedTest(CommandCall call) {
    // Holding the shared_ptr keeps the context alive across the co_await below, and its open() is
    // checked after the wait before anything is reported.
    const std::shared_ptr<CommandContext> context = call.context;
    // The catalogues are static, so this stays valid whatever happens to the instance.
    const AppStrings& strings = context->strings();
    SpeedTestController& controller = context->get<SpeedTestController>();
    // Only the literal string "true" selects history mode.
    if (call.arg(kHistory) == u"true") {
        // No history object is answered in the same shape as an empty history.
        if (!controller.history())
            co_return CommandResult::success({{"tests", QJsonArray()}}, strings.cliNoSpeedTests.toString());
        co_return historyResult(*controller.history(), strings);
    }

    const auto progress = call.progress;
    // The last announced step and the highest tenth shown within it. Shared pointers keep this
    // state common to the lambda copies that the signal connections hold.
    auto announced = std::make_shared<std::optional<SpeedTestStatus>>();
    auto shownTenths = std::make_shared<int>(0);
    const auto announce = [progress, announced, shownTenths, &strings](SpeedTestStatus status) {
        // Skips non-running statuses and repeats of the current step, since stateChanged may fire
        // more than once per step. A new step resets the tenths so its readings start again from
        // zero.
        if (!isRunning(status) || *announced == status) return;
        *announced = status;
        *shownTenths = 0;
        progress({{"step", stepName(status)}}, stepText(status, strings).toString());
    };
    const auto reading = [progress, announced, shownTenths, &strings](const SpeedTestState& state) {
        if (state.status != SpeedTestStatus::testingDownload &&
            state.status != SpeedTestStatus::testingUpload)
            return;
        // A reading is dropped until its step has been announced, so a reading line never precedes
        // its step line.
        if (*announced != state.status) return;
        // The fraction is truncated to tenths: 0.37 gives 3, reported as 30 percent, and a later
        // 0.39 also gives 3 and is skipped.
        const int tenths = static_cast<int>(state.progress * 10);
        if (tenths <= *shownTenths) return;
        *shownTenths = tenths;
        const QStringView name =
            state.status == SpeedTestStatus::testingDownload ? strings.speedDownload : strings.speedUpload;
        const QString text = TextFormat::fill(
            TextFormat::fill(TextFormat::fill(strings.cliSpeedSample, u"{name}", name.toString()), u"{mbps}",
                             mbpsText(state.liveMbps)),
            u"{percent}", QString::number(tenths * 10));
        // The data carries the unrounded progress and live speed, while the text carries the
        // rounded percent.
        progress({{"step", stepName(state.status)}, {"mbps", state.liveMbps}, {"progress", state.progress}},
                 text);
    };
    // Owns both connections. It is destroyed when the coroutine returns, which disconnects them
    // before the controller and strings references they capture are left behind.
    QObject listener;
    QObject::connect(&controller, &SpeedTestController::stateChanged, &listener,
                     [&controller, announce] { announce(controller.state().status); });
    QObject::connect(&controller, &SpeedTestController::liveChanged, &listener,
                     [&controller, reading] { reading(controller.state()); });
    // Joining a test under way: its current step first.
    announce(controller.state().status);

    // runFor receives the client's cancel token; the task is kept in a named variable before being
    // awaited.
    QCoro::Task<SpeedTestOutcome> waiting = controller.runFor(call.clientGone);
    const SpeedTestOutcome outcome = co_await std::move(waiting);
    // A closed context or an outcome that ended as left gives a failure with no text.
    if (!context->open() || outcome.end == SpeedTestOutcome::End::left)
        co_return CommandResult::failure(QString());
    if (outcome.end == SpeedTestOutcome::End::stopped)
        co_return CommandResult::failure(strings.cliSpeedTestStopped.toString());
    // A failed test still carries resultData, with exit status failed and speedFailedHint as the
    // text.
    if (outcome.state.status == SpeedTestStatus::failed)
        co_return CommandResult{ExitStatus::failed, resultData(outcome), strings.speedFailedHint.toString()};
    co_return CommandResult::success(resultData(outcome), resultText(outcome, strings));
}

} // namespace

CommandDef speedtestCommand() {
    return {
        .words = {QStringLiteral("speedtest")},
        .arguments = {{.key = kHistory, .flag = QStringLiteral("history")}},
        .summary = QStringLiteral("measure latency, download and upload over the current connection; "
                                  "--history lists the last results instead"),
        .run = runSpeedTest,
    };
}
