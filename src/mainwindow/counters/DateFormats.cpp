#include "mainwindow/counters/DateFormats.h"

#include <QList>
#include <algorithm>

namespace mainwindow {

namespace {

// One piece of a format string: a run of one pattern letter, or literal text (quotes kept).
struct Piece
{
    QString text;
    bool field = false;
};

QList<Piece> split(const QString &format)
{
    QList<Piece> pieces;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            // A quoted literal, up to its closing quote ('' is a quote inside).
            qsizetype end = i + 1;
            while (end < format.size()) {
                if (format.at(end) == QLatin1Char('\'')) {
                    if (end + 1 < format.size() && format.at(end + 1) == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            end = std::min(end + 1, format.size());
            if (pieces.isEmpty() || pieces.last().field)
                pieces.append({QString(), false});
            pieces.last().text += format.sliced(i, end - i);
            i = end;
        } else if (c.isLetter()) {
            qsizetype end = i + 1;
            while (end < format.size() && format.at(end) == c)
                ++end;
            pieces.append({format.sliced(i, end - i), true});
            i = end;
        } else {
            if (pieces.isEmpty() || pieces.last().field)
                pieces.append({QString(), false});
            pieces.last().text += c;
            ++i;
        }
    }
    return pieces;
}

bool isSeparator(const Piece &piece)
{
    if (piece.field)
        return false;
    for (const QChar c : piece.text) {
        if (!c.isSpace() && !c.isPunct())
            return false;
    }
    return true;
}

// The format without the fields that `drop` picks, each with one separator beside it (the one after
// it, else the one before), and with the remaining fields changed by `change`.
QString rewrite(const QString &format, bool (*drop)(const QString &), QString (*change)(const QString &))
{
    QList<Piece> pieces = split(format);
    for (qsizetype i = 0; i < pieces.size();) {
        if (!pieces[i].field || !drop(pieces[i].text)) {
            if (pieces[i].field)
                pieces[i].text = change(pieces[i].text);
            ++i;
            continue;
        }
        pieces.removeAt(i);
        if (i < pieces.size() && isSeparator(pieces[i]))
            pieces.removeAt(i);
        else if (i > 0 && isSeparator(pieces[i - 1])) {
            pieces.removeAt(i - 1);
            --i;
        }
    }
    QString result;
    for (const Piece &piece : pieces)
        result += piece.text;
    return result.trimmed();
}

} // namespace

QString mediumDateFormat(const QLocale &locale)
{
    return rewrite(
        locale.dateFormat(QLocale::LongFormat),
        [](const QString &field) { return field.startsWith(QLatin1Char('d')) && field.size() >= 3; },
        [](const QString &field) { return field == QLatin1String("MMMM") ? QStringLiteral("MMM") : field; });
}

QString mediumTimeFormat(const QLocale &locale)
{
    return rewrite(
        locale.timeFormat(QLocale::LongFormat),
        [](const QString &field) { return field.startsWith(QLatin1Char('t')); },
        [](const QString &field) { return field; });
}

} // namespace mainwindow
