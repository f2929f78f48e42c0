// Revealing files in the file manager, against a mocked org.freedesktop.FileManager1 on a private
// session bus, and the folder opened when no file manager answers.

#include "platform/desktop/FileReveal.h"

#include "SessionBusFixture.h"

#include <QDBusArgument>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using sessiontest::mockCall;
using sessiontest::MockService;
using sessiontest::PrivateBus;

namespace {

// The upper bound for each asynchronous reveal to emit its signal.
constexpr int kWaitMs = 30000;
const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// Opener stands in for opening a URL. It records every URL it is asked to open and returns answer
// as the result.
struct Opener
{
    QList<QUrl> opened;
    bool answer = true;
    platform::FileReveal::OpenURL function()
    {
        // The lambda captures this, so the Opener must outlive the FileReveal that holds the
        // function.
        return [this](const QUrl &url) {
            opened.append(url);
            return answer;
        };
    }
};

// The URI lists ShowItems was called with.
QList<QStringList> showItemsCalls(const QDBusConnection &bus)
{
    // The mock's GetMethodCalls returns an array of (time, arguments) structures, and the first
    // argument is the URI list. A reply that is not a method reply, such as an error, gives an
    // empty list.
    const QDBusMessage reply =
        sessiontest::call(bus, kFileManager, kFileManagerPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                          QStringLiteral("GetMethodCalls"), {QStringLiteral("ShowItems")});
    QList<QStringList> calls;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return calls;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        quint64 time = 0;
        QVariantList arguments;
        argument.beginStructure();
        argument >> time >> arguments;
        argument.endStructure();
        QStringList uris;
        // A recorded call with no arguments counts as an empty URI list.
        if (!arguments.isEmpty())
            uris = qdbus_cast<QStringList>(arguments.constFirst());
        calls.append(uris);
    }
    argument.endArray();
    return calls;
}

TEST(FileRevealTest, AsksTheFileManagerToSelectTheFiles)
{
    PrivateBus bus(QStringLiteral("session"));
    MockService fileManager;
    // The mock is started only after the bus starts. Any failure reason from either skips the
    // test.
    QString reason = bus.start();
    if (reason.isEmpty())
        reason = fileManager.start(
            bus, kFileManager, {QStringLiteral("--session"), kFileManager, kFileManagerPath, kFileManager});
    if (!reason.isEmpty())
        GTEST_SKIP() << "no mocked file manager: " << reason.toStdString();
    // ShowItems is added with signature "ass" and an empty body. An empty string back from
    // mockCall means the call succeeded.
    ASSERT_EQ(
        mockCall(bus.connection(), kFileManager, kFileManagerPath, QStringLiteral("AddMethod"),
                 {kFileManager, QStringLiteral("ShowItems"), QStringLiteral("ass"), QString(), QString()}),
        QString());

    Opener opener;
    platform::FileReveal reveal(bus.connection(), opener.function());
    QSignalSpy revealed(&reveal, &platform::FileReveal::revealed);
    // The relative path is dropped. Spaces, # and non-ASCII characters are percent-encoded, and
    // the leading double slash is collapsed.
    reveal.revealPaths({QStringLiteral("/home/u/a file #1.txt"), QStringLiteral("relative/b"),
                        QStringLiteral("/home/u/ü"), QStringLiteral("//tmp/x")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revealed.isEmpty(); }, kWaitMs));
    // The second signal argument tells whether the reveal succeeded.
    EXPECT_TRUE(revealed.constFirst().at(1).toBool());
    EXPECT_EQ(showItemsCalls(bus.connection()),
              (QList<QStringList>{{QStringLiteral("file:///home/u/a%20file%20%231.txt"),
                                   QStringLiteral("file:///home/u/%C3%BC"),
                                   // Not a URL with the host "tmp".
                                   QStringLiteral("file:///tmp/x")}}));
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST(FileRevealTest, OpensTheFolderWhenNoFileManagerAnswers)
{
    PrivateBus bus(QStringLiteral("session"));
    const QString reason = bus.start();
    if (!reason.isEmpty())
        GTEST_SKIP() << "no private bus: " << reason.toStdString();

    // With no file manager on the bus, the parent folder is opened instead. The signal reports
    // whatever the opener returned.
    for (const bool opens : {true, false}) {
        Opener opener;
        opener.answer = opens;
        platform::FileReveal reveal(bus.connection(), opener.function());
        QSignalSpy revealed(&reveal, &platform::FileReveal::revealed);
        reveal.revealPath(QStringLiteral("/srv/box/item"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !revealed.isEmpty(); }, kWaitMs));
        EXPECT_EQ(revealed.constFirst().at(1).toBool(), opens);
        EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/box"))});
    }

    // Nothing to reveal: nothing asked.
    Opener opener;
    platform::FileReveal reveal(bus.connection(), opener.function());
    // An empty path and a relative path are not revealed. processEvents lets any queued work run
    // before the check.
    reveal.revealPaths({QString(), QStringLiteral("not/absolute")});
    QCoreApplication::processEvents();
    EXPECT_TRUE(opener.opened.isEmpty());
}

} // namespace
