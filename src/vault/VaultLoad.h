#pragma once

// One load of a vault's groups and items that holds the main thread only in short steps. A worker
// reads the index's rows in pieces (holding the index only while it reads one), makes the groups and
// items (decrypting their stored values), moves them to the main thread and hands them over in
// batches, each as soon as it is full: the first rows reach the lists before the rest is read. The
// main thread takes each batch into the vault's lists with their announcements. At most two batches
// wait for the main thread at once, so user input and a lock are served between them; the worker
// waits for room with nothing of the index held. When the last batch is in, the runs a crash cut
// short are settled (on the main thread, before anything else may touch the items) and the vault
// counts as loaded. A cancelled load hands nothing more over; its worker stops after the piece it is
// reading.

#include "vault/VQVault.h"

#include <QObject>
#include <functional>
#include <memory>

namespace vault {

class VaultLoad : public QObject
{
    Q_OBJECT

public:
    struct Callbacks
    {
        // A batch is in the vault's lists (the groups come first, empty, and are told to the vault's
        // reflector; their members join them batch by batch). Main thread.
        std::function<void(const QList<VQItem::Ptr> &items)> appended;
        // Every batch is in and the vault is loaded. Main thread, once.
        std::function<void()> finished;
    };

    VaultLoad(VQVault::Ptr vault, VQVaultDelegate *delegate, Callbacks callbacks, QObject *parent = nullptr);
    // Cancels and waits for the worker, which never waits for the main thread.
    ~VaultLoad() override;

    // Starts the worker (main thread); false (logged) when the vault has no open index.
    bool start();
    void cancel();
    bool isFinished() const { return m_finished; }
    const VQVault::Ptr &vault() const { return m_vault; }

    // Items a batch holds: the first batch small, so that the first rows come at once.
    static void setBatchSizes(int first, int later);

private:
    struct Worker;
    struct Batch;
    // The worker's pass: the groups, then the rows piece by piece, each batch handed over when full.
    void run(Worker &worker, const VQVault::Ptr &vault, const std::shared_ptr<store::Context> &index,
             const std::shared_ptr<const VQValueCryptor> &cryptor);
    void take(const Batch &batch);

    VQVault::Ptr m_vault;
    VQVaultDelegate *m_delegate;
    Callbacks m_callbacks;
    std::shared_ptr<Worker> m_worker;
    bool m_finished = false;
};

} // namespace vault
