// Thread contract: as stated in textline.h.
#include "widgets/textline.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QtMath>

namespace tolvar {

namespace {

// The note mark, a kanji, a kana with its voicing mark, Latin descenders and brackets.
QString InkSample() { return QString::fromUtf8("\u266A\u66F2\u30B0gjy()"); }

struct InkExtent {
    int above = 0;  // rows above the baseline
    int below = 0;  // rows from the baseline down
};

InkExtent InkOf(const QFont& font) {
    const QRectF ink = QFontMetricsF(font).tightBoundingRect(InkSample());
    return {qCeil(-ink.top()), qCeil(ink.bottom())};
}

}  // namespace

int TextBaseline(const QFont& font, int height) {
    // Painting asks again for every row and every caption, in one font: the last answer is
    // kept, on each thread its own.
    thread_local QString lastFont;
    thread_local int lastHeight = -1, lastBaseline = 0;
    const QString key = font.key();
    if (height == lastHeight && key == lastFont) return lastBaseline;

    const QFontMetricsF metrics(font);
    int baseline = qRound(metrics.ascent());
    if (metrics.ascent() + metrics.descent() > height) {
        const InkExtent ink = InkOf(font);
        baseline = ink.above + (height - ink.above - ink.below) / 2;
    }
    lastFont = key;
    lastHeight = height;
    lastBaseline = baseline;
    return baseline;
}

int InkHeight(const QFont& font) {
    const InkExtent ink = InkOf(font);
    return ink.above + ink.below;
}

QString ElidePath(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    const QString ellipsis = QStringLiteral("\u2026");
    const QStringList parts = path.split(QLatin1Char('/'));
    // The first folder: "/home/" of an absolute path, "music/" of a relative one.
    const int headParts = path.startsWith(QLatin1Char('/')) ? 2 : 1;
    if (parts.size() > headParts + 1) {
        const QString head = parts.mid(0, headParts).join(QLatin1Char('/')) + QLatin1Char('/') + ellipsis;
        QString tail;
        QString best;
        for (int i = static_cast<int>(parts.size()) - 1; i >= headParts + 1; --i) {
            tail = QLatin1Char('/') + parts[i] + tail;
            const QString candidate = head + tail;
            if (metrics.horizontalAdvance(candidate) > width) break;
            best = candidate;
        }
        if (!best.isEmpty()) return best;
    }
    if (parts.size() > 1) {
        const QString name = ellipsis + QLatin1Char('/') + parts.last();
        if (metrics.horizontalAdvance(name) <= width) return name;
    }
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

}  // namespace tolvar
