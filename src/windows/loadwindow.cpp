// Thread contract: see loadWindow.h.
#include "windows/loadwindow.h"

#include <QApplication>
#include <QCollator>
#include <QDialogButtonBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScreen>
#include <QFontMetrics>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <unordered_map>

#include "display/builtinlook.h"
#include "widgets/basicwidgets.h"
#include "common/text.h"
#include "library/libraryfiles.h"
#include "windows/importreport.h"

namespace tolvar {

namespace {

constexpr int kPanelHeight = 41;
constexpr std::array<int, loadlist::kShownColumns> kColumnWidths = {240, 40, 68, 100, 190, 35};

QFont PixelFont(const QString& family, int pixels, bool bold = false) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel* MakeLabel(QWidget* parent, int x, int y, const QString& text, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    l->move(x, y);
    l->adjustSize();
    return l;
}

void SetNumber(QLabel* label, int value) {
    label->setText(QString::number(value));
    label->adjustSize();
}

}  // namespace

// ---------------------------------------------------------------- the window

// The designed widths, widened where a title and the sort arrow would not fit in the
// header's font (the Japanese font's "Rom Name" would lose its last letters).
void LoadWindow::FitColumns() {
    QHeaderView* header = gameList->header();
    const QFontMetrics metrics(header->font());
    const int arrow = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) +
                      2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
    for (int c = 0; c < loadlist::kShownColumns; ++c) {
        const int fit = metrics.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + arrow;
        header->resizeSection(c, std::max(kColumnWidths[static_cast<std::size_t>(c)], fit));
    }
}

LoadWindow::LoadWindow(Player& player, QWidget* mainWindow) : QDialog(nullptr), player_(player), mainWindow_(mainWindow) {
    settings::Settings& o = player_.Options;
    const bool japanese = !o.EnglishMode;
    model_ = new LoadListModel(player_.Games, japanese, this);
    CreateControls();
    o.SortColumn = loadlist::ValidSortColumn(o.SortColumn);
    PlaceOnScreen(MainScreen());
    if (o.EnglishMode) {
        QFont f(look::kDialogFace);
        f.setPointSize(8);
        gameList->setFont(f);
        FitColumns();
    }
    // The engine's text brings its own leading blank.
    setWindowTitle("Load Rom - M1" + Shown(player_.Engine().getInfoStr(3, 0)));
    showMissingBox->setChecked(o.ShowMissings);

    FillFilters();

    player_.ScanCatalogue();
    RebuildList();
    SetNumber(lblTotal, player_.Games.GameCount());
    ShowReportLink();
    SetNumber(lblAvailable, player_.Games.AvailableCount);

    if (RowCount() > 0) {
        const int start = loadlist::FindRomRow(model_->Rows(), player_.Games.Games, o.StartRomName);
        if (start >= 0) {
            SelectRow(start);
            gameList->scrollTo(model_->index(start, 0));
        }
    }
}

LoadWindow::~LoadWindow() = default;

void LoadWindow::FillFilters() {
    settings::Settings& o = player_.Options;
    // Makers and boards: each text converted once, compared in the locale's caseless order.
    QCollator caseless(QLocale::system());
    caseless.setCaseSensitivity(Qt::CaseInsensitive);
    std::unordered_map<std::string_view, QString> shown;
    auto display = [&](std::string_view bytes) -> const QString& {
        auto it = shown.find(bytes);
        if (it == shown.end()) it = shown.emplace(bytes, Shown(std::string(bytes))).first;
        return it->second;
    };
    auto compareNoCase = [&](std::string_view a, std::string_view b) {
        return caseless.compare(display(a), display(b));
    };
    auto fill = [&](QComboBox* box, std::vector<std::string> items, std::string& query) {
        items.insert(items.begin(), std::string(loadlist::kAll));
        box->clear();
        for (const std::string& item : items) box->addItem(Shown(item), QByteArray::fromStdString(item));
        box->setCurrentIndex(loadlist::ChooseFilterItem(items, query));
    };
    fill(makerBox, loadlist::MakerItems(player_.Games.Games, compareNoCase), o.MakerFilter);
    fill(boardBox, loadlist::BoardItems(player_.Games.Games, compareNoCase), o.BoardFilter);
}

void LoadWindow::CreateControls() {
    setMinimumSize(kMinClientWidth, kMinClientHeight);
    resize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);
    setFont(PixelFont(look::kJapaneseFace, 12));

    const QFont caption = PixelFont(look::kDialogFace, 12, true);
    const QFont value = PixelFont(look::kDialogFace, 12);
    totalCaption = MakeLabel(this, 15, 10, "Total :", caption);
    lblTotal = MakeLabel(this, 56, 10, "0", value);
    availableCaption = MakeLabel(this, 91, 10, "Available :", caption);
    lblAvailable = MakeLabel(this, 157, 10, "0", value);
    displayedCaption = MakeLabel(this, 193, 10, "Displayed :", caption);
    lblDisplayed = MakeLabel(this, 263, 10, "0", value);

    auto combo = [this](int x, int w) {
        auto* c = new QComboBox(this);
        c->setEditable(false);
        c->setGeometry(x, 6, w, 20);
        QPalette pal = c->palette();
        for (auto role : {QPalette::Base, QPalette::Button}) pal.setColor(role, Bgr(look::kFilterBoxColour));
        c->setPalette(pal);
        c->installEventFilter(this);
        return c;
    };
    makerBox = combo(329, 145);
    boardBox = combo(483, 209);
    connect(makerBox, &QComboBox::activated, this, [this] { MakerFilterChanged(); });
    connect(boardBox, &QComboBox::activated, this, [this] { BoardFilterChanged(); });

    gameList = new QTreeView(this);
    gameList->setModel(model_);
    gameList->setRootIsDecorated(false);
    gameList->setItemsExpandable(false);
    gameList->setUniformRowHeights(true);
    gameList->setSelectionBehavior(QAbstractItemView::SelectRows);
    gameList->setSelectionMode(QAbstractItemView::SingleSelection);
    gameList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gameList->setAllColumnsShowFocus(true);
    gameList->setIconSize(QSize(16, 16));
    gameList->setFont(PixelFont(look::kJapaneseFace, 12));
    {
        // The selection stays as visible as with the focus.
        QPalette pal = gameList->palette();
        for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
            pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
        gameList->setPalette(pal);
    }
    QHeaderView* header = gameList->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FitColumns();
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) { SortByColumn(section + 1); });
    connect(gameList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // Old row first, as a single-selection list reports a move.
                for (const QModelIndex& i : deselected.indexes())
                    if (i.column() == 0) RowSelectionChanged(i.row(), false);
                for (const QModelIndex& i : selected.indexes())
                    if (i.column() == 0) RowSelectionChanged(i.row(), true);
            });
    connect(gameList, &QAbstractItemView::doubleClicked, this, [this] { ChooseRow(); });

    bottomPanel = new QWidget(this);
    showMissingBox = new QCheckBox("&Show Missing Sets", bottomPanel);
    showMissingBox->move(16, 10);
    showMissingBox->adjustSize();
    connect(showMissingBox, &QCheckBox::clicked, this, [this] { ShowMissingToggled(); });
    auto button = [this](const QString& text, int x, int y, int w, int h) {
        auto* b = new QPushButton(text, bottomPanel);
        b->setGeometry(x, y, w, h);
        return b;
    };
    btnOptions = button("&Options...", 367, 7, 73, 23);
    btnRescan = button("&Rescan", 447, 7, 73, 23);
    btnOK = button("OK", 550, 6, 66, 25);
    btnCancel = button("Cancel", 622, 6, 65, 25);
    btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btnOK->setDefault(true);
    btnOK->setEnabled(false);
    connect(btnOptions, &QPushButton::clicked, this, [this] { OpenOptions(); });
    connect(btnRescan, &QPushButton::clicked, this, [this] { Rescan(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { ChooseSelected(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });

    sizeGrip = new SizeGrip(bottomPanel);
    sizeGrip->resize(12, 12);

    // Between the check box and the buttons: the import's progress, or after it the link
    // to the files it could not use.
    importBar = new QProgressBar(bottomPanel);
    importBar->setTextVisible(false);
    importBar->setGeometry(180, 12, 170, 17);
    importBar->hide();
    lblReport = new QLabel(bottomPanel);
    lblReport->setTextFormat(Qt::RichText);
    lblReport->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lblReport->move(180, 13);
    lblReport->hide();
    connect(lblReport, &QLabel::linkActivated, this, [this] { ShowImportReport(); });
    LayOut();
}

void LoadWindow::LayOut() {
    // Anchors: the list follows all four edges, the bottom panel the bottom edge and the
    // width, the buttons and the grip the panel's right edge.
    const int dx = width() - kClientWidth, dy = height() - kClientHeight;
    gameList->setGeometry(5, 34, 696 + dx, 380 + dy);
    bottomPanel->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
    btnOptions->move(367 + dx, 7);
    btnRescan->move(447 + dx, 7);
    btnOK->move(550 + dx, 6);
    btnCancel->move(622 + dx, 6);
    sizeGrip->move(694 + dx, 29);
}

void LoadWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

QString LoadWindow::Shown(const std::string& bytes) const {
    return QString::fromStdString(displayUtf8(bytes, !player_.Options.EnglishMode));
}

const QScreen* LoadWindow::MainScreen() const {
    if (mainWindow_) {
        if (QScreen* s = QGuiApplication::screenAt(mainWindow_->frameGeometry().center())) return s;
        return mainWindow_->screen();
    }
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

void LoadWindow::PlaceOnScreen(const QScreen* screen) {
    if (!screen) return;
    // Centred on the monitor, raised 14 pixels; the outer size once the frame is known.
    const QRect m = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(m.x() + (m.width() - outer.width()) / 2, m.y() + (m.height() - outer.height()) / 2 - 14);
}

void LoadWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QScreen* main = MainScreen();
    const QScreen* mine = QGuiApplication::screenAt(frameGeometry().center());
    if (!mine) mine = screen();
    if (main && main != mine) PlaceOnScreen(main);
    gameList->setFocus();
}

int LoadWindow::Execute() {
    if (mainWindow_ && mainWindow_->windowHandle()) {
        create();
        if (QWindow* w = windowHandle()) w->setTransientParent(mainWindow_->windowHandle());
    }
    return exec();
}

void LoadWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool LoadWindow::eventFilter(QObject* watched, QEvent* event) {
    // Entering a filter box; its own popup closing hands the focus back without a new entry.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        if (watched == makerBox) MakerFilterEntered();
        if (watched == boardBox) BoardFilterEntered();
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- rows

int LoadWindow::SelectedRow() const {
    const QModelIndexList rows = gameList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

int LoadWindow::CurrentRow() const {
    const QModelIndex i = gameList->currentIndex();
    return i.isValid() ? i.row() : -1;
}

bool LoadWindow::RowAvailable(int row) const {
    const int game = GameOfRow(row);
    return game >= 0 && player_.Games.Games[static_cast<std::size_t>(game)].Available == 1;
}

void LoadWindow::SelectRow(int row) {
    QItemSelectionModel* s = gameList->selectionModel();
    if (row < 0) {
        s->clear();
        return;
    }
    s->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void LoadWindow::ShowSelectedRow() {
    gameList->scrollTo(gameList->currentIndex());
    gameList->setFocus();
}

void LoadWindow::RebuildList() {
    const settings::Settings& o = player_.Options;
    const auto& games = player_.Games.Games;
    const int selected = SelectedRow();
    const std::string remembered = selected >= 0 ? games[static_cast<std::size_t>(GameOfRow(selected))].RomName : "";

    std::vector<int> rows = loadlist::FilterRows(games, {o.MakerFilter, o.BoardFilter, o.ShowMissings});
    loadlist::SortRows(rows, o.SortColumn, model_->Comparer());
    const int select = loadlist::RowAfterRebuild(rows, games, remembered);
    model_->SetRows(std::move(rows));
    // The reset dropped the old row without a selection report.
    if (selected >= 0) RowSelectionChanged(-1, false);
    SelectRow(select);
    ShowSortIndicator();
    SetNumber(lblDisplayed, RowCount());
}

void LoadWindow::RefreshMarks() { model_->RefreshMarks(); }

int LoadWindow::CompareGames(int gameA, int gameB) const {
    return loadlist::CompareRows(gameA, gameB, player_.Options.SortColumn, model_->Comparer());
}

void LoadWindow::SortList() {
    model_->Sort(player_.Options.SortColumn);
    ShowSortIndicator();
}

void LoadWindow::ShowSortIndicator() {
    const int c = loadlist::ValidSortColumn(player_.Options.SortColumn);
    const int column = c < 0 ? -c : c;
    QHeaderView* header = gameList->header();
    if (column == 0 || column > loadlist::kShownColumns)
        header->setSortIndicator(-1, Qt::AscendingOrder);
    else
        header->setSortIndicator(column - 1, c > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void LoadWindow::SortByColumn(int column) {
    player_.Options.SortColumn = loadlist::ColumnClick(player_.Options.SortColumn, column);
    SortList();
}

// ---------------------------------------------------------------- filters

void LoadWindow::MakerFilterChanged() {
    const int i = makerBox->currentIndex();
    if (i == LastFilterIndex) return;
    player_.Options.MakerFilter = makerBox->itemData(i).toByteArray().toStdString();
    RebuildList();
    LastFilterIndex = i;
}

void LoadWindow::BoardFilterChanged() {
    const int i = boardBox->currentIndex();
    if (i == LastFilterIndex) return;
    player_.Options.BoardFilter = boardBox->itemData(i).toByteArray().toStdString();
    RebuildList();
    LastFilterIndex = i;
}

void LoadWindow::MakerFilterEntered() { LastFilterIndex = makerBox->currentIndex(); }

void LoadWindow::BoardFilterEntered() { LastFilterIndex = boardBox->currentIndex(); }

void LoadWindow::ShowMissingToggled() {
    player_.Options.ShowMissings = showMissingBox->isChecked();
    RebuildList();
    if (SelectedRow() >= 0) ShowSelectedRow();
}

// ---------------------------------------------------------------- buttons and choosing

void LoadWindow::ScanUnderBusyCursor(bool rebuild) {
    btnRescan->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        QPushButton* button;
        ~Restore() {
            QApplication::restoreOverrideCursor();
            button->setEnabled(true);
        }
    } restore{btnRescan};
    player_.ScanCatalogue();
    if (rebuild)
        RebuildList();
    else
        RefreshMarks();
    SetNumber(lblAvailable, player_.Games.AvailableCount);
}

void LoadWindow::Rescan() {
    // While the import runs the button stops it.
    if (ImportRunning()) {
        import_->Cancel();
        return;
    }
    ScanUnderBusyCursor(false);
    if (SelectedRow() >= 0) {
        ShowSelectedRow();
        btnOK->setEnabled(RowAvailable(CurrentRow()));
    }
    StartImport();
}

void LoadWindow::RescanAfterOptions() {
    ScanUnderBusyCursor(true);
    if (SelectedRow() >= 0) {
        gameList->scrollTo(gameList->currentIndex());
        if (isVisible()) gameList->setFocus();
    }
    StartImport();
}

// ---------------------------------------------------------------- the music import

bool LoadWindow::ImportRunning() const { return import_ && import_->Running(); }

void LoadWindow::StartImport() {
    if (player_.Library.Dir.empty()) return;
    if (!import_) {
        import_ = std::make_unique<ImportJob>([this](std::function<void()> work) {
            QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
        });
        import_->OnStarted = [this] {
            btnRescan->setText("&Stop");
            lblReport->hide();
            importBar->setRange(0, 0);
            importBar->show();
        };
        import_->OnProgress = [this](const library::ImportProgress& p) {
            importBar->setRange(0, std::max(p.total, 1));
            importBar->setValue(p.done);
            importBar->setToolTip(QString::fromStdString(displayUtf8(p.current, !player_.Options.EnglishMode)));
        };
        import_->OnFinished = [this](const library::ImportResult& r) { ImportFinished(r); };
    }
    import_->Start(player_.ImportOptionsNow());
}

void LoadWindow::ImportFinished(const library::ImportResult& result) {
    btnRescan->setText("&Rescan");
    importBar->hide();
    importError_ = result.writeError;
    if (result.changed) {
        // New or changed sets: the catalogue, its filters and the rows are made anew; the
        // game the user had selected stays selected.
        const std::string selected = player_.Options.SelectedRomName;
        player_.RefreshCatalogue();
        model_->CatalogueChanged();
        FillFilters();
        LastFilterIndex = 0;
        SetNumber(lblTotal, player_.Games.GameCount());
        ScanUnderBusyCursor(true);
        const int row = loadlist::FindRomRow(model_->Rows(), player_.Games.Games, selected);
        if (row >= 0) {
            SelectRow(row);
            gameList->scrollTo(model_->index(row, 0));
        }
    } else {
        ScanUnderBusyCursor(false);
    }
    if (SelectedRow() >= 0) btnOK->setEnabled(RowAvailable(CurrentRow()));
    ShowReportLink();
}

void LoadWindow::ShowReportLink() {
    const std::size_t problems = player_.Library.Dir.empty() ? 0 : library::ReadReport(player_.Library.Dir).size();
    if (problems == 0 && importError_.empty()) {
        lblReport->hide();
        return;
    }
    const QString text = !importError_.empty() ? QStringLiteral("The library could not be written")
                         : problems == 1       ? QStringLiteral("1 file could not be used")
                                               : QStringLiteral("%1 files could not be used").arg(problems);
    lblReport->setText("<a href=\"report\">" + text + "</a>");
    lblReport->adjustSize();
    if (!ImportRunning()) lblReport->show();
}

void LoadWindow::ShowImportReport() {
    ImportReportDialog box(library::ReadReport(player_.Library.Dir), importError_, !player_.Options.EnglishMode, this);
    box.exec();
}

void LoadWindow::OpenOptions() {
    if (optionsDialog_) optionsDialog_();
}

void LoadWindow::RowSelectionChanged(int row, bool selected) {
    btnOK->setEnabled(selected && RowAvailable(row));
    const int game = GameOfRow(row);
    player_.Options.SelectedRomName = game >= 0 ? player_.Games.Games[static_cast<std::size_t>(game)].RomName : "";
}

void LoadWindow::ChooseSelected() {
    // With single selection the selected row is the focused one.
    const int row = SelectedRow();
    player_.SelectedGame = row >= 0 ? GameOfRow(row) : -1;
    accept();
}

void LoadWindow::Cancel() {
    player_.SelectedGame = -1;
    reject();
}

void LoadWindow::ChooseRow() {
    const int row = SelectedRow();
    if (row < 0 || !RowAvailable(row)) return;
    player_.SelectedGame = GameOfRow(row);
    accept();
}

}  // namespace tolvar
