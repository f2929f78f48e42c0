#pragma once

// Binds one hide/unhide switch to one item and to the operation the item holds at any time: the
// switch's ableToQuickHide, itemHidden, waiting, processing, progressValue and operationResult follow
// the item's quickHide and isHidden and its operation's isWaiting, isExecuting, progress and
// resultState. It sets the current values at once without animation, then passes every announced
// change through the switch's animated setters; when the item takes a new operation (the hide manager
// gives it one per hide or unhide) it follows the new one.
//
// A row makes one when it shows an item (`new widgets::SwitchItemBinding(row->switchButton, item)`):
// the binding is a child of the switch, so it goes with the row's switch; deleting it earlier unbinds.
// Main thread only; the item and its operations announce their changes there.

#include "vault/VQHideOperation.h"
#include "vault/VQItem.h"
#include "widgets/switch/VQSwitchButton.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

namespace widgets {

class SwitchItemBinding : public QObject
{
    Q_OBJECT

public:
    SwitchItemBinding(VQSwitchButton *button, VQItem *item);
    ~SwitchItemBinding() override;

    VQItem *item() const { return m_item; }
    VQHideOperation *operation() const { return m_operation.get(); }

private:
    // Observes the item's current operation and shows its state.
    void bindOperation(bool animated);

    QPointer<VQSwitchButton> m_button;
    QPointer<VQItem> m_item;
    std::shared_ptr<VQHideOperation> m_operation;
    QList<QMetaObject::Connection> m_operationConnections;
};

} // namespace widgets
