#include "mainwindow/notes/VQNotesEditController.h"

#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>

VQNotesEditController::VQNotesEditController(QLineEdit *titleField, QTextEdit *textView, Services services,
                                             QObject *parent)
    : QObject(parent)
    , m_titleField(titleField)
    , m_textView(textView)
    , m_services(std::move(services))
{
    if (!m_services.timerFactory)
        m_services.timerFactory = platform::qtTimerFactory();
    m_autoSaveTimer = m_services.timerFactory();
    if (m_textView) {
        m_textView->installEventFilter(this);
        m_emptyBody = new QTextDocument(m_textView);
    }
    if (m_titleField) {
        connect(m_titleField, &QLineEdit::editingFinished, this,
                &VQNotesEditController::controlTextDidEndEditing);
    }
    showNoNote();
}

VQNotesEditController::~VQNotesEditController()
{
    unbind();
    // The view may outlive the bodies it was shown (a note's, or an unadopted one owned here).
    if (m_textView)
        m_textView->removeEventFilter(this);
    showNoNote();
}

std::function<bool()> VQNotesEditController::primaryVaultCheck(VQVaultManager *vaultManager)
{
    const QPointer<VQVaultManager> manager(vaultManager);
    return [manager] {
        if (!manager) {
            VLOG_ERROR(QStringLiteral("Notes Error: no vault manager to check the primary vault."));
            return false;
        }
        return manager->checkVault(manager->defaultVault());
    };
}

void VQNotesEditController::setSelectedNote(const VQNote::Ptr &note)
{
    if (note == m_note)
        return;
    unbind();
    if (!note) {
        showNoNote();
        return;
    }
    m_note = note;
    m_noteConnections << connect(note.get(), &VQNote::titleChanged, this,
                                 &VQNotesEditController::noteTitleDidChange);
    m_noteConnections << connect(note.get(), &VQNote::contentChanged, this,
                                 &VQNotesEditController::noteContentDidChange);
    if (m_titleField) {
        m_titleField->setText(note->title());
        m_titleField->setEnabled(true);
    }
    showBody();
    if (m_textView)
        m_textView->setEnabled(true);
}

void VQNotesEditController::textDidBeginEditing()
{
    if (!m_note || m_editing)
        return;
    m_editing = true;
    // A lost primary vault is reported and dealt with by the check (it may lock the application); the
    // editing then goes on without autosave, and its end still saves.
    if (!primaryVaultIsThere() || !m_note || !m_editing)
        return;
    m_autoSaveTimer->start(kAutoSaveInterval, true, [this] { autoSave(); });
    m_note->save();
}

void VQNotesEditController::textDidEndEditing()
{
    m_autoSaveTimer->stop();
    m_editing = false;
    if (m_note)
        m_note->saveIfNeeded();
}

void VQNotesEditController::commitEditing()
{
    if (!m_note)
        return;
    if (m_titleField && m_titleField->isModified())
        controlTextDidEndEditing();
    m_note->saveIfNeeded();
}

void VQNotesEditController::controlTextDidEndEditing()
{
    if (!m_note || !m_titleField)
        return;
    if (m_titleField->text().isEmpty())
        m_titleField->setText(VQNote::untitledTitle());
    m_titleField->setModified(false);
    const QString title = m_titleField->text();
    if (title != m_note->title())
        m_note->setTitle(title);
}

void VQNotesEditController::autoSave()
{
    if (!m_note || !m_editing)
        return;
    if (!primaryVaultIsThere() || !m_note)
        return;
    m_note->saveIfNeeded();
}

bool VQNotesEditController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_textView && event->type() == QEvent::FocusOut) {
        // A popup, a menu or another window leaves the view the focus of its window: editing goes on.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::MenuBarFocusReason)
            textDidEndEditing();
    }
    return QObject::eventFilter(watched, event);
}

bool VQNotesEditController::primaryVaultIsThere()
{
    if (!m_services.checkPrimaryVault)
        return true;
    // The check may show an alert, whose event loop runs the autosave timer on: a tick that comes
    // meanwhile is skipped rather than checking (and alerting) again.
    if (m_checkingPrimaryVault)
        return false;
    m_checkingPrimaryVault = true;
    const bool there = m_services.checkPrimaryVault();
    m_checkingPrimaryVault = false;
    return there;
}

void VQNotesEditController::showBody()
{
    QObject::disconnect(m_bodyConnection);
    QTextDocument *body = m_note->content();
    if (!body) {
        // Handed to the note at its first change, so that merely showing a note changes nothing.
        body = new QTextDocument(this);
        m_unadoptedBody = body;
    }
    m_shownBody = body;
    if (m_textView)
        m_textView->setDocument(body);
    m_bodyConnection =
        connect(body, &QTextDocument::contentsChanged, this, &VQNotesEditController::bodyDidChange);
}

void VQNotesEditController::bodyDidChange()
{
    if (!m_note)
        return;
    if (m_unadoptedBody && m_unadoptedBody == m_shownBody) {
        QTextDocument *body = m_unadoptedBody;
        m_unadoptedBody = nullptr;
        m_note->setContent(body);
    }
    if (!m_editing)
        textDidBeginEditing();
}

void VQNotesEditController::noteContentDidChange()
{
    if (m_note && m_note->content() != m_shownBody)
        showBody();
}

void VQNotesEditController::noteTitleDidChange()
{
    if (!m_note || !m_titleField)
        return;
    // Text the user is typing into the field stays until the field ends editing.
    if (m_titleField->hasFocus() && m_titleField->isModified())
        return;
    if (m_titleField->text() != m_note->title())
        m_titleField->setText(m_note->title());
}

void VQNotesEditController::unbind()
{
    if (!m_note)
        return;
    // What is pending goes to the note it was typed for.
    if (m_titleField && m_titleField->isModified())
        controlTextDidEndEditing();
    textDidEndEditing();
    for (const QMetaObject::Connection &connection : std::as_const(m_noteConnections))
        QObject::disconnect(connection);
    m_noteConnections.clear();
    QObject::disconnect(m_bodyConnection);
    if (m_textView && m_emptyBody)
        m_textView->setDocument(m_emptyBody);
    delete m_unadoptedBody.data();
    m_shownBody = nullptr;
    m_note.reset();
}

void VQNotesEditController::showNoNote()
{
    if (m_titleField) {
        m_titleField->setEnabled(false);
        m_titleField->clear();
        m_titleField->setModified(false);
    }
    if (m_textView) {
        m_textView->setEnabled(false);
        if (m_emptyBody)
            m_textView->setDocument(m_emptyBody);
    }
}
