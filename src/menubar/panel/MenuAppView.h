#pragma once

// The tray panel's view, laid out in code: the password row of the locked panel in the top 44 points,
// and the unlocked panel's search field and gear button, list heading, up to five item rows with their
// placeholders, the Show All button and the Lock button in 263 points. The controller shows one part or
// the other and fills the list; the view decides nothing.
//
// Main thread only.

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QXHoveredButton;
class VQMenuAppRowView;
class VQMenuLockButton;

class MenuAppView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
    static constexpr int kLockedHeight = 44;
    static constexpr int kUnlockedHeight = 263;

    explicit MenuAppView(QWidget *parent = nullptr);

    // Shows the password row (locked) or the rest.
    void setLocked(bool locked);

    QWidget *lockedView() const { return m_lockedView; }
    QWidget *unlockedView() const { return m_unlockedView; }
    QLineEdit *passwordTextField() const { return m_passwordField; }
    QPushButton *unlockButton() const { return m_unlockButton; }
    QPushButton *hintButton() const { return m_hintButton; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *gearButton() const { return m_gearButton; }
    QLabel *tableNameLabel() const { return m_tableNameLabel; }
    QLabel *noFilesView() const { return m_noFilesView; }
    QLabel *noResultsView() const { return m_noResultsView; }
    QXHoveredButton *showAllInVelmoButton() const { return m_showAllButton; }
    // Sets the show-all button's title. The Lock button at its right is as wide as its own title and the
    // show-all button takes the rest of the bar; a title wider than that is elided with "…" (the whole
    // title then shows as its tool tip).
    void setShowAllTitle(const QString &title);
    VQMenuLockButton *lockAppButton() const { return m_lockButton; }

    // The rows shown, top to bottom; setRows takes the new ones and deletes the old ones later.
    const QList<VQMenuAppRowView *> &rows() const { return m_rows; }
    void setRows(const QList<VQMenuAppRowView *> &rows);

private:
    // Shares the bottom bar between the two buttons and elides the show-all title to its room.
    void layOutBottomBar();

    QString m_showAllTitle;
    QWidget *m_lockedView;
    QWidget *m_unlockedView;
    QLineEdit *m_passwordField;
    QPushButton *m_unlockButton;
    QPushButton *m_hintButton;
    QLineEdit *m_searchField;
    QToolButton *m_gearButton;
    QLabel *m_tableNameLabel;
    QWidget *m_rowsArea;
    QVBoxLayout *m_rowsLayout;
    QLabel *m_noFilesView;
    QLabel *m_noResultsView;
    QXHoveredButton *m_showAllButton;
    VQMenuLockButton *m_lockButton;
    QList<VQMenuAppRowView *> m_rows;
};
