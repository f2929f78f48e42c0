#include "engine/intake/VQItemValidator.h"

#include "ChildMountNamespace.h"
#include "FsTestHelpers.h"
#include "IntakeTestSupport.h"

#include <QDir>
#include <sys/mount.h>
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
    Dropped
};

const char *kindName(Kind kind)
{
    static const char *names[] = {"accepted",      "application",    "ignored",
                                  "not permitted", "already exists", "inside item",
                                  "holds item",    "holds vault",    "dropped"};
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
        QList<std::pair<QList<QUrl>, Kind>> lists = {
            {refusals.applications, Application},   {refusals.ignored, Ignored},
            {refusals.notPermitted, NotPermitted},  {refusals.alreadyExist, AlreadyExists},
            {refusals.superpathHidden, InsideItem}, {refusals.subpathHidden, HoldsItem},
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
