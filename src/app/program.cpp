// Thread contract: GUI thread only.
#include "program.h"

#include <QCoreApplication>

#include <cstdio>

#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "userfolders.h"

namespace tolvar {

Program::Program(const std::string& exeDir) {
    // The main window keeps tolvar.ini in the folder it is given and resolves relative
    // folders against it: the program folder of a portable copy, else the user's.
    const UserFolders folders = StartFolders(exeDir);
    if (const std::string error = MakeUserFolders(folders); !error.empty())
        std::fprintf(stderr, "tolvar: %s\n", error.c_str());
    form1_ = std::make_unique<TForm1>(folders.settings);
    form2_ = std::make_unique<TForm2>(form1_->player(), form1_.get());
    form1_->SetTrackListWindow(form2_.get());
    form3_ = std::make_unique<TForm3>(form1_->player(), form1_.get());
    form1_->SetLoadWindow([this] { form3_->Execute(); });
    form4_ = std::make_unique<TForm4>(form1_->player(), *form1_->PaintBox2, *form3_, form1_.get());
    form1_->SetOptionsDialog([this] { form4_->exec(); });
    form3_->SetOptionsDialog([this] { form4_->exec(); });
}

Program::~Program() {
    form1_->FormClose();
    // Work posted before the end (a repaint, a late auto-move) runs while every window
    // still exists; after this nothing reaches the windows from other threads.
    QCoreApplication::processEvents();
    form1_->SetOptionsDialog(nullptr);
    form3_->SetOptionsDialog(nullptr);
    form4_.reset();
    form1_->SetLoadWindow(nullptr);
    form3_.reset();
    form1_->SetTrackListWindow(nullptr);
    form2_.reset();
    form1_.reset();
}

void Program::Show() {
    form1_->show();
    // What changed in the ROM folders since the last import is found in the background;
    // the catalogue of the last import serves until then.
    form3_->StartImport();
}

}  // namespace tolvar
