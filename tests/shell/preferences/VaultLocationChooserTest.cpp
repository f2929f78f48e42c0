#include "shell/preferences/VaultLocationChooser.h"

#include "../../shared/AlertTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The real dialog, driven from inside its modal loop: a refused folder is explained in a message box
// while the dialog stays open; an accepted one is the answer.
TEST(VaultLocationChooserTest, ARefusedFolderKeepsTheDialogOpenWithItsReason)
{
    testsupport::TempDir dir;
    const QString refused = dir.file(QStringLiteral("Refused"));
    const QString accepted = dir.file(QStringLiteral("Accepted"));
    ASSERT_TRUE(QDir().mkpath(refused));
    ASSERT_TRUE(QDir().mkpath(accepted));

    shell::VaultLocationChooser::Request request;
    request.title = QStringLiteral("Select New Location for Your Vault");
    request.message = QStringLiteral("Please choose a location for your secure vault.");
    request.prompt = QStringLiteral("Save Vault");
    request.startFolder = dir.path();
    QStringList asked;
    request.refusal = [&](const QString &folder) {
        asked.append(QDir(folder).dirName());
        return QDir(folder).dirName() == QLatin1String("Refused") ? QStringLiteral("Not there.") : QString();
    };
    shell::VaultLocationChooser chooser(request);

    QString reasonShown;
    bool openAfterRefusal = false;
    bool driven = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(chooser.dialog());
        if (!dialog)
            return;
        driven = true;
        EXPECT_EQ(dialog->windowTitle(), request.title);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), request.prompt);
        const auto *message = dialog->findChild<QLabel *>(QStringLiteral("vaultLocationMessage"));
        EXPECT_TRUE(message && message->text() == request.message);
        {
            testsupport::NextMessageBox box([&](QMessageBox *shown) {
                reasonShown = shown->text();
                shown->accept();
            });
            dialog->setDirectory(refused);
            static_cast<QDialog *>(dialog)->accept();
        }
        openAfterRefusal = dialog->isVisible();
        dialog->setDirectory(accepted);
        static_cast<QDialog *>(dialog)->accept();
    });
    const std::optional<QString> chosen = chooser.chooseFolder();

    ASSERT_TRUE(driven);
    EXPECT_EQ(reasonShown, QStringLiteral("Not there."));
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Refused"), QStringLiteral("Accepted")}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QDir(*chosen).canonicalPath(), QDir(accepted).canonicalPath());
    EXPECT_FALSE(chooser.dialog());
}

// The window the dialog is modal to may go while it runs (the lock drops the Preferences window,
// from inside the dialog's loop): the dialog goes with it and nothing is chosen.
TEST(VaultLocationChooserTest, TheWindowGoingWhileTheDialogRunsChoosesNothing)
{
    auto *window = new QWidget;
    window->show();
    shell::VaultLocationChooser::Request request;
    request.window = window;
    shell::VaultLocationChooser chooser(request);
    bool driven = false;
    QTimer::singleShot(0, [&] {
        driven = chooser.dialog() != nullptr;
        window->deleteLater();
    });
    EXPECT_FALSE(chooser.chooseFolder());
    EXPECT_TRUE(driven);
    EXPECT_FALSE(chooser.dialog());
}

} // namespace
