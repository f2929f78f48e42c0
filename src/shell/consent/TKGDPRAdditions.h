#pragma once

// Two additions the consent window is built with: its texts as centred rich text with 3-point line
// spacing, and a view embedded so that it always fills its parent.

#include <QString>

class QWidget;

namespace shell {

// The line spacing (the distance between lines, in points) of stringWithText().
inline constexpr double kConsentTextLineSpacing = 3.0;

// `text` as rich text for a label: every line a centred paragraph with 3-point line spacing; the text
// itself is escaped, so it shows exactly as given.
QString stringWithText(const QString &text);

enum class ViewOrdering { Below, Above };

// Adds `view` to `parent` as a child stacked below or above `relativeTo` (below or above every other
// child when it is null) and keeps it filling `parent` as `parent` is resized. Nothing for a null view.
void embedView(QWidget *parent, QWidget *view, ViewOrdering positioned, QWidget *relativeTo = nullptr);

} // namespace shell
