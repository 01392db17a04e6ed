#include "app/cli/command_context.h"
#include "app/cli/commands/commands.h"
#include "core/i18n/app_strings.h"
#include "core/i18n/text_format.h"
#include "services/speedtest/speed_test_service.h"

#include <QStringList>

#include <memory>

namespace {

QString stepName(SpeedTestPhase phase) {
    return phase == SpeedTestPhase::download ? QStringLiteral("download") : QStringLiteral("upload");
}

QStringView phaseLabel(SpeedTestPhase phase, const AppStrings& strings) {
    return phase == SpeedTestPhase::download ? strings.speedDownload : strings.speedUpload;
}

QString mbpsText(double mbps) {
    return QString::number(mbps, 'f', 1);
}

// "Download: 94.1 Mbit/s"
QString figureLine(QStringView label, const QString& value, const AppStrings& strings) {
    return TextFormat::fill(TextFormat::fill(strings.cliFigureLine, u"{name}", label.toString()), u"{value}",
                            value);
}

QString figureText(const std::optional<SpeedTestFigure>& figure, const AppStrings& strings) {
    if (!figure) return strings.cliNotMeasured.toString();
    return TextFormat::fill(figure->partial ? strings.cliPartialFigure : strings.cliMegabits, u"{mbps}",
                            mbpsText(figure->mbps));
}

QJsonObject resultData(const SpeedTestResult& result) {
    const auto number = [](std::optional<double> value) {
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    };
    return {{"latency_ms", result.latencyMs ? QJsonValue(*result.latencyMs) : QJsonValue(QJsonValue::Null)},
            {"download_mbps", number(result.downloadMbps())},
            {"download_partial", result.download && result.download->partial},
            {"upload_mbps", number(result.uploadMbps())},
            {"upload_partial", result.upload && result.upload->partial}};
}

QString resultText(const SpeedTestResult& result, const AppStrings& strings) {
    const QString latency = result.latencyMs ? TextFormat::fill(strings.cliMilliseconds, u"{ms}",
                                                                QString::number(*result.latencyMs))
                                             : strings.cliNotMeasured.toString();
    return QStringList{figureLine(strings.speedLatency, latency, strings),
                       figureLine(strings.speedDownload, figureText(result.download, strings), strings),
                       figureLine(strings.speedUpload, figureText(result.upload, strings), strings)}
        .join(QLatin1Char('\n'));
}

// Latency, then download and upload, with progress lines a person can follow: each
// step as it starts and a reading every tenth of a transfer. The client closing its
// connection (Ctrl+C) stops the transfers at once.
QCoro::Task<CommandResult> runSpeedTest(CommandCall call) {
    const std::shared_ptr<CommandContext> context = call.context;
    // The catalogues are static, so this stays valid whatever happens to the instance.
    const AppStrings& strings = context->strings();
    const CancelToken cancel = call.clientGone;
    const auto progress = call.progress;
    SpeedTestService& service = context->get<SpeedTestService>();

    progress({{"step", "latency"}}, strings.speedTestingLatency.toString());
    QCoro::Task<std::optional<int>> latencyRun = service.measureLatency(cancel);
    const std::optional<int> latency = co_await std::move(latencyRun);
    if (!context->open() || cancel.isCancelled()) co_return CommandResult::failure(QString());

    const auto shownTenths = std::make_shared<int>(0);
    const auto onPhaseStart = [progress, shownTenths, &strings](SpeedTestPhase phase) {
        *shownTenths = 0;
        progress(
            {{"step", stepName(phase)}},
            (phase == SpeedTestPhase::download ? strings.speedTestingDownload : strings.speedTestingUpload)
                .toString());
    };
    const auto onSample = [progress, shownTenths, &strings](const SpeedTestSample& sample) {
        const int tenths = static_cast<int>(sample.progress * 10);
        if (tenths <= *shownTenths) return;
        *shownTenths = tenths;
        const QString text =
            TextFormat::fill(TextFormat::fill(TextFormat::fill(strings.cliSpeedSample, u"{name}",
                                                               phaseLabel(sample.phase, strings).toString()),
                                              u"{mbps}", mbpsText(sample.mbps)),
                             u"{percent}", QString::number(tenths * 10));
        progress({{"step", stepName(sample.phase)}, {"mbps", sample.mbps}, {"progress", sample.progress}},
                 text);
    };
    // The figures come with the result; this callback has nothing to add.
    const auto onPhaseResult = [](SpeedTestPhase, std::optional<SpeedTestFigure>) {};
    QCoro::Task<SpeedTestResult> transfers = service.run(onPhaseResult, onPhaseStart, onSample, cancel);
    SpeedTestResult result = co_await std::move(transfers);
    if (!context->open() || result.cancelled) co_return CommandResult::failure(QString());
    result.latencyMs = latency;

    if (!result.download && !result.upload)
        co_return CommandResult{ExitStatus::failed, resultData(result), strings.speedFailedHint.toString()};
    co_return CommandResult::success(resultData(result), resultText(result, strings));
}

} // namespace

CommandDef speedtestCommand() {
    return {
        .words = {QStringLiteral("speedtest")},
        .summary = QStringLiteral("measure latency, download and upload over the current connection"),
        .run = runSpeedTest,
    };
}
