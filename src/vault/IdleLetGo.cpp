/*
 * Folds work-end notices from any thread into one queued call on the main thread that asks the
 * vault to let its folder go if idle.
 */
#include "vault/IdleLetGo.h"

#include "vault/VQVault.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vault {

void IdleLetGo::workEnded()
{
    if (!m_enabled.load() || m_asked.exchange(true))
        return;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        m_asked = false;
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [self = shared_from_this()] {
            // Cleared before asking, so work that ends after this point queues a new question.
            self->m_asked = false;
            if (const std::shared_ptr<VQVault> vault = self->m_vault.lock(); vault && self->m_enabled.load())
                vault->letGoIfIdle();
        },
        Qt::QueuedConnection);
}

} // namespace vault
