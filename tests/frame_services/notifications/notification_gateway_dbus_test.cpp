// The desktop gateway against a real D-Bus: a private bus daemon with a small
// notification server on it. Nothing here reaches the user's session bus.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "frame_services/notifications/notification_gateway.h"
#include "support/event_loop.h"

namespace fenmor::testing {

// Runs the desktop notification gateway against a dbus-daemon started for each fixture test on an
// address of its own. SetUp writes the bus configuration, starts the daemon and reads its address;
// connect() then opens the named connections that the gateway, the fake server and an intruder
// use. Alerts travel over the bus into the fake server's slots, and emitFrom() sends signals the
// other way. The slots run on the test's own thread, so a call arrives only while the event loop
// turns, and the checks wait with waitUntil() or settle().
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

// The class info gives the exported slots the standard interface name; without it Qt would derive
// a name from the class, and calls to org.freedesktop.Notifications would find no such interface
// on the object.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };
    // Calls are kept in arrival order, so shown[n] is the n-th Notify, a replacement included.
    std::vector<Shown> shown;
    std::vector<uint> closed;

public slots:
    uint Notify(const QString& appName, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        shown.push_back({appName, replaces, summary, body, actions});
        // A replacement keeps its id and takes no new one. The first two new alerts get 41 and 42,
        // and a third Notify that replaces 41 answers 41 again.
        return replaces != 0 ? replaces : nextId_++;
    }
    void CloseNotification(uint id) { closed.push_back(id); }

private:
    uint nextId_ = 41;
};

namespace {

class NotificationGatewayDbusTest : public ::testing::Test {
protected:
    // The bus is ready once its address has been read. A skip or a failed assertion here keeps the
    // test body from running, but TearDown still runs, so it has to cope with a daemon that was
    // not started.
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        // A bus of its own configuration, without the machine's service
        // folders: a notification daemon installed on the machine would
        // otherwise be activatable on it, and no test could see the bus
        // without a server.
        ASSERT_TRUE(configFolder_.isValid());
        const QString config = configFolder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=");
        file.write(configFolder_.path().toUtf8());
        file.write(
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
        // Closing flushes the buffered text to disk; the daemon started next reads the file by its
        // path.
        file.close();
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon_.waitForStarted());
        // The daemon prints its address on standard output, descriptor 1, once it listens, so the
        // first line is both the address and the sign that clients can connect.
        ASSERT_TRUE(daemon_.waitForReadyRead(30000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
    }
    // Qt keeps named connections in a process-wide table, so each name is removed here before the
    // daemon goes; otherwise the next test that asks for the same name would get the connection to
    // the dead bus.
    void TearDown() override {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }
    QDBusConnection connect(const QString& name) {
        names_ << name;
        QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
        EXPECT_TRUE(bus.isConnected());
        return bus;
    }
    void startServer() {
        server_ = connect(QStringLiteral("fenmor-test-server"));
        // The object is registered before the service name is taken, so a client that sees the
        // name owned also finds the object behind it.
        ASSERT_TRUE(server_.registerObject(notificationsPath, &notifications, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server_.registerService(notificationsInterface));
    }
    void emitFrom(QDBusConnection& bus, const char* signal, const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createSignal(notificationsPath, notificationsInterface, QString::fromLatin1(signal));
        message.setArguments(arguments);
        ASSERT_TRUE(bus.send(message));
    }

    FakeNotificationServer notifications;
    // QDBusConnection has no default constructor; the empty name gives a disconnected placeholder
    // until startServer() assigns the real connection.
    QDBusConnection server_{QString()};
    QTemporaryDir configFolder_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

TEST_F(NotificationGatewayDbusTest, ShowsClosesAndHearsTapsOnlyForItsOwnAlerts) {
    startServer();
    SystemNotificationGateway gateway(connect(QStringLiteral("fenmor-test-app")));
    QStringList taps;
    gateway.initialize([&](const QString& payload) { taps << payload; });
    ASSERT_TRUE(gateway.isAvailable());

    gateway.show({0x10000001, UtcTime::fromSeconds(1736067600), QStringLiteral("Debt due reminder"),
                  QStringLiteral("5.00 EGP owed to Amal"), QStringLiteral("loan:l1")});
    ASSERT_TRUE(waitUntil([&] { return notifications.shown.size() == 1; }));
    const auto& first = notifications.shown[0];
    EXPECT_EQ(first.summary, "Debt due reminder");
    EXPECT_EQ(first.body, "5.00 EGP owed to Amal");
    EXPECT_EQ(first.replaces, 0u);
    // Actions are pairs of key and label, so the list holds the key "default" followed by an empty
    // label.
    EXPECT_EQ(first.actions, QStringList({QStringLiteral("default"), QString()}));
    // The payload stays in the process: nothing on the bus carries it.
    EXPECT_FALSE(first.summary.contains("loan:") || first.body.contains("loan:"));

    // The answer with the server's id has to arrive before a tap can be matched.
    gateway.show({0x30000002, UtcTime::fromSeconds(1736067700), QStringLiteral("Budget alert"),
                  QStringLiteral("Groceries"), QStringLiteral("budget:b1")});
    ASSERT_TRUE(waitUntil([&] { return notifications.shown.size() == 2; }));
    settle();

    // A tap on an id the process was never given, and a forged signal from a
    // bus client that does not own the notification service, are ignored.
    emitFrom(server_, "ActionInvoked", {uint(999), QStringLiteral("default")});
    QDBusConnection intruder = connect(QStringLiteral("fenmor-test-intruder"));
    emitFrom(intruder, "ActionInvoked", {uint(41), QStringLiteral("default")});
    // Another action key is not a tap on the alert.
    emitFrom(server_, "ActionInvoked", {uint(41), QStringLiteral("snooze")});
    emitFrom(server_, "ActionInvoked", {uint(42), QStringLiteral("default")});
    // The tap on 42 is sent last, so its arrival shows that the signals the server sent before it
    // were delivered too. The settle() after it gives time to anything else, such as the
    // intruder's signal on its other connection.
    ASSERT_TRUE(waitUntil([&] { return !taps.isEmpty(); }));
    settle();
    EXPECT_EQ(taps, QStringList({QStringLiteral("budget:b1")}));

    // Showing the same alert again replaces it on the server.
    gateway.show({0x10000001, UtcTime::fromSeconds(1736067800), QStringLiteral("Debt due reminder"),
                  QStringLiteral("again"), QStringLiteral("loan:l1")});
    ASSERT_TRUE(waitUntil([&] { return notifications.shown.size() == 3; }));
    EXPECT_EQ(notifications.shown[2].replaces, 41u);

    gateway.close(0x30000002);
    ASSERT_TRUE(waitUntil([&] { return !notifications.closed.empty(); }));
    EXPECT_EQ(notifications.closed, std::vector<uint>{42});
    // A closed alert can no longer be tapped.
    taps.clear();
    emitFrom(server_, "ActionInvoked", {uint(42), QStringLiteral("default")});
    emitFrom(server_, "ActionInvoked", {uint(41), QStringLiteral("default")});
    // The same method again: the tap on 42 goes out first and the one on 41, still open, second.
    // Once loan:l1 is heard, a tap on the closed alert would have been heard already.
    ASSERT_TRUE(waitUntil([&] { return !taps.isEmpty(); }));
    settle();
    EXPECT_EQ(taps, QStringList({QStringLiteral("loan:l1")}));
}

TEST_F(NotificationGatewayDbusTest, WithoutAServerTheGatewayIsUnavailableAndShowsNothing) {
    SystemNotificationGateway gateway(connect(QStringLiteral("fenmor-test-alone")));
    gateway.initialize([](const QString&) {});
    EXPECT_FALSE(gateway.isAvailable());
    // With no owner of the service name, show() and close() have to return without throwing;
    // settle() lets a late error reply come in while the gateway still exists.
    gateway.show({1, UtcTime::fromSeconds(0), QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("home")});
    gateway.close(1);
    settle();
}

TEST(NotificationGatewayTest, WithoutABusTheGatewayIsUnavailable) {
    // Looking up a name that was never connected yields a disconnected connection, so this test
    // needs no daemon and stands outside the fixture.
    SystemNotificationGateway gateway(QDBusConnection(QStringLiteral("fenmor-no-such-bus")));
    gateway.initialize([](const QString&) {});
    EXPECT_FALSE(gateway.isAvailable());
}

}  // namespace
}  // namespace fenmor::testing

#include "notification_gateway_dbus_test.moc"
