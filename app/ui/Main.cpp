#include "app/ui/Main.h"

#include "ui_Main.h"

TPLVManagerTQN::TPLVManagerTQN(QWidget *Parent)
    : QMainWindow(Parent), ui(std::make_unique<Ui::TPLVManagerTQN>()) {
    ui->setupUi(this);
}

TPLVManagerTQN::~TPLVManagerTQN() = default;
