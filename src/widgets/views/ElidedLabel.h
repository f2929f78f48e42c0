#pragma once

// A one-line label that shortens a text too long for its width with "…" (at the end, or in the middle
// for paths) instead of cutting it mid-letter. Its minimum width is small, so that layouts may narrow it;
// isElided() tells whether the whole text is shown at the current width, and resized() says when the
// width changed.

#include <QLabel>

namespace widgets {

class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    Qt::TextElideMode elideMode() const { return m_elideMode; }
    void setElideMode(Qt::TextElideMode mode);

    // The text as painted at the current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};

} // namespace widgets
