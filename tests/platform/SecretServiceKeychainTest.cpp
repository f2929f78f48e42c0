// The real keychain implementation against a real gnome-keyring. The parent test starts a private
// session bus (no service activation) and, where wanted, a keyring daemon, then runs the checks in
// a child process of this executable, so that nothing in the test process has connected to another
// session bus before.

#include "platform/keychain/SecretServiceKeychain.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Service and account name the single item that both child tests read, write and remove.
const QString kService = QStringLiteral("Velmo Keychain Test");
const QString kAccount = QStringLiteral("Password");
// Marks the password of the tests so that the no-keyring test can look for it in files.
const QByteArray kMarker = "velmo-marker-7c1e";

// Looks a program up on PATH; an empty result means it is not installed, and start() turns that
// into a reason to skip.
QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// A throw-away HOME with a private session bus and optionally a gnome-keyring on it.
class PrivateSession
{
public:
    // The keyring goes down before the bus it registered on. stop() returns at once for a process
    // that never started, so a session whose start() gave up early is torn down the same way.
    ~PrivateSession()
    {
        stop(m_keyring);
        stop(m_bus);
    }

    // Empty on success, otherwise why the session could not start.
    QString start(bool withKeyring)
    {
        // Missing tools are reported as a reason before anything is started, so the tests skip
        // instead of failing on a QProcess error.
        for (const char *name : {"dbus-daemon", "dbus-send"}) {
            if (tool(name).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(name));
        }
        if (withKeyring && tool("gnome-keyring-daemon").isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed");
        // Builds the throw-away HOME with the XDG folders the environment below points at; "run"
        // lies beside "home" and is both the runtime folder and the bus's listen directory.
        for (const char *sub : {"home", "run", "home/.config", "home/.local/share", "home/.cache"})
            QDir().mkpath(m_dir.file(QString::fromLatin1(sub)));
        // The runtime folder is made owner-only, 0700, as XDG_RUNTIME_DIR is expected to be.
        QFile::setPermissions(m_dir.file(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // No service folders: nothing is activated behind the test's back.
        const QString config = m_dir.file(QStringLiteral("bus.conf"));
        // A session bus listening on a fresh socket in "run", authenticating by EXTERNAL, with a
        // policy that lets any name be owned and any message be sent.
        testsupport::writeFile(config,
                               QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                                              "Configuration 1.0//EN\" "
                                              "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                              "busconfig.dtd\">\n<busconfig><type>session</type>"
                                              "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                              "<policy context=\"default\"><allow send_destination=\"*\" "
                                              "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
                                              "own=\"*\"/></policy></busconfig>\n")
                                   .arg(m_dir.file(QStringLiteral("run")))
                                   .toUtf8());
        // Starts from this process's environment and removes variables that would point the
        // daemons or the child at the real desktop session or keyring.
        m_env = QProcessEnvironment::systemEnvironment();
        // QT_NO_GLIB too: the keyring library answers through glib's event loop, which the child
        // must run (the sanitizer suite turns it off elsewhere).
        for (const char *name :
             {"DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_KEYRING_CONTROL",
              "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "QT_NO_GLIB"})
            m_env.remove(QString::fromLatin1(name));
        // HOME and every XDG data, config and cache folder lie inside the temporary folder, so
        // anything the keychain or keyring writes there is inside the tree that the no-keyring
        // test scans.
        m_env.insert(QStringLiteral("HOME"), home());
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.file(QStringLiteral("run")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.file(QStringLiteral("home/.config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.file(QStringLiteral("home/.local/share")));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.file(QStringLiteral("home/.cache")));

        m_bus.setProcessEnvironment(m_env);
        // --print-address=1 writes the bus address to stdout as one line, read below. --nofork
        // keeps the daemon as this very QProcess, so stop() ends the real bus.
        m_bus.start(tool("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                          QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000))
            return QStringLiteral("dbus-daemon did not start: %1").arg(m_bus.errorString());
        // Waits in 5 s steps until a whole line is there; a read that times out ends the loop, and
        // readLine may then return nothing.
        while (!m_bus.canReadLine() && m_bus.waitForReadyRead(5000)) {
        }
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        // An empty address means the daemon printed nothing in time or exited.
        if (address.isEmpty())
            return QStringLiteral("dbus-daemon gave no address");
        // From here on m_env names only the private bus, so the keyring, dbus-send and the child
        // all connect to it.
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        if (!withKeyring)
            return {};

        // Merged channels, so the daemon's stderr is part of the failure reason read below.
        m_keyring.setProcessEnvironment(m_env);
        m_keyring.setProcessChannelMode(QProcess::MergedChannels);
        // --unlock takes a password on stdin for the default keyring, and --components=secrets
        // limits the daemon to the Secret Service.
        m_keyring.start(tool("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start: %1").arg(m_keyring.errorString());
        // Closing the write channel after the password gives the daemon end of input, so it does
        // not wait for more.
        m_keyring.write("keyring-test-password");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel();
        // Polls up to 100 times at 50 ms, about 5 s, for the Secret Service name to get an owner;
        // it stops early once the daemon has exited, because then no owner can appear.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (hasSecretService())
                return {};
            if (m_keyring.state() != QProcess::Running)
                break;
            QThread::msleep(50);
        }
        // Gives the daemon 100 ms to deliver its last output, so the reason carries it along with
        // the last dbus-send reply.
        m_keyring.waitForReadyRead(100);
        return QStringLiteral("gnome-keyring-daemon did not offer the Secret Service (%1; bus: %2)")
            .arg(QString::fromUtf8(m_keyring.readAll()).trimmed(), m_lastReply);
    }

    // The root the no-keyring test scans; the runtime folder is not inside it.
    QString home() const { return m_dir.file(QStringLiteral("home")); }

    // Runs the disabled child test `name` of this executable in the session; its output on failure.
    bool runChild(const QString &name, QString *output)
    {
        // The child is this same executable, started with the private session's environment.
        QProcess child;
        child.setProcessEnvironment(m_env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter selects exactly one child test, and disabled tests run only with
        // --gtest_also_run_disabled_tests, so an ordinary run of this executable skips the
        // children.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SecretServiceKeychainChild.DISABLED_") + name,
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        // A child still running after 60 s is killed, after its output so far has been captured.
        const bool finished = child.waitForFinished(60000);
        *output = QString::fromUtf8(child.readAll());
        if (!finished)
            child.kill();
        // Besides a clean exit, gtest's summary must report one passed test; a filter that matches
        // nothing also exits 0 but prints "0 tests", so it counts as failure.
        return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
               output->contains(QStringLiteral("[  PASSED  ] 1 test"));
    }

private:
    // Asks the bus daemon whether org.freedesktop.secrets has an owner; the reply is kept for
    // start()'s error text.
    bool hasSecretService()
    {
        QProcess send;
        send.setProcessEnvironment(m_env);
        send.start(tool("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                    QStringLiteral("string:org.freedesktop.secrets")});
        send.waitForFinished(5000);
        const QByteArray reply = send.readAllStandardOutput();
        m_lastReply = QString::fromUtf8(reply + send.readAllStandardError()).trimmed();
        // With --print-reply the answer shows as "boolean true" only when the name is owned; an
        // error or a timeout has no such text and counts as "not yet".
        return reply.contains("boolean true");
    }

    // Asks the process to end with terminate() and kills it only if it is still running after 3 s.
    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    // Members are destroyed in reverse order, so both processes go before the temporary folder
    // they run in.
    testsupport::TempDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_bus;
    QProcess m_keyring;
    // The last dbus-send stdout and stderr, used only in the error text of start().
    QString m_lastReply;
};

} // namespace

TEST(SecretServiceKeychainTest, StoresReplacesAndRemovesInRealKeyring)
{
    PrivateSession session;
    // A missing tool or a daemon that will not start gives a reason, and the test is skipped
    // rather than failed.
    const QString reason = session.start(true);
    if (!reason.isEmpty())
        GTEST_SKIP() << "gnome-keyring cannot start here: " << reason.toStdString();
    QString output;
    // The child's output is shown only when the check fails.
    EXPECT_TRUE(session.runChild(QStringLiteral("RealKeyring"), &output)) << output.toStdString();
}

TEST(SecretServiceKeychainTest, WithoutKeyringFailsAndWritesNoPlainFile)
{
    PrivateSession session;
    // Only the bus runs: the Secret Service name has no owner, and with no service folders nothing
    // can be started to claim it.
    const QString reason = session.start(false);
    if (!reason.isEmpty())
        GTEST_SKIP() << "no private session bus: " << reason.toStdString();
    QString output;
    EXPECT_TRUE(session.runChild(QStringLiteral("NoKeyring"), &output)) << output.toStdString();
    // After the child's failed write, every file under the fake HOME, hidden and system ones
    // included, is searched for the marker, so a fallback that stored the password in a plain file
    // would be caught.
    QDirIterator it(session.home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_FALSE(testsupport::readFile(path).contains(kMarker))
            << "password found in " << path.toStdString();
    }
}

// The two children: they run only when the tests above start them with a prepared session.

TEST(SecretServiceKeychainChild, DISABLED_RealKeyring)
{
    // Runs in the child, where DBUS_SESSION_BUS_ADDRESS names the private bus.
    platform::SecretServiceKeychain keychain;
    QByteArray data;
    // On a fresh keyring both reading and removing report kItemNotFound, not some other error.
    platform::Error error = keychain.readPassword(kService, kAccount, &data);
    EXPECT_EQ(error.code(), platform::Keychain::kItemNotFound) << error.toString().toStdString();
    EXPECT_EQ(keychain.removePassword(kService, kAccount).code(), platform::Keychain::kItemNotFound);

    // The non-ASCII text makes the secret multi-byte UTF-8, so the round trip checks that its
    // bytes come back unchanged.
    const QByteArray first = kMarker + QStringLiteral(" pässwörd 🔑").toUtf8();
    const QByteArray second = kMarker + "-second";
    EXPECT_TRUE(keychain.writePassword(kService, kAccount, first).isNull());
    EXPECT_TRUE(keychain.readPassword(kService, kAccount, &data).isNull());
    EXPECT_EQ(data, first);
    // The second write must replace the first, and writing the same value again must still
    // succeed.
    error = keychain.writePassword(kService, kAccount, second);
    EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
    EXPECT_TRUE(keychain.writePassword(kService, kAccount, second).isNull());
    EXPECT_TRUE(keychain.readPassword(kService, kAccount, &data).isNull());
    EXPECT_EQ(data, second);

    // One item, whatever the number of writes.
    if (!tool("secret-tool").isEmpty()) {
        QProcess search;
        // This QProcess inherits the child's environment, so secret-tool talks to the private bus
        // too.
        search.start(tool("secret-tool"),
                     {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), kService});
        ASSERT_TRUE(search.waitForFinished(10000));
        const QByteArray listing = search.readAllStandardOutput() + search.readAllStandardError();
        EXPECT_EQ(listing.count("secret = "), 1) << listing.toStdString();
    }

    // After removal, a read reports kItemNotFound again.
    EXPECT_TRUE(keychain.removePassword(kService, kAccount).isNull());
    EXPECT_EQ(keychain.readPassword(kService, kAccount, &data).code(), platform::Keychain::kItemNotFound);
}

TEST(SecretServiceKeychainChild, DISABLED_NoKeyring)
{
    platform::SecretServiceKeychain keychain;
    // The write must fail with an error other than kItemNotFound, so a missing keyring is not
    // mistaken for a missing item.
    const platform::Error error = keychain.writePassword(kService, kAccount, kMarker);
    EXPECT_FALSE(error.isNull());
    EXPECT_NE(error.code(), platform::Keychain::kItemNotFound) << error.toString().toStdString();
    // The printed error ends up in the output the parent captures and shows on failure.
    std::printf("no keyring: %s\n", qPrintable(error.toString()));
    QByteArray data;
    // The read fails as well and leaves the buffer empty.
    EXPECT_FALSE(keychain.readPassword(kService, kAccount, &data).isNull());
    EXPECT_TRUE(data.isEmpty());
}
