#include "crypto/MessageAuthenticator.h"

#include "TestSupport.h"
#include "crypto/CryptoError.h"
#include "crypto/Message.h"
#include "crypto/Settings.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using crypto::SecureBytes;
namespace code = crypto::ErrorCode;

namespace {

SecureBytes key(char fill)
{
    return SecureBytes(QByteArray(32, fill));
}

struct Case
{
    const char *name;
    std::function<void(QByteArray &)> damage;
    int expectedCode; // 0: authenticates
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class MessageAuthenticatorTest : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(MessageAuthenticatorTest, AuthenticatesOnlyAnIntactMessage)
{
    const Case &c = GetParam();
    auto message = crypto::encryptData(testsupport::pattern(3 * 1048576 + 5), crypto::Settings::aes256(),
                                       key('k'), key('k'));
    ASSERT_TRUE(message);
    c.damage(*message);
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("message"));
    ASSERT_TRUE(testsupport::writeFile(path, *message));
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    platform::Error error;
    const bool ok = crypto::authenticateMessageFile(fd, key('k'), &error);
    ::close(fd);
    EXPECT_EQ(ok, c.expectedCode == 0);
    EXPECT_EQ(error.code(), c.expectedCode) << error.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Damage, MessageAuthenticatorTest,
    ::testing::Values(
        Case{"Intact", [](QByteArray &) {}, 0},
        Case{"FlippedCipherByte", [](QByteArray &m) { m[100] = char(m[100] ^ 1); }, code::HMACMismatch},
        Case{"FlippedIvByte", [](QByteArray &m) { m[5] = char(m[5] ^ 1); }, code::HMACMismatch},
        Case{"FlippedHmacByte", [](QByteArray &m) { m[m.size() - 1] = char(m[m.size() - 1] ^ 1); },
             code::HMACMismatch},
        Case{"CutByOneBlock", [](QByteArray &m) { m.remove(50, 16); }, code::HMACMismatch},
        Case{"CutOddly", [](QByteArray &m) { m.chop(7); }, code::MalformedMessage},
        Case{"CutToHeader", [](QByteArray &m) { m.truncate(40); }, code::MalformedMessage},
        Case{"Empty", [](QByteArray &m) { m.clear(); }, code::MalformedMessage},
        Case{"PasswordOptions", [](QByteArray &m) { m[1] = 1; }, code::UnknownHeader},
        Case{"OtherVersion", [](QByteArray &m) { m[0] = 2; }, code::UnknownHeader}),
    [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

TEST(MessageAuthenticatorOtherTest, WrongKeyAndNonFilesFail)
{
    auto message = crypto::encryptData(QByteArray("x"), crypto::Settings::aes256(), key('k'), key('k'));
    ASSERT_TRUE(message);
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("message"));
    ASSERT_TRUE(testsupport::writeFile(path, *message));
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    platform::Error error;
    EXPECT_FALSE(crypto::authenticateMessageFile(fd, key('w'), &error));
    EXPECT_EQ(error.code(), code::HMACMismatch);
    ::close(fd);

    const int folder = ::open(dir.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(crypto::authenticateMessageFile(folder, key('k'), &error));
    EXPECT_EQ(error.code(), code::MalformedMessage);
    ::close(folder);
}
