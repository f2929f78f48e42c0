#pragma once

// Property lists through libplist: a tree owned by `PropertyList` (freed with the library's own
// call), parsed from binary or XML bytes only after the shape check (PropertyListShape.h), and
// written in the binary form by a writer of our own (BinaryPropertyListWriter.h), linear in the
// tree's size. The previous version's data file is read without a tree (BinaryPropertyList.h).

#include "shell/migration/PropertyListShape.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <plist/plist.h>

namespace shell {

struct PlistDeleter
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PropertyList = std::unique_ptr<void, PlistDeleter>;

// The tree of a binary or XML property list; null, with the reason in `problem`, for bytes that
// fail the shape check or the parser. For small files only (the parser is not cancelled).
PropertyList parsePropertyList(const QByteArray &bytes, QString *problem = nullptr);

// The binary form of `root`; empty for a tree holding a type the writer does not write (dates).
QByteArray binaryPropertyList(plist_t root);

// Typed reads of one node: nothing for a node of another type (or null).
std::optional<QString> plistString(plist_t node);
std::optional<bool> plistBool(plist_t node);
// The member `key` of a dictionary node; null for anything else.
plist_t plistDictItem(plist_t dictionary, const char *key);

} // namespace shell
