#pragma once

// The two display conversions that item lists bind to: a byte count to its size text, and a path to
// the folder that holds it.

#include <QString>
#include <QVariant>

namespace shared {

// The text of TKFileSizer::displayItemSizeFromSize for a byte count; a missing, negative or
// non-numeric value gives the text for 0.
QString nodeSizeToString(const QVariant &value);

// The path without its last component ("/a/b/c" -> "/a/b", "/a" -> "/", "name" -> ""); trailing
// separators are ignored. A value that is not a string gives the empty string.
QString pathToParentPath(const QVariant &value);

} // namespace shared
