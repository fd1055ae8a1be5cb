// ImportReportDialog: the files the last music import found but could not use, one row
// each (the file, the reason), and the reason the library could not be written when it
// could not. The Load File window's report link opens it.
// Thread contract: GUI thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "library/sets.h"

namespace tolvar {

class ImportReportDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 640;
    static constexpr int kDefaultHeight = 320;

    // The texts are byte strings as the report holds them; `japanese` reads those that
    // are not UTF-8 as CP932. An empty writeError leaves its line out.
    ImportReportDialog(const std::vector<library::ImportProblem>& problems, const std::string& writeError, bool japanese,
                       QWidget* parent = nullptr);

    QLabel* errorLine = nullptr;  // nullptr without a write error
    QTreeWidget* list;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;  // the list's width

private:
    // The File column takes what the Reason column leaves; the path gives way first.
    void FitColumns();
};

}  // namespace tolvar
