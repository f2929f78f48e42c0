// A repair that leaves damage it cannot mend, through the real doctor and the vault manager's flow:
// a link planted in the place of one of a vault's own folders, on a drive vault and on the primary
// vault. The user is told once what is left; the same damage is not offered for repair again, after
// a lock or at a new start; a change in the vault brings the offer back.

#include "TestSupport.h"
#include "VaultManagerTestSupport.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace registrytest;

struct Case
{
    const char *name;
    bool drive;        // a vault of the stick, else the primary vault
    const char *shown; // the name the alerts give the vault
};

const Case kCases[] = {
    {"DriveVault", true, "Stick"},
    {"PrimaryVault", false, "Primary Vault"},
};

// The primary vault lies on the build's disk (never in /tmp); the stick is a folder beside it that
// the test's monitor takes for a volume.
class UnmendedDamageTest : public VaultManagerFixture, public ::testing::WithParamInterface<Case>
{
protected:
    UnmendedDamageTest()
        : VaultManagerFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        withPrimaryVault();
        if (GetParam().drive) {
            VQVault::Ptr made = VQVault::createVaultAtURL(stickVault(), kPassword, nullptr);
            ASSERT_TRUE(made && made->unload());
            monitoredVolumes = {stick()};
        }
        canary = dir.file(QStringLiteral("canary"));
        ASSERT_TRUE(testsupport::writeFile(canary + QStringLiteral("/kept.txt"), "not the vault's"));
    }
    void TearDown() override
    {
        if (manager) {
            EXPECT_TRUE(vaulttest::pumpUntil([&] { return !manager->isRepairing(); }));
        }
        VaultManagerFixture::TearDown();
    }

    QString stickVault() const { return stick() + QStringLiteral("/Stick.vvault"); }
    QString vaultPath() const { return GetParam().drive ? stickVault() : documentsVault(); }

    // Puts a link to the canary in the place of the vault's own folder `name`.
    void plantLink(const QString &name)
    {
        const QString place = vaultPath() + QLatin1Char('/') + name;
        QDir(place).removeRecursively();
        ::rmdir(QFile::encodeName(place).constData());
        ASSERT_EQ(::symlink(QFile::encodeName(canary).constData(), QFile::encodeName(place).constData()), 0);
    }
    void removeLink(const QString &name)
    {
        ASSERT_EQ(::unlink(QFile::encodeName(vaultPath() + QLatin1Char('/') + name).constData()), 0);
    }

    // A new start and an unlock: every vault loaded and checked, then the repair offered as once the
    // gate has opened. Answers with the presenter's script and waits for a repair's end.
    void startAndUnlock()
    {
        restart();
        ASSERT_TRUE(manager->validateDefaultPassword(kPassword));
        ASSERT_TRUE(manager->loadAllVaults());
        offerAfterUnlock();
    }
    // A lock and an unlock of the running program: nothing is loaded again.
    void lockAndUnlock()
    {
        manager->forgetPassword();
        ASSERT_TRUE(manager->validateDefaultPassword(kPassword));
        ASSERT_TRUE(manager->loadAllVaults());
        offerAfterUnlock();
    }
    void offerAfterUnlock()
    {
        presenter.shown.clear();
        manager->repairBrokenVaults();
        ASSERT_TRUE(vaulttest::pumpUntil([&] { return !manager->isRepairing(); }));
    }

    QStringList messages() const
    {
        QStringList texts;
        for (const auto &shown : presenter.shown)
            texts.append(shown.alert.messageText);
        return texts;
    }
    QString offer() const
    {
        return QStringLiteral("Your %1 is broken and needs to be repaired.")
            .arg(QLatin1String(GetParam().shown));
    }
    QString incomplete() const
    {
        return QStringLiteral("Your %1 could not be repaired completely.")
            .arg(QLatin1String(GetParam().shown));
    }
    QString informative(qsizetype index) const
    {
        return index < presenter.shown.size() ? presenter.shown.at(index).alert.informativeText : QString();
    }

    QString canary;
};

TEST_P(UnmendedDamageTest, WhatARepairLeavesIsToldOnceAndOfferedAgainOnlyWhenItChanges)
{
    plantLink(QStringLiteral(".vvault_temp"));

    // The repair is offered, runs, and says what it left instead of claiming success.
    startAndUnlock();
    ASSERT_EQ(messages(), (QStringList{offer(), incomplete()}));
    EXPECT_TRUE(informative(1).contains(QStringLiteral("\".vvault_temp\" in the vault folder is a link")))
        << informative(1).toStdString();
    EXPECT_TRUE(informative(1).contains(
        QStringLiteral("Velmo will not offer this repair again until something in the vault changes.")));
    EXPECT_EQ(testsupport::readFile(canary + QStringLiteral("/kept.txt")), QByteArray("not the vault's"));

    // The same damage is not offered again: not after a lock, not at the next start.
    lockAndUnlock();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    startAndUnlock();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();

    // What is remembered names nothing of the vault in the clear.
    settings.sync();
    const QByteArray stored = testsupport::readFile(settings.fileName());
    EXPECT_FALSE(stored.contains("vvault_temp")) << stored.toStdString();
    if (GetParam().drive) {
        EXPECT_FALSE(stored.contains("Stick")) << stored.toStdString();
    }

    // Another planted entry is other damage: offered again, and told again with all that is left.
    plantLink(QStringLiteral(".VSETemp"));
    startAndUnlock();
    ASSERT_EQ(messages(), (QStringList{offer(), incomplete()}));
    EXPECT_TRUE(informative(1).contains(QStringLiteral("\".VSETemp\""))) << informative(1).toStdString();
    EXPECT_TRUE(informative(1).contains(QStringLiteral("\".vvault_temp\""))) << informative(1).toStdString();
    startAndUnlock();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();

    // Put right by hand, the vault is healthy; damage that comes back later is offered again, even
    // when it is what was once left.
    removeLink(QStringLiteral(".VSETemp"));
    removeLink(QStringLiteral(".vvault_temp"));
    startAndUnlock();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    plantLink(QStringLiteral(".vvault_temp"));
    presenter.answers = {testsupport::kEscape};
    startAndUnlock();
    EXPECT_EQ(messages(), QStringList{offer()});
}

INSTANTIATE_TEST_SUITE_P(Vaults, UnmendedDamageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
