#pragma once

// The main window's search: a magnifier button that grows into the search field (which then takes the
// keyboard focus) and that the field's cancel shrinks back into once the field is empty. A click while
// the change is still moving is ignored. The growth runs on injected timers and clock (`services`), so
// tests step it. Main thread only.

#include "widgets/animation/ClockAnimation.h"

#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>

class QGraphicsOpacityEffect;
class QXStaticCancelSearchField;
class VQStrokedButton;

class QXExpandableSearchField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool searchIsActive READ searchIsActive NOTIFY searchIsActiveChanged)

public:
    static constexpr QSize kQXSearchCollapsedSize{35, 28};
    static constexpr QSize kDefaultExpandedSize{135, 28};
    static constexpr std::chrono::milliseconds kAnimationDuration{230};
    // The field takes the focus this long after it has grown.
    static constexpr std::chrono::milliseconds kFocusDelay{200};

    explicit QXExpandableSearchField(widgets::AnimationServices services, QWidget *parent = nullptr);
    ~QXExpandableSearchField() override;

    QXStaticCancelSearchField *searchField() const { return m_searchField; }
    VQStrokedButton *searchButton() const { return m_searchButton; }

    // Expanded or expanding; changes at the start of each change.
    bool searchIsActive() const { return m_searchIsActive; }
    bool animationInProgress() const { return m_animationInProgress; }

    // In a layout the width is fixed to the current size (and the layout places it); otherwise the
    // geometry moves: left by the growth when expanding, right when collapsing. Set before showing.
    bool isOnAutoLayout() const { return m_onAutoLayout; }
    void setOnAutoLayout(bool onAutoLayout);
    // An expanded width given as text ("200"); the height stays 28. Text that is not a positive number
    // keeps the size as it was.
    QString expandedWidth() const { return m_expandedWidth; }
    void setExpandedWidth(const QString &width);
    QSize searchExpandedSize() const { return m_expandedSize; }
    void setSearchExpandedSize(QSize size) { m_expandedSize = size; }
    // The widest the field may grow: the room its row leaves it beside its neighbours. The open field is
    // the expanded width cut to it (never narrower than the button), and follows a new limit at once.
    void setWidthLimit(int limit);
    int expandedFieldWidth() const;

    // The button's click and the empty field's cancel: expands or collapses, animated.
    void activateSearchField();
    // Expands or collapses; ignored while a change is moving.
    void activateSearchFieldAnimated(bool animated);
    // Collapses at once when expanded; nothing otherwise.
    void collapseSearchFieldIfNeeded();
    // Ctrl+F: the field, expanded at once if need be, takes the focus now.
    void focusSearchField();

Q_SIGNALS:
    void searchIsActiveChanged(bool active);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Change
    {
        QRect fromFrame;
        QRect toFrame;
        double fromButtonOpacity;
        double toButtonOpacity;
    };

    void applyWidth(int width, const QRect &frame);
    void showFrame(const Change &change, double progress);
    void finishChange(bool expanded);
    void finishRunningChange();
    void setOpacity(QGraphicsOpacityEffect *effect, double opacity);
    void placeChildren();
    void followText(const QString &text);

    widgets::AnimationServices m_services;
    widgets::ClockAnimation m_animation;
    std::unique_ptr<platform::Timer> m_focusTimer;
    VQStrokedButton *m_searchButton;
    QXStaticCancelSearchField *m_searchField;
    QGraphicsOpacityEffect *m_fieldOpacity;
    QGraphicsOpacityEffect *m_buttonOpacity;
    bool m_searchIsActive = false;
    bool m_animationInProgress = false;
    bool m_onAutoLayout = false;
    QString m_expandedWidth;
    QSize m_expandedSize = kDefaultExpandedSize;
    int m_widthLimit = QWIDGETSIZE_MAX;
    Change m_change{};
};
