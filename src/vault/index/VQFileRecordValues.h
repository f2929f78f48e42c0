#pragma once

// The four stored values of one entry's file record, as the vault index keeps them: the entry's
// attributes (stored form of vault::FileAttributes), Finder information, resource fork and
// access-control data, each encrypted with the vault's value cryptor. A missing value (nothing
// captured) stays missing. The file records and the tree decryptor share this one conversion.

#include "platform/Error.h"
#include "vault/metadata/VQFileMetaData.h"

#include <QByteArray>
#include <optional>

class VQValueCryptor;

struct VQFileRecordValues
{
    QByteArray binaryAttributes;
    QByteArray finderInfo;
    QByteArray resourceFork;
    QByteArray extendedSecurityOptions;

    bool operator==(const VQFileRecordValues &) const = default;

    // The encrypted values of `metaData`; nothing when a present value cannot be encrypted.
    static std::optional<VQFileRecordValues> fromMetaData(const VQFileMetaData &metaData,
                                                          const VQValueCryptor &valueCryptor,
                                                          platform::Error *error = nullptr);

    // The metadata the values hold. A value that cannot be decrypted or read is left out of the
    // result (one log line each) and reported through `error`, so that the rest can still be applied.
    VQFileMetaData toMetaData(const VQValueCryptor &valueCryptor, platform::Error *error = nullptr) const;
};
