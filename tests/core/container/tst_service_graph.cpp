#include "core/container/service_graph.h"

#include <QTest>

namespace {
QStringList* events = nullptr;

struct Service {
    QString name;
    int generation;
    Service(QString n, int g)
        : name(std::move(n))
        , generation(g) {
        *events << QStringLiteral("build ") + name;
    }
    ~Service() { *events << QStringLiteral("destroy ") + name; }
};
struct Language : Service {
    using Service::Service;
};
struct Strings : Service {
    using Service::Service;
};
struct Reader : Service {
    using Service::Service;
};
} // namespace

class TestServiceGraph : public QObject {
    Q_OBJECT

    QStringList log;
    int builds = 0;

    void defineAll(ServiceGraph& graph) {
        graph.define<Language>(
            [this](ServiceGraph&) { return std::make_unique<Language>("language", ++builds); });
        auto& strings = graph.define<Strings>([this](ServiceGraph& g) {
            g.get<Language>();
            return std::make_unique<Strings>("strings", ++builds);
        });
        strings.follow(graph.entry<Language>());
        graph.define<Reader>([this](ServiceGraph& g) {
            g.get<Language>();
            return std::make_unique<Reader>("reader", ++builds);
        });
    }

private slots:
    void init() {
        log.clear();
        builds = 0;
        events = &log;
    }

    void entriesAreLazyAndLongLived() {
        ServiceGraph graph;
        defineAll(graph);
        QVERIFY(log.isEmpty());
        Strings* first = &graph.get<Strings>();
        QCOMPARE(&graph.get<Strings>(), first);
        QCOMPARE(log, (QStringList{"build language", "build strings"}));
    }

    void followersAreRebuiltOnPublish() {
        ServiceGraph graph;
        defineAll(graph);
        graph.get<Strings>();
        graph.get<Reader>();
        log.clear();
        graph.entry<Language>().publish();
        // The follower is rebuilt from scratch; a mere reader keeps its instance.
        QCOMPARE(log, (QStringList{"destroy strings", "build strings"}));
        QCOMPARE(graph.get<Strings>().generation, 4);
    }

    void unbuiltFollowersStayUnbuilt() {
        ServiceGraph graph;
        defineAll(graph);
        graph.get<Language>();
        graph.entry<Language>().publish();
        QCOMPARE(log, QStringList{"build language"});
        QVERIFY(!graph.entry<Strings>().isBuilt());
    }

    void teardownRunsInReverseBuildOrder() {
        {
            ServiceGraph graph;
            defineAll(graph);
            graph.get<Reader>();
            graph.get<Strings>();
            log.clear();
        }
        QCOMPARE(log, (QStringList{"destroy strings", "destroy reader", "destroy language"}));
    }

    void useAfterTeardownIsRefused() {
        ServiceGraph graph;
        defineAll(graph);
        graph.dispose();
        QVERIFY(graph.isDisposed());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, graph.get<Language>());
    }

    void unknownServiceIsAnError() {
        ServiceGraph graph;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, graph.get<Language>());
    }
};

QTEST_GUILESS_MAIN(TestServiceGraph)
#include "tst_service_graph.moc"
