#include "engine/intake/VQItemValidator.h"

#include "ChildMountNamespace.h"
#include "FsTestHelpers.h"
#include "IntakeTestSupport.h"

#include <QDir>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace intaketest;

namespace {

enum Kind {
    Accepted,
    Application,
    Ignored,
    NotPermitted,
    AlreadyExists,
    InsideItem,
    HoldsItem,
    HoldsVault,
    CannotHide,
    Dropped
};

const char *kindName(Kind kind)
{
    static const char *names[] = {"accepted",       "application", "ignored",    "not permitted",
                                  "already exists", "inside item", "holds item", "holds vault",
                                  "cannot hide",    "dropped"};
    return names[kind];
}

class VQItemValidatorTest : public IntakeFixture
{
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        loadVaults();
        if (HasFatalFailure())
            return;
        ignoreList = makeIgnoreList();
    }

    QString make(const QString &relative, const QByteArray &data = "data", mode_t mode = 0644)
    {
        const QString path = home() + QLatin1Char('/') + relative;
        EXPECT_TRUE(testsupport::writeFile(path, data));
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

    // What became of each path of one request, by its position.
    QList<Kind> kinds(const QStringList &paths, VQItemValidator::Accepted *acceptedOut = nullptr)
    {
        VQItemValidator validator(manager.get(), ignoreList.get());
        VQItemValidator::Refusals refusals;
        const VQItemValidator::Accepted accepted =
            validator.validateItemURLs(paths, nullptr, true, &refusals);
        if (acceptedOut)
            *acceptedOut = accepted;
        // Each entry of the answer and of the refusals stands for one position of the request.
        QStringList taken;
        for (const VQItemValidator::VaultPaths &entry : accepted)
            taken += entry.paths;
        QList<QUrl> cannotHide;
        for (const VQItemValidator::Refusals::Problem &problem : std::as_const(refusals.cannotHide))
            cannotHide.append(problem.url);
        QList<std::pair<QList<QUrl>, Kind>> lists = {{cannotHide, CannotHide},
                                                     {refusals.applications, Application},
                                                     {refusals.ignored, Ignored},
                                                     {refusals.notPermitted, NotPermitted},
                                                     {refusals.alreadyExist, AlreadyExists},
                                                     {refusals.superpathHidden, InsideItem},
                                                     {refusals.subpathHidden, HoldsItem},
                                                     {refusals.containsVault, HoldsVault}};
        QList<Kind> result;
        for (const QString &given : paths) {
            const QString path = VQItemValidator::itemPath(given);
            Kind kind = Dropped;
            if (taken.removeOne(path)) {
                kind = Accepted;
            } else {
                for (auto &[list, listKind] : lists) {
                    if (list.removeOne(QUrl::fromLocalFile(path))) {
                        kind = listKind;
                        break;
                    }
                }
            }
            result.append(kind);
        }
        return result;
    }
};

} // namespace

// Links, programs, the ignore list, the vault and its surroundings, and the items already listed,
// each refused with its own alert; everything else is routed to the primary vault.
TEST_F(VQItemValidatorTest, EachPathLandsInOneKindOrIsAccepted)
{
    const VQVault::Ptr primary = manager->defaultVault();
    const QString project = home() + QStringLiteral("/Projects/Site");
    make(QStringLiteral("Projects/Site/index.html"));
    ASSERT_TRUE(primary->addItemWithOriginURL(project, nullptr, 4, true)->setupAndSaveToParentContext(true));
    ASSERT_EQ(::symlink("Projects", QFile::encodeName(home() + QStringLiteral("/ProjectsLink")).constData()),
              0);
    ASSERT_EQ(::symlink("Projects/Site", QFile::encodeName(home() + QStringLiteral("/SiteLink")).constData()),
              0);

    struct Case
    {
        QString path;
        Kind kind;
    };
    const QList<Case> cases = {
        {make(QStringLiteral("letter.txt")), Accepted},
        // A plain file that merely may be executed (as on a FAT stick) is no program.
        {make(QStringLiteral("stick-copy.txt"), "plain words", 0755), Accepted},
        {make(QStringLiteral("tool"),
              "\x7f"
              "ELF\x02\x01\x01",
              0755),
         Application},
        {make(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n", 0700), Application},
        {make(QStringLiteral("editor.desktop"), "[Desktop Entry]\n"), Application},
        {home() + QStringLiteral("/SiteLink"), Ignored},
        {home(), Ignored},
        {primary->vaultPath(), Ignored},
        {primary->vaultDataURL(), Ignored},
        {home() + QStringLiteral("/Documents"), HoldsVault},
        {project, AlreadyExists},
        {project + QStringLiteral("/index.html"), InsideItem},
        // The same place through a link in the folders above it.
        {home() + QStringLiteral("/ProjectsLink/Site/index.html"), InsideItem},
        {home() + QStringLiteral("/Projects"), HoldsItem},
    };
    QStringList paths;
    QList<Kind> expected;
    for (const Case &c : cases) {
        paths.append(c.path);
        expected.append(c.kind);
    }
    const qsizetype itemsBefore = primary->items().size();
    VQItemValidator::Accepted accepted;
    const QList<Kind> found = kinds(paths, &accepted);
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_STREQ(kindName(found.value(i)), kindName(expected[i])) << cases[i].path.toStdString();
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(accepted.first().vault, primary);
    EXPECT_EQ(primary->items().size(), itemsBefore) << "validating registers nothing";

    // One alert per kind, in the fixed order, then one per folder that holds a vault.
    QStringList shown;
    for (const auto &alert : std::as_const(presenter.shown))
        shown.append(alert.alert.messageText);
    EXPECT_EQ(shown.size(), 6) << shown.join(QLatin1Char('|')).toStdString();
}

// Within one request, a path already taken, or inside or around one taken, is refused as if the
// earlier one were an item already.
TEST_F(VQItemValidatorTest, PathsOfOneRequestAreJudgedAgainstEachOther)
{
    const QString a = make(QStringLiteral("Music/a.mp3"));
    const QString music = home() + QStringLiteral("/Music");
    const QString b = make(QStringLiteral("Pictures/b.png"));
    const QString pictures = home() + QStringLiteral("/Pictures");
    EXPECT_EQ(kinds({a, a + QLatin1Char('/'), music, pictures, b}),
              (QList<Kind>{Accepted, AlreadyExists, HoldsItem, Accepted, InsideItem}));
}

// "Cannot be deleted" as an unprivileged user: a folder without rights, and a sticky folder that
// lets each user remove only what is theirs.
TEST_F(VQItemValidatorTest, EntriesAUserCannotTakeAwayAreNotDeletable)
{
    const QString closed = dir.file(QStringLiteral("closed"));
    const QString sticky = dir.file(QStringLiteral("sticky"));
    const QString open = dir.file(QStringLiteral("open"));
    for (const QString &folder : {closed, sticky, open})
        ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(closed).constData(), 0755);
    ::chmod(QFile::encodeName(sticky).constData(), 01777);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    const uid_t nobody = 65534;
    ASSERT_TRUE(testsupport::writeFile(closed + QStringLiteral("/root-file"), "x"));
    ASSERT_TRUE(testsupport::writeFile(sticky + QStringLiteral("/root-file"), "x"));
    ASSERT_TRUE(testsupport::writeFile(sticky + QStringLiteral("/own-file"), "x"));
    ASSERT_EQ(::chown(QFile::encodeName(sticky + QStringLiteral("/own-file")).constData(), nobody, nobody),
              0);
    ASSERT_TRUE(QDir().mkpath(open + QStringLiteral("/root-folder")));
    ::chmod(QFile::encodeName(open + QStringLiteral("/root-folder")).constData(), 0755);
    ASSERT_TRUE(testsupport::writeFile(open + QStringLiteral("/root-file"), "x"));

    const QList<std::pair<QString, bool>> cases = {
        {closed + QStringLiteral("/root-file"), false},
        {sticky + QStringLiteral("/root-file"), false},
        {sticky + QStringLiteral("/own-file"), true},
        {open + QStringLiteral("/root-file"), true},
        // A folder moved elsewhere rewrites its "..": it must be writable too.
        {open + QStringLiteral("/root-folder"), false},
    };
    QList<bool> asNobody;
    const QString failure = fstest::runAsUser(nobody, [&] {
        for (const auto &[path, deletable] : cases)
            asNobody.append(VQItemValidator::isDeletableFileAtPath(path));
    });
    if (!failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(asNobody.value(i), cases[i].second) << cases[i].first.toStdString();
    for (const auto &[path, deletable] : cases)
        EXPECT_TRUE(VQItemValidator::isDeletableFileAtPath(path)) << "root may: " << path.toStdString();
}

TEST(VQItemValidatorMounts, ReadOnlyMountsAndMountRootsAreRefused)
{
    const QString result = testsupport::runTestInOwnMountNamespace(
        QStringLiteral("VQItemValidatorMountsChild.DISABLED_ReadOnlyMountsAndMountRoots"), {});
    if (result.startsWith(QStringLiteral("skip: ")))
        GTEST_SKIP() << "no private mount namespace here: " << result.toStdString();
    EXPECT_TRUE(result.isEmpty()) << result.toStdString();
}

namespace {
using VQItemValidatorMountsChild = VQItemValidatorTest;
}

// In a private mount namespace: a read-only bind mount of a folder of the home, and a tmpfs volume.
TEST_F(VQItemValidatorMountsChild, DISABLED_ReadOnlyMountsAndMountRoots)
{
    const QString shelf = make(QStringLiteral("Shelf/book.txt"));
    const QString shelfFolder = home() + QStringLiteral("/Shelf");
    const QByteArray shelfName = QFile::encodeName(shelfFolder);
    if (::mount(shelfName.constData(), shelfName.constData(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, shelfName.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "a read-only bind mount failed: " << std::strerror(errno);
    const QString volume = home() + QStringLiteral("/Volume");
    ASSERT_TRUE(QDir().mkpath(volume));
    if (::mount("velmo-test", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs failed: " << std::strerror(errno);
    const QString onVolume = make(QStringLiteral("Volume/song.ogg"));

    EXPECT_FALSE(VQItemValidator::isDeletableFileAtPath(shelf));
    EXPECT_TRUE(ignoreList->isSystemFileAtPath(volume));
    EXPECT_TRUE(ignoreList->isSystemFileAtPath(shelfFolder)) << "a bind mount's root is a mount root";
    EXPECT_FALSE(ignoreList->isSystemFileAtPath(onVolume));
    EXPECT_EQ(kinds({shelf, volume}), (QList<Kind>{NotPermitted, Ignored}));
}

// What a hide cannot carry whole is refused before anything moves, with an alert that names the item
// and the entry in the way: a pipe, a name that is not UTF-8, a file whose content another name
// outside the item keeps. Names of one file that all lie inside the item are no obstacle.
TEST_F(VQItemValidatorTest, WhatAHideCannotCarryWholeIsRefusedAndTold)
{
    const QString piped = home() + QStringLiteral("/Piped");
    make(QStringLiteral("Piped/notes.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + QStringLiteral("/queue")).constData(), 0600), 0);
    const QString badName = home() + QStringLiteral("/Odd");
    make(QStringLiteral("Odd/ok.txt"));
    {
        // Written by its bytes: Qt would turn the name into valid UTF-8.
        const QByteArray raw = QFile::encodeName(badName) + "/bad\xff.txt";
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const QString shared = make(QStringLiteral("Shared/report.txt"));
    ASSERT_EQ(::link(QFile::encodeName(shared).constData(),
                     QFile::encodeName(home() + QStringLiteral("/report-copy.txt")).constData()),
              0);
    const QString linkedFile = make(QStringLiteral("Alone/data.bin"));
    ASSERT_EQ(::link(QFile::encodeName(linkedFile).constData(),
                     QFile::encodeName(home() + QStringLiteral("/data-other.bin")).constData()),
              0);
    const QString together = home() + QStringLiteral("/Together");
    const QString first = make(QStringLiteral("Together/a.txt"));
    ASSERT_EQ(::link(QFile::encodeName(first).constData(),
                     QFile::encodeName(together + QStringLiteral("/b.txt")).constData()),
              0);

    presenter.shown.clear();
    EXPECT_EQ(kinds({piped, badName, home() + QStringLiteral("/Shared"), linkedFile, together}),
              (QList<Kind>{CannotHide, CannotHide, CannotHide, CannotHide, Accepted}));
    QStringList shown;
    for (const auto &alert : std::as_const(presenter.shown))
        shown.append(alert.alert.messageText + QLatin1Char('|') + alert.alert.informativeText);
    ASSERT_EQ(shown.size(), 4) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("\"Piped\" cannot be hidden.|It holds \"Piped/queue\", "
                                                   "which is a pipe, a socket or a device.")))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("\"Odd\" cannot be hidden.|It holds \"Odd/bad")))
        << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("not valid UTF-8"))) << shown[1].toStdString();
    EXPECT_TRUE(shown[2].startsWith(QStringLiteral(
        "\"Shared\" cannot be hidden.|The content of \"Shared/report.txt\" can also be reached under "
        "another name (a hard link) outside the item")))
        << shown[2].toStdString();
    EXPECT_TRUE(shown[3].contains(QStringLiteral("\"data.bin\" can also be reached")))
        << shown[3].toStdString();

    // The same holds for a listed item that is about to be hidden again.
    const VQVault::Ptr primary = manager->defaultVault();
    const VQItem::Ptr item = primary->addItemWithOriginURL(piped, nullptr, 4, true);
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    presenter.shown.clear();
    VQItemValidator validator(manager.get(), ignoreList.get());
    EXPECT_FALSE(validator.validateUnhiddenItem(*item));
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown.constFirst().alert.informativeText.contains(QStringLiteral("Piped/queue")));
    ASSERT_TRUE(QFile::remove(piped + QStringLiteral("/queue")));
    EXPECT_TRUE(validator.validateUnhiddenItem(*item));
}

// Routing by the file system a file is really on, in a private mount namespace: a tmpfs and a bind
// mount inside what the mount table's reading takes for the start-up volume, and a bind mount on a
// drive. A file there is never sent to a vault it cannot be moved into; it is refused and told.
TEST(VQItemValidatorMounts, FilesOnAnotherFileSystemAreNeverRoutedToAVaultTheyCannotMoveInto)
{
    const QString result = testsupport::runTestInOwnMountNamespace(
        QStringLiteral("VQItemValidatorRoutingChild.DISABLED_RoutesByTheFileSystem"), {});
    if (result.startsWith(QStringLiteral("skip: ")))
        GTEST_SKIP() << "no private mount namespace here: " << result.toStdString();
    EXPECT_TRUE(result.isEmpty()) << result.toStdString();
}

namespace {

// The validator's fixture without its vaults: the child mounts first, then loads them.
class VQItemValidatorRoutingChild : public VQItemValidatorTest
{
protected:
    void SetUp() override { IntakeFixture::SetUp(); }

    bool mountTmpfs(const QString &folder)
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        return ::mount("velmo-test", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=4m") == 0;
    }
    bool bind(const QString &from, const QString &to)
    {
        EXPECT_TRUE(QDir().mkpath(from));
        EXPECT_TRUE(QDir().mkpath(to));
        return ::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), nullptr,
                       MS_BIND, nullptr) == 0;
    }
};

} // namespace

TEST_F(VQItemValidatorRoutingChild, DISABLED_RoutesByTheFileSystem)
{
    // The drive is a tmpfs of its own, with its vault at its root; inside it, a bind mount of another
    // folder of the same drive.
    if (!mountTmpfs(stick()))
        GTEST_SKIP() << "mounting a tmpfs failed: " << std::strerror(errno);
    ASSERT_TRUE(VQVault::createVaultAtURL(stick() + QStringLiteral("/Stick.vvault"), kPassword, nullptr));
    loadVaults({stick()});
    if (HasFatalFailure())
        return;
    ignoreList = makeIgnoreList();
    const QString tmp = home() + QStringLiteral("/tmp");
    if (!mountTmpfs(tmp) || !bind(dir.file(QStringLiteral("elsewhere")), home() + QStringLiteral("/Bound")) ||
        !bind(stick() + QStringLiteral("/.shelf"), stick() + QStringLiteral("/Shelf")))
        GTEST_SKIP() << "mounting failed: " << std::strerror(errno);

    const auto file = [](const QString &path) {
        EXPECT_TRUE(testsupport::writeFile(path, "data"));
        return path;
    };
    const QString onHome = file(home() + QStringLiteral("/letter.txt"));
    const QString onTmp = file(tmp + QStringLiteral("/draft.txt"));
    const QString onBound = file(home() + QStringLiteral("/Bound/photo.jpg"));
    const QString onStick = file(stick() + QStringLiteral("/song.ogg"));
    const QString onShelf = file(stick() + QStringLiteral("/Shelf/book.txt"));

    // Routing itself.
    const VQVault::Ptr primary = manager->defaultVault();
    const VQVault::Ptr drive = manager->vaults().value(1);
    ASSERT_TRUE(drive);
    struct Case
    {
        QString path;
        VQVault::Ptr vault;
    };
    for (const Case &c : {Case{onHome, primary}, Case{onTmp, nullptr}, Case{onBound, nullptr},
                          Case{onStick, drive}, Case{onShelf, nullptr}}) {
        const VQVaultManager::Route route = manager->routeItemAtURL(c.path, primary, false);
        EXPECT_EQ(route.vault, c.vault) << c.path.toStdString();
        EXPECT_EQ(route.refusal,
                  c.vault ? VQVaultManager::Route::None : VQVaultManager::Route::OtherFileSystem)
            << c.path.toStdString();
    }

    // The validator refuses what no vault can take, and tells the user why.
    presenter.shown.clear();
    EXPECT_EQ(kinds({onHome, onTmp, onBound, onStick, onShelf}),
              (QList<Kind>{Accepted, CannotHide, CannotHide, Accepted, CannotHide}));
    ASSERT_EQ(presenter.shown.size(), 3);
    EXPECT_EQ(presenter.shown[0].alert.messageText, QStringLiteral("\"draft.txt\" cannot be hidden."));
    EXPECT_TRUE(presenter.shown[0].alert.informativeText.contains(QStringLiteral("another file system")));
}
