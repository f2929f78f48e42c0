/*
 * Gives a button a focus policy and attaches a child event filter that turns Return and Enter
 * presses into clicks. The filter is attached at most once, and it lives and dies with the button.
 */
#include "widgets/controls/KeyboardButton.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace widgets {

namespace {

// Clicks its button on Return and Enter; lives as the button's child.
class ReturnClicks : public QObject
{
public:
    explicit ReturnClicks(QAbstractButton *button)
        : QObject(button)
        , m_button(button)
    {
        setObjectName(QString::fromLatin1(kName));
    }

    static constexpr char kName[] = "widgets_returnClicks";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Other watched objects and other event types pass through unchanged.
        if (watched != m_button || event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!isPlainReturn(key->key(), key->modifiers()) || !m_button->isEnabled())
            return QObject::eventFilter(watched, event);
        // An auto-repeated press is consumed without a click, so holding Return down clicks once.
        // A disabled button lets the key through to other handlers.
        if (!key->isAutoRepeat())
            m_button->click();
        return true;
    }

private:
    QAbstractButton *m_button;
};

} // namespace

void makeKeyboardButton(QAbstractButton *button, Qt::FocusPolicy policy)
{
    button->setFocusPolicy(policy);
    // The filter is looked up by its object name among direct children, so a second call only
    // changes the focus policy.
    if (!button->findChild<QObject *>(QString::fromLatin1(ReturnClicks::kName), Qt::FindDirectChildrenOnly))
        button->installEventFilter(new ReturnClicks(button));
}

bool isPlainReturn(int key, Qt::KeyboardModifiers modifiers)
{
    // Keypad Enter carries KeypadModifier, which is masked out here. Shift+Return or Ctrl+Enter
    // fails the test.
    return (key == Qt::Key_Return || key == Qt::Key_Enter) &&
           (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace widgets
