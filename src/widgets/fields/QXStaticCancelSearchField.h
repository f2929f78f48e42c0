#pragma once

// The main window's search field: the rounded search field with a cancel button at its right that can
// stay visible while the field is empty. Cancel (the button, or Escape) empties a field that holds text;
// on an empty field it asks for the search to be put away (`collapseRequested`).

#include "widgets/controls/VQSearchField.h"

class QXStaticCancelSearchField : public VQSearchField
{
    Q_OBJECT

public:
    explicit QXStaticCancelSearchField(QWidget *parent = nullptr);

    // The cancel button shows (and works) even while the text is empty.
    bool isCancelButtonFixed() const { return m_fixedCancelButton; }
    void setFixedCancelButton(bool fixed);

    // Where the cancel button is, and whether it shows now.
    QRect cancelButtonRect() const;
    bool isCancelButtonShown() const;
    // The button is drawn pressed: a press on it is held and the pointer is over it.
    bool isCancelHighlighted() const { return m_cancelHighlighted; }
    // The event's position lies on the shown cancel button.
    bool isMouseEventInCancelRect(const QMouseEvent *event) const;

    // Empties a field that holds text (textChanged tells the search at once); on an empty field emits
    // collapseRequested.
    void cancelOperation();

Q_SIGNALS:
    void collapseRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setCancelHighlighted(bool highlighted);

    bool m_fixedCancelButton = false;
    bool m_trackingCancel = false;
    bool m_cancelHighlighted = false;
};
