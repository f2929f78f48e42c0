#pragma once

// A message shown above everything else of a (non-native) file dialog, as plain text.

class QFileDialog;
class QString;

namespace shared {

// Adds `message` as a wrapped plain-text label named `objectName` at the top of `dialog`.
void addFileDialogMessage(QFileDialog *dialog, const QString &message, const QString &objectName);

} // namespace shared
