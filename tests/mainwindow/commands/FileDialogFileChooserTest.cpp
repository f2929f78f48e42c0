// The file chooser of "Add Files": one selection may hold files, folders and links together, the
// Open button takes them all (a folder is not opened), links stay links, and Cancel chooses nothing.

#include "mainwindow/commands/FileDialogFileChooser.h"

#include "TestSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr int kWaitMs = 30000;

class FileDialogFileChooserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("a.txt")), "a"));
        ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("Folder"))));
        ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("a.txt")), dir.file(QStringLiteral("link.txt"))));
        parent.resize(600, 400);
        parent.show();
    }

    // Opens the chooser and waits until its list shows the folder's three entries.
    QFileDialog *open()
    {
        chooser.chooseFilesAndFolders(&parent, [this](const QStringList &paths) { chosen = paths; });
        QFileDialog *dialog = parent.findChild<QFileDialog *>();
        EXPECT_TRUE(dialog);
        if (!dialog)
            return nullptr;
        EXPECT_TRUE(dialog->isModal());
        dialog->setDirectory(dir.path());
        list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        EXPECT_TRUE(list);
        EXPECT_TRUE(QTest::qWaitFor([&] { return list && list->model()->rowCount(list->rootIndex()) == 3; },
                                    kWaitMs));
        return dialog;
    }

    void select(const QStringList &names)
    {
        for (const QString &name : names) {
            const QModelIndexList found = list->model()->match(list->model()->index(0, 0, list->rootIndex()),
                                                               Qt::DisplayRole, name, 1, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << name.toStdString();
            list->selectionModel()->select(found.first(),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    testsupport::TempDir dir;
    QWidget parent;
    mainwindow::FileDialogFileChooser chooser;
    QListView *list = nullptr;
    std::optional<QStringList> chosen;
};

TEST_F(FileDialogFileChooserTest, OpenTakesFilesFoldersAndLinksTogether)
{
    QFileDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    select({QStringLiteral("a.txt"), QStringLiteral("Folder"), QStringLiteral("link.txt")});
    QPushButton *openButton = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
    ASSERT_TRUE(openButton && openButton->isEnabled());
    QTest::mouseClick(openButton, Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, kWaitMs));
    QStringList paths = *chosen;
    paths.sort();
    EXPECT_EQ(paths, (QStringList{dir.file(QStringLiteral("Folder")), dir.file(QStringLiteral("a.txt")),
                                  dir.file(QStringLiteral("link.txt"))}));
}

TEST_F(FileDialogFileChooserTest, CancelChoosesNothing)
{
    QFileDialog *dialog = open();
    ASSERT_TRUE(dialog);
    select({QStringLiteral("a.txt")});
    dialog->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(chosen.has_value());
}

} // namespace
