#include "mainwindow/lists/NotesListWidth.h"

#include <cmath>

namespace mainwindow {

namespace {

// Wider than any screen: damage, not a width.
constexpr double kMaxWidth = 1 << 20;

} // namespace

std::optional<int> notesListWidthFromSetting(const QVariant &stored)
{
    bool isNumber = false;
    const double width = stored.toDouble(&isNumber);
    if (!isNumber || !(width >= 0 && width <= kMaxWidth))
        return std::nullopt;
    return int(std::lround(width));
}

} // namespace mainwindow
