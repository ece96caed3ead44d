#pragma once

#include <QMainWindow>

namespace shell {

// The main window. Until the connect sequence exists it shows its caption and layout only.
class Tmain_Form : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tmain_Form(QWidget *parent = nullptr);
};

} // namespace shell
