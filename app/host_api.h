#pragma once
// The small contract between the host program `fenmor` and the application
// library it loads. Kept header-only so neither side links the other.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QWidget;

namespace fenmor {

// The answer to one method call on a named channel.
struct MethodResult {
    enum class Status { success, error, notImplemented };
    Status status = Status::notImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static MethodResult ok(QVariant value = {}) { return {Status::success, std::move(value), {}, {}}; }
    static MethodResult error(QString code, QString message) {
        return {Status::error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {}; }
};

using MethodHandler = std::function<MethodResult(const QString& method, const QVariant& arguments)>;

// Named method channels between the application and the host. The host
// registers handlers; the application invokes them by channel name.
class MethodChannels {
public:
    void setHandler(const QString& channel, MethodHandler handler) { handlers_.insert(channel, std::move(handler)); }
    // After this the channel answers not-implemented, as one nobody serves.
    void removeHandler(const QString& channel) { handlers_.remove(channel); }

    MethodResult invoke(const QString& channel, const QString& method, const QVariant& arguments = {}) const {
        auto it = handlers_.constFind(channel);
        if (it == handlers_.constEnd()) return MethodResult::notImplemented();
        return (*it)(method, arguments);
    }

private:
    QHash<QString, MethodHandler> handlers_;
};

// The native plug-ins the host registered before the application started,
// by registrar name in registration order, each with what serves it here.
class PluginRegistry {
public:
    struct Entry {
        QString registrarName;
        QString implementation;
    };

    void add(QString registrarName, QString implementation) {
        entries_.append({std::move(registrarName), std::move(implementation)});
    }
    const QList<Entry>& entries() const { return entries_; }

private:
    QList<Entry> entries_;
};

// What one plug-in's registration function is handed: registering records
// the plug-in under its registrar name.
class PluginRegistrar {
public:
    PluginRegistrar(PluginRegistry& registry, QString registrarName)
        : registry_(registry), registrarName_(std::move(registrarName)) {}
    void registerPlugin(QString implementation) { registry_.add(registrarName_, std::move(implementation)); }

private:
    PluginRegistry& registry_;
    QString registrarName_;
};

// What the host hands to the application's entry point.
struct HostContext {
    QWidget* window = nullptr;  // the top-level window the application fills
    MethodChannels* channels = nullptr;
    QStringList arguments;                    // passed along; the application does not use them
    const PluginRegistry* plugins = nullptr;  // registered before the entry point runs
};

}  // namespace fenmor

// The application library's entry point, looked up by name in data/app.so.
// Returns 0 when the application is up and the host should run its event loop,
// kFenmorAppAlreadyOpen when another Fenmor has the same ledger open (it was
// asked to show its window, or the user was told it is open): the host then
// shows nothing and ends with status 0. Anything else is a failure.
extern "C" int fenmorAppMain(fenmor::HostContext* context);
inline constexpr const char* kFenmorAppEntryPoint = "fenmorAppMain";
inline constexpr int kFenmorAppAlreadyOpen = 64;
