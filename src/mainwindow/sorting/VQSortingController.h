#pragma once

// The sorting of the main window's two lists: one sort type and direction for the items list and one
// for the notes list, chosen from the menu of the sorting button above the lists, kept in the
// preferences (FilesSortingType, FilesSortingAscending, NotesSortingType, NotesSortingAscending).
//
// How a window uses it: make it over the preferences, hand it the button (setSortingButton: the
// controller builds the button's menu and keeps its title and check marks in step), connect
// sortDescriptorsChanged() to the items-list model's setSortDescriptor() (and set sortDescriptor() once),
// connect notesDateTypeChanged() ("VQNotesDateTypeChanged") to the reload of the notes list, which
// makes its note rows with currentNoteViewIdentifier(), then call setupLastUsedSorting() once while
// the window builds its content, and setNotesAreActive() whenever the window switches lists.
// A stored sort type outside the table (a damaged setting) reads as the registered default of its list.
//
// Main thread only.

#include "mainwindow/sorting/SortDescriptor.h"

#include <QLatin1String>
#include <QObject>
#include <QPointer>

class QAction;
class QActionGroup;
class QMenu;
class QXSortingPopUpButton;
class VQPreferences;

// Posted when the notes list switches between creation dates and edit dates:
// VQSortingController::notesDateTypeChanged().
inline constexpr QLatin1String kVQNotesDateTypeChanged{"VQNotesDateTypeChanged"};

class VQSortingController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool notesAreActive READ notesAreActive WRITE setNotesAreActive)
    Q_PROPERTY(bool shouldShowCreationNotesDate READ shouldShowCreationNotesDate NOTIFY notesDateTypeChanged)
    Q_PROPERTY(QString currentNoteViewIdentifier READ currentNoteViewIdentifier NOTIFY notesDateTypeChanged)
    Q_PROPERTY(mainwindow::SortDescriptor sortDescriptor READ sortDescriptor NOTIFY sortDescriptorsChanged)

public:
    // The sort types: the tags of the menu's type items.
    enum SortType : quint64 {
        DateCreated = 1019,
        DateAdded = 1020,
        Name = 1021,
        Title = 1022,
        Path = 1023,
        Size = 1024,
        VisibilityState = 1025,
        DateLastUsed = 1026,
        DateEdited = 1027,
    };
    // The tags of the two direction items.
    static constexpr int kAscendingTag = 1028;
    static constexpr int kDescendingTag = 1029;
    // The registered defaults (VQPreferences), which a damaged stored type falls back to.
    static constexpr quint64 kDefaultFilesSortingType = DateAdded;
    static constexpr quint64 kDefaultNotesSortingType = DateEdited;

    // One row of the sort table.
    struct SortTypeInfo
    {
        quint64 tag;
        const char *title; // English, localized when shown
        const char *key;
        bool itemsAscending; // default direction in the items list
        bool notesAscending; // default direction in the notes list
    };
    // The row of `type`, or null for a type outside the table.
    static const SortTypeInfo *sortTypeInfo(quint64 type);
    // The key of `type`; empty outside the table.
    static QString keyForType(quint64 type);
    // The default direction of `type` in the items list or the notes list.
    static bool defaultAscendingForType(quint64 type, bool notes);
    // The types the menu offers for the items list and for the notes list, in menu order.
    static QList<quint64> typesForList(bool notes);

    // `interfaceLanguage` is QXLocalizationHelper::currentLanguage(): a language other than 0 shows
    // the type in the button's title in lower case.
    explicit VQSortingController(VQPreferences &preferences, quint32 interfaceLanguage = 0,
                                 QObject *parent = nullptr);
    ~VQSortingController() override;

    // The button above the lists (not owned). The controller gives it a menu of type items (the types
    // of the active list) and the two direction items, and sets its title.
    void setSortingButton(QXSortingPopUpButton *button);
    QXSortingPopUpButton *sortingButton() const;
    // The button's menu; null before setSortingButton().
    QMenu *menu() const;

    // Restores both lists' choices from the preferences, the button's title and check marks, the
    // notes date type and the sort descriptor. Called once while the window builds its content.
    void setupLastUsedSorting();

    bool notesAreActive() const { return m_notesAreActive; }
    // The window shows the notes list (true) or the items list (false): publishes that list's choice.
    void setNotesAreActive(bool active);

    // A type item was chosen: the active list sorts by it, in its default direction; both are stored.
    void changeSortingAction(quint64 type);
    // A direction item was chosen (kAscendingTag or kDescendingTag): the active list keeps its type.
    void changeSortingDirection(int tag);

    QString filesSortingKey() const { return m_filesSortingKey; }
    bool filesSortingAscending() const { return m_filesSortingAscending; }
    QString notesSortingKey() const { return m_notesSortingKey; }
    bool notesSortingAscending() const { return m_notesSortingAscending; }

    // The notes list sorts by creation date (type 1019).
    bool shouldShowCreationNotesDate() const { return m_shouldShowCreationNotesDate; }
    // The cell of a note row: "ItemCellViewNoteCreation" while shouldShowCreationNotesDate(), else
    // "ItemCellViewNote".
    QString currentNoteViewIdentifier() const;

    // What the active list sorts by.
    mainwindow::SortDescriptor sortDescriptor() const { return m_sortDescriptor; }

    // The localized "Sort by %@" with the type's localized title (lower-cased in a language other
    // than 0); the title is empty for a type outside the table.
    QString sortButtonTitleForType(quint64 type) const;

Q_SIGNALS:
    // sortDescriptor() changed.
    void sortDescriptorsChanged(const mainwindow::SortDescriptor &descriptor);
    // "VQNotesDateTypeChanged": shouldShowCreationNotesDate() changed.
    void notesDateTypeChanged();

private:
    quint64 storedFilesSortingType() const;
    quint64 storedNotesSortingType() const;
    void setShouldShowCreationNotesDate(bool show);
    void updateSortingDescriptors();
    void setButtonTitle(quint64 type);
    // The type items of the active list visible, the others hidden; check marks on `type` and on the
    // direction item of `ascending`, off everywhere else.
    void updateMenu(quint64 type, bool ascending);
    QAction *actionWithTag(quint64 tag) const;

    VQPreferences &m_preferences;
    quint32 m_interfaceLanguage;
    QPointer<QXSortingPopUpButton> m_button;
    QPointer<QMenu> m_menu;

    QString m_filesSortingKey;
    bool m_filesSortingAscending = true;
    QString m_notesSortingKey;
    bool m_notesSortingAscending = false;
    bool m_notesAreActive = false;
    bool m_shouldShowCreationNotesDate = false;
    mainwindow::SortDescriptor m_sortDescriptor;
    // A damaged stored type is reported once.
    mutable bool m_reportedDamagedFilesType = false;
    mutable bool m_reportedDamagedNotesType = false;
};
