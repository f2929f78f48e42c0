#pragma once

// The notes editor: binds the editor's title field and rich-text view to the selected note (title and
// body both ways; the view edits the note's own body document) and decides when the note is written
// to the notes database:
// - editing begins with the first change of the body after the view got the focus: the primary vault
//   is checked (a failed check is handled by the vault manager; the editing then goes on without
//   autosave), the note is saved at once and a 2-second repeating autosave starts;
// - each autosave tick saves the note when it has unsaved changes and the primary vault is still there;
// - editing ends when the view loses the focus to another widget (not to a popup, a menu or another
//   window): the autosave stops and the note is saved when it has unsaved changes;
// - a title is stored when its field ends editing (Return, or the focus leaves it); an empty title
//   becomes "Untitled Note";
// - switching to another note (or to none) first ends the editing of the previous one and stores its
//   pending title, so nothing typed is left unsaved;
// - with no note selected the field and the view are disabled and empty, and nothing is written.
// A failed save is logged once by the note; its text stays in the note and in the notes context, whose
// next successful save writes it.
//
// Use: the window makes the title field and a VQClickableTextView, hands them here, and calls
// setSelectedNote() whenever the notes list's selection changes (the binding of the field and the view
// to the list's selection). The controller never owns the views.
//
// Main thread only. The window may drop the controller inside the vault check (a lost primary vault
// locks the application): the window deletes it later, never at once.

#include "notes/VQNote.h"
#include "platform/timers/Timer.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class QLineEdit;
class QTextDocument;
class QTextEdit;
class VQVaultManager;

class VQNotesEditController : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        // Timers of the Qt event loop when left empty.
        platform::TimerFactory timerFactory;
        // Whether the primary vault is still there, reporting and handling its loss (see
        // primaryVaultCheck); no check (always there) when left empty.
        std::function<bool()> checkPrimaryVault;
    };

    // The interval of the autosave while editing.
    static constexpr std::chrono::milliseconds kAutoSaveInterval{2000};

    VQNotesEditController(QLineEdit *titleField, QTextEdit *textView, Services services,
                          QObject *parent = nullptr);
    // Ends any editing, saving the note when it has unsaved changes.
    ~VQNotesEditController() override;

    // The vault manager's check of its primary vault (not silent: a lost vault is reported and handled
    // there).
    static std::function<bool()> primaryVaultCheck(VQVaultManager *vaultManager);

    // The note shown in the editor: the notes list's one selected note; null for none (or several).
    VQNote::Ptr selectedNote() const { return m_note; }
    void setSelectedNote(const VQNote::Ptr &note);

    // Whether the note is being edited (between the begin and the end of editing).
    bool isEditing() const { return m_editing; }
    // Stores the title being typed and saves the note when it has unsaved changes, now (before a lock
    // or a quit closes the notes). Editing goes on; the next change saves again.
    void commitEditing();

    // The steps of editing, as the view and the field report them (connected here; public so that a
    // window can end editing itself).
    void textDidBeginEditing();
    void textDidEndEditing();
    void controlTextDidEndEditing();
    void autoSave();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool primaryVaultIsThere();
    void showBody();
    void bodyDidChange();
    void noteContentDidChange();
    void noteTitleDidChange();
    void unbind();
    void showNoNote();

    const QPointer<QLineEdit> m_titleField;
    const QPointer<QTextEdit> m_textView;
    Services m_services;
    std::unique_ptr<platform::Timer> m_autoSaveTimer;

    VQNote::Ptr m_note;
    // The body document shown; a note without body gets an empty one, handed to it at its first change.
    QPointer<QTextDocument> m_shownBody;
    QPointer<QTextDocument> m_unadoptedBody;
    QPointer<QTextDocument> m_emptyBody; // shown, disabled, while no note is selected
    QMetaObject::Connection m_bodyConnection;
    QList<QMetaObject::Connection> m_noteConnections;
    bool m_editing = false;
    bool m_checkingPrimaryVault = false;
};
