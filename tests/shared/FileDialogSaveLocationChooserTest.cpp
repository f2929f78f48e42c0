// The save panel of the program (a real, non-native file dialog, offscreen), answered step by step as a
// user would: the name it proposes, places it refuses, and entries it asks before replacing.

#include "shared/FileDialogSaveLocationChooser.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Acts on the modal windows as they come up, one step at a time: a step gets the active modal window
// and answers whether it acted. Every action is queued, so that it runs inside the window's own loop.
// Whatever is still open 30 s after the start is closed, and gaveUp tells.
class ModalScript
{
public:
    using Step = std::function<bool(QWidget *modal)>;

    explicit ModalScript(QList<Step> steps)
        : m_steps(std::move(steps))
        , m_deadline(30000)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (m_deadline.hasExpired()) {
                gaveUp = true;
                QTimer::singleShot(0, modal, [modal] { modal->close(); });
                return;
            }
            if (!m_steps.isEmpty() && m_steps.constFirst()(modal))
                m_steps.removeFirst();
        });
        m_timer.start();
    }

    bool finished() const { return m_steps.isEmpty(); }
    bool gaveUp = false;

private:
    QList<Step> m_steps;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
};

// Types `name` (when given) into the dialog and presses its accept button.
ModalScript::Step accept(const QString &name = {})
{
    return [name](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        QTimer::singleShot(0, dialog, [dialog, name] {
            // Typed into the name field, as the user does.
            auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name.isEmpty() && nameField)
                nameField->setText(name);
            static_cast<QDialog *>(dialog)->accept();
        });
        return true;
    };
}

ModalScript::Step cancel()
{
    return [](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        return true;
    };
}

// Answers a message box with `button`, recording its text.
ModalScript::Step answer(QMessageBox::StandardButton button, QStringList *texts)
{
    return [button, texts](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || !box->button(button))
            return false;
        texts->append(box->text());
        QPointer<QAbstractButton> pressed = box->button(button);
        QTimer::singleShot(0, box, [pressed] {
            if (pressed)
                pressed->click();
        });
        return true;
    };
}

class SaveLocationChooserTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("Documents")))); }

    shared::SaveLocationChooser::Request request() const
    {
        shared::SaveLocationChooser::Request r;
        r.message = QStringLiteral("Where should it go?\nSomewhere quiet.");
        r.nameFieldLabel = QStringLiteral("Name:");
        r.proposedName = QStringLiteral("MyVault");
        r.prompt = QStringLiteral("Save Vault");
        r.extension = QStringLiteral("vvault");
        r.startFolder = dir.file(QStringLiteral("Documents"));
        return r;
    }

    QString documents(const QString &name) const { return dir.file(QStringLiteral("Documents/") + name); }

    testsupport::TempDir dir;
    shared::FileDialogSaveLocationChooser chooser;
    QStringList boxTexts;
};

} // namespace

TEST_F(SaveLocationChooserTest, TheProposedNameInTheStartFolderGetsTheExtension)
{
    QString message;
    QString prompt;
    ModalScript script({[&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("saveLocationMessage")))
            message = label->text();
        prompt = dialog->labelText(QFileDialog::Accept);
        return accept()(modal);
    }});
    EXPECT_EQ(chooser.chooseSaveLocation(request()), documents(QStringLiteral("MyVault.vvault")));
    EXPECT_FALSE(script.gaveUp);
    EXPECT_EQ(message, QStringLiteral("Where should it go?\nSomewhere quiet."));
    EXPECT_EQ(prompt, QStringLiteral("Save Vault"));

    // A name typed with the extension keeps it once.
    ModalScript again({accept(QStringLiteral("Other.vvault"))});
    EXPECT_EQ(chooser.chooseSaveLocation(request()), documents(QStringLiteral("Other.vvault")));
    EXPECT_FALSE(again.gaveUp);
}

TEST_F(SaveLocationChooserTest, ARefusedPlaceIsExplainedAndThePanelStaysOpen)
{
    shared::SaveLocationChooser::Request r = request();
    r.refusal = [](const QString &path) {
        return path.endsWith(QStringLiteral("/MyVault.vvault")) ? QStringLiteral("Not there.") : QString();
    };
    ModalScript script({accept(), answer(QMessageBox::Ok, &boxTexts), accept(QStringLiteral("Elsewhere"))});
    EXPECT_EQ(chooser.chooseSaveLocation(r), documents(QStringLiteral("Elsewhere.vvault")));
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.gaveUp);
    EXPECT_EQ(boxTexts, QStringList{QStringLiteral("Not there.")});
}

TEST_F(SaveLocationChooserTest, AnExistingEntryIsReplacedOnlyWhenTheUserSaysSo)
{
    ASSERT_TRUE(QDir().mkpath(documents(QStringLiteral("MyVault.vvault"))));
    ModalScript script(
        {accept(), answer(QMessageBox::Cancel, &boxTexts), accept(), answer(QMessageBox::Yes, &boxTexts)});
    EXPECT_EQ(chooser.chooseSaveLocation(request()), documents(QStringLiteral("MyVault.vvault")));
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.gaveUp);
    ASSERT_EQ(boxTexts.size(), 2);
    EXPECT_EQ(boxTexts.constFirst(),
              QStringLiteral("“MyVault.vvault” already exists. Do you want to replace it?"));
    // The panel only answers: what is there stays until the caller replaces it.
    EXPECT_TRUE(QFileInfo(documents(QStringLiteral("MyVault.vvault"))).isDir());

    ModalScript cancelled({accept(), answer(QMessageBox::Cancel, &boxTexts), cancel()});
    EXPECT_EQ(chooser.chooseSaveLocation(request()), std::nullopt);
    EXPECT_FALSE(cancelled.gaveUp);
}
