// The file chooser of "Add Files": one selection may hold files, folders and links together, the
// Open button takes them all (a folder is not opened), links stay links, and Cancel chooses nothing.
// It answers exactly what the user chose in the file list or typed, never the place selected in its
// side panel; a folder typed into the name field and confirmed is opened, never chosen.

#include "mainwindow/commands/FileDialogFileChooser.h"

#include "TestSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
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

    // Opens the chooser on the folder, with `places` in its side panel when given, and waits until its
    // list shows the folder's `entries` entries.
    QFileDialog *open(const QList<QUrl> &places = {}, int entries = 3)
    {
        chooser.chooseFilesAndFolders(&parent, [this](const QStringList &paths) { chosen = paths; });
        QFileDialog *dialog = parent.findChild<QFileDialog *>();
        EXPECT_TRUE(dialog);
        if (!dialog)
            return nullptr;
        EXPECT_TRUE(dialog->isModal());
        if (!places.isEmpty())
            dialog->setSidebarUrls(places);
        dialog->setDirectory(dir.path());
        list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        EXPECT_TRUE(list);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return list && list->model()->rowCount(list->rootIndex()) == entries; }, kWaitMs));
        return dialog;
    }

    QModelIndex entry(const QString &name) const
    {
        const QModelIndexList found = list->model()->match(list->model()->index(0, 0, list->rootIndex()),
                                                           Qt::DisplayRole, name, 1, Qt::MatchExactly);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    void clickOpen(QFileDialog *dialog)
    {
        QPushButton *openButton = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
        ASSERT_TRUE(openButton && openButton->isEnabled());
        QTest::mouseClick(openButton, Qt::LeftButton);
    }

    void select(const QStringList &names)
    {
        for (const QString &name : names) {
            const QModelIndex found = entry(name);
            ASSERT_TRUE(found.isValid()) << name.toStdString();
            list->selectionModel()->select(found, QItemSelectionModel::Select | QItemSelectionModel::Rows);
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
    clickOpen(dialog);

    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, kWaitMs));
    QStringList paths = *chosen;
    paths.sort();
    EXPECT_EQ(paths, (QStringList{dir.file(QStringLiteral("Folder")), dir.file(QStringLiteral("a.txt")),
                                  dir.file(QStringLiteral("link.txt"))}));
}

// The side panel keeps the place of the folder shown selected; a place whose name is also an entry of
// the folder is still no choice of the user's.
TEST_F(FileDialogFileChooserTest, OnlyTheFileListsSelectionIsChosen)
{
    const QString placeName = QFileInfo(dir.path()).fileName();
    ASSERT_TRUE(QDir().mkpath(dir.file(placeName)));
    QFileDialog *dialog = open({QUrl::fromLocalFile(dir.path())}, 4);
    ASSERT_TRUE(dialog);
    auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    ASSERT_TRUE(places && places->isVisible());
    ASSERT_TRUE(places->selectionModel()->hasSelection()) << "the side panel shows where the list is";
    select({QStringLiteral("a.txt")});
    clickOpen(dialog);

    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, kWaitMs));
    EXPECT_EQ(*chosen, QStringList{dir.file(QStringLiteral("a.txt"))});
}

// A folder is chosen as a file is: clicked in the list, then Open; a name typed into the name field is
// chosen too.
TEST_F(FileDialogFileChooserTest, AFolderIsChosenByClickingItAndANameByTypingIt)
{
    QFileDialog *dialog = open();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kWaitMs));
    const QModelIndex folder = entry(QStringLiteral("Folder"));
    ASSERT_TRUE(folder.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(folder).center());
    clickOpen(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, kWaitMs));
    EXPECT_EQ(*chosen, QStringList{dir.file(QStringLiteral("Folder"))});

    chosen.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !parent.findChild<QFileDialog *>(); }, kWaitMs));
    dialog = open();
    ASSERT_TRUE(dialog);
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("a.txt"));
    clickOpen(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, kWaitMs));
    EXPECT_EQ(*chosen, QStringList{dir.file(QStringLiteral("a.txt"))});
}

// As in every file dialog, a folder typed into the name field plus Return (or Open) goes into that
// folder and chooses nothing; "~/" is the home folder. A typed file plus Return, and Return on a file
// selected in the list, still choose.
class TypedNamesTest : public FileDialogFileChooserTest
{
protected:
    void SetUp() override
    {
        FileDialogFileChooserTest::SetUp();
        ASSERT_TRUE(testsupport::writeFile(home.file(QStringLiteral("Desktop/note.txt")), "n"));
        oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
    }
    void TearDown() override { qputenv("HOME", oldHome); }

    QLineEdit *typeIntoName(QFileDialog *dialog, const QString &text)
    {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        EXPECT_TRUE(name);
        if (!name)
            return nullptr;
        dialog->activateWindow();
        name->setFocus();
        name->clear();
        QTest::keyClicks(name, text);
        return name;
    }

    testsupport::TempDir home;
    QByteArray oldHome;
};

TEST_F(TypedNamesTest, ATypedFolderPlusReturnOpensItAndChoosesNothing)
{
    const QString desktop = home.file(QStringLiteral("Desktop"));
    const struct
    {
        QString typed;
        QString opened;
        bool byOpenButton = false;
    } cases[] = {
        {QStringLiteral("~/Desktop"), desktop},
        {QStringLiteral("~/Desktop/"), desktop},
        {desktop, desktop},
        {dir.file(QStringLiteral("Folder")), dir.file(QStringLiteral("Folder"))},
        {QStringLiteral("Folder"), dir.file(QStringLiteral("Folder"))},
        {QStringLiteral("~/Desktop"), desktop, true},
    };
    const QPointer<QFileDialog> dialog = open();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kWaitMs));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ASSERT_TRUE(dialog) << "the chooser closed";
        dialog->setDirectory(dir.path());
        QLineEdit *name = typeIntoName(dialog, c.typed);
        ASSERT_TRUE(name);
        if (c.byOpenButton)
            clickOpen(dialog);
        else
            QTest::keyClick(name, Qt::Key_Return);

        QCoreApplication::processEvents();
        ASSERT_FALSE(chosen.has_value()) << chosen->join(u',').toStdString();
        ASSERT_TRUE(dialog) << "the chooser closed";
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->directory().absolutePath() == c.opened; },
                                    kWaitMs));
        ASSERT_TRUE(dialog) << "the chooser closed";
        EXPECT_EQ(dialog->directory().absolutePath(), c.opened);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(name->text().isEmpty());
    }
}

TEST_F(TypedNamesTest, ATypedFilePlusReturnIsChosen)
{
    QFileDialog *dialog = open();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kWaitMs));
    QLineEdit *name = typeIntoName(dialog, QStringLiteral("~/Desktop/note.txt"));
    ASSERT_TRUE(name);
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, kWaitMs));
    EXPECT_EQ(*chosen, QStringList{home.file(QStringLiteral("Desktop/note.txt"))});
}

// A folder typed and then left for a choice made in the list: the list's selection is the answer.
TEST_F(TypedNamesTest, ReturnOnAFileSelectedInTheListChoosesItAfterAFolderWasTyped)
{
    QFileDialog *dialog = open();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kWaitMs));
    ASSERT_TRUE(typeIntoName(dialog, QStringLiteral("Folder")));
    const QModelIndex file = entry(QStringLiteral("a.txt"));
    ASSERT_TRUE(file.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(file).center());
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, kWaitMs));
    EXPECT_EQ(*chosen, QStringList{dir.file(QStringLiteral("a.txt"))});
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
