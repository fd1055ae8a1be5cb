// Thread contract: GUI thread only.
#include "windows/importreport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QRawFont>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "display/builtinlook.h"
#include "common/text.h"
#include "widgets/textline.h"

namespace tolvar {

namespace {

QString Shown(const std::string& bytes, bool japanese) {
    return QString::fromStdString(displayUtf8(bytes, japanese));
}

// Every character of the texts in the face `font` resolves to itself, without a fallback
// (QFontMetrics would count the fallbacks in).
bool Covers(const QFont& font, const QStringList& texts) {
    const QRawFont face = QRawFont::fromFont(font);
    for (const QString& text : texts)
        for (const char32_t c : text.toUcs4())
            if (c > ' ' && !face.supportsCharacter(c)) return false;
    return true;
}

// The Japanese face at base's size: it has the Latin letters too.
QFont BothScripts(const QFont& base) {
    QFont both(look::kJapaneseFace);
    if (base.pixelSize() > 0) both.setPixelSize(base.pixelSize());
    else both.setPointSizeF(base.pointSizeF());
    return both;
}

// One font for a line of text, so that no fallback of other metrics and shape takes over
// mid-line: `base` when it has every character, else the Japanese face when that has them
// (kana and kanji), else base (the replacement mark of a name read in the wrong code page
// is in the Latin faces alone).
QFont LineFont(const QFont& base, const QStringList& texts) {
    if (Covers(base, texts)) return base;
    const QFont both = BothScripts(base);
    return Covers(both, texts) ? both : base;
}

// The File column: a path too wide for its cell keeps its first folder and its last parts.
class PathDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QWidget* view = cell.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        // The style keeps this margin on either side of an item's text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        cell.text = ElidePath(cell.text, cell.fontMetrics, cell.rect.width() - 2 * margin);
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
    }
};

}  // namespace

ImportReportDialog::ImportReportDialog(const std::vector<library::ImportProblem>& problems, const std::string& writeError,
                                       bool japanese, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Import Report");
    auto* layout = new QVBoxLayout(this);
    if (!writeError.empty()) {
        const QString text = "The last import could not write the library, which stays as it was: " +
                             Shown(writeError, japanese);
        errorLine = new QLabel(text, this);
        errorLine->setWordWrap(true);
        errorLine->setTextFormat(Qt::PlainText);
        errorLine->setFont(LineFont(errorLine->font(), {text}));
        layout->addWidget(errorLine);
    }
    auto* intro = new QLabel("Tolvar's music import found these files in the ROM folders but could not use them:", this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    list = new QTreeWidget(this);
    list->setRootIsDecorated(false);
    list->setHeaderLabels({"File", "Reason"});
    list->setItemDelegateForColumn(0, new PathDelegate(list));
    QStringList texts;
    for (const library::ImportProblem& p : problems) {
        const QString path = Shown(p.path, japanese), reason = Shown(p.reason, japanese);
        auto* item = new QTreeWidgetItem({path, reason});
        item->setToolTip(0, path);
        item->setToolTip(1, reason);
        list->addTopLevelItem(item);
        texts << path << reason;
    }
    // One font for the whole list when one has every character (and so one row height),
    // else one for each row.
    const QFont base = list->font();
    if (Covers(base, texts) || Covers(BothScripts(base), texts)) {
        list->setFont(LineFont(base, texts));
        list->setUniformRowHeights(true);
    } else {
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            const QFont font = LineFont(base, {item->text(0), item->text(1)});
            item->setFont(0, font);
            item->setFont(1, font);
        }
    }
    layout->addWidget(list);
    list->viewport()->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(kDefaultWidth, kDefaultHeight);
}

void ImportReportDialog::FitColumns() {
    const int room = list->viewport()->width();
    // What each column's widest cell needs, measured as the view measures its cells.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.widget = list;
    int widths[2] = {list->header()->sectionSizeHint(0), list->header()->sectionSizeHint(1)};
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        for (int column : {0, 1}) {
            const QModelIndex index = list->model()->index(row, column);
            const QVariant own = list->topLevelItem(row)->data(column, Qt::FontRole);
            option.font = own.isValid() ? own.value<QFont>() : list->font();
            option.fontMetrics = QFontMetrics(option.font);
            widths[column] = std::max(widths[column], list->itemDelegateForIndex(index)->sizeHint(option, index).width());
        }
    // The reason whole when it takes at most half the room, else half; the path the rest.
    const int reasonRoom = std::min(widths[1], room / 2);
    list->setColumnWidth(0, std::max(0, std::min(widths[0], room - reasonRoom)));
}

bool ImportReportDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list->viewport() && event->type() == QEvent::Resize) FitColumns();
    return QDialog::eventFilter(watched, event);
}

}  // namespace tolvar
