#pragma once

// The add-group row of a source-list node: a plus that widens into "+ Add Group" once the pointer has
// rested on the row for a moment, and folds back to the plus as soon as it leaves. The row stays a plain
// row for the list: presses pass through to it (the list adds the group), and the list tells the cell
// when the pointer enters and leaves it. While the list's keyboard is on the row (the arrows brought it
// there, and Return or Space adds the group), the row shows it as a selected row does, its title out.
//
// Main thread only.

#include "platform/timers/Timer.h"

#include <QImage>
#include <QWidget>
#include <memory>

class VQAddButtonCellView : public QWidget
{
    Q_OBJECT

public:
    // The plus alone.
    static constexpr int kCollapsedWidth = 14;
    static constexpr std::chrono::milliseconds kExpandDelay{350};

    VQAddButtonCellView(const platform::TimerFactory &timers, QWidget *parent = nullptr);
    ~VQAddButtonCellView() override;

    bool isHovered() const { return m_hovered; }
    // The width the button shows now: the plus alone, or the plus and its title.
    int addButtonWidth() const { return m_keyboardCurrent ? expandedWidth() : m_buttonWidth; }
    // The width of the plus and its title.
    int expandedWidth() const;

    // The pointer came onto the row: the button widens after kExpandDelay unless it leaves first.
    void mouseEntered();
    // The pointer left the row: the plus alone at once.
    void mouseExited();
    // The row is being pressed: drawn dimmer.
    void setHighlighted(bool highlighted);
    // The list has the keyboard and its current row is this one: drawn selected, the title shown.
    void setKeyboardCurrent(bool current);
    bool isKeyboardCurrent() const { return m_keyboardCurrent; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void expandAddButton();
    QFont titleFont() const;

    std::unique_ptr<platform::Timer> m_expandTimer;
    QImage m_plusImage;
    bool m_hovered = false;
    bool m_highlighted = false;
    bool m_keyboardCurrent = false;
    int m_buttonWidth = kCollapsedWidth;
};
