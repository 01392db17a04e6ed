// ctest-label: unit
#include "core/async/async_value_qml.h"
#include "core/errors/describe_error.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <memory>
#include <stdexcept>

namespace {

using Value = AsyncValue<int>;

// Answers the next queued number, or fails for a negative one.
struct Source {
    // Taken from the front, one per computation; an empty queue answers 0 and a negative number
    // fails.
    QList<int> answers;
    int computations = 0;
    Value value{[this](Value::Run) {
        ++computations;
        return answer(answers.isEmpty() ? 0 : answers.takeFirst());
    }};

    static QCoro::Task<int> answer(int number) {
        // The 1 ms sleep makes every answer arrive later, so the loading state can be seen first.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (number < 0) throw std::runtime_error("no answer");
        co_return number;
    }
};

// Turns 3 into a map whose "twice" is 6, which the QML reads as triple.value.twice.
QVariant doubled(const int& number) {
    return QVariantMap{{QStringLiteral("twice"), number * 2}};
}

// Gives the error text, for example "Could not load: no answer".
QString worded(std::exception_ptr error) {
    return QStringLiteral("Could not load: ") + describeError(error);
}

} // namespace

class TestAsyncValueQml : public QObject {
    Q_OBJECT
private slots:
    // A screen binds the triple; its first read starts the computation and the
    // bindings follow every answer, failures worded, refresh() from QML.
    void bindingsFollowTheValue() {
        Source source;
        source.answers = {3, -1};
        // Building the facade alone starts nothing, so computations is still 0.
        auto facade = AsyncValueQml::of(source.value, &doubled, &worded);
        QCOMPARE(source.computations, 0);

        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("triple"), facade.get());
        QQmlComponent component(&engine);
        component.setData("import QtQml\n"
                          "QtObject {\n"
                          "  property bool loading: triple.loading\n"
                          "  property var twice: triple.hasValue ? triple.value.twice : -1\n"
                          "  property string error: triple.error\n"
                          "  function reload() { triple.refresh() }\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));
        // Creating the object evaluates its bindings, and that first read starts the computation.
        QCOMPARE(source.computations, 1);
        QVERIFY(screen->property("loading").toBool());

        QTRY_COMPARE(screen->property("twice").toInt(), 6);
        QVERIFY(!screen->property("loading").toBool());
        QVERIFY(screen->property("error").toString().isEmpty());

        // refresh() from QML starts the second computation at once. It takes -1, fails with "no
        // answer", and hasValue turning false sends twice to -1.
        QMetaObject::invokeMethod(screen.get(), "reload");
        QCOMPARE(source.computations, 2);
        QTRY_COMPARE(screen->property("error").toString(), QStringLiteral("Could not load: no answer"));
        QCOMPARE(screen->property("twice").toInt(), -1);
    }
};

// A full application object is used here, since the test creates a QQmlEngine.
QTEST_MAIN(TestAsyncValueQml)
#include "tst_async_value_qml.moc"
