#pragma once

// The stored width of the notes list beside the note editor ("NotesListWidth"), read back with the same
// care as the window's stored frame: a value that is not a number, or one no screen could show, is damage
// and is ignored (the split keeps its own proportions).

#include <QVariant>
#include <optional>

namespace mainwindow {

// The width a stored value gives, rounded; nothing for a damaged one.
std::optional<int> notesListWidthFromSetting(const QVariant &stored);

} // namespace mainwindow
