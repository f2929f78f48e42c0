#pragma once

// Internal to the store: a prepared statement borrowed from the store's cache (reset when it is
// given back) or owned for one use when the cache is full.

#define SQLITE_HAS_CODEC 1
#include "store/EncryptedStore.h"

#include <sqlcipher/sqlite3.h>

// A prepared statement borrowed from the store's cache (reset when returned) or owned for one use.
class EncryptedStore::Statement
{
public:
    Statement(EncryptedStore &store, const QString &sql, platform::Error *error)
        : m_store(store)
    {
        m_stmt = store.preparedStatementForQuery(sql, error);
        m_owned = m_stmt && !store.m_statements.contains(sql);
    }
    ~Statement()
    {
        if (!m_stmt)
            return;
        if (m_owned) {
            sqlite3_finalize(m_stmt);
        } else {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }
    int step()
    {
        m_store.m_progressTicks.store(0, std::memory_order_relaxed); // only this thread counts them
        return sqlite3_step(m_stmt);
    }
    // Runs a statement that yields no rows; true when it finished cleanly.
    bool run(platform::Error *error)
    {
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW)
            rc = step();
        if (rc != SQLITE_DONE) {
            platform::setError(error, m_store.databaseError());
            return false;
        }
        return true;
    }
    // After stepping rows: whether the statement ended cleanly.
    bool finish(int lastRc, platform::Error *error)
    {
        if (lastRc != SQLITE_DONE && lastRc != SQLITE_ROW) {
            platform::setError(error, m_store.databaseError());
            return false;
        }
        return true;
    }

private:
    EncryptedStore &m_store;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_owned = false;
};

// The store's lock for one use (nested uses on the holding thread count as one): once the
// outermost use that ran statements lets the lock go, the store's use-end listener is told, on
// this thread and without the lock.
class EncryptedStore::UseLock
{
public:
    explicit UseLock(const EncryptedStore &store)
        : m_store(store)
    {
        m_store.m_mutex.lock();
        if (m_store.m_useDepth++ == 0)
            m_store.m_usesBeforeUse = m_store.m_useCount.load();
    }
    ~UseLock()
    {
        std::shared_ptr<const UseEndListener> listener;
        if (--m_store.m_useDepth == 0 && m_store.m_useCount.load() != m_store.m_usesBeforeUse)
            listener = m_store.m_useEndListener;
        m_store.m_mutex.unlock();
        if (listener)
            (*listener)();
    }
    UseLock(const UseLock &) = delete;
    UseLock &operator=(const UseLock &) = delete;

private:
    const EncryptedStore &m_store;
};
