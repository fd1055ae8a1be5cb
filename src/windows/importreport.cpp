// Thread contract: GUI thread only.
#include "windows/importreport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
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

// Every character of the texts in `font`, without a fallback.
bool Covers(const QFont& font, const QStringList& texts) {
    const QFontMetrics metrics(font);
    for (const QString& text : texts)
        for (const char32_t c : text.toUcs4())
            if (c > ' ' && !metrics.inFontUcs4(c)) return false;
    return true;
}

// One font for a line of text: `base` when it has every character, else the Japanese face
// at base's size, which has the Latin letters too. Otherwise the characters base lacks come
// from a fallback of other metrics and shape, mid-line.
QFont LineFont(const QFont& base, const QStringList& texts) {
    if (Covers(base, texts)) return base;
    QFont both(look::kJapaneseFace);
    if (base.pixelSize() > 0) both.setPixelSize(base.pixelSize());
    else both.setPointSizeF(base.pointSizeF());
    return both;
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
    list->setUniformRowHeights(true);
    QStringList texts;
    for (const library::ImportProblem& p : problems) {
        const QString path = Shown(p.path, japanese), reason = Shown(p.reason, japanese);
        auto* item = new QTreeWidgetItem({path, reason});
        item->setToolTip(0, path);
        item->setToolTip(1, reason);
        list->addTopLevelItem(item);
        texts << path << reason;
    }
    // One font for the whole list, so every row is one font and the rows keep one height.
    list->setFont(LineFont(list->font(), texts));
    layout->addWidget(list);
    list->viewport()->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(kDefaultWidth, kDefaultHeight);
}

void ImportReportDialog::FitColumns() {
    const int room = list->viewport()->width();
    // What each column's widest text needs, with the style's margins and the header's own.
    const QFontMetrics metrics(list->font());
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    int file = list->header()->sectionSizeHint(0), reason = list->header()->sectionSizeHint(1);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        file = std::max(file, metrics.horizontalAdvance(item->text(0)) + margins);
        reason = std::max(reason, metrics.horizontalAdvance(item->text(1)) + margins);
    }
    // The reason whole when it takes at most half the room, else half; the path the rest.
    const int reasonRoom = std::min(reason, room / 2);
    list->setColumnWidth(0, std::max(0, std::min(file, room - reasonRoom)));
}

bool ImportReportDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list->viewport() && event->type() == QEvent::Resize) FitColumns();
    return QDialog::eventFilter(watched, event);
}

}  // namespace tolvar
