#pragma once

// The control at the right end of every group and tag row of the source list. In counter mode it
// shows the visible count, a slash and the total ("3/10", the visible count in a warm colour), or the
// total alone when nothing is visible; in indicator mode a small dot, only while the row has
// visible items. The mode is the setting "ShowCounterNearGroup" (absent: indicator mode), read when
// the counter is made and followed at once, in every counter, through the settings' valueChanged.
//
// How a window uses it: one per group or tag row; bind visibleCount to the row object's
// "unhiddenItemsCount" and totalCount to the number of its "items" (call the setters on their
// changes). A click goes on to the row (the control takes neither the click nor the focus).

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

namespace platform {
class Settings;
}

class VQHiddenCounterControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(quint64 visibleCount READ visibleCount WRITE setVisibleCount)
    Q_PROPERTY(quint64 totalCount READ totalCount WRITE setTotalCount)
    Q_PROPERTY(bool shouldShowCount READ shouldShowCount)

public:
    // The composed counter text; its first `warmLength` characters are the visible count.
    struct Text
    {
        QString text;
        qsizetype warmLength = 0;
        bool operator==(const Text &) const = default;
    };

    static constexpr QRgb kTextColor = 0xffaaaaaa; // light grey
    static constexpr QRgb kWarmColor = 0xffe6d1a6; // device RGB (0.9, 0.82, 0.65)
    static constexpr int kIndicatorWidth = 10;
    static constexpr QRect kIndicatorRect{0, 5, 10, 10};

    // Follows "ShowCounterNearGroup" of `settings` (which must outlive the control).
    explicit VQHiddenCounterControl(platform::Settings &settings, QWidget *parent = nullptr);
    // Over the program's settings (VQPreferences::sharedInstance()).
    explicit VQHiddenCounterControl(QWidget *parent = nullptr);

    quint64 visibleCount() const { return m_visibleCount; }
    void setVisibleCount(quint64 count);
    quint64 totalCount() const { return m_totalCount; }
    void setTotalCount(quint64 count);
    // Counter mode (true) or indicator mode.
    bool shouldShowCount() const { return m_shouldShowCount; }

    // The text of counter mode: "<visible>/<total>", or "<total>" when nothing is visible.
    static Text compose(quint64 visibleCount, quint64 totalCount);
    const Text &realString() const { return m_realString; }

    // Counter mode: the width of the text; indicator mode: 10 with visible items, else 0.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void settingChanged(const QString &key);
    void setShouldShowCount(bool show);
    void countsChanged();

    platform::Settings &m_settings;
    quint64 m_visibleCount = 0;
    quint64 m_totalCount = 0;
    bool m_shouldShowCount = false;
    Text m_realString;
    QFont m_font;
};
