/*
 * Tests key and master-password generation, wrapping a key with a password, and keeping the
 * password in a fake keychain under the service "Velmo 2" and account "Password". Generated keys
 * and passwords are checked for size, character range and that two calls differ. A wrapped key
 * must open only with the same password and intact bytes. The keychain tests read the stored item
 * back directly, so they check the exact UTF-8 bytes kept. They also check that keychain failures
 * are logged with their code and never with the password.
 */
#include "vault/cryptors/VQKeysMaster.h"

#include "TestSupport.h"
#include "platform/keychain/FakeKeychain.h"
#include "vault/cryptors/VQPathCryptor.h"

#include <gtest/gtest.h>

TEST(VQKeysMasterTest, GeneratesDistinctKeysAndPasswords)
{
    const VQKeysMaster master;
    const auto first = master.generateSecurityKey();
    const auto second = master.generateSecurityKey();
    // Both calls must succeed before they are dereferenced and compared.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32);
    EXPECT_FALSE(*first == *second);

    const QString password = master.generateMasterPassword();
    EXPECT_EQ(password.size(), 32);
    for (QChar c : password) {
        EXPECT_GE(c.unicode(), 46);
        EXPECT_LE(c.unicode(), 125);
    }
    EXPECT_NE(password, master.generateMasterPassword());
}

TEST(VQKeysMasterTest, WrapsAndUnwrapsTheKey)
{
    const VQKeysMaster master;
    const crypto::SecureBytes key = *master.generateSecurityKey();
    const QString password = QStringLiteral("correct horse ü");
    const auto wrapped = master.encryptKey(key, password);
    ASSERT_TRUE(wrapped);
    // The raw key bytes must not appear anywhere in the wrapped form.
    EXPECT_FALSE(wrapped->contains(key.toByteArray()));
    const auto unwrapped = master.decryptKey(*wrapped, password);
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(*unwrapped, key);

    // The password differs only in its last character ("ü" against "u"), so a near match is
    // refused too.
    EXPECT_FALSE(master.decryptKey(*wrapped, QStringLiteral("correct horse u")));
    // Dropping one trailing byte of the wrapped form is enough to make unwrapping fail.
    EXPECT_FALSE(master.decryptKey(wrapped->left(wrapped->size() - 1), password));
    EXPECT_FALSE(master.decryptKey(QByteArray(), password));
    EXPECT_FALSE(master.encryptKey(key, QString())); // no key is ever wrapped with an empty password
}

TEST(VQKeysMasterTest, BacksUpReplacesAndRemovesThePassword)
{
    platform::FakeKeychain keychain;
    testsupport::LogCapture log;
    EXPECT_FALSE(VQKeysMaster::keychainPassword(keychain));

    const QString password = QStringLiteral("pässwörd 🔑");
    EXPECT_TRUE(VQKeysMaster::backupPasswordToKeychain(keychain, password));
    // A second backup of the same password must still succeed and leave a single item, as the
    // count below checks.
    EXPECT_TRUE(VQKeysMaster::backupPasswordToKeychain(keychain, password));
    EXPECT_TRUE(VQKeysMaster::keychainPassword(keychain));
    EXPECT_EQ(keychain.itemCount(), 1);
    QByteArray stored;
    // A null error from readPassword means the item was found and its bytes were copied into
    // `stored`.
    EXPECT_TRUE(
        keychain.readPassword(QStringLiteral("Velmo 2"), QStringLiteral("Password"), &stored).isNull());
    EXPECT_EQ(stored, password.toUtf8());

    EXPECT_TRUE(VQKeysMaster::backupPasswordToKeychain(keychain, QStringLiteral("new")));
    keychain.readPassword(QStringLiteral("Velmo 2"), QStringLiteral("Password"), &stored);
    EXPECT_EQ(stored, QByteArray("new"));

    VQKeysMaster::removePasswordFromKeychain(keychain);
    EXPECT_EQ(keychain.itemCount(), 0);
    VQKeysMaster::removePasswordFromKeychain(keychain); // nothing there: nothing logged
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST(VQKeysMasterTest, SwapsTheHeldPasswordBackBeforeTheBackup)
{
    platform::FakeKeychain keychain;
    const QString password = QStringLiteral("s3cret😀!");
    // The held password is given in its VQPathCryptor-encoded form, and the keychain must end up
    // with the decoded UTF-8 bytes.
    VQKeysMaster::setShouldBackupToKeychain(keychain, true, VQPathCryptor::encodeString(password));
    QByteArray stored;
    keychain.readPassword(QStringLiteral("Velmo 2"), QStringLiteral("Password"), &stored);
    EXPECT_EQ(stored, password.toUtf8());
    VQKeysMaster::setShouldBackupToKeychain(keychain, false, {});
    EXPECT_EQ(keychain.itemCount(), 0);
}

TEST(VQKeysMasterTest, KeychainFailuresAreLoggedWithoutThePassword)
{
    platform::FakeKeychain keychain;
    VQKeysMaster::backupPasswordToKeychain(keychain, QStringLiteral("before"));
    // From here every call of the fake keychain fails with code 7, so the log lines below carry
    // only that code.
    keychain.setFailure(7);
    testsupport::LogCapture log;
    EXPECT_FALSE(VQKeysMaster::backupPasswordToKeychain(keychain, QStringLiteral("topsecret")));
    EXPECT_FALSE(VQKeysMaster::keychainPassword(keychain));
    VQKeysMaster::removePasswordFromKeychain(keychain);
    EXPECT_TRUE(log.contains(QStringLiteral("error: Failed to back up password to keychain: 7")));
    EXPECT_TRUE(log.contains(QStringLiteral("error: Error while looking for password in keychain: 7")));
    EXPECT_FALSE(log.contains(QStringLiteral("topsecret")));

    // A removal that fails after the lookup succeeded.
    class FailingRemoval : public platform::FakeKeychain
    {
    public:
        // Only removal fails here, so the lookup still finds the item and the removal's own error
        // is the one logged.
        platform::Error removePassword(const QString &, const QString &) override
        {
            return makeError(-25244, QStringLiteral("denied"));
        }
    } denying;
    // An item must exist first, or removal has nothing to remove and logs nothing.
    denying.writePassword(QStringLiteral("Velmo 2"), QStringLiteral("Password"), "x");
    VQKeysMaster::removePasswordFromKeychain(denying);
    EXPECT_TRUE(log.contains(QStringLiteral("error: Failed to remove password from keychain: -25244")));
}
