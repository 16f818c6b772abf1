#pragma once
// The main window of the program.
#include <QMainWindow>
#include <memory>

namespace Ui {
class TPLVManagerTQN;
}

class TPLVManagerTQN : public QMainWindow {
    Q_OBJECT

public:
    explicit TPLVManagerTQN(QWidget *Parent = nullptr);
    ~TPLVManagerTQN() override;

private:
    std::unique_ptr<Ui::TPLVManagerTQN> ui;
};
