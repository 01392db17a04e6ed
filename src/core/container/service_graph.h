#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

class ServiceGraph;

// One long-lived entry of the graph. It is built on first use, kept for the run,
// and rebuilt from scratch when an entry it follows publishes.
class ServiceEntryBase : public QObject {
    Q_OBJECT
public:
    bool isBuilt() const { return m_built; }
    // Announces a new value to the entries that follow this one.
    void publish() { emit published(); }

signals:
    void published();

protected:
    explicit ServiceEntryBase(ServiceGraph& graph)
        : m_graph(graph) {}
    virtual void destroyInstance() = 0;
    void markBuilt();

    ServiceGraph& m_graph;
    bool m_built = false;

    friend class ServiceGraph;
};

template <typename T> class ServiceEntry final : public ServiceEntryBase {
public:
    using Factory = std::function<std::unique_ptr<T>(ServiceGraph&)>;

    ServiceEntry(ServiceGraph& graph, Factory factory)
        : ServiceEntryBase(graph)
        , m_factory(std::move(factory)) {}

    T& get() {
        if (!m_instance) {
            m_instance = m_factory(m_graph);
            markBuilt();
        }
        return *m_instance;
    }

    // Rebuilds now if built (a follower of `other` is only rebuilt once it exists).
    void follow(ServiceEntryBase& other) {
        connect(&other, &ServiceEntryBase::published, this, [this] {
            if (!m_instance) return;
            m_instance.reset();
            get();
            publish();
        });
    }

private:
    void destroyInstance() override { m_instance.reset(); }

    Factory m_factory;
    std::unique_ptr<T> m_instance;
};

// The application-wide container: each service type is registered once with a
// factory and reached through get<T>(). Teardown runs in reverse build order.
class ServiceGraph : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceGraph)
public:
    ServiceGraph() = default;
    ~ServiceGraph() override { dispose(); }

    template <typename T> ServiceEntry<T>& define(typename ServiceEntry<T>::Factory factory) {
        auto entry = std::make_unique<ServiceEntry<T>>(*this, std::move(factory));
        auto& ref = *entry;
        m_entries[std::type_index(typeid(T))] = std::move(entry);
        return ref;
    }

    // An entry whose object QML reaches as a singleton: the app attaches every such
    // entry to its engine, and the object is built when QML first uses it.
    template <typename T> ServiceEntry<T>& defineForQml(typename ServiceEntry<T>::Factory factory) {
        static_assert(std::is_base_of_v<QObject, T>, "QML reaches QObjects only");
        auto& defined = define<T>(std::move(factory));
        m_qmlEntries.push_back({&T::staticMetaObject, [this]() -> QObject* { return &get<T>(); }});
        return defined;
    }

    struct QmlEntry {
        const QMetaObject* type;
        std::function<QObject*()> instance;
    };
    const std::vector<QmlEntry>& qmlEntries() const { return m_qmlEntries; }

    template <typename T> ServiceEntry<T>& entry() {
        const auto found = m_entries.find(std::type_index(typeid(T)));
        if (found == m_entries.end())
            throw std::logic_error(std::string("service not registered: ") + typeid(T).name());
        return static_cast<ServiceEntry<T>&>(*found->second);
    }

    template <typename T> T& get() {
        if (m_disposed) throw std::logic_error("service graph already torn down");
        return entry<T>().get();
    }

    bool isDisposed() const { return m_disposed; }

    // Destroys every built entry, the most recently built first.
    void dispose();

private:
    friend class ServiceEntryBase;
    std::unordered_map<std::type_index, std::unique_ptr<ServiceEntryBase>> m_entries;
    std::vector<ServiceEntryBase*> m_buildOrder;
    std::vector<QmlEntry> m_qmlEntries;
    bool m_disposed = false;
};
