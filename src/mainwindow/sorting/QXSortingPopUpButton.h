#pragma once

// The title-like button above the main window's lists ("Sort by Date Added ▾"): a flat text in small
// light type with a dark shadow that drops its menu just below itself when pressed.
//
// Tab reaches it (its focus drawn as an outline); Space, Return, Enter and Down drop the menu with the
// checked item active, so that the arrows and Return choose from it.
//
// How a window uses it: place it, and hand it to VQSortingController::setSortingButton(), which gives
// it its menu (setSortingMenu) and its title (setTitle). Without a menu it is a plain button.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QPointer>
#include <QPushButton>

class QMenu;

class QXSortingPopUpButton : public QPushButton
{
    Q_OBJECT

public:
    // How the title is drawn.
    struct TextAttributes
    {
        QFont font;             // the system font at 11 points
        QColor foreground;      // RGB (0.78, 0.78, 0.8)
        QColor shadowColor;     // white 0, alpha 0.4
        qreal shadowBlurRadius; // 1; the shadow is drawn as an unblurred copy
        QPointF shadowOffset;   // (0, 1): below the text
    };

    explicit QXSortingPopUpButton(QWidget *parent = nullptr);

    const TextAttributes &textAttributes() const { return m_textAttributes; }
    void setTextAttributes(const TextAttributes &attributes);

    // Shows `title` followed by " ▾" and resizes the button to fit it.
    void setTitle(const QString &title);

    // The menu a press drops down (not owned); null makes the button a plain button again.
    void setSortingMenu(QMenu *menu);
    QMenu *sortingMenu() const;
    // Where the menu opens, in global coordinates: the button's top-left corner moved down by the
    // button's height and 4 more points.
    QPoint menuPosition() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    QSize sizeHint() const override;

private:
    void dropMenu();
    void endHighlight();

    TextAttributes m_textAttributes;
    QPointer<QMenu> m_menu;
    QMetaObject::Connection m_menuHidden;
    bool m_menuPress = false; // the current press opened the menu
};
