#pragma once

// Error values of the object store: engine failures carry the engine's result code in the
// "velmo.sqlite" domain; the store's own refusals carry a StoreErrorCode in "velmo.store".

#include "platform/Error.h"

namespace store {

inline constexpr char kSQLiteErrorDomain[] = "velmo.sqlite";
inline constexpr char kStoreErrorDomain[] = "velmo.store";

enum StoreErrorCode {
    InvalidModel = 1,
    InvalidValue = 2,
    InvalidRequest = 3,
    NotAStoreDatabase = 4,
    NewerModelVersion = 5,
    ModelMismatch = 6,
    TruncatedDatabase = 7,
    EmptyPassphrase = 8,
    StoreClosed = 9,
    ObjectNotFound = 10,
    RekeyFailed = 11,
    NotKeyed = 12,
    ReadOnlyStore = 13,
    NameNotKept = 14, // the engine would reach a held file by another name (its journal elsewhere)
    RawKeyUnavailable = 15,
};

inline platform::Error storeError(int code, const QString &description)
{
    return platform::Error(QString::fromLatin1(kStoreErrorDomain), code, description);
}

} // namespace store
