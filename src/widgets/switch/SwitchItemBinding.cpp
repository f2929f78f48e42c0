/*
 * Mirrors a VQItem and its current hide operation onto a VQSwitchButton. The constructor pushes
 * the item's quick-hide and hidden state without animation and connects to their change signals; a
 * change of the item's hideOperation key rebinds the button to the new operation with animation.
 * bindOperation cuts the connections to the previous operation, keeps the new one in a shared
 * pointer, forwards its waiting, executing, progress and result changes to the button, and then
 * pushes its current state.
 */
#include "widgets/switch/SwitchItemBinding.h"

namespace widgets {

SwitchItemBinding::SwitchItemBinding(VQSwitchButton *button, VQItem *item)
    : QObject(button)
    , m_button(button)
    , m_item(item)
{
    // With either pointer null nothing is pushed or connected, and the binding does nothing.
    if (!m_button || !m_item)
        return;
    m_button->setAbleToQuickHide(m_item->quickHide());
    m_button->setItemHidden(m_item->isHidden(), false);
    // The first binding is not animated; later rebinds from the key change are.
    bindOperation(false);
    connect(m_item, &VQItem::quickHideChanged, this, [this] {
        if (m_button && m_item)
            m_button->setAbleToQuickHide(m_item->quickHide());
    });
    connect(m_item, &VQItem::isHiddenChanged, this, [this] {
        if (m_button && m_item)
            m_button->setItemHidden(m_item->isHidden());
    });
    // Only the hideOperation key is acted on; other keys are ignored.
    connect(m_item, &platform::ObservableObject::valueDidChange, this, [this](const QByteArray &key) {
        if (key == "hideOperation" && m_button && m_item)
            bindOperation(true);
    });
}

SwitchItemBinding::~SwitchItemBinding() = default;

void SwitchItemBinding::bindOperation(bool animated)
{
    std::shared_ptr<VQHideOperation> operation = m_item->hideOperation();
    // The same operation, or null again, keeps its connections and pushes nothing.
    if (operation == m_operation)
        return;
    // The old connections are cut before the old operation is released, so none of their handlers
    // runs for it afterwards.
    for (const QMetaObject::Connection &connection : std::as_const(m_operationConnections))
        disconnect(connection);
    m_operationConnections.clear();
    m_operation = std::move(operation);
    // With no operation, the button keeps whatever state it last showed.
    if (!m_operation)
        return;
    // The raw pointer captured below stays valid while connected, because m_operation holds the
    // shared pointer until these connections are cut.
    VQHideOperation *observed = m_operation.get();
    m_operationConnections = {
        connect(observed, &VQHideOperation::isWaitingChanged, this,
                [this, observed] {
                    if (m_button)
                        m_button->setWaiting(observed->isWaiting());
                }),
        connect(observed, &VQHideOperation::isExecutingChanged, this,
                [this, observed] {
                    if (m_button)
                        m_button->setProcessing(observed->isExecuting());
                }),
        connect(observed, &VQHideOperation::progressChanged, this,
                [this, observed] {
                    if (m_button)
                        m_button->setProgressValue(observed->progress());
                }),
        connect(observed, &VQHideOperation::resultStateChanged, this,
                [this, observed] {
                    if (m_button)
                        m_button->setOperationResult(observed->resultState());
                }),
    };
    // `waiting` last: a change of `processing` drops a pending waiting display, which a new operation
    // that waits in the queue must keep.
    m_button->setProcessing(m_operation->isExecuting(), animated);
    m_button->setProgressValue(m_operation->progress(), animated);
    // The result is pushed with no animation flag.
    m_button->setOperationResult(m_operation->resultState());
    m_button->setWaiting(m_operation->isWaiting(), animated);
}

} // namespace widgets
