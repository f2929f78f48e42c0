#pragma once

// The file records of one hidden tree, looked up by hidden sub-path while the tree is restored, so
// that a restore need not hold every record of a large tree at once. Implementations read the vault
// index (IndexRecordLookup) or keep values in memory.
//
// Thread-safety: find may be called from any thread, one call at a time or several at once.

#include "platform/Error.h"
#include "vault/index/VQFileRecordValues.h"

#include <QString>
#include <optional>

namespace vault {

class FileRecordLookup
{
public:
    virtual ~FileRecordLookup() = default;
    // The values of the record with `subPath` in `values`, none when there is no such record. False
    // (with `error`) when the records cannot be read.
    virtual bool find(const QString &subPath, std::optional<VQFileRecordValues> *values,
                      platform::Error *error = nullptr) = 0;
};

} // namespace vault
